// Bad scripts and the exact message each gives, with the line and column where reading stopped.
#include <gtest/gtest.h>

#include <string>

#include "hcx/script/Parser.h"
#include "hcx/script/ScriptError.h"

using namespace hcx::script;

namespace {

// Feeds bad scripts to the parser and compares the whole text of the exception with the one
// expected. Rows of an ErrorCase table go through expectErrors, which calls scriptError or
// expressionError to turn a throw into a plain string; the function passed in decides whether the
// text is read as a script or as one expression. Lines and columns count from 1, and a message
// that differs in position alone still fails. Two further tests check the position accessors and
// the limits on depth, the latter with generated input and a looser match.
struct ErrorCase {
    std::string script;
    std::string message;
};

// Turns the outcome of a parse into a string so that it can be compared with a table row. The tree
// is thrown away, since only the failure matters here. An exception that is not a ScriptError
// passes through and fails the running test instead of being compared.
std::string scriptError(const std::string& text) {
    try {
        parseScript(text);
    } catch (const ScriptError& e) {
        return e.what();
    }
    // Reached when the text parses. No row expects this string, so an input that is wrongly
    // accepted shows up as a mismatch instead of passing unnoticed.
    return "(no error)";
}

// Same conversion for the single-expression entry point, which has stricter rules: "if (a) b" is a
// valid script but gives "unexpected 'if'" here, and empty text is a valid script but not a valid
// expression.
std::string expressionError(const std::string& text) {
    try {
        parseExpression(text);
    } catch (const ScriptError& e) {
        return e.what();
    }
    return "(no error)";
}

// Errors found while reading one token, reported at the token's first character: in x = 'abc the
// quote is the fifth character, hence column 5, although reading ran on to the line break.
// Temporals fail in two ways. Text of the right shape with an impossible value names its type, so
// 2024.13.05 is an invalid DATE; text of the wrong shape, such as 2024.1.5, is only an invalid
// temporal literal. Numbers also split in two: 1.5c is malformed, while 128c is well formed but
// one above the largest CHAR. 1900.02.29 fails because a century year is a leap year only when
// divisible by 400.
const ErrorCase kLexical[] = {
    {"\"abc", "Syntax error at line 1, column 1: unterminated string literal"},
    {"x = 'abc\ny'", "Syntax error at line 1, column 5: unterminated string literal"},
    {"x = \"abc\\", "Syntax error at line 1, column 5: unterminated string literal"},
    {"/* never closed", "Syntax error at line 1, column 1: unterminated comment"},
    {"a @ b", "Syntax error at line 1, column 3: unexpected character '@'"},
    {"a \x01", "Syntax error at line 1, column 3: unexpected character '\\x01'"},
    {"h\xC3\xA9", "Syntax error at line 1, column 2: unexpected character '\\xc3'"},
    {"x = `", "Syntax error at line 1, column 5: expected a symbol name after '`'"},
    {"`a` b", "Syntax error at line 1, column 3: expected a symbol name after '`'"},
    {"2024.13.05", "Syntax error at line 1, column 1: invalid DATE literal '2024.13.05'"},
    {"2023.02.29", "Syntax error at line 1, column 1: invalid DATE literal '2023.02.29'"},
    {"1900.02.29", "Syntax error at line 1, column 1: invalid DATE literal '1900.02.29'"},
    {"2024.04.31", "Syntax error at line 1, column 1: invalid DATE literal '2024.04.31'"},
    {"2024.01.00", "Syntax error at line 1, column 1: invalid DATE literal '2024.01.00'"},
    {"2024.00M", "Syntax error at line 1, column 1: invalid MONTH literal '2024.00M'"},
    {"2024.13M", "Syntax error at line 1, column 1: invalid MONTH literal '2024.13M'"},
    {"24:00:00", "Syntax error at line 1, column 1: invalid SECOND literal '24:00:00'"},
    {"09:60m", "Syntax error at line 1, column 1: invalid MINUTE literal '09:60m'"},
    {"09:30:60.000", "Syntax error at line 1, column 1: invalid TIME literal '09:30:60.000'"},
    {"25:00:00.000000000", "Syntax error at line 1, column 1: invalid NANOTIME literal '25:00:00.000000000'"},
    {"2024.01.05T24", "Syntax error at line 1, column 1: invalid DATEHOUR literal '2024.01.05T24'"},
    {"2024.02.30T09:30:00", "Syntax error at line 1, column 1: invalid DATETIME literal '2024.02.30T09:30:00'"},
    {"2024.01.05T09:61:00.000", "Syntax error at line 1, column 1: invalid TIMESTAMP literal '2024.01.05T09:61:00.000'"},
    {"09:30:00.12",
     "Syntax error at line 1, column 1: invalid temporal literal (fractional seconds take 3 or 9 digits) "
     "'09:30:00.12'"},
    {"2024.01.05T09:30:00.1234",
     "Syntax error at line 1, column 1: invalid temporal literal (fractional seconds take 3 or 9 digits) "
     "'2024.01.05T09:30:00.1234'"},
    {"2024.1.5", "Syntax error at line 1, column 1: invalid temporal literal '2024.1.5'"},
    {"1.5.3", "Syntax error at line 1, column 1: invalid temporal literal '1.5.3'"},
    {"2024.01.05T9", "Syntax error at line 1, column 1: invalid temporal literal '2024.01.05T9'"},
    {"2024.01.05x", "Syntax error at line 1, column 1: invalid temporal literal '2024.01.05x'"},
    {"09:30:00m", "Syntax error at line 1, column 1: invalid temporal literal '09:30:00m'"},
    {"2024.1M", "Syntax error at line 1, column 1: invalid temporal literal '2024.1M'"},
    {"12abc", "Syntax error at line 1, column 1: invalid number literal '12abc'"},
    {"x = 10m", "Syntax error at line 1, column 5: invalid number literal '10m'"},
    {"1.5l", "Syntax error at line 1, column 1: invalid number literal '1.5l'"},
    {"1.5c", "Syntax error at line 1, column 1: invalid number literal '1.5c'"},
    {"1e", "Syntax error at line 1, column 1: invalid number literal '1e'"},
    {"128c", "Syntax error at line 1, column 1: number out of range '128c'"},
    {"32768h", "Syntax error at line 1, column 1: number out of range '32768h'"},
    {"9223372036854775808", "Syntax error at line 1, column 1: number out of range '9223372036854775808'"},
    {"99999999999999999999l", "Syntax error at line 1, column 1: number out of range '99999999999999999999l'"},
    {"1e999", "Syntax error at line 1, column 1: number out of range '1e999'"},
    {"1e39f", "Syntax error at line 1, column 1: number out of range '1e39f'"},
};

// Errors where the tokens are good but their order is not. The position is that of the token that
// did not fit; at the end of the script it is one past the last character, so the six characters
// of "f(1, 2" give column 7, and a final line break moves it to column 1 of the next line. A
// function body starts outside any loop, so break inside a def is refused even when a for
// surrounds it. In "<a > b>" the first > closes the meta code and leaves b over. Strings quoted in
// a message are cut after 20 characters, counted as characters and not bytes, as the accented row
// shows.
const ErrorCase kSyntax[] = {
    {"f(1, 2", "Syntax error at line 1, column 7: expected ')' but found end of script"},
    {"f(1 2)", "Syntax error at line 1, column 5: expected ')' but found '2'"},
    {"f(1,)", "Syntax error at line 1, column 5: expected an expression but found ')'"},
    {"x = 1\ny = (2 +\n  3", "Syntax error at line 3, column 4: expected ')' but found end of script"},
    {"if (a) { b", "Syntax error at line 1, column 11: expected '}' but found end of script"},
    {"def f(x) {\n  return x\n", "Syntax error at line 3, column 1: expected '}' but found end of script"},
    {"if (a { b }", "Syntax error at line 1, column 7: expected ')' but found '{'"},
    {"if a { b }", "Syntax error at line 1, column 4: expected '(' but found 'a'"},
    {"if (a)", "Syntax error at line 1, column 7: expected a statement but found end of script"},
    {"x = 1 2", "Syntax error at line 1, column 7: expected ';' or a line break but found '2'"},
    {"v = [1, 2", "Syntax error at line 1, column 10: expected ']' but found end of script"},
    {"d = {\"a\" 1}", "Syntax error at line 1, column 10: expected ':' but found '1'"},
    {"a[1", "Syntax error at line 1, column 4: expected ']' but found end of script"},
    {")", "Syntax error at line 1, column 1: expected an expression but found ')'"},
    {"}", "Syntax error at line 1, column 1: expected an expression but found '}'"},
    {"x = ", "Syntax error at line 1, column 5: expected an expression but found end of script"},
    {"a.", "Syntax error at line 1, column 3: expected a member name after '.' but found end of script"},
    {"a.1", "Syntax error at line 1, column 3: expected a member name after '.' but found '1'"},
    {"else x", "Syntax error at line 1, column 1: unexpected 'else'"},
    {"x = if", "Syntax error at line 1, column 5: unexpected 'if'"},
    {"x = return", "Syntax error at line 1, column 5: unexpected 'return'"},
    {"break", "Syntax error at line 1, column 1: 'break' outside a loop"},
    {"if (a) continue", "Syntax error at line 1, column 8: 'continue' outside a loop"},
    {"for (i in v) { f = def () { break } }", "Syntax error at line 1, column 29: 'break' outside a loop"},
    {"def (a, a) {}", "Syntax error at line 1, column 9: duplicate parameter 'a'"},
    {"def (a, 1) {}", "Syntax error at line 1, column 9: expected a parameter name but found '1'"},
    {"def (if) {}", "Syntax error at line 1, column 6: expected a parameter name but found 'if'"},
    {"def f(a) a", "Syntax error at line 1, column 10: expected '{' but found 'a'"},
    {"def", "Syntax error at line 1, column 4: expected '(' but found end of script"},
    {"x = def f() {}", "Syntax error at line 1, column 5: a named function can only be defined as a statement"},
    {"def M::f() {}", "Syntax error at line 1, column 5: expected a function name but found 'M::f'"},
    {"for (1 in v) {}", "Syntax error at line 1, column 6: expected a loop variable but found '1'"},
    {"for (i of v) {}", "Syntax error at line 1, column 8: expected 'in' but found 'of'"},
    {"do { x } until (y)", "Syntax error at line 1, column 10: expected 'while' but found 'until'"},
    {"while (x) ", "Syntax error at line 1, column 11: expected a statement but found end of script"},
    {"<a + b", "Syntax error at line 1, column 7: expected '>' to close the meta code but found end of script"},
    {"<a > b>", "Syntax error at line 1, column 6: expected ';' or a line break but found 'b'"},
    {"<>", "Syntax error at line 1, column 2: expected an expression but found '>'"},
    {"1:2:3", "Syntax error at line 1, column 4: a pair cannot be chained; add parentheses"},
    {"x +", "Syntax error at line 1, column 4: expected an expression but found end of script"},
    {"x += 1", "Syntax error at line 1, column 4: expected an expression but found '='"},
    {"select a t", "Syntax error at line 1, column 10: expected 'from' but found 't'"},
    {"select from t", "Syntax error at line 1, column 13: expected 'from' but found 't'"},  // a column named from
    {"select a from", "Syntax error at line 1, column 14: expected an expression but found end of script"},
    {"select a from t group a", "Syntax error at line 1, column 23: expected 'by' but found 'a'"},
    {"select a from t group by a context by b",
     "Syntax error at line 1, column 28: 'group by' and 'context by' cannot be combined"},
    {"select a as 1 from t", "Syntax error at line 1, column 13: expected an alias but found '1'"},
    {"select a from t where", "Syntax error at line 1, column 22: expected an expression but found end of script"},
    {"update t a = 1", "Syntax error at line 1, column 10: expected 'set' but found 'a'"},
    {"update t set a == 1", "Syntax error at line 1, column 16: expected '=' but found '=='"},
    {"update f(x) set a = 1", "Syntax error at line 1, column 9: expected 'set' but found '('"},
    {"update 1 set a = 1", "Syntax error at line 1, column 8: expected a table name but found '1'"},
    {"delete t", "Syntax error at line 1, column 8: expected 'from' but found 't'"},
    {"insert into t (1)", "Syntax error at line 1, column 15: expected 'values' but found '('"},
    {"insert into t values 1", "Syntax error at line 1, column 22: expected '(' but found '1'"},
    {"f(\"an extremely long string literal\" \"x\")",
     "Syntax error at line 1, column 38: expected ')' but found string \"x\""},
    {"f(\"a\" \"an extremely long string literal\")",
     "Syntax error at line 1, column 7: expected ')' but found string \"an extremely long st...\""},
    {"f(\"a\" \"a\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\")",
     "Syntax error at line 1, column 7: expected ')' but found string "
     "\"a\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9...\""},
};

// Rows whose result depends on reading a single expression. One trailing semicolon is accepted, so
// "x = 1; y" is not refused at the semicolon but at the y in column 8.
const ErrorCase kExpressionOnly[] = {
    {"a b", "Syntax error at line 1, column 3: expected end of expression but found 'b'"},
    {"", "Syntax error at line 1, column 1: expected an expression but found end of script"},
    {"x = 1; y", "Syntax error at line 1, column 8: expected end of expression but found 'y'"},
    {"if (a) b", "Syntax error at line 1, column 1: unexpected 'if'"},
};

// Walks the half-open range from begin to end and passes each script to run. The function pointer
// lets tables for scripts and for expressions share this loop; pairing a table with the wrong
// function would change the messages, not the compilation.
void expectErrors(const ErrorCase* begin, const ErrorCase* end, std::string (*run)(const std::string&)) {
    for (auto* c = begin; c != end; ++c) {
        // Adds the script to a failure report, as the expectation alone would not tell which row
        // failed. The trace ends with the loop body, so it never sticks to the next row.
        SCOPED_TRACE(c->script);
        // A non-fatal check, so one bad row does not hide the results of those after it.
        EXPECT_EQ(run(c->script), c->message);
    }
}

// Goes through the parser and not the lexer alone, which shows that token errors reach a caller of
// parseScript with text and position unchanged.
TEST(ScriptErrors, Lexical) { expectErrors(std::begin(kLexical), std::end(kLexical), scriptError); }

TEST(ScriptErrors, Syntax) { expectErrors(std::begin(kSyntax), std::end(kSyntax), scriptError); }

// Needs expressionError: as a script, two expressions side by side are refused with a message
// about ';' or a line break, not with "expected end of expression".
TEST(ScriptErrors, SingleExpression) {
    expectErrors(std::begin(kExpressionOnly), std::end(kExpressionOnly), expressionError);
}

// Checks that the position can be read as numbers, so that a caller need not take it out of the
// message text.
TEST(ScriptErrors, ErrorCarriesPosition) {
    try {
        // The bad token is on the second line after two spaces: y is in column 3, = in column 5
        // and ) in column 7. Using a line other than the first shows that the column starts again
        // after a line break.
        parseScript("x = 1\n  y = )");
        // Without this, a script that parsed would skip the catch block and the test would pass
        // with nothing checked.
        FAIL() << "no error";
    } catch (const ScriptError& e) {
        EXPECT_EQ(e.line(), 2);
        EXPECT_EQ(e.column(), 7);
        // Binding by reference keeps the original object, so what() below still gives the full
        // message; the line compiles only while ScriptError converts to std::runtime_error.
        const std::runtime_error& base = e;  // callers may catch the standard base
        EXPECT_NE(std::string(base.what()).find("line 2, column 7"), std::string::npos);
    }
}

// Joins n copies of s; zero or a negative n gives an empty string. Used to build inputs far too
// long to write out.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Deep input is refused with a message, never by exhausting the stack.
TEST(ScriptErrors, DeepNestingIsRefused) {
    // Two separate limits. Nesting counts constructs that are still open while reading, such as
    // brackets, prefix operators and bodies. Height is that of the finished tree, which also grows
    // in flat-looking chains where nothing stays open.
    const std::string nesting = "nesting too deep (more than 256 levels)";
    const std::string height = "expression too deep (more than 1000 levels)";
    // The right-associative ** chain counts as nesting because each right operand lies inside the
    // one before, while the left-associative + chain runs into the height limit: 1200 additions
    // over one leaf would make a tree 1201 high. For "if (a) {" and "def () {" 200 repeats already
    // pass 256, so one repeat costs more than one level. The row of unclosed [ shows that depth is
    // refused before the missing brackets are noticed.
    const ErrorCase cases[] = {
        {repeat("(", 100000) + "1" + repeat(")", 100000), nesting},
        {repeat("[", 100000), nesting},
        {repeat("-", 100000) + "x", nesting},
        {repeat("!", 300) + "x", nesting},
        {repeat("not ", 300) + "x", nesting},
        {repeat("<", 300) + "x" + repeat(">", 300), nesting},
        {repeat("f(", 300) + "x" + repeat(")", 300), nesting},
        {repeat("{1: ", 300) + "1" + repeat("}", 300), nesting},
        {repeat("if (a) {", 200) + repeat("}", 200), nesting},
        {repeat("if (a) ", 300) + "x", nesting},
        {repeat("def () {", 200) + repeat("}", 200), nesting},
        {repeat("2 ** ", 300) + "2", nesting},
        {"0" + repeat(" + 1", 1200), height},
        {"f" + repeat("()", 1200), height},
        {"a" + repeat("[0]", 1200), height},
        {"a" + repeat(".b", 1200), height},
        {"x = 0" + repeat(" or 1", 1200), height},
    };
    for (const auto& c : cases) {
        // Shows only the start of the script, because the longest one here has 200001 characters
        // and would bury the report. substr stops at the end of a shorter string.
        SCOPED_TRACE(c.script.substr(0, 20));
        // If the input were accepted, the "(no error)" text would fail both checks below.
        std::string message = scriptError(c.script);
        // Looks for the limit's wording anywhere in the message and leaves the exact column open,
        // so the test does not depend on which token crosses the limit.
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(message.rfind("Syntax error at line 1, column ", 0), 0u) << message;
    }
}

}  // namespace
