// The total-portfolio row by group and configuration, and open orders: the end-of-day record, the
// matching open-order columns and the JIT open-order query.
#include <gtest/gtest.h>

#include "BacktestTestValues.h"
#include "ResultTestSupport.h"
#include "backtest/BacktestConstants.h"
#include "backtest/JitClasses.h"
#include "backtest/OpenOrderRecord.h"
#include "backtest/PortfoliosData.h"
#include "hcx/JITHalcyraInstance.h"

using namespace hcx;
using namespace hcx::BacktestPlugin;
using bttest::columnNames;
using bttest::configOf;

// The group passed to the constructor picks the layout, since most rows leave the options at their
// defaults. The two margin rows both expect bottomNetValueIndex 21, although bottomNetValue closes
// the row only when the last option is set, so the index alone does not tell which column comes
// last.
TEST(PortfoliosData, LayoutsByGroup) {
    const struct {
        Strategy group;
        bttest::ConfigOptions options;
        int totalEquityIndex;
        int bottomNetValueIndex;
        const char* lastColumn;
    } cases[] = {
        {Strategy::stock, {}, 6, 0, "frozenFunds"},
        {Strategy::securityCreditAccount, {}, 15, 21, "frozenFunds"},
        {Strategy::securityCreditAccount, {Strategy::securityCreditAccount, false, false, "", true}, 15, 21,
         "bottomNetValue"},
        {Strategy::futures, {}, 6, 0, "totalFee"},
        {Strategy::option, {}, 7, 0, "totalFee"},
        {Strategy::bond, {}, 3, 0, "totalProfit"},
        {Strategy::multiAsset, {}, 8, 0, "frozenFunds"},
    };
    for (const auto& c : cases) {
        // The trace prints the group as a number, so the two margin rows look alike in a failure
        // message; the expected last column tells them apart.
        SCOPED_TRACE(static_cast<int>(c.group));
        PortfoliosData data(c.group, configOf(c.options));
        EXPECT_EQ(data.totalEquityIndex, c.totalEquityIndex);
        // Ties the index to the name: a column inserted before totalEquity without moving the
        // index fails here even if the table above was adjusted.
        EXPECT_EQ(data.colNames[static_cast<size_t>(data.totalEquityIndex)], "totalEquity");
        EXPECT_EQ(data.bottomNetValueIndex, c.bottomNetValueIndex);
        EXPECT_EQ(data.colNames.back(), c.lastColumn);
        EXPECT_EQ(columnNames(data.dailyTable), data.colNames);
        EXPECT_EQ(data.realTimeColumns.size(), data.colNames.size());
        // Only the multi-asset group keeps a daily table per account, four in all; for the other
        // groups in the table the map stays empty.
        EXPECT_EQ(data.accountDailyTables.size(), c.group == Strategy::multiAsset ? 4u : 0u);
    }
    // Cryptocurrency has no portfolio row, so it cannot go through the loop: colNames is empty,
    // and both the lookup at totalEquityIndex and back() would be undefined. The index of 0
    // therefore does not point to an existing column here.
    PortfoliosData crypto(Strategy::cryptocurrency, configOf({Strategy::cryptocurrency}));
    EXPECT_EQ(crypto.totalEquityIndex, 0);
    EXPECT_TRUE(crypto.colNames.empty());
    EXPECT_TRUE(crypto.dailyTable.isNull());

    PortfoliosData multi(Strategy::multiAsset, configOf({Strategy::multiAsset, false, false, "000300.SH"}));
    for (Strategy account : {Strategy::stock, Strategy::futures, Strategy::option, Strategy::bond}) {
        // The key is asserted before the subscript below, because operator[] on a standard map
        // would insert an empty entry for a missing account instead of reporting it.
        ASSERT_EQ(multi.accountDailyTables.count(account), 1u);
        // The account tables repeat the columns of the total row, so one set of column indexes
        // fits the total and each account.
        EXPECT_EQ(columnNames(multi.accountDailyTables[account]), multi.colNames);
    }
}

