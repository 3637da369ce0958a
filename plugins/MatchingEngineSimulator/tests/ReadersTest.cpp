// Reading decoded tables: the result set, the column iterators and the tuple decoder.
#include <gtest/gtest.h>

#include "SimulatorTestSupport.h"
#include "mes/MESUtil.h"
#include "mes/ResultSet.h"

using namespace mestest;
using namespace hcx::MatchingEnginePlugin::MESUtil;

namespace {

// Packs the rows into one flat value vector plus an index of running ends, the layout
// FastArrayVector takes. The rows {1, 2, 3}, {} and {4, 5} give the values 1 to 5 and the index 3,
// 3, 5: an empty row repeats the end before it, so each row starts where the last one ended.
VectorSP arrayOfRows(const std::vector<std::vector<double>>& rows) {
    VectorSP index = Util::createVector(DT_INT, 0, static_cast<INDEX>(rows.size()));
    VectorSP values = Util::createVector(DT_DOUBLE, 0, 1);
    int end = 0;
    for (const auto& row : rows) {
        for (double v : row) values->append(new Double(v));
        end += static_cast<int>(row.size());
        index->append(new Int(end));
    }
    return new FastArrayVector(index, values, true);
}

}  // namespace

// Widening goes one way within a family: INT reads as long and FLOAT as double, while a LONG is
// refused as int and an INT or LONG is refused as double. The refusals name both the index and the
// column, and the table below pins their exact words.
TEST(ResultSet, TypedReadsAndRefusals) {
    TableSP t = table({"l", "i", "d", "f", "s", "sym", "ts"}, {DT_LONG, DT_INT, DT_DOUBLE, DT_FLOAT, DT_STRING, DT_SYMBOL, DT_TIMESTAMP}, 2);
    t->getColumn(0)->setLong(1, 5000000000LL);
    t->getColumn(1)->setInt(1, -7);
    t->getColumn(2)->setDouble(1, 1.25);
    t->getColumn(3)->setFloat(1, 2.5f);
    t->getColumn(4)->setString(1, "text");
    t->getColumn(5)->setString(1, "600000");
    t->getColumn(6)->setLong(1, 1700000000000LL);
    ResultSet rs(t);
    // The typed reads take a column index alone; the row comes from position. Row 1 is the row
    // filled above, so a reader stuck at row 0 would fail these checks.
    rs.position = 1;
    EXPECT_EQ(rs.getLong(0), 5000000000LL);
    EXPECT_EQ(rs.getLong(1), -7);  // INT widened
    EXPECT_EQ(rs.getInt(1), -7);
    EXPECT_EQ(rs.getDouble(2), 1.25);
    EXPECT_EQ(rs.getDouble(3), 2.5);  // FLOAT widened
    EXPECT_EQ(rs.getString(4), "text");
    EXPECT_EQ(rs.getString(5), "600000");
    EXPECT_EQ(rs.getLong(6), 1700000000000LL);

    // The lambdas share rs by reference. The two position cases stand last because they move
    // position off the table and nothing puts it back, so a type case added after them would no
    // longer run on a valid row.
    struct Case {
        const char* name;
        std::function<void()> read;
        const char* message;
    } cases[] = {
        {"long of a double", [&] { rs.getLong(2); }, "the data for index 2 must be type of long or int (column d)"},
        {"long of a string", [&] { rs.getLong(4); }, "the data for index 4 must be type of long or int (column s)"},
        {"double of an int", [&] { rs.getDouble(1); }, "the data for index 1 must be type of double or float (column i)"},
        {"double of a long", [&] { rs.getDouble(0); }, "the data for index 0 must be type of double or float (column l)"},
        {"int of a long", [&] { rs.getInt(0); }, "the data for index 0 must be type of int (column l)"},
        {"int of a symbol", [&] { rs.getInt(5); }, "the data for index 5 must be type of int (column sym)"},
        {"string of an int", [&] { rs.getString(1); }, "the data for index 1 must be type of string (column i)"},
        {"decimal of a long", [&] { rs.getDecimal128(0); }, "the data for index 0 must be type of decimal (DECIMAL32, DECIMAL64 or DECIMAL128) (column l)"},
        {"row past the end", [&] { rs.position = 2; rs.getLong(0); }, "Position is out of range."},
        {"negative row", [&] { rs.position = -1; rs.getLong(1); }, "Position is out of range."},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.read), c.message) << c.name;
}

