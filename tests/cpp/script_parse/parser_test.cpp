// Scripts and the trees they parse to, written as S-expressions (see AstDump.h).
#include <gtest/gtest.h>

#include <string>

#include "hcx/script/AstPrinter.h"
#include "hcx/script/Parser.h"
#include "script_parse/AstDump.h"

using namespace hcx::script;
using hcx::script::testing::dumpTree;

namespace {

// Parses scripts and expressions and compares the trees, dumped as S-expressions, with the
// expected text. Table rows go through expectTrees with scriptTree or exprTree; which of the two
// is used matters, because = assigns at the start of a statement but compares inside an
// expression. The remaining tests look at what the table rows do not check: node positions, the Op
// value shared by different spellings, and input that is large but within the limits on depth.
struct TreeCase {
    const char* script;
    const char* tree;
};

// Parses a whole script, so the dump starts with a block even for one statement or none. The
// temporary that owns the tree lives until the end of the full expression, so the raw pointer
// stays valid while dumpTree reads it.
std::string scriptTree(const char* text) { return dumpTree(parseScript(text).get()); }
// Parses one expression, which gives no surrounding block.
std::string exprTree(const char* text) { return dumpTree(parseExpression(text).get()); }

// Runs one table through the given parse function. The tables hold plain C strings, but the result
// is a std::string, so the check below compares characters and not pointers.
void expectTrees(const TreeCase* begin, const TreeCase* end, std::string (*parse)(const char*)) {
    for (auto* c = begin; c != end; ++c) {
        // Names the script in a failure report, where the two trees alone may not make clear which
        // row they belong to.
        SCOPED_TRACE(c->script);
        EXPECT_EQ(parse(c->script), c->tree);
    }
}

// Every script text the engine's callers run.
const TreeCase kCallerScripts[] = {
    {"1+1", "(block (+ INT:1 INT:1))"},
    {"x*2", "(block (* x INT:2))"},
    {"getCurrentCatalog()", "(block (call getCurrentCatalog))"},
    {"def (catalog) {return exec schema from getSchemaByCatalog(catalog)}",
     "(block (lambda (catalog) (block (return (exec [schema] from (call getSchemaByCatalog catalog))))))"},
    {"def (catalog, schema) {return exec dbUrl from getSchemaByCatalog(catalog) where schema=schema}",
     "(block (lambda (catalog schema) (block (return (exec [dbUrl] from (call getSchemaByCatalog catalog) "
     "where (= schema schema))))))"},
    {"objByName(`t)", "(block (call objByName SYMBOL:t))"},
    {"def (a, b=1) {return a+b}", "(block (lambda (a b=INT:1) (block (return (+ a b)))))"},
    {"var", "(block var)"},
    {"symbol", "(block symbol)"},
    {"rowNo", "(block rowNo)"},
    {"timestamp", "(block timestamp)"},
    {"tradeTime", "(block tradeTime)"},
};

// What parseExpr receives: '=' compares.
const TreeCase kCallerExpressions[] = {
    {"sourceType = 0", "(= sourceType INT:0)"},
    {"sourceType = 1", "(= sourceType INT:1)"},
    {"sourceType = 2", "(= sourceType INT:2)"},
    {"sourceType = 0 or sourceType = 1", "(or (= sourceType INT:0) (= sourceType INT:1))"},
    {"assetType = 0", "(= assetType INT:0)"},
    {"assetType = 2", "(= assetType INT:2)"},
    {"tradeTime ge 2024.01.05", "(ge tradeTime DATE:2024.01.05)"},
    {"timestamp ge 2024.01.05T09:30:00.000", "(ge timestamp TIMESTAMP:2024.01.05T09:30:00.000)"},
    {"<mavg(close, 5)>", "(meta (call mavg close INT:5))"},
    {"<prev(lastPrice)>", "(meta (call prev lastPrice))"},
    {"mavg(close, 5)", "(call mavg close INT:5)"},
    {"x = 1;", "(= x INT:1)"},
    {"a +\n b", "(+ a b)"},
    {"a\n+ b", "(+ a b)"},
};

// An = assigns only when it follows a name, a member or an index at the start of a statement. So
// in x = y = 1 the first assigns and the second compares, and f(x) = 2 or (x = 1) only compares. A
// line break ends a statement that is complete: "x = 1" followed by "-2" is two statements, while
// "x = 1 +" reads on. Inside brackets breaks are ignored, but a function body within them follows
// the statement rule again. An else or the while of a do may stand on the next line. A body
// without braces still becomes a block, and else if is an if inside the else block.
const TreeCase kStatements[] = {
    {"x = 1", "(block (assign x INT:1))"},
    {"x = y = 1", "(block (assign x (= y INT:1)))"},
    {"a.b = 2", "(block (assign (. a b) INT:2))"},
    {"a[0] = 2", "(block (assign (index a INT:0) INT:2))"},
    {"a[i].b[j] = 2", "(block (assign (index (. (index a i) b) j) INT:2))"},
    {"(x) = 1", "(block (assign x INT:1))"},
    {"(x = 1)", "(block (= x INT:1))"},
    {"a + 1 = 2", "(block (= (+ a INT:1) INT:2))"},
    {"-a = 2", "(block (= (- a) INT:2))"},
    {"f(x) = 2", "(block (= (call f x) INT:2))"},
    {"a == 1", "(block (== a INT:1))"},
    {"a and b = c", "(block (and a (= b c)))"},
    {"x = 1; y = 2\nz = 3", "(block (assign x INT:1) (assign y INT:2) (assign z INT:3))"},
    {";;x;;", "(block x)"},
    {"", "(block)"},
    {"// only a comment\n", "(block)"},
    {"x = 1 +\n  2", "(block (assign x (+ INT:1 INT:2)))"},
    {"x = 1\n-2", "(block (assign x INT:1) (- INT:2))"},
    {"f\n(1)", "(block f INT:1)"},
    {"f(1,\n 2)", "(block (call f INT:1 INT:2))"},
    {"v = [1,\n 2]", "(block (assign v [INT:1 INT:2]))"},
    {"x = 1\r\ny = 2\r\n", "(block (assign x INT:1) (assign y INT:2))"},
    {"f(def (x) {\n  a = x\n  -a\n}, [1,\n 2])", "(block (call f (lambda (x) (block (assign a x) (- a))) [INT:1 INT:2]))"},
    {"d = {\n  \"a\": 1,\n  \"b\": 2\n}", "(block (assign d (dict STRING:\"a\" INT:1 STRING:\"b\" INT:2)))"},
    {"if (a)\n{\n  b\n}", "(block (if a (block b)))"},
    {"return", "(block (return))"},
    {"return 1", "(block (return INT:1))"},
    {"return\n1", "(block (return) INT:1)"},
    {"def f(a, b) { return a + b }", "(block (def f (a b) (block (return (+ a b)))))"},
    {"def f() {}", "(block (def f () (block)))"},
    {"def append!(v, x) { v }", "(block (def append! (v x) (block v)))"},
    {"def (x) { x }(3)", "(block (call (lambda (x) (block x)) INT:3))"},
    {"f = def (x, y=[1, 2], z=\"s\") {\n  t = x\n  return t\n}",
     "(block (assign f (lambda (x y=[INT:1 INT:2] z=STRING:\"s\") (block (assign t x) (return t)))))"},
    {"def outer(a) { return def (b) { return a + b } }",
     "(block (def outer (a) (block (return (lambda (b) (block (return (+ a b))))))))"},
    {"if (a) b", "(block (if a (block b)))"},
    {"if (a) { b } else { c }", "(block (if a (block b) (block c)))"},
    {"if (a) {\n b\n}\nelse {\n c\n}", "(block (if a (block b) (block c)))"},
    {"if (a) b else if (c) d else e", "(block (if a (block b) (block (if c (block d) (block e)))))"},
    {"if (x > 1) y = 1 else y = 2", "(block (if (> x INT:1) (block (assign y INT:1)) (block (assign y INT:2))))"},
    {"for (i in 0:10) { s = s + i }", "(block (for i (: INT:0 INT:10) (block (assign s (+ s i)))))"},
    {"for (i in 0:n-1) s = s + i", "(block (for i (: INT:0 (- n INT:1)) (block (assign s (+ s i)))))"},
    {"for (x in v) { if (x) break else continue }", "(block (for x v (block (if x (block break) (block continue)))))"},
    {"while (i < 10) { i = i + 1 }", "(block (while (< i INT:10) (block (assign i (+ i INT:1)))))"},
    {"do { i = i - 1 } while (i > 0)", "(block (do (block (assign i (- i INT:1))) (> i INT:0)))"},
    {"do {\n i = i - 1\n}\nwhile (i > 0)", "(block (do (block (assign i (- i INT:1))) (> i INT:0)))"},
    {"while (true) { for (i in 0:2) { break }; continue }",
     "(block (while BOOL:true (block (for i (: INT:0 INT:2) (block break)) continue)))"},
    {"s = 0; for (i in 0:1000000) { s = s + i }",
     "(block (assign s INT:0) (for i (: INT:0 INT:1000000) (block (assign s (+ s i)))))"},
};

// Prefix minus binds more loosely than **, so -2 ** 2 is -(2 ** 2), yet it may stand on the right
// as in 2 ** -1. Unlike in C, & binds tighter than ==. The pair is loosest of all, which lets
// 0:n-1 do without parentheses. Inside < > a bare > closes the meta code, so a comparison with >
// needs parentheses or must be a call argument; >= is a token of its own and does not close it.
// Words such as and, eq and lt are operators between operands but plain names where an operand is
// expected, as in and(a, b) or lt + 1.
const TreeCase kExpressions[] = {
    // precedence, lowest first: pair, or, and, not, comparisons, |, ^, &, + -, * / \ %, prefix - !, **, postfix
    {"a + b * c", "(+ a (* b c))"},
    {"(a + b) * c", "(* (+ a b) c)"},
    {"a - b - c", "(- (- a b) c)"},
    {"a / b \\ c % d", "(% (\\ (/ a b) c) d)"},
    {"2 ** 3 ** 2", "(** INT:2 (** INT:3 INT:2))"},
    {"-2 ** 2", "(- (** INT:2 INT:2))"},
    {"2 ** -1", "(** INT:2 (- INT:1))"},
    {"-a * b", "(* (- a) b)"},
    {"!a == b", "(== (! a) b)"},
    {"not a == b", "(not (== a b))"},
    {"not a and b", "(and (not a) b)"},
    {"a or not b and c", "(or a (and (not b) c))"},
    {"a and b or c and d", "(or (and a b) (and c d))"},
    {"a && b || c", "(|| (&& a b) c)"},
    {"a < b == c", "(== (< a b) c)"},
    {"a lt b and c ge d", "(and (lt a b) (ge c d))"},
    {"a le b or a gt b or a eq b or a ne b", "(or (or (or (le a b) (gt a b)) (eq a b)) (ne a b))"},
    {"a <= b != c >= d", "(>= (!= (<= a b) c) d)"},
    {"a | b ^ c & d", "(| a (^ b (& c d)))"},
    {"a & b == c", "(== (& a b) c)"},
    {"a + b & c", "(& (+ a b) c)"},
    {"0:n-1", "(: INT:0 (- n INT:1))"},
    {"a:b == c", "(: a (== b c))"},
    {"(1:2):3", "(: (: INT:1 INT:2) INT:3)"},
    {"- - a", "(- (- a))"},
    {"-(a + b)", "(- (+ a b))"},
    {"f(a)(b)[c].d", "(. (index (call (call f a) b) c) d)"},
    {"a.b.c(d)", "(call (. (. a b) c) d)"},
    {"M::f(1, 2)", "(call M::f INT:1 INT:2)"},
    {"dropColumns!(t, `a)", "(call dropColumns! t SYMBOL:a)"},
    {"`a`b`c", "(symbols a`b`c)"},
    {"[]", "[]"},
    {"[1, 2.5, \"x\", `y, [3]]", "[INT:1 DOUBLE:2.5 STRING:\"x\" SYMBOL:y [INT:3]]"},
    {"{}", "(dict)"},
    {"{\"a\": 1, `b: 2}", "(dict STRING:\"a\" INT:1 SYMBOL:b INT:2)"},
    {"{1: 2:3}", "(dict INT:1 (: INT:2 INT:3))"},
    {"{a or b: c}", "(dict (or a b) c)"},
    {"<a + b>", "(meta (+ a b))"},
    {"<a >= b>", "(meta (>= a b))"},
    {"<(a > b)>", "(meta (> a b))"},
    {"<f(a > b)>", "(meta (call f (> a b)))"},
    {"<a> + 1", "(+ (meta a) INT:1)"},
    {"a < <b>", "(< a (meta b))"},
    {"<<a> < 1>", "(meta (< (meta a) INT:1))"},
    {"f(<a>, <b * 2>)", "(call f (meta a) (meta (* b INT:2)))"},
    {"and(a, b)", "(call and a b)"},
    {"eq(a, b) eq c", "(eq (call eq a b) c)"},
    {"lt + 1", "(+ lt INT:1)"},
    {"NULL", "VOID:NULL"},
    {"x == NULL", "(== x VOID:NULL)"},
};

// Queries are expressions and can stand as an argument, a dict key or an operand. In where, =
// compares, while in set it separates a column from its new value, so a = a + 1 gives the pair of
// a and (+ a 1). Ascending order is the default and asc leaves no trace in the tree; only desc is
// written. The source after from may be a call such as objByName(`t). In {select a from t: 1} the
// source ends before the colon, which leaves it to the dict. As with other meta code, a > inside
// <select ...> needs parentheses.
const TreeCase kSql[] = {
    {"select * from t", "(select [*] from t)"},
    {"select a, b as c from t", "(select [a b as c] from t)"},
    {"exec a from t", "(exec [a] from t)"},
    {"select avg(price) as p, sym from t where price > 10 and sym = `A group by sym",
     "(select [(call avg price) as p sym] from t where (and (> price INT:10) (= sym SYMBOL:A)) group-by sym)"},
    {"select * from t context by sym, date order by ts desc, px limit 5",
     "(select [*] from t context-by sym date order-by ts desc px limit INT:5)"},
    {"select a from t order by a asc", "(select [a] from t order-by a)"},
    {"select a from t limit -1", "(select [a] from t limit (- INT:1))"},
    {"select a from objByName(`t) where b", "(select [a] from (call objByName SYMBOL:t) where b)"},
    {"select a\nfrom t\nwhere b = 1\n  and c = 2\ngroup by a",
     "(select [a] from t where (and (= b INT:1) (= c INT:2)) group-by a)"},
    {"select x, *, y from t", "(select [x * y] from t)"},
    {"select from from t", "(select [from] from t)"},
    {"update t set a = 1", "(update t set (a INT:1))"},
    {"update t set a = a + 1, b = \"x\" where c != 2",
     "(update t set (a (+ a INT:1)) (b STRING:\"x\") where (!= c INT:2))"},
    {"delete from t", "(delete t)"},
    {"delete from t where x < 1 or y = 2", "(delete t where (or (< x INT:1) (= y INT:2)))"},
    {"insert into t values (1, \"a\", 2024.01.05)", "(insert t values INT:1 STRING:\"a\" DATE:2024.01.05)"},
    {"f(select a from t, 1)", "(call f (select [a] from t) INT:1)"},
    {"{select a from t: 1}", "(dict (select [a] from t) INT:1)"},
    {"(select a from t) + 1", "(+ (select [a] from t) INT:1)"},
    {"<select a from t where (b > 1)>", "(meta (select [a] from t where (> b INT:1)))"},
    {"1 + select a from t", "(+ INT:1 (select [a] from t))"},
};

TEST(ScriptParser, CallerScripts) { expectTrees(std::begin(kCallerScripts), std::end(kCallerScripts), scriptTree); }

// The same text is a row of kCallerExpressions, where it gives (= sourceType INT:0). Together they
// pin down that the entry point, and not the text, decides between assigning and comparing.
TEST(ScriptParser, StatementLevelEqualsAssigns) {
    EXPECT_EQ(scriptTree("sourceType = 0"), "(block (assign sourceType INT:0))");
}

// Uses exprTree because these texts are conditions and column formulas: read as scripts,
// "sourceType = 0" would become an assignment.
TEST(ScriptParser, CallerExpressions) {
    expectTrees(std::begin(kCallerExpressions), std::end(kCallerExpressions), exprTree);
}

TEST(ScriptParser, Statements) { expectTrees(std::begin(kStatements), std::end(kStatements), scriptTree); }

TEST(ScriptParser, ExpressionsAndPrecedence) { expectTrees(std::begin(kExpressions), std::end(kExpressions), exprTree); }

// Goes through exprTree, so a query spread over several lines is read as one expression and the
// dumps have no outer block.
TEST(ScriptParser, Sql) { expectTrees(std::begin(kSql), std::end(kSql), exprTree); }

TEST(ScriptParser, PositionsOfNodes) {
    // The tree must outlive the references below, which point into its nodes. Its two children are
    // the assignment and the if.
    NodePtr tree = parseScript("x = 1\nif (a) {\n  y = f(b, c + d)\n}");
    const Node& assign = *tree->children[0];
    EXPECT_EQ(assign.pos.line, 1);
    EXPECT_EQ(assign.pos.column, 1);
    const Node& ifNode = *tree->children[1];
    EXPECT_EQ(ifNode.pos.line, 2);
    // Child 0 of the if is the condition and child 1 the block that runs when it holds; the first
    // child of that block is the assignment to y.
    const Node& inner = *ifNode.children[1]->children[0];
    EXPECT_EQ(inner.kind, NodeKind::Assign);
    EXPECT_EQ(inner.pos.line, 3);
    EXPECT_EQ(inner.pos.column, 3);
    // Child 0 of an assignment is the target and child 1 the value. On the third line, after two
    // spaces, y is in column 3 and f in column 7.
    const Node& call = *inner.children[1];
    EXPECT_EQ(call.pos.column, 7);                // a call sits at its callee
    // Child 0 of a call is the callee and the arguments follow, so child 2 is the second argument,
    // c + d. Its c is in column 12, which shows that the node's own position is not that of its
    // left operand.
    const Node& plus = *call.children[2];
    EXPECT_EQ(plus.pos.column, 14);               // a binary operation sits at its operator
    EXPECT_EQ(plus.children[1]->pos.column, 16);  // d
}

// Code that works on the tree can switch on op without knowing the spelling: =, == and eq all give
// Op::Eq. The dumps in kExpressions show the other half, where (== a b) and (eq a b) stay apart.
TEST(ScriptParser, OperatorSpellingIsKeptAndOpIsShared) {
    struct Case {
        const char* script;
        Op op;
    };
    const Case cases[] = {{"a = b", Op::Eq},  {"a == b", Op::Eq},  {"a eq b", Op::Eq},   {"a < b", Op::Lt},
                          {"a lt b", Op::Lt}, {"a and b", Op::And}, {"a && b", Op::And}, {"a || b", Op::Or},
                          {"a / b", Op::Divide}, {"a \\ b", Op::Ratio}, {"a ** b", Op::Pow}, {"a : b", Op::Pair}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // The operator is the root of the tree, so its op can be read directly from the returned
        // node.
        NodePtr n = parseExpression(c.script);
        EXPECT_EQ(n->op, c.op);
    }
    // Prefix operators are checked apart from the table. The two spellings of negation share Not,
    // and a minus with nothing before it gives Neg.
    EXPECT_EQ(parseExpression("not a")->op, Op::Not);
    EXPECT_EQ(parseExpression("!a")->op, Op::Not);
    EXPECT_EQ(parseExpression("-a")->op, Op::Neg);
}

// The counterpart of DeepNestingIsRefused in error_test.cpp: it makes sure that the limits there
// do not reject large but ordinary input.
TEST(ScriptParser, LongInputsWithinLimits) {
    // Many statements and long operator chains are fine; only depth is bounded.
    std::string many;
    // The statements become siblings under one block, so their number adds nothing to the depth.
    // The line break after each one is what separates it from the next.
    for (int i = 0; i < 20000; ++i) many += "x = x + 1\n";
    EXPECT_EQ(parseScript(many)->children.size(), 20000u);

    std::string chain = "0";
    // Each + takes the whole chain so far as its left operand and adds one level. A leaf has
    // height 1, so 900 additions give 901, still below the limit of 1000.
    for (int i = 0; i < 900; ++i) chain += " + 1";
    EXPECT_EQ(parseExpression(chain)->height, 901);

    std::string nested;
    // One hundred open parentheses stay below the nesting limit of 256.
    for (int i = 0; i < 100; ++i) nested += "(";
    nested += "1";
    for (int i = 0; i < 100; ++i) nested += ")";
    // Parentheses only group and leave no node behind, so the dump is the bare literal. They count
    // while the text is read, but not towards the height of the tree.
    EXPECT_EQ(dumpTree(parseExpression(nested).get()), "INT:1");
}

}  // namespace
