// Meta code: parsing, building with expression/binaryExpr/makeCall/sqlCol/sqlColAlias/CaseWhen,
// `sql(...)` queries, and evaluation.
#include "ScriptHarness.h"
#include "hcx/MetaCode.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Void.h"

using namespace script_eval;
namespace op = hcx::OperatorImp;

namespace {

// Lets C++ tests call the meta code functions directly. Those take a heap and a vector of
// arguments, which the helpers below pack, and work in the same session that run and text use.
class MetaTest : public ScriptTest {
protected:
    // The base SetUp has to come first, because the heap is taken from the session and the table
    // is defined in it.
    void SetUp() override {
        ScriptTest::SetUp();
        heap = session->getHeap();
        // The symbols alternate, so results in group order and in input order can be told apart. A
        // holds closes 1, 2 and 4, B holds 10 and 20. rowNo records the input order for sorting.
        defineTable("quotes", {{"symbol", "[\"A\", \"B\", \"A\", \"B\", \"A\"]"},
                               {"rowNo", "[0, 1, 2, 3, 4]"},
                               {"close", "[1.0, 10.0, 2.0, 20.0, 4.0]"},
                               {"sourceType", "[0, 1, 2, 0, 1]"}});
    }

    // Yields code without running it, so names in the text need not be defined yet.
    hcx::ConstantSP parse(const std::string& text) {
        std::vector<hcx::ConstantSP> args{new hcx::String(text)};
        return op::parseExpression(heap, args);
    }
    // Names are looked up in the session's heap when the code runs, so variables set after parsing
    // are seen.
    hcx::ConstantSP evaluate(const hcx::ConstantSP& code) {
        std::vector<hcx::ConstantSP> args{code};
        return op::evaluate(heap, args);
    }
    // Passes the name alone, giving an unqualified column; "*" stands for all columns.
    hcx::ConstantSP col(const std::string& name) {
        std::vector<hcx::ConstantSP> args{new hcx::String(name)};
        return op::sqlCol(heap, args);
    }
    // Returns the function itself as a value, which makeCall expects as its first argument.
    hcx::ConstantSP builtin(const std::string& name) { return session->getFunctionDef(name); }

    // Belongs to the session and is only set in SetUp; nothing here frees it.
    hcx::Heap* heap = nullptr;
};

}  // namespace

TEST_F(MetaTest, ParsedCodeIsACodeValue) {
    // The variable a does not exist at this point and gets its value only after the code's text
    // has been checked.
    hcx::ConstantSP code = parse("a + 1");
    EXPECT_EQ(code->getType(), hcx::DT_CODE);
    EXPECT_EQ(code->getCategory(), hcx::SYSTEM);
    // getScript gives the bare text, while getString adds the angle brackets that mark code.
    EXPECT_EQ(code->getScript(), "a + 1");
    EXPECT_EQ(code->getString(), "< a + 1 >");
    run("a = 41");
    EXPECT_EQ(describe(evaluate(code)), "INT SCALAR: 42");

    // A variable name, a comparison written with '=', a function text.
    EXPECT_EQ(parse("var")->getScript(), "var");
    EXPECT_EQ(describe(evaluate(parse("1 = 1"))), "BOOL SCALAR: true");
    // Evaluating the text of a function gives a function value; it does not call it.
    hcx::ConstantSP function = evaluate(parse("def (a, b=1) {return a+b}"));
    EXPECT_EQ(function->getType(), hcx::DT_FUNCTIONDEF);
    EXPECT_EQ(describe(evaluate(parse("3"))), "INT SCALAR: 3");

    // A value as meta code, as the module's `const` builds it.
    hcx::ConstantSP five(new hcx::MetaCode(new hcx::Int(5)));
    EXPECT_EQ(five->getString(), "< 5 >");
    EXPECT_EQ(describe(evaluate(five)), "INT SCALAR: 5");

    // The position counts within the text handed to parseExpr, not within the script around it.
    EXPECT_NE(error("parseExpr(\"1 +\")").find("Syntax error at line 1, column 4"), std::string::npos);
    // The brackets hold the expression back, so x may be assigned after m and still count: 4 * 2 =
    // 8.
    EXPECT_EQ(text("m = <x * 2>; x = 4; eval(m)"), "INT SCALAR: 8");
    EXPECT_EQ(text("typestr(<x>)"), "STRING SCALAR: CODE");
    // Parsed code may hold several statements, and eval returns the value of the last one.
    EXPECT_EQ(text("eval(parseExpr(\"y = 3; y + 1\"))"), "INT SCALAR: 4");
}