// Separates what the constructor refuses from what waits for a read: an ANY column fails at
// construction, whereas a table without rows or with an array column constructs and fails at the
// unsuitable read.
TEST(ResultSet, ConstructionRefusesWhatNoReaderServes) {
    TableSP empty = table({"a", "b"}, {DT_LONG, DT_DOUBLE});
    ResultSet rs(empty);
    EXPECT_EQ(errorOf([&] { rs.getLong(0); }), "Position is out of range.");

    // The lambda below does nothing but construct, so the message must come from the constructor
    // itself. The raw AnyVector is handed to a ConstantSP, which owns it from then on.
    AnyVector* tuple = new AnyVector(0, 1);
    tuple->append(longVector({1}));
    TableSP withTuple = Util::createTable({"t"}, {ConstantSP(tuple)});
    EXPECT_EQ(errorOf([&] { ResultSet bad(withTuple); }), "ResultSet doesn't support data type ANY");

    // An array column does not bar the others: column 1 still reads 3. Column 0 is refused as a
    // double because an array of doubles is a type of its own, not DOUBLE.
    TableSP withArray = Util::createTable({"a", "l"}, {ConstantSP(arrayOfRows({{1, 2}})), ConstantSP(longVector({3}))});
    ResultSet arrays(withArray);
    EXPECT_EQ(arrays.getLong(1), 3);
    EXPECT_EQ(errorOf([&] { arrays.getDouble(0); }), "the data for index 0 must be type of double or float (column a)");
}

// One row more than BUF_SIZE forces a second block. The values are three times the row number, so
// a value read from the wrong row shows up.
TEST(ResultSet, ReadsBlocksOfBufSize) {
    const INDEX n = Util::BUF_SIZE + 1;
    TableSP t = table({"l"}, {DT_LONG}, n);
    for (INDEX i = 0; i < n; ++i) t->getColumn(0)->setLong(i, i * 3);
    ResultSet rs(t);
    for (rs.position = 0; rs.position < n; ++rs.position) ASSERT_EQ(rs.getLong(0), rs.position * 3);
    // The loop ends with position at n, but nothing is read there, so the block looked at here is
    // still the one loaded for the last row, BUF_SIZE. Its end is exclusive.
    EXPECT_EQ(rs.longColumn(0).blockStart(), Util::BUF_SIZE);
    EXPECT_EQ(rs.longColumn(0).blockEnd(), n);  // the second block holds one row
    rs.position = 5;  // a step back refills from that row
    EXPECT_EQ(rs.getLong(0), 15);
    // The block starts at the row asked for and is not aligned to a multiple of BUF_SIZE: after
    // the step back to row 5 it begins at 5, not at 0.
    EXPECT_EQ(rs.longColumn(0).blockStart(), 5);
}

