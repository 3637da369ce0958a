// Position and trading-statistics results: layouts by group and sub-engine flag, single results
// overwritten in place without allocating, multi-symbol results and their skipped rows.
#include <gtest/gtest.h>

#include "BacktestTestValues.h"
#include "ResultTestSupport.h"
#include "backtest/PositionResult.h"

using namespace hcx;
using namespace hcx::BacktestPlugin;
using bttest::configOf;
using bttest::columnNames;
using bttest::outcome;

namespace {

const std::string SYMBOL_A = "600000.SH";
const std::string SYMBOL_B = "000001.SZ";

// Varies only the four positions. The average long price of 10.5, the 300 bought today and their
// value 300 * 10.5 = 3150 are the same in each row, so even a row with no position shows trading
// for the day.
PosResData generalRow(bool asDict, const std::string& symbol, long long lastLong, long long lastShort, long long lng,
                      long long shrt) {
    return PosResData(asDict, symbol, lastLong, lastShort, lng, 10.5, shrt, 0.0, 300, 3150.0, 0, 0.0);
}

// Bond rows have no short side. The run of distinct values from 1 to 11 makes a swapped pair of
// columns visible in a comparison.
PosResData bondRow(bool asDict, const std::string& symbol, long long lastLong, long long lng) {
    return PosResData(asDict, symbol, lastLong, lng, 99.5, 10, 995.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0,
                      11.0);
}

// The cells of row r of a table, as text.
std::vector<std::string> rowOf(const TableSP& table, INDEX r) {
    std::vector<std::string> cells;
    for (int c = 0; c < table->columns(); ++c) cells.push_back(table->getColumn(c)->getString(r));
    return cells;
}

}  // namespace