// A configured benchmark adds two columns at the end of the daily row and leaves the real-time row
// as it was. A sub-engine gets neither column, even with the same benchmark symbol in its options.
TEST(PortfoliosData, BenchmarkColumnsOnlyInTheDailyRow) {
    const struct {
        const char* name;
        bttest::ConfigOptions options;
        bool withBenchmark;
    } cases[] = {
        {"benchmark", {Strategy::stock, false, false, "000300.SH"}, true},
        {"no benchmark", {Strategy::stock}, false},
        {"sub-engine", {Strategy::stock, true, false, "000300.SH"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PortfoliosData data(Strategy::stock, configOf(c.options));
        // Starts from a copy of the shared stock names, so the benchmark columns must follow them,
        // and in this order, because whole vectors are compared.
        std::vector<std::string> expected = stockPortfolioNames;
        if (c.withBenchmark) {
            expected.emplace_back("benchmarkClosePrice");
            expected.emplace_back("benchmarkNetValue");
        }
        EXPECT_EQ(columnNames(data.dailyTable), expected);
        EXPECT_EQ(data.dailyColumns.size(), expected.size());
        // The real-time result keeps the plain stock names in all three cases and holds exactly
        // one row, even though nothing has been written yet.
        TableSP realTime = bttest::asTable(data.getRealTimeResult());
        EXPECT_EQ(columnNames(realTime), stockPortfolioNames);
        EXPECT_EQ(realTime->size(), 1);
    }
}

// Covers the two sides of the storage: writes go into existing cells without allocating, while
// what getRealTimeResult hands out no longer changes with later writes.
TEST(PortfoliosData, CellsAreWrittenInPlaceAndResultsAreCopies) {
    PortfoliosData table(Strategy::stock, configOf({Strategy::stock, false, false, "000300.SH"}));
    // The real-time columns are the same objects as the leading daily columns, so one write serves
    // both rows. The loop is bounded by the real-time list because the daily list is longer by the
    // two benchmark columns.
    for (size_t i = 0; i < table.realTimeColumns.size(); ++i) {
        EXPECT_EQ(table.realTimeColumns[i].get(), table.dailyColumns[i].get());
    }
    // The writes must not allocate. Column 13 lies just past the real-time columns 0 to 12, so
    // that write can be seen only through dailyColumns.
    EXPECT_EQ(bttest::allocationsOf([&] {
                  table.setInt(0, 19725, false, false);
                  table.setDouble(6, 1.5e6, true, false);
                  table.setDouble(13, 3000.0, false, false);  // benchmarkClosePrice
              }),
              0);
    TableSP realTime = bttest::asTable(table.getRealTimeResult());
    // The date is written as days since 1970.01.01: 19725 days later is 2024.01.03.
    EXPECT_EQ(realTime->getColumn(0)->getString(0), "2024.01.03");
    EXPECT_EQ(realTime->getColumn(6)->getDouble(0), 1.5e6);
    EXPECT_EQ(table.dailyColumns[13]->getDouble(0), 3000.0);
    // The result is a copy: a later write (the day's settlement shares these cells) leaves it as it was.
    EXPECT_NE(realTime->getColumn(6).get(), table.realTimeColumns[6].get());
    // Overwrites the cell after the result was taken: the old result must still show 1.5e6, and a
    // fresh call must show 2.0e6.
    table.setDouble(6, 2.0e6, false, false);
    EXPECT_EQ(realTime->getColumn(6)->getDouble(0), 1.5e6);
    EXPECT_EQ(bttest::asTable(table.getRealTimeResult())->getColumn(6)->getDouble(0), 2.0e6);

    // The third option switches the real-time result from a one-row table to a dictionary keyed by
    // column name.
    PortfoliosData dict(Strategy::futures, configOf({Strategy::futures, false, true}));
    ConstantSP result = dict.getRealTimeResult();
    ASSERT_EQ(result->getForm(), DF_DICTIONARY);
    // Nothing has been written yet, so the date cell holds day 0 and prints as 1970.01.01 rather
    // than as a null.
    EXPECT_EQ(result->getMember("tradeDate")->getString(), "1970.01.01");
    // The dictionary form must be just as free of allocations on write; the cost of building a
    // dictionary falls on getRealTimeResult, outside this count.
    EXPECT_EQ(bttest::allocationsOf([&] {
                  dict.setDouble(dict.totalEquityIndex, 2.5e6, true, true);
                  dict.setInt(0, 19725, true, true);
              }),
              0);
    // Each call answers a new dictionary with the figures of its moment; an earlier one keeps its own.
    ConstantSP next = dict.getRealTimeResult();
    EXPECT_NE(result.get(), next.get());
    EXPECT_EQ(result->getMember("tradeDate")->getString(), "1970.01.01");
    EXPECT_EQ(next->getMember("totalEquity")->getDouble(), 2.5e6);
    EXPECT_EQ(next->getMember("tradeDate")->getString(), "2024.01.03");
    // A column number past the row is refused with an error that names the column, instead of
    // writing outside the list.
    EXPECT_EQ(bttest::outcome([&] { dict.setDouble(99, 1.0, false, false); }),
              "[PLUGIN::BACKTEST] Internal error: the portfolio row has no column 99.");
}

// ---- open orders ----

namespace {

// Cells are compared as text, so a null cell reads as an empty string. Tests that must tell a null
// from an empty string check isNull or the column type as well.
std::vector<std::string> cellsOf(const TableSP& table, INDEX row) {
    std::vector<std::string> cells;
    for (int c = 0; c < table->columns(); ++c) cells.push_back(table->getColumn(c)->getString(row));
    return cells;
}

// Sets just the five switches that decide the optional open-order columns; the rest of the
// configuration keeps its defaults.
BacktestConfig openOrderConfig(int queuePosition, bool seqNum, bool tradeSeqNum, bool algo, bool orderInfo) {
    BacktestConfig config;
    config.outputQueuePosition = queuePosition;
    config.outputSeqNum = seqNum;
    config.outputTradeSeqNum = tradeSeqNum;
    config.enableAlgoOrder = algo;
    config.outputOrderInfo = orderInfo;
    return config;
}

// Writes one order the way the engines do: the row, the algorithm cells, the cursor back to 0.
void writeOrder(OpenOrderRecordData& record, long long id, long long& seqNum) {
    // The counter is passed on to fill, which stores its current value in the row and then moves
    // it forward, so the caller's variable already holds the number for the next order.
    record.fill(id, "600000.SH", 1, 1704243600000LL, 10.5, 1000, 1704243660000LL, 10.4, 300, "grid", seqNum);
    // Called whether or not algorithm orders are enabled. With the switch off it must add nothing,
    // which the cases expecting only the base columns depend on.
    record.fillAlgorighm(5, 77, 2, 1704250000000LL);
    // The cursor marks the column to be written next. Without this reset the following order would
    // not start at the id column.
    record.stream.columnIndex = 0;
}

}  // namespace

// Checks the column list against the switches, and by writing one order also checks that the cells
// written match the columns declared.
TEST(OpenOrderRecord, ColumnsFollowTheConfiguration) {
    const std::vector<std::string> base = {"id", "symbol", "direction", "time", "limitPrice", "volumeTotalOriginal",
                                           "tradeTime", "tradePrice", "volumeTraded", "orderStatus", "intention"};
    // Appends to a copy of base, so each case lists just its extra columns, in the order they must
    // appear.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> names = base;
        names.insert(names.end(), more.begin(), more.end());
        return names;
    };
    // The quote party flag has no effect alone: the second case expects the base columns, and
    // quoteParty appears only together with yield. The last case turns on 13 optional columns,
    // which with the 11 base ones gives 24.
    const struct {
        const char* name;
        BacktestConfig config;
        bool withYield, withQuoteParty;
        std::vector<std::string> expected;
    } cases[] = {
        {"no options", openOrderConfig(0, false, false, false, false), false, false, base},
        {"quote party without yield", openOrderConfig(0, false, false, false, false), false, true, base},
        {"bond with quote party", openOrderConfig(0, false, false, false, false), true, true, with({"yield", "quoteParty"})},
        {"order info", openOrderConfig(0, false, false, false, true), false, false, with({"outputOrderInfo"})},
        {"everything", openOrderConfig(1, true, true, true, true), true, false,
         with({"yield", "outputOrderInfo", "openOrderVolumeBetterThanQuote", "openOrderVolumeWorseThanQuote",
               "openOrderVolumeEqualToQuote", "openOrderVolumeEqualToQuote2", "depthWithBetterPrice", "seqNum",
               "tradeSeqNum", "algoOrderType", "motherOrderId", "timeInForce", "expireTime"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenOrderRecordData record(c.config, c.withYield, c.withQuoteParty);
        long long seqNum = 0;
        writeOrder(record, 1, seqNum);
        TableSP table = record.stream.getTable();
        EXPECT_EQ(columnNames(table), c.expected);
        EXPECT_EQ(table->size(), 1);
        // The status is not among the values writeOrder passes in; fill itself writes -3 for an
        // open order.
        EXPECT_EQ(table->getColumn("orderStatus")->getInt(0), -3);
    }
}

// Uses queue position 2 where the column test uses 1; both values bring the same five queue
// columns. Without yield the row has 23 cells.
TEST(OpenOrderRecord, RowsWithNullsSequenceNumbersAndAlgorithmCells) {
    OpenOrderRecordData record(openOrderConfig(2, true, true, true, true), false, false);
    // Starting at 41, the first row stores 41, the second stores 42, and the counter is left at
    // 43.
    long long seqNum = 41;
    writeOrder(record, 7, seqNum);
    writeOrder(record, 8, seqNum);
    EXPECT_EQ(seqNum, 43);
    TableSP table = record.stream.getTable();
    ASSERT_EQ(table->size(), 2);
    // The six empty cells after the intention are outputOrderInfo and the five queue columns,
    // which fill leaves without a value. The one after 42 is tradeSeqNum. The times are
    // milliseconds since 1970: 1704243600000 is 01:00:00 on 2024.01.03.
    EXPECT_EQ(cellsOf(table, 1),
              (std::vector<std::string>{"8", "600000.SH", "1", "2024.01.03T01:00:00.000", "10.5", "1000",
                                        "2024.01.03T01:01:00.000", "10.4", "300", "-3", "grid", "", "", "", "", "",
                                        "", "42", "", "5", "77", "2", "2024.01.03T02:46:40.000"}));
    EXPECT_EQ(table->getColumn("seqNum")->getLong(0), 41);
    EXPECT_TRUE(table->getColumn("openOrderVolumeBetterThanQuote")->isNull(0));
    EXPECT_TRUE(table->getColumn("depthWithBetterPrice")->isNull(0));
    // Only seqNum takes the counter; tradeSeqNum exists as a column but stays null in these rows.
    EXPECT_TRUE(table->getColumn("tradeSeqNum")->isNull(0));
    // The text comparison above cannot show the type, because an empty string and a null of
    // another type both read as empty.
    EXPECT_EQ(table->getColumnType(table->getColumnIndex("outputOrderInfo")), DT_STRING);
}

// Asking for queue positions widens the list from 10 to 15 columns. The five new ones go in at
// index 8, after isMatching, which moves updateTime from 8 to 13, so code that uses fixed indexes
// must know which layout it has.
TEST(OpenOrderRecord, MatchingOpenOrderColumns) {
    auto [names, types] = prepraeMatchingOpenOrders(false);
    EXPECT_EQ(names, (std::vector<std::string>{"orderId", "timestamp", "symbol", "price", "totalQty", "openQty",
                                               "direction", "isMatching", "updateTime", "label"}));
    EXPECT_EQ(types.back(), DT_STRING);
    EXPECT_EQ(types[8], DT_TIMESTAMP);
    auto [queueNames, queueTypes] = prepraeMatchingOpenOrders(true);
    ASSERT_EQ(queueNames.size(), 15u);
    EXPECT_EQ(queueNames[8], "openVolumeWithBetterPrice");
    EXPECT_EQ(queueNames[12], "depthWithBetterPrice");
    EXPECT_EQ(queueTypes[12], DT_INT);
    EXPECT_EQ(queueNames[13], "updateTime");
}

namespace {

// Builds an order that differs only in what the filters and quantities depend on; direction, price
// and time are fixed, so the field checks can expect constants.
GeneralOrderInfo order(const std::string& symbol, const std::string& label, long long qty, long long traded,
                       int algoType = 0) {
    GeneralOrderInfo o;
    o.symbol = symbol;
    o.label = label;
    o.direction = 2;
    o.price = 9.75;
    o.orderQty = qty;
    o.tradeQty = traded;
    o.timestamp = 1704243600000LL;
    o.algoOrderType = algoType;
    return o;
}

// Keeps the order of the result, so a comparison checks the sequence as well as the selection.
std::vector<long long> idsOf(const ConstantSP& result) {
    std::vector<long long> ids;
    for (INDEX i = 0; i < result->size(); ++i) ids.push_back(result->get(i)->getMember("orderId")->getLong());
    return ids;
}

}  // namespace

// Symbol, id list and label narrow the query together, and an empty value for one of them means no
// restriction. Orders of algorithm type 8 are left out in every case, while type 5 is kept.
TEST(OpenOrdersByJit, FiltersAndOrder) {
    // Order 4 matches order 1 in symbol and label and differs in its type 8, so its absence can
    // only come from the type. Order 5 shows that other algorithm types pass.
    const std::unordered_map<long long, GeneralOrderInfo> orders = {
        {1, order("A", "x", 1000, 500)}, {2, order("B", "x", 100, 0)}, {3, order("A", "y", 100, 0)},
        {4, order("A", "x", 100, 0, 8)}, {5, order("A", "x", 200, 50, 5)}};
    auto [cls, unused] = createJITClass("openOrderDefault", openOrderFields, false);
    // The init-capture gives the lambda its own copy of cls, since a structured binding cannot be
    // captured directly before C++20. The class and the field list passed to the query must
    // describe the same members.
    auto query = [&, cls = cls](const std::string& symbol, std::vector<long long> ids, const std::string& label) {
        return getOpenOrdersByJIT(symbol, ids, label, static_cast<int>(orders.size()), orders, cls, openOrderFields);
    };
    std::vector<long long> all = idsOf(query("", {}, ""));
    // Without ids the query walks an unordered map, whose order is unspecified, so the ids are
    // sorted before comparing. With ids the result follows the caller's list and is compared
    // unsorted.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<long long>{1, 2, 3, 5}));
    const struct {
        const char* name;
        std::string symbol;
        std::vector<long long> ids;
        std::string label;
        std::vector<long long> expected;
    } cases[] = {
        {"ids keep their order, unknown and type 8 skipped", "", {5, 99, 4, 3, 1}, "", {5, 3, 1}},
        {"symbol", "A", {3, 2, 1}, "", {3, 1}},
        {"label", "", {1, 2, 3}, "y", {3}},
        {"symbol and label", "A", {1, 2, 3, 5}, "x", {1, 5}},
        {"only unknown ids", "", {42}, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In the combined case, ids 1, 2, 3, 5 with symbol A and label x lose 2 by its symbol and
        // 3 by its label, leaving 1 and 5. Unknown ids give an empty result, not an error.
        EXPECT_EQ(idsOf(query(c.symbol, c.ids, c.label)), c.expected);
    }
    ConstantSP one = query("", {1}, "");
    EXPECT_EQ(one->getType(), DT_ANY);
    ConstantSP first = one->get(0);
    // The open quantity is derived as ordered minus traded: 1000 - 500 = 500, while totalQty stays
    // at the ordered 1000.
    EXPECT_EQ(first->getMember("openQty")->getLong(), 500);
    EXPECT_EQ(first->getMember("totalQty")->getLong(), 1000);
    EXPECT_EQ(first->getMember("symbol")->getString(), "A");
    EXPECT_EQ(first->getMember("label")->getString(), "x");
    EXPECT_EQ(first->getMember("direction")->getInt(), 2);
    EXPECT_EQ(first->getMember("price")->getDouble(), 9.75);
    EXPECT_EQ(first->getMember("timestamp")->getString(), "2024.01.03T01:00:00.000");
}

// The same query also works with the wider class of the matching columns: it fills the members it
// knows from the order, and the others keep the defaults of the class.
TEST(OpenOrdersByJit, MatchingClassKeepsItsOtherDefaults) {
    auto [names, types] = prepraeMatchingOpenOrders(true);
    std::vector<Field> fields;
    // Names and types are parallel lists, so they are joined by index into scalar fields; the same
    // list then creates the class and drives the query.
    for (size_t i = 0; i < names.size(); ++i) fields.push_back({names[i], types[i], DF_SCALAR});
    auto [cls, unused] = createJITClass("openOrderOPQ", fields, false);
    const std::unordered_map<long long, GeneralOrderInfo> orders = {{9, order("A", "x", 10, 4)}};
    ConstantSP result = getOpenOrdersByJIT("", {}, "", 1, orders, cls, fields);
    ASSERT_EQ(result->size(), 1);
    EXPECT_EQ(result->get(0)->getMember("openQty")->getLong(), 6);
    // The order carries no matching state or update time, so these members must read 0 and not be
    // left undefined.
    EXPECT_EQ(result->get(0)->getMember("isMatching")->getInt(), 0);
    EXPECT_EQ(result->get(0)->getMember("updateTime")->getLong(), 0);
}