// The iterator stands before row 0 until next() is called, so each value() needs a next() first. A
// step beyond the last row throws.
TEST(VectorIter, WalksBlocksAndStopsAtTheEnd) {
    const INDEX n = Util::BUF_SIZE + 1;
    VectorSP v = Util::createVector(DT_LONG, n, n);
    for (INDEX i = 0; i < n; ++i) v->setLong(i, i);
    HCXVectorIter<long long> it(v);
    for (INDEX i = 0; i < n; ++i) {
        it.next();
        ASSERT_EQ(it.value(), i);
    }
    EXPECT_EQ(it.blockStart, Util::BUF_SIZE);
    EXPECT_EQ(it.blockEnd, n);
    EXPECT_EQ(errorOf([&] { it.next(); }), "[PLUGIN::MatchingEngineSimulator]: HCXVectorIter out of range");

    // An empty vector is accepted at construction; the first next() is what throws.
    HCXVectorIter<double> empty(ConstantSP(Util::createVector(DT_DOUBLE, 0, 1)));
    EXPECT_EQ(errorOf([&] { empty.next(); }), "[PLUGIN::MatchingEngineSimulator]: HCXVectorIter out of range");

    // With no vector set, next() does not throw but still counts: two calls leave position at 1,
    // the second row. Code that steps several iterators together can thus step an unset one as
    // well.
    HCXVectorIter<double> unset;
    unset.next();
    unset.next();
    EXPECT_EQ(unset.position, 1);

    // A new vector starts at its row 0.
    it.setVector(ConstantSP(longVector({42, 43})));
    // The iterator was run past its end above. One next() after setVector must land on the new row
    // 0 and give 42, which fails if the old position or the old block is kept.
    it.next();
    EXPECT_EQ(it.value(), 42);
}

// The empty middle row is a row of its own: next() must stop on it with size 0 instead of skipping
// to {4, 5}. The inner loop then compares nothing, so the size check alone covers that row.
TEST(ArrayVectorIter, RowsOfThreeZeroAndTwo) {
    HCXArrayVectorIter<double> it(50, "bid price", arrayOfRows({{1, 2, 3}, {}, {4, 5}}));
    const std::vector<std::vector<double>> expected{{1, 2, 3}, {}, {4, 5}};
    for (const auto& row : expected) {
        it.next();
        ASSERT_EQ(it.rowSize(), static_cast<int>(row.size()));
        for (size_t k = 0; k < row.size(); ++k) EXPECT_EQ(it.rowData()[k], row[k]);
    }
    // The running ends are 3, 3 and 5, so the third row begins at offset 3, the end of the empty
    // row before it.
    EXPECT_EQ(it.rowBegin(), 3);  // the third row starts at the fourth value
    EXPECT_EQ(errorOf([&] { it.next(); }), "[PLUGIN::MatchingEngineSimulator]: HCXArrayVectorIter out of range");
}

// The limit is per row but is applied to the sum over the block. Two rows at limit 50 allow 100
// values: 60 + 30 = 90 passes although the first row alone exceeds 50, and 60 + 50 = 110 is
// refused. The refusal comes at the first next(), before the second row is reached.
TEST(ArrayVectorIter, LimitBoundsTheWholeBlock) {
    auto rowsOf = [](int a, int b) { return arrayOfRows({std::vector<double>(a, 1.0), std::vector<double>(b, 2.0)}); };
    HCXArrayVectorIter<double> fits(50, "bid price", rowsOf(60, 30));
    EXPECT_NO_THROW(fits.next());
    EXPECT_EQ(fits.rowSize(), 60);
    HCXArrayVectorIter<double> over(50, "bid price", rowsOf(60, 50));
    EXPECT_EQ(errorOf([&] { over.next(); }), "[PLUGIN::MatchingEngineSimulator]: bid price value size exceed limit size 50");
}

TEST(ArrayVectorIter, BlocksAcrossBufSize) {
    std::vector<std::vector<double>> rows(Util::BUF_SIZE + 1);
    // Both values derive from the row number, so the second one, i + 0.5, identifies the row it
    // came from. Two values per row under a limit of 2 fill each block exactly to its bound, which
    // must still pass.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = {static_cast<double>(i), static_cast<double>(i) + 0.5};
    HCXArrayVectorIter<double> it(2, "offer price", arrayOfRows(rows));
    for (size_t i = 0; i < rows.size(); ++i) {
        it.next();
        ASSERT_EQ(it.rowSize(), 2);
        ASSERT_EQ(it.rowData()[1], static_cast<double>(i) + 0.5);
    }
    // base counts the values lying before the current block: BUF_SIZE rows of two values each,
    // with the last row alone in the second block.
    EXPECT_EQ(it.base, 2 * Util::BUF_SIZE);
}

