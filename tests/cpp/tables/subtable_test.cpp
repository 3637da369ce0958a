// Sub-table views over a row range or an index vector, re-targeted by reset.
#include <gtest/gtest.h>

#include <functional>

#include "containers/ContainerTestValues.h"
#include "hcx/BasicTable.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"
#include "hcx/SubTable.h"

using namespace hcx;
using namespace containertest;

namespace {

// The five symbols are distinct, so the symbols a view shows tell exactly which source rows it
// picked and in what order.
TableSP source() {
    TableSP t = Util::createTable({"sym", "qty"}, {strings({"a", "b", "c", "d", "e"}), ints({10, 20, 30, 40, 50})});
    t->setName("src");
    return t;
}

}  // namespace

TEST(SubTable, ViewsSelectRows) {
    struct Case {
        const char* what;
        std::function<SubTableSP(const TableSP&)> make;
        std::vector<std::string> symbols;
    };
    // The range form takes a first row and a count: (1, 3) gives rows 1, 2 and 3, so b, c, d. A
    // start equal to the table size is accepted when the count is 0. Index vectors keep their
    // order and their duplicates: {4, 0, 4} gives e, a, e.
    Case cases[] = {
        {"range", [](const TableSP& t) { return SubTableSP(new SubTable(t, 1, 3)); }, {"b", "c", "d"}},
        {"empty range", [](const TableSP& t) { return SubTableSP(new SubTable(t, 5, 0)); }, {}},
        {"index vector", [](const TableSP& t) { return SubTableSP(new SubTable(t, ints({4, 0, 4}))); }, {"e", "a", "e"}},
        {"index vector of LONG", [](const TableSP& t) { return SubTableSP(new SubTable(t, longs({2}))); }, {"c"}},
        {"empty index vector", [](const TableSP& t) { return SubTableSP(new SubTable(t, Util::createIndexVector(0, 0))); }, {}},
    };
    for (const Case& c : cases) {
        TableSP t = source();
        SubTableSP view = c.make(t);
        EXPECT_EQ(view->size(), static_cast<INDEX>(c.symbols.size())) << c.what;
        EXPECT_EQ(view->columns(), 2);
        EXPECT_EQ(view->getTableType(), SUBTBL);
        EXPECT_EQ(view->getSource().get(), t.get());
        EXPECT_EQ(view->getName(), "src");
        EXPECT_EQ(textsOf(view->getColumn(0)), c.symbols) << c.what;
        EXPECT_EQ(textsOf(view->getColumn("sym")), c.symbols) << c.what;
        for (size_t i = 0; i < c.symbols.size(); ++i) {
            ConstantSP row = view->get(static_cast<INDEX>(i));
            EXPECT_EQ(static_cast<Dictionary*>(row.get())->getMember(std::string("sym"))->getString(), c.symbols[i]);
        }
        // getValue turns the view into a basic table that holds just the selected rows, so the
        // type changes from SUBTBL to BASICTBL.
        TableSP copy = static_cast<Table*>(view->getValue().get());
        EXPECT_EQ(copy->getTableType(), BASICTBL);
        EXPECT_EQ(textsOf(copy->getColumn(0)), c.symbols) << c.what;
    }
}

TEST(SubTable, ResetRetargetsTheView) {
    TableSP t = source();
    SubTableSP view = new SubTable(t, 0, 0);
    // Rows 3 and 4 are now selected, so row 1 of the view is source row 4.
    view->reset(3, 2);
    EXPECT_EQ(longsOf(view->getColumn(1)), (std::vector<long long>{40, 50}));
    EXPECT_EQ(view->sourceRow(1), 4);
    view->reset(ints({1, 3}));
    EXPECT_EQ(longsOf(view->getColumn(1)), (std::vector<long long>{20, 40}));
    // The column comes first and the row second: column 1, row 0 of the view is source row 1,
    // whose qty is 20.
    EXPECT_EQ(view->get(1, 0)->getInt(), 20);
    // Going back to a range drops the index vector of the previous reset, so getIndices gives a
    // null pointer again.
    view->reset(0, 1);
    EXPECT_EQ(view->getIndices(), ConstantSP());
    EXPECT_EQ(view->size(), 1);
}

TEST(SubTable, OutOfRangeSelectionsAreRefused) {
    TableSP t = source();
    // Rows 4 and 5 are asked for, but the last row of the source is 4.
    EXPECT_THROW(SubTable(t, 4, 2), RuntimeException);
    EXPECT_THROW(SubTable(t, -1, 1), RuntimeException);
    EXPECT_THROW(SubTable(t, ints({0, 5})), RuntimeException);
    EXPECT_THROW(SubTable(t, ints({NULL_INT})), RuntimeException);
    EXPECT_THROW(SubTable(t, doubles({1})), RuntimeException);
    SubTableSP view = new SubTable(t, 0, 2);
    EXPECT_THROW(view->reset(0, 6), RuntimeException);
    EXPECT_EQ(view->size(), 2);   // a refused reset keeps the old selection
    // Row 2 exists in the source, but the bound is the view's own size of 2.
    EXPECT_THROW(view->get(2), RuntimeException);
}

TEST(SubTable, IsReadOnlyAndRefusesToClear) {
    TableSP t = source();
    SubTableSP view = new SubTable(t, 1, 2);
    EXPECT_FALSE(view->clear());
    EXPECT_EQ(view->size(), 2);
    // The values match the two columns in number and type, so the refusal comes from the view and
    // not from a badly shaped row.
    std::vector<ConstantSP> values{new String("z"), new Int(1)};
    INDEX inserted = 7;
    std::string err;
    EXPECT_FALSE(view->append(values, inserted, err));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(t->size(), 5);
    // The empty instance has the source's layout.
    ConstantSP empty = view->getInstance(0);
    EXPECT_EQ(empty->size(), 0);
    EXPECT_EQ(empty->columns(), 2);
}
