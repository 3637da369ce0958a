// sortBy!: in-place, stable sorts of a table by one or more columns.
#include "ScriptHarness.h"
#include "hcx/FunctionRegistry.h"

using namespace script_eval;

namespace {

// Columns of the session table `t` after running `script`, as "name=[...]" texts.
struct SortCase {
    const char* script;
    // Expected getString() text of each column. A null prints as nothing between the commas, so
    // "[,a,a,b,b,c]" starts with a null.
    const char* sym;
    const char* qty;
    const char* px;
};

}  // namespace

class SortByTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // sym and qty each hold a tie and a null, while the px values all differ, so the px text
        // shows where each input row went, even among rows with equal keys.
        defineTable("t", {{"sym", "[`b, `a, `b, `a, `c, NULL]"},
                          {"qty", "[2, 2, 1, NULL, 5, 3]"},
                          {"px", "[1.5, 2.5, 3.5, 4.5, NULL, 6.5]"}});
    }
    // Reads the column through a script on the session's current `t`, so it sees whatever the last
    // script left there.
    std::string column(const char* name) { return run(std::string("t[`") + name + "]")->getString(); }
};

TEST_F(SortByTest, SortsInPlaceByOneOrMoreColumns) {
    // With sym ascending, the two `a` rows have qty 2 and null: ascending qty puts the null first
    // (px 4.5, 2.5), descending puts it last (px 2.5, 4.5).
    const SortCase cases[] = {
        // Stable: rows with equal keys keep their input order; nulls sort first ascending.
        {"sortBy!(t, `sym)", "[,a,a,b,b,c]", "[3,2,,2,1,5]", "[6.5,2.5,4.5,1.5,3.5,]"},
        {"sortBy!(t, `sym, false)", "[c,b,b,a,a,]", "[5,2,1,2,,3]", "[,1.5,3.5,2.5,4.5,6.5]"},
        {"sortBy!(t, [`sym, `qty])", "[,a,a,b,b,c]", "[3,,2,1,2,5]", "[6.5,4.5,2.5,3.5,1.5,]"},
        {"sortBy!(t, [`sym, `qty], [true, false])", "[,a,a,b,b,c]", "[3,2,,2,1,5]", "[6.5,2.5,4.5,1.5,3.5,]"},
        {"sortBy!(t, [`qty, `sym], [false, true])", "[c,,a,b,b,a]", "[5,3,2,2,1,]", "[,6.5,2.5,1.5,3.5,4.5]"},
        {"sortBy!(t, \"px\", false)", "[,a,b,a,b,c]", "[3,,1,2,2,5]", "[6.5,4.5,3.5,2.5,1.5,]"},
    };
    for (const SortCase& c : cases) {
        // The sort changes `t` itself, so each case needs a fresh table; otherwise ties would
        // follow the order left by the previous case.
        SetUp();
        hcx::ConstantSP before = session->getVariable("t");
        // Taken before the sort, so the last check can tell a column reordered in place from one
        // replaced by a new object.
        hcx::ConstantSP symColumn = static_cast<hcx::Table*>(before.get())->getColumn(0);
        hcx::ConstantSP result = run(c.script);
        EXPECT_EQ(result.get(), before.get()) << c.script << ": returns the table itself";
        EXPECT_EQ(column("sym"), c.sym) << c.script;
        EXPECT_EQ(column("qty"), c.qty) << c.script;
        EXPECT_EQ(column("px"), c.px) << c.script;
        EXPECT_EQ(symColumn->getString(), c.sym) << c.script << ": a held column object sees the new order";
    }
}

TEST_F(SortByTest, TemporalDecimalAndEmptyTables) {
    // v numbers the input rows, so after sorting by day it shows the permutation: 3, 2, 4, 1.
    defineTable("d", {{"day", "[2024.01.05, 2024.01.03, NULL, 2024.01.04]"}, {"v", "decimal64([1, 2, 3, 4], 2)"}});
    run("sortBy!(d, `day)");
    EXPECT_EQ(run("d[`day]")->getString(), "[,2024.01.03,2024.01.04,2024.01.05]");
    EXPECT_EQ(run("d[`v]")->getString(), "[3.00,2.00,4.00,1.00]");
    run("sortBy!(d, `v, false)");
    EXPECT_EQ(run("d[`v]")->getString(), "[4.00,3.00,2.00,1.00]");

    // The empty slice gives a column with no rows.
    defineTable("e", {{"a", "[1][0:0]"}});
    EXPECT_EQ(text("rows(sortBy!(e, `a))"), "INT SCALAR: 0");
}

TEST_F(SortByTest, BadArgumentsAreRefusedAndLeaveTheTableAlone) {
    const Case cases[] = {
        {"sortBy!([3, 1, 2], `a)", "sortBy!: expects a table."},
        {"sortBy!(t, `nope)", "sortBy!: the table has no column nope."},
        {"sortBy!(t, 1)", "sortBy!: the sort columns must be a column name or a vector of names."},
        {"sortBy!(t, [`sym, `qty], [true])", "sortBy!: give one sort direction, or one per sort column."},
        {"sortBy!(t, `sym, \"up\")", "sortBy!: the sort directions must be BOOL."},
        {"sortBy!(t)", "The function [sortBy!] expects 2 to 3 argument(s)"},
    };
    for (const Case& c : cases) {
        const std::string message = error(c.script);
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.script << " -> " << message;
        // No rebuild between cases: a refused call must leave the input order, so the same text
        // holds throughout.
        EXPECT_EQ(column("sym"), "[b,a,b,a,c,]") << c.script;
    }
}

TEST_F(SortByTest, ReadOnlyTablesAreRefused) {
    static_cast<hcx::Table*>(session->getVariable("t").get())->setReadOnly(true);
    EXPECT_NE(error("sortBy!(t, `sym)").find("sortBy!: the table"), std::string::npos);
    EXPECT_EQ(column("sym"), "[b,a,b,a,c,]");
}

TEST(SortByRegistration, TakesTwoOrThreeArguments) {
    hcx::FunctionDefSP def = hcx::FunctionRegistry::findBuiltin("sortBy!");
    // A fatal check, since the lines below dereference def.
    ASSERT_TRUE(def);
    EXPECT_EQ(def->getMinParamCount(), 2);
    EXPECT_EQ(def->getMaxParamCount(), 3);
    EXPECT_FALSE(def->isAggregateFunction());
}