// A side's levels are copied up to its first null price and at most to the bound; the levels a
// longer side has beyond the bound are counted as dropped, whatever they hold.
TEST(CopyLevels, EndsAtTheFirstNullAndDropsBeyondTheBound) {
    const double none = NULL_DOUBLE;
    struct Case {
        std::vector<double> prices;
        int levels;
        int dropped;
    };
    // The price just past the bound decides what is dropped. In {1, 2, 3, none, 5} it is null, so
    // the side ended there and the count is 0; in {1, 2, 3, 4, none} it is a real price, so all 5
    // - 3 = 2 further levels count, the null included.
    const std::vector<Case> cases{
        {{}, 0, 0},
        {{1, 2}, 2, 0},
        {{1, 2, 3}, 3, 0},           // exactly the bound
        {{1, none, 3}, 1, 0},        // a null ends the side
        {{none, 2}, 0, 0},
        {{1, 2, 3, none}, 3, 0},     // a null at the bound drops nothing
        {{1, 2, 3, none, 5}, 3, 0},
        {{1, 2, 3, 4, 5}, 3, 2},
        {{1, 2, 3, 4, none}, 3, 2},  // beyond the bound a null is dropped too
    };
    constexpr int BOUND = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.prices));
        std::vector<double> qtys(c.prices.size());
        // Quantities run 100, 200, 300 and so on, distinct and without nulls, so a side's end here
        // comes from its prices alone and a shifted quantity is noticed.
        for (size_t k = 0; k < qtys.size(); ++k) qtys[k] = 100.0 * static_cast<double>(k + 1);
        HCXArrayVectorIter<double> prices(50, "bid price", arrayOfRows({c.prices}));
        VectorSP qtyValues = Util::createVector(DT_LONG, 0, 1);
        for (double q : qtys) qtyValues->append(new Long(static_cast<long long>(q)));
        // The quantities need a LONG array column, which arrayOfRows does not build. With a single
        // row the index holds one entry, the number of values, and that is 0 for the empty case.
        VectorSP qtyIndex = Util::createVector(DT_INT, 0, 1);
        qtyIndex->append(new Int(static_cast<int>(qtys.size())));
        HCXArrayVectorIter<long long> qtyColumn(50, "bid qty", new FastArrayVector(qtyIndex, qtyValues, true));
        // copyLevels works on the rows the two iterators stand on, so both must be stepped before
        // the call, and equally often.
        prices.next();
        qtyColumn.next();
        // The arrays have one slot more than the bound and are filled with -1, so a write past the
        // last copied level, or past the bound itself, is visible. dropped starts at -1 too, which
        // makes copyLevels set it even when the answer is 0.
        long long outPrices[BOUND + 1] = {-1, -1, -1, -1}, outQtys[BOUND + 1] = {-1, -1, -1, -1};
        int dropped = -1;
        // The function converts prices only; quantities are copied as they are. {1, none, 3} gives
        // one level with price 10 and quantity 100, and the other slots keep their -1.
        const int levels = copyLevels(prices, qtyColumn, BOUND, [](double p) { return static_cast<long long>(p * 10); },
                                      outPrices, outQtys, dropped);
        EXPECT_EQ(levels, c.levels);
        EXPECT_EQ(dropped, c.dropped);
        // The test k < levels also guards the reads of the expected values, since c.prices may be
        // shorter than BOUND + 1 or empty.
        for (int k = 0; k < BOUND + 1; ++k) {
            EXPECT_EQ(outPrices[k], k < levels ? static_cast<long long>(c.prices[k] * 10) : -1) << k;
            EXPECT_EQ(outQtys[k], k < levels ? static_cast<long long>(qtys[k]) : -1) << k;
        }
    }
}

