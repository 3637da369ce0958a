// Array columns of the table a metric is evaluated over: one position reads that level of every
// row; an array vector anywhere else is indexed by row as always.
#include "ScriptHarness.h"

#include "hcx/OperatorImp.h"
#include "hcx/script/RowLevels.h"

using namespace script_eval;

class RowLevelsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // Three books: two levels, one level, none.
        hcx::ConstantSP levels = hcx::OperatorImp::arrayVector(run("[2, 3, 3]"), run("[1.5, 2.5, 3.5]"));
        book = hcx::Util::createTable({"bidPrice", "n"}, {levels, run("[10, 20, 30]")});
        // The columns as the metrics see them: variables of their names.
        auto& columns = static_cast<hcx::Table&>(*book);
        for (int i = 0; i < columns.columns(); ++i) session->setVariable(columns.getColumnName(i), columns.getColumn(i));
    }

    // `script` evaluated while `book` is the table the metrics read.
    std::string marked(const std::string& script) {
        const hcx::script::RowLevelScope levels(static_cast<const hcx::Table&>(*book));
        return text(script);
    }

    hcx::ConstantSP book;
};

TEST_F(RowLevelsTest, AnArrayColumnIndexedByOnePositionGivesThatLevelOfEveryRow) {
    const Case cases[] = {
        {"bidPrice[0]", "DOUBLE VECTOR: [1.5,3.5,]"},
        {"bidPrice[1]", "DOUBLE VECTOR: [2.5,,]"},
        {"bidPrice[7]", "DOUBLE VECTOR: [,,]"},
        {"bidPrice[long(1)]", "DOUBLE VECTOR: [2.5,,]"},
        {"bidPrice[1] * 2", "DOUBLE VECTOR: [5,,]"},
        {"bidPrice[0] + n", "DOUBLE VECTOR: [11.5,23.5,]"},
        // A plain column is still indexed by row.
        {"n[1]", "INT SCALAR: 20"},
    };
    for (const Case& c : cases) EXPECT_EQ(marked(c.script), c.expected) << c.script;
}

TEST_F(RowLevelsTest, ANegativeLevelPositionIsRefused) {
    const hcx::script::RowLevelScope levels(static_cast<const hcx::Table&>(*book));
    EXPECT_NE(error("bidPrice[-1]").find("A level position can't be negative: -1."), std::string::npos);
}

TEST_F(RowLevelsTest, ArrayVectorsOutsideTheMarkedTableAreIndexedByRow) {
    const std::string firstRow = text("bidPrice[0]");
    EXPECT_EQ(firstRow, "DOUBLE VECTOR: [1.5,2.5]");
    // Outside the scope, under another name, or sliced.
    const Case cases[] = {
        {"other = bidPrice; other[0]", "DOUBLE VECTOR: [1.5,2.5]"},
        {"size(bidPrice[0:2])", "INT SCALAR: 2"},
    };
    for (const Case& c : cases) EXPECT_EQ(marked(c.script), c.expected) << c.script;
    // The scope ends with its block.
    EXPECT_EQ(text("bidPrice[0]"), firstRow);
}

// (metric, the read it is refused for, "" when it reads levels of the book of each row).
TEST_F(RowLevelsTest, AMetricReadingAnArrayColumnOtherwiseThanAsOneLevelIsFound) {
    run("def firstLevel(x){ return x[0] }");
    run("def passOn(y){ return firstLevel(y) }");
    run("def spread(a, b){ return a - b }");
    run("def count(x){ return size(x) }");
    run("def same(x){ return x }");
    const Case cases[] = {
        {"<bidPrice[0]>", ""},
        {"<bidPrice>", ""},
        {"<bidPrice[1] - bidPrice[0]>", ""},
        {"<bidPrice[1 + 0]>", ""},
        {"<bidPrice[int(0)]>", ""},
        {"<bidPrice[2 / 2]>", ""},
        {"<(bidPrice)[0]>", ""},
        {"<mavg(bidPrice[0], 3)>", ""},
        {"<spread(bidPrice[1], bidPrice[0])>", ""},
        {"<n[0]>", ""},
        {"<first(n)>", ""},
        {"<bidPrice[0][0]>", "bidPrice[0][0]"},
        {"<2 * bidPrice[1][0]>", "bidPrice[1][0]"},
        {"<firstLevel(bidPrice)>", "firstLevel(bidPrice)"},
        {"<passOn(bidPrice) + 1>", "passOn(bidPrice)"},
        // The whole column handed on: every row's book, or one row's by position.
        {"<count(bidPrice)>", "count(bidPrice)"},
        {"<first(bidPrice)>", "first(bidPrice)"},
        {"<at(bidPrice, 0)>", "at(bidPrice, 0)"},
        {"<same(bidPrice)[0]>", "same(bidPrice)"},
        {"<move(bidPrice, 1)[0]>", "move(bidPrice, 1)"},
        {"<bidPrice * 2>", "bidPrice * 2"},
        // Not one constant level.
        {"<bidPrice[0:2]>", "bidPrice[0:2]"},
        {"<bidPrice[-1]>", "bidPrice[-1]"},
        {"<bidPrice[0.5]>", "bidPrice[0.5]"},
        {"<bidPrice[n]>", "bidPrice[n]"},
        {"<bidPrice[NULL]>", "bidPrice[NULL]"},
        // A lambda's own parameter of the column's name is not the column.
        {"<each(def(bidPrice){ return bidPrice[0][0] }, n)>", ""},
    };
    const std::vector<std::string> arrays{"bidPrice"};
    for (const Case& c : cases)
        EXPECT_EQ(hcx::script::readOtherThanLevelIn(run(c.script), arrays, session->getHeap()), c.expected) << c.script;
    // Without a session only a literal position is taken.
    EXPECT_EQ(hcx::script::readOtherThanLevelIn(run("<bidPrice[1]>"), arrays, nullptr), "");
    EXPECT_EQ(hcx::script::readOtherThanLevelIn(run("<bidPrice[1 + 0]>"), arrays, nullptr), "bidPrice[1 + 0]");
}