TEST_F(MetaTest, BuiltFromOperatorsAndCalls) {
    run("x = 5");
    hcx::ConstantSP x = parse("x");
    // expression takes its parts in reading order: operand, operator, operand. The suffix in "+_2"
    // tells the two-operand form from the one-operand form, as with "-_2" and "-_1" below.
    std::vector<hcx::ConstantSP> plusArgs{x, session->getOperator("+_2"), new hcx::Int(1)};
    hcx::ConstantSP plus = op::expression(heap, plusArgs);
    EXPECT_EQ(plus->getScript(), "x + 1");
    EXPECT_EQ(describe(evaluate(plus)), "INT SCALAR: 6");

    // binaryExpr takes both operands first and the operator last, unlike expression.
    std::vector<hcx::ConstantSP> reflectedArgs{new hcx::Int(1), plus, session->getOperator("-_2")};
    hcx::ConstantSP reflected = op::binaryExpr(heap, reflectedArgs);
    // The printed parentheses keep the meaning: 1 - (5 + 1) is -5, whereas 1 - x + 1 would read as
    // -3.
    EXPECT_EQ(reflected->getScript(), "1 - (x + 1)");
    EXPECT_EQ(describe(evaluate(reflected)), "INT SCALAR: -5");

    // With a single operand the operator comes first.
    std::vector<hcx::ConstantSP> negArgs{session->getOperator("-_1"), x};
    EXPECT_EQ(describe(evaluate(op::expression(heap, negArgs))), "INT SCALAR: -5");
    std::vector<hcx::ConstantSP> powArgs{x, session->getOperator("pow"), new hcx::Int(2)};
    EXPECT_EQ(describe(evaluate(op::expression(heap, powArgs))), "LONG SCALAR: 25");
    std::vector<hcx::ConstantSP> ratioArgs{x, session->getOperator("\\_2"), new hcx::Int(2)};
    EXPECT_EQ(describe(evaluate(op::expression(heap, ratioArgs))), "DOUBLE SCALAR: 2.5");
    std::vector<hcx::ConstantSP> compareArgs{x, session->getOperator(">=_2"), new hcx::Int(5)};
    EXPECT_EQ(describe(evaluate(op::expression(heap, compareArgs))), "BOOL SCALAR: true");

    // The function comes first and its arguments follow. An argument may be code itself, and it is
    // printed as written instead of being computed.
    std::vector<hcx::ConstantSP> callArgs{builtin("max"), parse("[3, 9, 4]")};
    hcx::ConstantSP call = op::makeCall(heap, callArgs);
    EXPECT_EQ(call->getScript(), "max([3, 9, 4])");
    EXPECT_EQ(describe(evaluate(call)), "INT SCALAR: 9");

    // An empty pointer in the operator place must raise an exception while building, not at
    // evaluation.
    std::vector<hcx::ConstantSP> noOperator{x, hcx::ConstantSP(), new hcx::Int(1)};
    EXPECT_THROW(op::expression(heap, noOperator), hcx::IllegalArgumentException);
}

TEST_F(MetaTest, ColumnsAliasesAndQueries) {
    EXPECT_EQ(col("close")->getScript(), "close");
    // Arguments are positional, so two void values fill the places before the table name in the
    // fourth.
    std::vector<hcx::ConstantSP> qualified{new hcx::String("close"), hcx::Expression::void_, hcx::Expression::void_,
                                           new hcx::String("quotes")};
    EXPECT_EQ(op::sqlCol(heap, qualified)->getScript(), "quotes.close");

    std::vector<hcx::ConstantSP> sumArgs{builtin("sum"), col("close")};
    // The alias wraps the finished call, so code is built from the inside out: column, sum, name.
    std::vector<hcx::ConstantSP> aliasArgs{op::makeCall(heap, sumArgs), new hcx::String("total")};
    hcx::ConstantSP total = op::sqlColAlias(heap, aliasArgs);
    EXPECT_EQ(total->getScript(), "sum(close) as total");

    // sql(select, from): a plain select; the query's script reads as SQL.
    session->setVariable("totalCode", total);
    session->setVariable("star", col("*"));
    // An aggregate without grouping gives one row: 1 + 10 + 2 + 20 + 4 = 37.
    EXPECT_EQ(text("q = sql(totalCode, quotes); (eval(q)).total"), "DOUBLE VECTOR: [37]");
    // rfind with position 0 can only match at the start, so this tests the prefix and leaves open
    // how the table is printed.
    EXPECT_EQ(run("sql(totalCode, quotes)")->getScript().rfind("select sum(close) as total from", 0), 0u);
    // Source types 0 and 1 stand in rows 0, 1, 3 and 4, hence A, B, B, A in table order.
    EXPECT_EQ(text("exec symbol from eval(sql(star, quotes, parseExpr(\"sourceType = 0 or sourceType = 1\")))"),
              "STRING VECTOR: [A,B,B,A]");
    EXPECT_EQ(text("size(eval(sql(star, quotes, parseExpr(\"sourceType = 2\"))))"), "INT SCALAR: 1");
    // The bound itself passes, so row 4 with close 4.0 is kept beside rows 1 and 3.
    EXPECT_EQ(text("exec rowNo from eval(sql(sqlCol(\"*\"), quotes, parseExpr(\"close ge 4.0\")))"), "INT VECTOR: [1,3,4]");
}