// A sub-engine adds assetType as the last position column, 11 becoming 12. The daily table has the
// 11 plain columns plus tradeDate and never assetType, so it also has 12 columns but with a
// different meaning. Bond goes from 17 to 18 in the same way.
TEST(PositionResult, LayoutsByGroupAndSubEngine) {
    const struct {
        const char* name;
        bttest::ConfigOptions options;
        size_t columns;
        const char* last;
        size_t dailyColumns;
    } cases[] = {
        {"stock", {Strategy::stock}, 11, "todaySellValue", 12},
        {"futures sub-engine", {Strategy::futures, true}, 12, "assetType", 12},
        {"option sub-engine", {Strategy::option, true}, 12, "assetType", 12},
        {"bond", {Strategy::bond}, 17, "DV01", 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PositionResult result(configOf(c.options));
        std::vector<std::string> names = columnNames(result.emptyTable);
        // Asserted, not expected, so that back() below is not called on an empty list.
        ASSERT_EQ(names.size(), c.columns);
        EXPECT_EQ(names.back(), c.last);
        EXPECT_EQ(result.emptyTable->size(), 0);
        EXPECT_EQ(columnNames(result.multiTable), names);
        // The single results exist from construction on, with one row in the table and one entry
        // per column in the dictionary, ready to be overwritten.
        EXPECT_EQ(result.singleTable->size(), 1);
        EXPECT_EQ(result.singleDict->size(), static_cast<INDEX>(c.columns));
        EXPECT_EQ(columnNames(result.dailyTable).size(), c.dailyColumns);
        // The date goes in right after the symbol, so all later daily columns are one place
        // further on than in the position layout.
        EXPECT_EQ(result.dailyTable->getColumnName(1), "tradeDate");
        EXPECT_EQ(result.dailyTable->contain("assetType"), false);
    }
    PositionResult sub(configOf({Strategy::futures, true}));
    EXPECT_EQ(sub.accountName, "futures");
    // A sub-engine needs an account name, and bond has none here, so the constructor itself
    // throws.
    EXPECT_EQ(outcome([] { PositionResult(configOf({Strategy::bond, true})); }),
              "[PLUGIN::BACKTEST] Invalid account strategy.");

    // For a margin account the daily table is built with its own columns, while the empty table,
    // the single dictionary and the single columns are left unset. They must not be used for this
    // group.
    PositionResult margin(configOf({Strategy::securityCreditAccount}));
    EXPECT_EQ(margin.dailyTable->getColumnName(2), "lastDayMarginSecuPosition");
    EXPECT_TRUE(margin.emptyTable.isNull());
    EXPECT_TRUE(margin.singleDict.isNull());
    EXPECT_TRUE(margin.singleColumns.empty());
}

// An empty table still carries its 11 columns, so a script can address them, while an empty
// dictionary has no keys at all, unlike the prepared single dictionary.
TEST(PositionResult, EmptyResults) {
    PositionResult result(configOf({}));
    ConstantSP table = result.getEmptyRes(false);
    EXPECT_EQ(table->getForm(), DF_TABLE);
    EXPECT_EQ(table->size(), 0);
    EXPECT_EQ(table->columns(), 11);
    ConstantSP dict = result.getEmptyRes(true);
    EXPECT_EQ(dict->getForm(), DF_DICTIONARY);
    EXPECT_EQ(dict->size(), 0);
}

// The first call stays outside the count; the second, with another symbol and other positions,
// must reuse the same storage without allocating.
TEST(PositionResult, SingleResultsAreOverwrittenInPlaceWithoutAllocating) {
    for (bool asDict : {false, true}) {
        SCOPED_TRACE(asDict ? "dictionary" : "table");
        PositionResult result(configOf({Strategy::futures, true}));
        ConstantSP first = result.getSingleRes(generalRow(asDict, SYMBOL_A, 1, 2, 3, 4), false);
        ConstantSP second;
        const long allocated = bttest::allocationsOf(
            [&] { second = result.getSingleRes(generalRow(asDict, SYMBOL_B, 5, 6, 7, 8), false); });
        EXPECT_EQ(allocated, 0);
        // Both calls return the same object. A caller that holds on to an earlier result therefore
        // sees the later symbol in it, and must copy what it wants to keep.
        EXPECT_EQ(first.get(), second.get());
        if (asDict) {
            // Read through first on purpose: the values of the second call have to show up in the
            // earlier handle.
            EXPECT_EQ(first->getMember("symbol")->getString(), SYMBOL_B);
            EXPECT_EQ(first->getMember("lastDayShortPosition")->getLong(), 6);
            EXPECT_EQ(first->getMember("shortPosition")->getLong(), 8);
            EXPECT_EQ(first->getMember("shortPositionAvgPrice")->getDouble(), 0.0);
            // A missing price is written as a real zero, so scripts can calculate with it; the
            // null check tells the two apart.
            EXPECT_FALSE(first->getMember("shortPositionAvgPrice")->isNull());
            // The row holds no account, so the value comes from the sub-engine's own account name.
            EXPECT_EQ(first->getMember("assetType")->getString(), "futures");
        } else {
            EXPECT_EQ(rowOf(bttest::asTable(second), 0),
                      (std::vector<std::string>{SYMBOL_B, "5", "6", "7", "10.5", "8", "0", "300", "3150", "0", "0",
                                                "futures"}));
        }
    }
}

TEST(PositionResult, BondSingleResult) {
    PositionResult result(configOf({Strategy::bond}));
    // The second argument says that the row is laid out for bonds; it goes with the 17 columns of
    // the bond group.
    TableSP table = bttest::asTable(result.getSingleRes(bondRow(false, SYMBOL_A, 20, 30), true));
    EXPECT_EQ(rowOf(table, 0), (std::vector<std::string>{SYMBOL_A, "20", "30", "99.5", "10", "995", "1", "2", "3", "4",
                                                          "5", "6", "7", "8", "9", "10", "11"}));
    // A general row has 11 cells and the bond layout 17 columns. The mismatch is reported before a
    // half-filled row can be taken for a result.
    EXPECT_EQ(outcome([&] { result.getSingleRes(generalRow(false, SYMBOL_A, 1, 1, 1, 1), false); }),
              "[PLUGIN::BACKTEST] Internal error: a position row of 11 columns written to 17 columns.");
}

// A row is kept when at least one of the four positions, last-day or current, long or short, is
// not zero. Trading during the day does not count: the first row has 300 bought today and is still
// left out.
TEST(PositionResult, MultiResultsLeaveFlatRowsOut) {
    PositionResult result(configOf({}));
    const struct {
        const char* name;
        long long lastLong, lastShort, lng, shrt;
        bool present;
    } rows[] = {
        {"flat though traded today", 0, 0, 0, 0, false},
        {"long", 0, 0, 5, 0, true},
        {"short", 0, 0, 0, 5, true},
        {"last day long", 5, 0, 0, 0, true},
        {"last day short", 0, 5, 0, 0, true},
    };
    // The first argument does not fix the number of rows: 8 is passed, four rows are kept, and the
    // table ends up with 4.
    std::vector<ConstantSP> columns = result.createMultiRes(8, false);
    ASSERT_EQ(columns.size(), 11u);
    for (const auto& r : rows) {
        // A date of -1 asks for a plain position row; a real day number would make it a daily row
        // with tradeDate.
        result.appendToMultiRes(columns, generalRow(false, r.name, r.lastLong, r.lastShort, r.lng, r.shrt), false, -1);
    }
    TableSP table = result.getMultiRes(columns);
    // The result is the shared multiTable and not a copy, so the next getMultiRes call replaces
    // its content.
    EXPECT_EQ(table.get(), result.multiTable.get());
    ASSERT_EQ(table->size(), 4);
    EXPECT_EQ(table->getColumn(0)->getString(0), "long");
    EXPECT_EQ(table->getColumn(0)->getString(3), "last day short");

    // The same table, holding only the latest call's rows.
    std::vector<ConstantSP> again = result.createMultiRes(1, false);
    result.appendToMultiRes(again, generalRow(false, SYMBOL_A, 0, 0, 1, 0), false, -1);
    EXPECT_EQ(result.getMultiRes(again).get(), table.get());
    // Read through the handle of the first call: the four earlier rows are gone and only the
    // latest one is left.
    EXPECT_EQ(table->size(), 1);

    PositionResult bond(configOf({Strategy::bond}));
    std::vector<ConstantSP> bondColumns = bond.createMultiRes(4, true);
    // The same rule for bonds, with just the last-day and current long positions: the flat row is
    // dropped and the other two stay.
    bond.appendToMultiRes(bondColumns, bondRow(false, "flat", 0, 0), true, -1);
    bond.appendToMultiRes(bondColumns, bondRow(false, "held yesterday", 3, 0), true, -1);
    bond.appendToMultiRes(bondColumns, bondRow(false, "held", 0, 3), true, -1);
    EXPECT_EQ(bond.getMultiRes(bondColumns)->size(), 2);
}

// The last argument of appendToMultiRes decides the layout. With -1 a sub-engine row has 12
// columns including assetType; with 19725 the row has 12 columns in both kinds of engine, with
// tradeDate added and no account.
TEST(PositionResult, DailyRowsTakeTheDateAndNoAccount) {
    for (bool subEngine : {false, true}) {
        SCOPED_TRACE(subEngine ? "sub-engine" : "own engine");
        PositionResult result(configOf({Strategy::futures, subEngine}));
        std::vector<ConstantSP> position = result.createMultiRes(2, false);
        result.appendToMultiRes(position, generalRow(false, SYMBOL_A, 0, 0, 1, 0), false, -1);
        EXPECT_EQ(result.getMultiRes(position)->columns(), subEngine ? 12 : 11);

        // The list is created exactly as for position rows, as createMultiRes is not told about
        // dates; the dated rows appended to it settle the daily layout.
        std::vector<ConstantSP> daily = result.createMultiRes(2, false);
        result.appendToMultiRes(daily, generalRow(false, SYMBOL_A, 0, 0, 1, 0), false, 19725);
        result.appendToMultiRes(daily, generalRow(false, SYMBOL_B, 0, 0, 0, 2), false, 19725);
        ASSERT_EQ(daily.size(), 12u);
        TableSP dailyTable = result.dailyTable;
        // Copies the column handles and not the column data, so the list passed to append is
        // separate while the columns are the same.
        std::vector<ConstantSP> copy = daily;
        INDEX inserted = 0;
        std::string error;
        dailyTable->append(copy, inserted, error);
        // append reports a failure through this string, so it is checked before the table is read.
        EXPECT_EQ(error, "");
        ASSERT_EQ(dailyTable->size(), 2);
        EXPECT_EQ(rowOf(dailyTable, 1),
                  (std::vector<std::string>{SYMBOL_B, "2024.01.03", "0", "0", "0", "10.5", "2", "0", "300", "3150", "0",
                                            "0"}));
    }
    // Position rows already in the list: a daily row is refused instead of written past the end.
    PositionResult result(configOf({}));
    std::vector<ConstantSP> mixed = result.createMultiRes(2, false);
    result.appendToMultiRes(mixed, generalRow(false, SYMBOL_A, 0, 0, 1, 0), false, -1);
    // The list already has one position row in 11 columns, and the dated row needs 12. Switching
    // layout at this point would misalign the first row, so the call fails.
    EXPECT_EQ(outcome([&] { result.appendToMultiRes(mixed, generalRow(false, SYMBOL_A, 0, 0, 1, 0), false, 19725); }),
              "[PLUGIN::BACKTEST] Internal error: a position row of 12 columns written to 11 columns.");
}

// The helper adds a member with a default for its type: day 0 for a date, an empty string for a
// string. A type it does not handle, such as DT_INT, throws instead of leaving the member out
// unnoticed.
TEST(PositionResult, DictionaryMembersTakeOnlyTheFourTypes) {
    DictionarySP dict = bttest::dictionary();
    setPositionDictHelper(dict, "d", DT_DATE);
    setPositionDictHelper(dict, "s", DT_STRING);
    EXPECT_EQ(dict->getMember("d")->getString(), "1970.01.01");
    EXPECT_EQ(dict->getMember("s")->getString(), "");
    EXPECT_EQ(outcome([&] { setPositionDictHelper(dict, "i", DT_INT); }),
              "[PLUGIN::BACKTEST] Init position table failed.");
}

// ---- trading statistics ----

namespace {

// Each amount is its volume times 10, 20, 30 or 40, so the average price expected for a side tells
// which side it was computed from.
IntradayPosStatData statRow(const std::string& symbol, long long buyOpen, long long sellOpen, long long sellClose,
                            long long buyClose) {
    return IntradayPosStatData(symbol, 19725, buyOpen, buyOpen * 10.0, sellOpen, sellOpen * 20.0, sellClose,
                               sellClose * 30.0, buyClose, buyClose * 40.0);
}

}  // namespace

// Here assetType stands second, right after the symbol, and appears in the daily table too, unlike
// in the position results. It brings the columns from 14 to 15.
TEST(IntradayPosStat, SingleResultWithAveragesAndAccount) {
    IntradayPosStat stat(configOf({Strategy::option, true}));
    EXPECT_EQ(stat.colNames[1], "assetType");
    EXPECT_EQ(stat.colNames.size(), 15u);
    EXPECT_EQ(columnNames(stat.dailyTable)[1], "assetType");
    DictionarySP first = stat.getSingleRes(statRow(SYMBOL_A, 4, 0, 2, 0));
    DictionarySP second;
    // As with positions, the second result is written into the first one's dictionary, so both
    // handles are the same object.
    EXPECT_EQ(bttest::allocationsOf([&] { second = stat.getSingleRes(statRow(SYMBOL_B, 5, 0, 2, 0)); }), 0);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(second->getMember("symbol")->getString(), SYMBOL_B);
    EXPECT_EQ(second->getMember("assetType")->getString(), "option");
    EXPECT_EQ(second->getMember("tradeDate")->getString(), "2024.01.03");
    // Averages are derived from amount and volume: 50 / 5 = 10 for buy-open and 60 / 2 = 30 for
    // sell-close.
    EXPECT_EQ(second->getMember("todayBuyOpenAvgPrice")->getDouble(), 10.0);
    EXPECT_EQ(second->getMember("todaySellCloseAvgPrice")->getDouble(), 30.0);
    // With no volume on a side there is nothing to divide by, and the average is a plain 0, not a
    // null.
    EXPECT_EQ(second->getMember("todaySellOpenAvgPrice")->getDouble(), 0.0);
    EXPECT_FALSE(second->getMember("todaySellOpenAvgPrice")->isNull());
}

// One non-zero volume out of the four is enough to keep a row, even if it only closes a position;
// a row with all four at zero is dropped.
TEST(IntradayPosStat, MultiResultKeepsRowsWithAnyVolume) {
    IntradayPosStat stat(configOf({Strategy::futures}));
    std::vector<ConstantSP> columns = stat.createMultiRes(4);
    stat.appendToMultiRes(columns, statRow("none", 0, 0, 0, 0));
    stat.appendToMultiRes(columns, statRow("buyCloseOnly", 0, 0, 0, 3));
    stat.appendToMultiRes(columns, statRow("sellOpen", 0, 2, 0, 0));
    TableSP table = stat.getMultiRes(columns);
    ASSERT_EQ(table->size(), 2);
    // The figures come in groups of volume, amount and average, with buy-close last: volume 3,
    // amount 3 * 40 = 120, average 120 / 3 = 40.
    EXPECT_EQ(rowOf(table, 0), (std::vector<std::string>{"buyCloseOnly", "2024.01.03", "0", "0", "0", "0", "0", "0", "0",
                                                          "0", "0", "3", "120", "40"}));
    // The dropped first row leaves no gap, and the kept rows stay in the order they were appended.
    EXPECT_EQ(table->getColumn(0)->getString(1), "sellOpen");
}
