// Script text of trees (the getScript form of meta code), and that the text parses back to the same tree.
#include <gtest/gtest.h>

#include <string>

#include "hcx/script/AstPrinter.h"
#include "hcx/script/Parser.h"
#include "script_parse/AstDump.h"

using namespace hcx::script;
using hcx::script::testing::dumpTree;

namespace {

// Checks the script printer against the parser in both directions. Two tables pair a script with
// the text expected once it has been parsed and printed again: one goes through parseScript, the
// other through parseExpression. The same rows are then printed, parsed a second time and compared
// as tree dumps, so a row added to a table is covered by both kinds of check. The last tests look
// inside meta code and print nodes built without a parser.
struct PrintCase {
    const char* script;
    const char* printed;
};

// Printing normalises layout. A newline between statements becomes "; ", and a body without braces
// gains them, so "if (a) b" prints as "if (a) {b}". An if alone in an else branch is chained as
// "else if", while one followed by another statement stays inside the braces.
const PrintCase kScripts[] = {
    {"1+1", "1 + 1"},
    {"def (catalog) {return exec schema from getSchemaByCatalog(catalog)}",
     "def (catalog) {return exec schema from getSchemaByCatalog(catalog)}"},
    {"def (catalog, schema) {return exec dbUrl from getSchemaByCatalog(catalog) where schema=schema}",
     "def (catalog, schema) {return exec dbUrl from getSchemaByCatalog(catalog) where schema = schema}"},
    {"def (a, b=1) {return a+b}", "def (a, b=1) {return a + b}"},
    {"x = 1\ny = 2", "x = 1; y = 2"},
    {"x = (y = 1)", "x = y = 1"},
    {"(x = 1)", "(x = 1)"},
    {"(x = 1) and y", "(x = 1 and y)"},
    {"(x) == 1", "x == 1"},
    {"a[0] = 1; a.b = 2", "a[0] = 1; a.b = 2"},
    {"if (a) b else if (c) d else e", "if (a) {b} else if (c) {d} else {e}"},
    {"if (a) {b} else {if (c) d; e}", "if (a) {b} else {if (c) {d}; e}"},
    {"for (i in 0:10) { s = s + i }", "for (i in 0:10) {s = s + i}"},
    {"do { i = i - 1 } while (i > 0)", "do {i = i - 1} while (i > 0)"},
    {"while (c) {\n  if (d) break\n  continue\n}", "while (c) {if (d) {break}; continue}"},
    {"def f(a) { return }", "def f(a) {return}"},
    {"def f(a) {\n}", "def f(a) {}"},
    {"select a, b as c from t where x > 1 context by a order by b desc, c limit 5",
     "select a, b as c from t where x > 1 context by a order by b desc, c limit 5"},
    {"select * from t group by a, b", "select * from t group by a, b"},
    {"update t set a = 1, b = 2 where c", "update t set a = 1, b = 2 where c"},
    {"delete from t where c", "delete from t where c"},
    {"insert into t values (1, `a)", "insert into t values (1, `a)"},
};

// Parentheses are kept where dropping them would change the tree: "a - (b - c)" keeps them and "(a
// - b) - c" does not, while ** groups the other way. Inside <...> a bare > would close the meta
// code, so "<(a > b)>" keeps its pair. A long beyond the int range needs no suffix, so 3000000000l
// prints as 3000000000, but 5l keeps it.
const PrintCase kExpressions[] = {
    {"f(a,b)", "f(a, b)"},
    {"<a + b>", "<a + b>"},
    {"<mavg(close, 5)>", "<mavg(close, 5)>"},
    {"sourceType = 0", "sourceType = 0"},
    {"tradeTime ge 2024.01.05", "tradeTime ge 2024.01.05"},
    {"a&&b||!c", "a && b || !c"},
    {"(a + b) * c", "(a + b) * c"},
    {"a + (b * c)", "a + b * c"},
    {"a - (b - c)", "a - (b - c)"},
    {"(a - b) - c", "a - b - c"},
    {"(-2) ** 2", "(-2) ** 2"},
    {"-2 ** 2", "-2 ** 2"},
    {"2 ** (3 ** 2)", "2 ** 3 ** 2"},
    {"(2 ** 3) ** 2", "(2 ** 3) ** 2"},
    {"-(-x)", "--x"},
    {"a - -1", "a - -1"},
    {"not (a and b)", "not (a and b)"},
    {"(not a) == b", "(not a) == b"},
    {"not a == b", "not a == b"},
    {"1 + (not a)", "1 + (not a)"},
    {"not not x", "not not x"},
    {"not (not a) == b", "not (not a) == b"},
    {"(a or b) and c", "(a or b) and c"},
    {"a | (b | c)", "a | (b | c)"},
    {"<(a > b)>", "<(a > b)>"},
    {"<f(a > b)>", "<f(a > b)>"},
    {"<a gt b>", "<a gt b>"},
    {"<not (a > b)>", "<not (a > b)>"},
    {"<(a > b) and c>", "<(a > b) and c>"},
    {"<select a from t where (b > 1)>", "<select a from t where (b > 1)>"},
    {"(a > b)", "a > b"},
    {"`a`b", "`a`b"},
    {"(`a).b", "(`a).b"},
    {"1:2", "1:2"},
    {"(1:2):3", "(1:2):3"},
    {"10:(09:30m)", "10 : 09:30m"},
    {"2024.01.05T09:(10:00:00)", "2024.01.05T09 : 10:00:00"},
    {"{1: (2:3)}", "{1: 2:3}"},
    {"{(1:2): 3}", "{(1:2): 3}"},
    {"{\"a\": 1, `b: [1, 2]}", "{\"a\": 1, `b: [1, 2]}"},
    {"{}", "{}"},
    {"[]", "[]"},
    {"5l", "5l"},
    {"3000000000", "3000000000"},
    {"3000000000l", "3000000000"},
    {"97c", "97c"},
    {"5h", "5h"},
    {"1.5f", "1.5f"},
    {"1e-3", "1e-3"},
    {"'it\\'s'", "\"it's\""},
    {"\"a\\nb\\t\\\"c\\\\\"", "\"a\\nb\\t\\\"c\\\\\""},
    {"NULL", "NULL"},
    {"true and false", "true and false"},
    {"M::f(1)", "M::f(1)"},
    {"append!(v, 1)", "append!(v, 1)"},
    {"def (x) {x}(3)", "def (x) {x}(3)"},
    {"(def (x) {x}) + 1", "def (x) {x} + 1"},
    {"(select a from t) + 1", "(select a from t) + 1"},
    {"f(select a from t, 1)", "f(select a from t, 1)"},
    {"a[b][c].d(e)", "a[b][c].d(e)"},
    {"(a + b)[0]", "(a + b)[0]"},
    {"(-a).b", "(-a).b"},
};

TEST(ScriptPrinter, Scripts) {
    for (const auto& c : kScripts) {
        // Names the script in a failure message, since the rows share one assertion.
        SCOPED_TRACE(c.script);
        EXPECT_EQ(toScript(*parseScript(c.script)), c.printed);
    }
}

TEST(ScriptPrinter, Expressions) {
    for (const auto& c : kExpressions) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(toScript(*parseExpression(c.script)), c.printed);
    }
}