TEST_F(MetaTest, IndicatorQueriesPerSymbolInInputOrder) {
    // One row per input row, in input order, the symbol then one column per metric.
    run("metrics = {\"m2\": <mavg(close, 2)>, \"p\": <prev(close)>}");
    // Names and expressions are paired from the dictionary's keys and values, then flattened
    // behind the symbol into one select list.
    run("S = parseExpr(\"symbol\"); A = sqlColAlias(values(metrics), keys(metrics)); F = flatten(join([S], A))");
    // Flag 0 keeps every input row while the functions run within each symbol. The ninth argument
    // sorts the result by rowNo, which brings back the input order.
    run("R = eval(sql(F, quotes, NULL, S, 0, NULL, NULL, NULL, parseExpr(\"rowNo\")))");
    EXPECT_EQ(text("columnNames(R)"), "STRING VECTOR: [symbol,m2,p]");
    EXPECT_EQ(text("R.symbol"), "STRING VECTOR: [A,B,A,B,A]");
    // The previous close is taken within the symbol: A gives null, 1, 2 and B gives null, 10,
    // woven back into row order.
    EXPECT_EQ(text("R.p"), "DOUBLE VECTOR: [,,1,10,2]");
    // A window of 2 is incomplete on each symbol's first row, which stays null; after that A gives
    // 1.5 and 3, and B gives 15.
    EXPECT_EQ(text("R.m2"), "DOUBLE VECTOR: [,,1.5,15,3]");

    // The last two rows of each symbol, in input order, without rowNo.
    run("H = eval(sql(sqlCol(\"*\"), quotes, NULL, parseExpr(\"symbol\"), 0, parseExpr(\"rowNo\"), 0, NULL, "
        "parseExpr(\"rowNo\"), NULL, 2))");
    // Within each symbol rows are sorted by rowNo descending and limited to two, leaving 4 and 2
    // for A, 3 and 1 for B. The final sort puts them in input order, and only row 0 is gone.
    EXPECT_EQ(text("H.rowNo"), "INT VECTOR: [1,2,3,4]");
    // rowNo is dropped only now because the query needs it for both sorts.
    run("H = dropColumns!(H, \"rowNo\")");
    EXPECT_EQ(text("columnNames(H)"), "STRING VECTOR: [symbol,close,sourceType]");
    EXPECT_EQ(text("temporalAdd(date(2024.01.05T10:00:00.000), 3, \"d\")"), "DATE SCALAR: 2024.01.08");
}

TEST_F(MetaTest, CaseWhenIsElementwise) {
    // The first condition that holds decides. A close of 20 meets both and becomes high because
    // that condition is listed first; 10 becomes mid, and the rest fall to low.
    std::vector<hcx::ConstantSP> conditions{parse("close > 15.0"), parse("close > 5.0")};
    std::vector<hcx::ConstantSP> values{parse("`high"), parse("`mid")};
    hcx::ConstantSP caseWhen(new hcx::CaseWhen(conditions, values, parse("`low")));
    EXPECT_EQ(caseWhen->getObjectType(), 21);
    session->setVariable("level", new hcx::MetaCode(caseWhen));
    // A column without an alias is found under the name col0.
    EXPECT_EQ(text("eval(sql(level, quotes))[`col0]"), "STRING VECTOR: [low,mid,low,high,low]");
    // Outside a query close means the session variable, so the same code also works on a plain
    // vector.
    session->setVariable("close", run("[20.0, 1.0]"));
    EXPECT_EQ(text("eval(level)"), "STRING VECTOR: [high,low]");

    // Two conditions with one value: the object can still be built, and the mismatch is reported
    // when it is evaluated.
    std::vector<hcx::ConstantSP> oneValue{parse("1")};
    hcx::ConstantSP uneven(new hcx::CaseWhen(conditions, oneValue, parse("0")));
    session->setVariable("uneven", new hcx::MetaCode(uneven));
    EXPECT_NE(error("eval(uneven)").find("one value per condition"), std::string::npos);
}