// Each item of the tuple becomes a column of one row, named from the list of names. The refusals
// at the end are checked by their exact words.
TEST(Decode, TuplesBecomeOneRowTables) {
    auto tuple = [](std::initializer_list<ConstantSP> items) {
        AnyVector* v = new AnyVector(0, static_cast<INDEX>(items.size()));
        for (const ConstantSP& item : items) v->append(item);
        return ConstantSP(v);
    };
    // Without the dummy's types an empty item has no type to take: its column comes out as BOOL
    // and reads 0. Compare the typed call below, where the same item becomes a null of the
    // column's own type.
    TableSP t = MatchingEngineImp::createTableWithDataExtra(tuple({str("a"), new Double(1.5), nothing()}), {"x", "y", "z"});
    ASSERT_EQ(t->size(), 1);
    EXPECT_EQ(t->getColumnType(1), DT_DOUBLE);
    EXPECT_EQ(t->getColumnType(2), DT_BOOL);
    EXPECT_EQ(t->getColumn(2)->getBool(0), 0);
    // Given the dummy table's types, an empty item is its column's null (a decimal keeps its scale).
    const std::vector<DummyColumnType> types{{DT_STRING, 0}, {DT_DOUBLE, 0}, {DT_DECIMAL128, 8}};
    const ConstantSP items = tuple({str("a"), nothing(), nothing()});
    TableSP typed = MatchingEngineImp::createTableWithDataExtra(items, {"x", "y", "z"}, {}, types);
    EXPECT_EQ(typed->getColumnType(1), DT_DOUBLE);
    EXPECT_TRUE(typed->getColumn(1)->isNull(0));
    EXPECT_EQ(typed->getColumnType(2), DT_DECIMAL128);
    EXPECT_EQ(typed->getColumn(2)->getExtraParamForType(), 8);
    EXPECT_TRUE(typed->getColumn(2)->isNull(0));

    // The nesting decides the form. A tuple item that holds a vector is one array cell, so five
    // doubles become one row of a DOUBLE array column, while a bare vector stands for a scalar and
    // must have exactly one element, as the 9 below has.
    ConstantSP prices = tuple({ConstantSP(Util::createVector(DT_DOUBLE, 5, 5))});
    TableSP arrays = MatchingEngineImp::createTableWithDataExtra(tuple({prices}), {"p"});
    EXPECT_EQ(arrays->getColumnType(0), static_cast<DATA_TYPE>(DT_DOUBLE + ARRAY_TYPE_BASE));
    EXPECT_EQ(arrays->size(), 1);

    TableSP single = MatchingEngineImp::createTableWithDataExtra(tuple({ConstantSP(longVector({9}))}), {"v"});
    EXPECT_EQ(single->getColumn(0)->getLong(0), 9);

    // A table comes back as the same object, not a copy, and the names given beside it do not
    // rename its columns.
    TableSP passThrough = userOrderDummy();
    EXPECT_EQ(MatchingEngineImp::createTableWithDataExtra(passThrough, {"other"}).get(), passThrough.get());

    const std::string p = "[PLUGIN::MatchingEngineSimulator]: ";
    // The names are chosen to reach the intended refusal. Three items meet four names to make the
    // sizes differ, while the empty tuple comes with no names, so that the sizes agree at 0 and
    // the complaint is about emptiness.
    struct Case {
        const char* name;
        ConstantSP msg;
        std::vector<std::string> names;
        std::string message;
    } cases[] = {
        {"not a tuple", longVector({1}), {"a"}, p + "The inserted data must be a tuple or a table. "},
        {"size differs", tuple({str("a"), str("b"), str("c")}), {"a", "b", "c", "d"},
         p + "The size of tuple data is not equal to the size of dummy table. "},
        {"empty", tuple({}), {}, p + "The size of tuple data cannot be 0. "},
        {"vector of two", tuple({longVector({1, 2})}), {"a"}, p + "The size of an item in a vector data must be 1. "},
        {"empty tuple item", tuple({tuple({})}), {"a"}, p + "The size of an item in a tuple data cannot be 0. "},
        {"dictionary item", tuple({stringMap()}), {"a"},
         p + "The item of data must be array vector, vector or tuple when the item of inserted data is not scalar."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { MatchingEngineImp::createTableWithDataExtra(c.msg, c.names); }), c.message) << c.name;
}

