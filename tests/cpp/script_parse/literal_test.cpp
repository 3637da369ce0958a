// Literals as the lexer reads them: kind and text for every type, and the lines between
// numbers, temporals and pairs.
#include <gtest/gtest.h>

#include <string>

#include "hcx/script/Lexer.h"
#include "hcx/script/Parser.h"
#include "hcx/script/ScriptError.h"

using namespace hcx::script;

namespace {

// Checks how characters become literals and other tokens. The first test sends single literals
// through parseExpression and compares kind and text on the resulting node; the other two call
// tokenize directly, since they need the whole token sequence, with its line breaks and positions,
// before the parser gives it a structure.
struct LiteralCase {
    const char* script;
    LiteralKind kind;
    std::string text;
};

// The text drops quotes, the backtick and number suffixes (5l gives "5") but keeps the M and m of
// temporals. An integer without a suffix is INT up to 2147483647 and LONG from 2147483648 on.
// 2024.01 is a DOUBLE; only the M makes it a MONTH. The row of escapes passes a length of 10
// because its text holds a zero character, where a plain C string would end.
const LiteralCase kLiterals[] = {
    {"0", LiteralKind::Int, "0"},
    {"42", LiteralKind::Int, "42"},
    {"2147483647", LiteralKind::Int, "2147483647"},
    {"2147483648", LiteralKind::Long, "2147483648"},
    {"9223372036854775807", LiteralKind::Long, "9223372036854775807"},
    {"007", LiteralKind::Int, "007"},
    {"5l", LiteralKind::Long, "5"},
    {"5h", LiteralKind::Short, "5"},
    {"32767h", LiteralKind::Short, "32767"},
    {"97c", LiteralKind::Char, "97"},
    {"127c", LiteralKind::Char, "127"},
    {"1.5", LiteralKind::Double, "1.5"},
    {"1e3", LiteralKind::Double, "1e3"},
    {"1.5e-3", LiteralKind::Double, "1.5e-3"},
    {"2E+2", LiteralKind::Double, "2E+2"},
    {"1.5f", LiteralKind::Float, "1.5"},
    {"2f", LiteralKind::Float, "2"},
    {"2024.01", LiteralKind::Double, "2024.01"},
    {"\"a b\"", LiteralKind::String, "a b"},
    {"'single'", LiteralKind::String, "single"},
    {"\"\"", LiteralKind::String, ""},
    {"\"q\\\"x\\\\y\\n\\t\\r\\0z\"", LiteralKind::String, std::string("q\"x\\y\n\t\r\0z", 10)},
    {"'it\\'s'", LiteralKind::String, "it's"},
    {"\"C:\\data\"", LiteralKind::String, "C:\\data"},  // unknown escapes stay as written
    {"\"h\xC3\xA9llo\"", LiteralKind::String, "h\xC3\xA9llo"},
    {"`sym", LiteralKind::Symbol, "sym"},
    {"`600000.SH", LiteralKind::Symbol, "600000.SH"},
    {"true", LiteralKind::Bool, "true"},
    {"false", LiteralKind::Bool, "false"},
    {"NULL", LiteralKind::Null, "NULL"},
    {"2024.01.05", LiteralKind::Date, "2024.01.05"},
    {"2024.02.29", LiteralKind::Date, "2024.02.29"},
    {"2000.02.29", LiteralKind::Date, "2000.02.29"},
    {"2024.01M", LiteralKind::Month, "2024.01M"},
    {"09:30:00.000", LiteralKind::Time, "09:30:00.000"},
    {"09:30m", LiteralKind::Minute, "09:30m"},
    {"09:30:00", LiteralKind::Second, "09:30:00"},
    {"23:59:59", LiteralKind::Second, "23:59:59"},
    {"2024.01.05T09:30:00", LiteralKind::DateTime, "2024.01.05T09:30:00"},
    {"2024.01.05T09:30:00.123", LiteralKind::Timestamp, "2024.01.05T09:30:00.123"},
    {"09:30:00.123456789", LiteralKind::NanoTime, "09:30:00.123456789"},
    {"2024.01.05T09:30:00.123456789", LiteralKind::NanoTimestamp, "2024.01.05T09:30:00.123456789"},
    {"2024.01.05T09", LiteralKind::DateHour, "2024.01.05T09"},
};

TEST(ScriptLiterals, KindAndTextOfEveryType) {
    for (const auto& c : kLiterals) {
        SCOPED_TRACE(c.script);
        NodePtr n = parseExpression(c.script);
        // Fatal, because the literal kind checked next has a meaning only on a literal node.
        ASSERT_EQ(n->kind, NodeKind::Literal);
        // Compares names and not enumerators so that a failure prints readable words; std::string
        // on one side forces a comparison of characters.
        EXPECT_EQ(literalKindName(n->literal), std::string(literalKindName(c.kind)));
        EXPECT_EQ(n->text, c.text);
    }
}

// The same characters read as numbers, temporals or pairs depending on what follows.
TEST(ScriptLiterals, NumbersTemporalsAndPairsAreTold) {
    struct Case {
        const char* script;
        std::vector<std::string> tokens;  // kind names or punctuation
    };
    // Writes a token list as strings, with the kind in front of literals. That prefix tells one
    // MINUTE token from two INT tokens around a colon.
    auto describe = [](const std::vector<Token>& toks) {
        std::vector<std::string> out;
        for (const auto& t : toks) {
            // The closing End token is in no row, so it is left out.
            if (t.kind == TokenKind::End) break;
            out.push_back(t.kind == TokenKind::Literal ? std::string(literalKindName(t.literal)) + ":" + t.text : t.text);
        }
        return out;
    };
    // 09:30 without the m is a pair of integers, and the leading zero stays in the text.
    // 2024.01.05T09:30 has no seconds, so the temporal ends after the hour and ":30" is read
    // separately. A point belongs to a number only when a digit follows, hence 1.e5 is three
    // tokens.
    const Case cases[] = {
        {"10:20", {"INT:10", ":", "INT:20"}},
        {"0:10", {"INT:0", ":", "INT:10"}},
        {"09:30", {"INT:09", ":", "INT:30"}},
        {"09:30m", {"MINUTE:09:30m"}},
        {"09:30:00", {"SECOND:09:30:00"}},
        {"1:2:3", {"INT:1", ":", "INT:2", ":", "INT:3"}},
        {"10:200", {"INT:10", ":", "INT:200"}},
        {"1.5", {"DOUBLE:1.5"}},
        {"1.5:2.5", {"DOUBLE:1.5", ":", "DOUBLE:2.5"}},
        {"2024.01.05:2024.01.10", {"DATE:2024.01.05", ":", "DATE:2024.01.10"}},
        {"2024.01.05T09:30", {"DATEHOUR:2024.01.05T09", ":", "INT:30"}},
        {"1.x", {"INT:1", ".", "x"}},
        {"1.e5", {"INT:1", ".", "e5"}},
        {"x.5", {"x", ".", "INT:5"}},
        {"a.b", {"a", ".", "b"}},
        {"a!=b", {"a", "!=", "b"}},
        {"append!(v, 1)", {"append!", "(", "v", ",", "INT:1", ")"}},
        {"BacktestPlugin::getPosition(e)", {"BacktestPlugin::getPosition", "(", "e", ")"}},
        {"a::", {"a", ":", ":"}},
        {"`a`b`c", {"a`b`c"}},
        {"x<y", {"x", "<", "y"}},
        {"a**b", {"a", "**", "b"}},
        {"a&&b||c", {"a", "&&", "b", "||", "c"}},
        {"a/*c*/b//d", {"a", "b"}},
        {"a\\b", {"a", "\\", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(describe(tokenize(c.script)), c.tokens);
    }
}

TEST(ScriptLiterals, LineBreaksAndPositionsAreTracked) {
    auto toks = tokenize("a\n  /* one\n two */ b // c\n\t\"h\xC3\xA9\" d");
    // The tokens are a, b, the string, d and End. Fatal, since the checks below index into the
    // list.
    ASSERT_EQ(toks.size(), 5u);
    EXPECT_EQ(toks[0].pos.line, 1);
    EXPECT_FALSE(toks[0].newlineBefore);
    EXPECT_EQ(toks[1].text, "b");
    EXPECT_EQ(toks[1].pos.line, 3);
    EXPECT_EQ(toks[1].pos.column, 9);
    EXPECT_TRUE(toks[1].newlineBefore);
    EXPECT_EQ(toks[2].pos.line, 4);
    EXPECT_EQ(toks[2].pos.column, 2);
    EXPECT_EQ(toks[3].text, "d");
    EXPECT_EQ(toks[3].pos.column, 7);  // columns count characters: the two-byte letter is one
    EXPECT_FALSE(toks[3].newlineBefore);
    EXPECT_EQ(toks[4].kind, TokenKind::End);
}

}  // namespace