TEST_F(MetaTest, NestingOfBuiltCodeIsBounded) {
    // Each round wraps the code once more; past the bound building refuses instead of recursing
    // without end when the code is printed or evaluated.
    std::string message = error("c = <x>; for (i in 0:5000) { c = expression(c, add, 1) }");
    // The script never evaluates c, so the message has to come from the building loop itself.
    EXPECT_NE(message.find("Meta code nested too deeply"), std::string::npos) << message;
    // Moderate nesting must keep working: x = 1 plus ten additions of 1 gives 11.
    EXPECT_EQ(text("c = <x>; for (i in 0:10) { c = expression(c, add, 1) }; x = 1; eval(c)"), "INT SCALAR: 11");
}

TEST_F(MetaTest, SqlGroupByHavingAndSortWithinGroups) {
    // groupFlag 1: group by; having keeps groups whose condition holds.
    run("S = parseExpr(\"symbol\"); n = sqlColAlias(parseExpr(\"count(close)\"), \"n\")");
    // A has three rows and B two, so only A passes count(close) > 2.
    EXPECT_EQ(text("r = eval(sql([S, n], quotes, NULL, S, 1, NULL, NULL, parseExpr(\"count(close) > 2\"))); r.symbol"),
              "STRING VECTOR: [A]");
    // Flag 1 folds each symbol into one row, unlike flag 0 in the indicator queries.
    EXPECT_EQ(text("r = eval(sql([S, n], quotes, NULL, S, 1)); r.n"), "INT VECTOR: [3,2]");
    // csort with ascSort void is ascending; a per-group limit of 1 keeps each group's smallest close.
    EXPECT_EQ(text("exec close from eval(sql(sqlCol(\"close\"), quotes, NULL, S, 0, parseExpr(\"close\"), NULL, NULL, "
                   "NULL, NULL, 1))"),
              "DOUBLE VECTOR: [1,10]");
    // An ascSort of 0 sorts downwards, so the same limit of 1 now keeps the largest close of each
    // symbol, 4 and 20.
    EXPECT_EQ(text("exec close from eval(sql(sqlCol(\"close\"), quotes, NULL, S, 0, parseExpr(\"close\"), 0, NULL, "
                   "NULL, NULL, 1))"),
              "DOUBLE VECTOR: [4,20]");
}

// The reactive filters `assetType = 0`, `= 1`, `= 2` are parsed filter expressions over the rows.
TEST_F(MetaTest, AssetTypeFilters) {
    // Two rows share type 1, so the second case also shows that all matches are returned, in table
    // order.
    defineTable("assets", {{"symbol", "[\"A\", \"B\", \"C\", \"D\"]"}, {"assetType", "[0, 1, 2, 1]"}});
    const Case cases[] = {
        {"exec symbol from eval(sql(sqlCol(\"*\"), assets, parseExpr(\"assetType = 0\")))", "STRING VECTOR: [A]"},
        {"exec symbol from eval(sql(sqlCol(\"*\"), assets, parseExpr(\"assetType = 1\")))", "STRING VECTOR: [B,D]"},
        {"exec symbol from eval(sql(sqlCol(\"*\"), assets, parseExpr(\"assetType = 2\")))", "STRING VECTOR: [C]"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;
}

// Column names that are also built-in names (`timestamp`) read as columns inside queries.
TEST_F(MetaTest, ColumnReferencesShadowFunctionsInQueries) {
    // The trade times are plain dates while the timestamps carry milliseconds, so a mix-up of the
    // two columns would show in the type.
    defineTable("ticks", {{"symbol", "[\"A\", \"B\", \"A\"]"},
                          {"timestamp", "[2024.01.04T09:30:00.000, 2024.01.05T09:30:00.000, 2024.01.06T09:30:00.000]"},
                          {"tradeTime", "[2024.01.04, 2024.01.05, 2024.01.06]"},
                          {"lastPrice", "[1.0, 2.0, 4.0]"}});
    EXPECT_EQ(text("exec symbol from eval(sql(sqlCol(\"*\"), ticks, parseExpr(\"tradeTime ge 2024.01.05\")))"),
              "STRING VECTOR: [B,A]");
    // If the built-in won the lookup, the result would not be the column's TIMESTAMP VECTOR.
    EXPECT_EQ(text("r = eval(sql([parseExpr(\"symbol\"), parseExpr(\"timestamp\")], ticks)); typestr(r.timestamp)"),
              "STRING SCALAR: TIMESTAMP VECTOR");
    // Without a final sort the rows come out symbol by symbol: null and 1 for A, then null for B.
    // Input order would have given [,,1].
    EXPECT_EQ(text("exec p from eval(sql(sqlColAlias(<prev(lastPrice)>, \"p\"), ticks, NULL, parseExpr(\"symbol\"), 0))"),
              "DOUBLE VECTOR: [,1,]");
}