TEST(Decode, TablesAreReadByTheDummyTablesNames) {
    const std::vector<std::string> dummy{"symbol", "timestamp", "orderType", "price", "orderQty", "direction", "orderId"};
    TableSP inOrder = userOrderDummy();
    // The dummy's names first and in order, extra columns after them or not: the table as it is.
    EXPECT_EQ(MatchingEngineImp::createTableWithDataExtra(inOrder, {}, dummy).get(), inOrder.get());
    // The table returned may be wider than the dummy: here it keeps eight columns for seven names.
    // Code that uses the result can rely on the leading columns, not on the column count.
    TableSP longer = table({"symbol", "timestamp", "orderType", "price", "orderQty", "direction", "orderId", "note"},
                           {DT_STRING, DT_TIMESTAMP, DT_INT, DT_DOUBLE, DT_LONG, DT_INT, DT_LONG, DT_STRING});
    EXPECT_EQ(MatchingEngineImp::createTableWithDataExtra(longer, {}, dummy).get(), longer.get());

    // The same names in another order, with a column the dummy has not: the dummy's columns, in
    // its order, the very columns of the table.
    TableSP reordered = table({"note", "orderId", "direction", "orderQty", "price", "orderType", "timestamp", "symbol"},
                              {DT_STRING, DT_LONG, DT_INT, DT_LONG, DT_DOUBLE, DT_INT, DT_TIMESTAMP, DT_STRING});
    TableSP read = MatchingEngineImp::createTableWithDataExtra(reordered, {}, dummy);
    // Here note is left out, unlike in the longer table above, because the columns have to be
    // picked anew. The assertion stops the test before the loop can index a column that is
    // missing.
    ASSERT_EQ(read->columns(), static_cast<INDEX>(dummy.size()));
    for (size_t i = 0; i < dummy.size(); ++i) {
        EXPECT_EQ(read->getColumnName(static_cast<int>(i)), dummy[i]);
        // Comparing pointers shows that the columns are shared and not copied, so a change made
        // through one table is seen in the other.
        EXPECT_EQ(read->getColumn(static_cast<INDEX>(i)).get(), reordered->getColumn(dummy[i]).get()) << dummy[i];
    }

    const std::string p = "[PLUGIN::MatchingEngineSimulator]: ";
    // Neither position nor type stands in for a name: a table with seven columns of the right
    // types is still refused over one renamed column, and names are compared with their case. The
    // message gives the dummy's missing column, not the unexpected one found in its place.
    struct Case {
        const char* name;
        TableSP table;
        std::string message;
    } cases[] = {
        {"one name missing", table({"symbol", "timestamp", "orderType", "price", "orderQty", "orderId"},
                                   {DT_STRING, DT_TIMESTAMP, DT_INT, DT_DOUBLE, DT_LONG, DT_LONG}),
         p + "The inserted table has no column direction, which the dummy table has. "},
        {"renamed in place", table({"sym", "timestamp", "orderType", "price", "orderQty", "direction", "orderId"},
                                   {DT_STRING, DT_TIMESTAMP, DT_INT, DT_DOUBLE, DT_LONG, DT_INT, DT_LONG}),
         p + "The inserted table has no column symbol, which the dummy table has. "},
        {"names differ in case", table({"Symbol", "timestamp", "orderType", "price", "orderQty", "direction", "orderId"},
                                       {DT_STRING, DT_TIMESTAMP, DT_INT, DT_DOUBLE, DT_LONG, DT_INT, DT_LONG}),
         p + "The inserted table has no column symbol, which the dummy table has. "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { MatchingEngineImp::createTableWithDataExtra(c.table, {}, dummy); }), c.message) << c.name;
}