// The printed text reads back as the tree it came from, as a script and as an expression.
TEST(ScriptPrinter, PrintedTextParsesBackToTheSameTree) {
    for (const auto& c : kScripts) {
        SCOPED_TRACE(c.script);
        NodePtr tree = parseScript(c.script);
        // Dumps are compared rather than texts: two different trees could print alike, and
        // comparing the text with itself would miss that.
        EXPECT_EQ(dumpTree(parseScript(toScript(*tree)).get()), dumpTree(tree.get()));
    }
    for (const auto& c : kExpressions) {
        SCOPED_TRACE(c.script);
        NodePtr tree = parseExpression(c.script);
        EXPECT_EQ(dumpTree(parseExpression(toScript(*tree)).get()), dumpTree(tree.get()));
    }
}

TEST(ScriptPrinter, MetaCodeShowsItsExpression) {
    NodePtr meta = parseExpression("<a + b>");
    ASSERT_EQ(meta->kind, NodeKind::MetaCode);
    // The bracketed expression is the first child of the MetaCode node, so printing that child
    // gives the text without the < and >.
    EXPECT_EQ(toScript(*meta->children[0]), "a + b");
    NodePtr call = parseExpression("<f(a, b)>");
    EXPECT_EQ(toScript(*call->children[0]), "f(a, b)");
}

// Trees built by hand (as meta-code builders do) print with canonical spellings.
TEST(ScriptPrinter, HandBuiltNodesUseCanonicalSpelling) {
    auto leaf = [](const char* name) {
        auto n = std::make_unique<Node>(NodeKind::Identifier, SourcePos{});
        n->text = name;
        return n;
    };
    // Children are pushed left operand first. The printer reads them by position, so swapping the
    // pushes would print the operands reversed.
    auto binary = [](Op op, NodePtr l, NodePtr r) {
        auto n = std::make_unique<Node>(NodeKind::Binary, SourcePos{});
        n->op = op;
        n->children.push_back(std::move(l));
        n->children.push_back(std::move(r));
        return n;
    };
    auto five = std::make_unique<Node>(NodeKind::Literal, SourcePos{});
    // A literal needs its kind as well as its text, because no parser sets it here.
    five->literal = LiteralKind::Int;
    five->text = "5";
    NodePtr sum = binary(Op::Add, leaf("a"), std::move(five));
    NodePtr eq = binary(Op::Eq, std::move(sum), leaf("b"));
    // No operator spelling is stored in these nodes, so + and == come from the Op values. The sum
    // binds tighter than the comparison and gets no parentheses.
    EXPECT_EQ(toScript(*eq), "a + 5 == b");
    auto neg = std::make_unique<Node>(NodeKind::Unary, SourcePos{});
    neg->op = Op::Neg;
    neg->children.push_back(binary(Op::Ratio, leaf("x"), leaf("y")));
    // Op::Ratio is spelled with one backslash, doubled here by C++ escaping. The minus applies to
    // the whole ratio, so the parentheses have to appear although the tree holds no node for them.
    EXPECT_EQ(toScript(*neg), "-(x \\ y)");
}

}  // namespace
