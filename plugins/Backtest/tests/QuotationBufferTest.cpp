/*
 * Checks how a QuotationBuffer gets its column schema and how it then holds quotation tables to
 * it. A set function picks the names and types for an asset and data type, checkQuotationValid
 * compares a table with them by name or by position, and parseQuotationColMap picks out the
 * columns the engine reads. The tests keep to that order, because each step works on what the
 * buffer holds from the one before. The helpers build small tables from the shared schema lists,
 * and outcome turns each call into "ok" or its error text.
 */
#include <functional>

#include <gtest/gtest.h>

#include "BacktestTestValues.h"
#include "hcx/VoidVector.h"
#include "backtest/BacktestConstants.h"
#include "backtest/QuotationBuffer.h"

using namespace bttest;
using namespace hcx::BacktestPlugin;

namespace {

// One row per column; a VOID type gives a column of untyped nulls.
TableSP tableOf(const std::vector<std::string>& names, const std::vector<DATA_TYPE>& types) {
    std::vector<ConstantSP> columns;
    for (DATA_TYPE type : types) {
        if (type == DT_VOID) columns.emplace_back(new VoidVector(1, 1));
        else columns.push_back(table({"c"}, {type}, 1)->getColumn(0));
    }
    return Util::createTable(names, columns);
}

QuotationBuffer stockSnapshotBuffer() {
    QuotationBuffer buffer;
    setStockQuotationBuffer(1, SnapshotMode{}, buffer);
    return buffer;
}

// The stock snapshot columns with one change applied.
TableSP stockSnapshotTable(const std::function<void(std::vector<std::string>&, std::vector<DATA_TYPE>&)>& change) {
    // Copies of the shared lists, so a case may rename, retype or append columns without affecting
    // the tests that follow.
    std::vector<std::string> names = stockSnapshotQuoteNames;
    std::vector<DATA_TYPE> types = stockSnapshotQuoteTypes;
    change(names, types);
    return tableOf(names, types);
}

TEST(QuotationBuffer, StockSnapshotChecks) {
    struct Case {
        const char* name;
        std::function<void(std::vector<std::string>&, std::vector<DATA_TYPE>&)> change;
        // Passed on as the last argument of checkQuotationValid. By name, columns outside the
        // schema are ignored and order does not matter; by position, the count must be exact and
        // each column must have the type declared for its place.
        bool byName;
        std::string expected;
    };
    // Column numbers count from 0, so the thirteenth column is index 12 in the messages. The void
    // check covers the whole table: an extra column that matching by name would otherwise ignore
    // is still refused when it has no type.
    const std::vector<Case> cases = {
        {"as declared", [](auto&, auto&) {}, true, "ok"},
        {"SYMBOL symbol column", [](auto&, auto& t) { t[0] = DT_SYMBOL; }, true, "ok"},
        {"plain DOUBLE bidPrice", [](auto&, auto& t) { t[8] = DT_DOUBLE; }, true,
         "[PLUGIN::BACKTEST] Invalid data type of column bidPrice, should be DOUBLE[]."},
        {"missing column", [](auto& n, auto&) { n[3] = "last"; }, true,
         "[PLUGIN::BACKTEST] Can't get quotation column: lastPrice."},
        {"extra column by name", [](auto& n, auto& t) { n.push_back("signal"); t.push_back(DT_DOUBLE); }, true, "ok"},
        {"extra column by position", [](auto& n, auto& t) { n.push_back("signal"); t.push_back(DT_DOUBLE); }, false,
         "[PLUGIN::BACKTEST] Invalid quotation to append, should have 12 columns."},
        {"wrong type by position", [](auto&, auto& t) { t[2] = DT_LONG; }, false,
         "[PLUGIN::BACKTEST] The column 2 timestamp has wrong data type, should be TIMESTAMP."},
        {"VOID column outside the schema", [](auto& n, auto& t) { n.push_back("x"); t.push_back(DT_VOID); }, true,
         "[PLUGIN::BACKTEST] The column from quotation table with index 12 can't be void type."},
        {"VOID column of the schema", [](auto&, auto& t) { t[4] = DT_VOID; }, false,
         "[PLUGIN::BACKTEST] The column from quotation table with index 4 can't be void type."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new buffer for each case, so nothing one check leaves behind can decide the next.
        QuotationBuffer buffer = stockSnapshotBuffer();
        TableSP t = stockSnapshotTable(c.change);
        EXPECT_EQ(outcome([&] { buffer.checkQuotationValid(t, false, c.byName); }), c.expected);
    }
}

std::vector<ConstantSP> columnsOf(const TableSP& t) {
    std::vector<ConstantSP> columns;
    for (INDEX i = 0; i < t->columns(); ++i) columns.push_back(t->getColumn(i));
    return columns;
}

TEST(QuotationBuffer, ColumnMapNeedsTheSymbolFirst) {
    QuotationBuffer buffer = stockSnapshotBuffer();
    std::vector<std::string> names = stockSnapshotQuoteNames;
    std::vector<DATA_TYPE> types = stockSnapshotQuoteTypes;
    // Name and type are swapped together, so the table stays valid by name and only its order is
    // wrong. The check passes and parseQuotationColMap refuses it: passing the check by name does
    // not yet mean the symbol is in front.
    std::swap(names[0], names[1]);
    std::swap(types[0], types[1]);
    TableSP reordered = tableOf(names, types);
    EXPECT_EQ(outcome([&] { buffer.checkQuotationValid(reordered, false, true); }), "ok");
    EXPECT_EQ(outcome([&] {
                  parseQuotationColMap(columnsOf(reordered), Strategy::stock, buffer, true, true, false, false, CFETS);
              }),
              "[PLUGIN::BACKTEST] Symbol column must be placed in column idx 0 now.");

    TableSP ordered = tableOf(stockSnapshotQuoteNames, stockSnapshotQuoteTypes);
    // The buffer was last checked against the reordered table, so the new one is checked before
    // its columns are mapped.
    buffer.checkQuotationValid(ordered, false, true);
    QuotationColMap map =
        parseQuotationColMap(columnsOf(ordered), Strategy::stock, buffer, true, true, false, false, CFETS);
    // Compares addresses, not contents: the map must refer to the table's own columns. Stock
    // snapshots have no trading day, so that entry stays null and a reader has to test for it.
    EXPECT_EQ(map.symbolColumn.get(), ordered->getColumn(0).get());
    EXPECT_EQ(map.timeColumn.get(), ordered->getColumn(2).get());
    EXPECT_TRUE(map.tradingDayColumn.isNull());
}

TEST(QuotationBuffer, ColumnMapOfFuturesBarsAndTicks) {
    QuotationBuffer futures;
    setFutureQuotationBuffer(3, SnapshotMode{}, futures);
    TableSP bars = tableOf(futuresBarQuoteNames, futuresBarQuoteTypes);
    futures.checkQuotationValid(bars, false, true);
    QuotationColMap map = parseQuotationColMap(columnsOf(bars), Strategy::futures, futures, true, false, true, false, CFETS);
    // The time column's place depends on the schema: index 2 for futures bars, with the trading
    // day beside it at 3, but index 1 for stock bars.
    EXPECT_EQ(map.timeColumn.get(), bars->getColumn(2).get());
    EXPECT_EQ(map.tradingDayColumn.get(), bars->getColumn(3).get());

    QuotationBuffer stockBars;
    setStockQuotationBuffer(3, SnapshotMode{}, stockBars);
    TableSP stock = tableOf(stockBarQuoteNames, stockBarQuoteTypes);
    stockBars.checkQuotationValid(stock, false, true);
    map = parseQuotationColMap(columnsOf(stock), Strategy::stock, stockBars, true, false, true, false, CFETS);
    EXPECT_EQ(map.timeColumn.get(), stock->getColumn(1).get());

    BacktestConfig config;
    config.dataType = 6;
    // Data type 6 needs this flag; with it false, setStockSchema refuses the configuration.
    config.combineQuotation = true;
    QuotationBuffer ticks;
    ticks.setStockSchema(config, SnapshotMode{});
    TableSP tickTable = tableOf(stockTickSnapshotQuoteNames, stockTickSnapshotQuoteTypes);
    ticks.checkQuotationValid(tickTable, false, true);
    // The returned map is not used. What matters is the position of the source type column, which
    // is read from the buffer afterwards.
    parseQuotationColMap(columnsOf(tickTable), Strategy::stock, ticks, true, false, false, true, CFETS);
    EXPECT_EQ(ticks.sourceTypeIndex, 3);
}

TEST(QuotationBuffer, SchemaChoiceRefusals) {
    struct Case {
        const char* name;
        std::function<void(QuotationBuffer&)> set;
        std::string expected;
    };
    auto stockTicks = [](int dataType, long long frequency) {
        // Captures by value, because the returned function runs in the loop below, long after the
        // two arguments are gone.
        return [=](QuotationBuffer& b) {
            BacktestConfig config;
            config.dataType = dataType;
            config.frequency = frequency;
            // Ticks are combined only when no frequency is given. Type 5 must have a frequency and
            // type 6 must not, so the same frequency of 1000 is accepted for one and refused for
            // the other.
            config.combineQuotation = frequency <= 0;
            b.setStockSchema(config, SnapshotMode{});
        };
    };
    const std::vector<Case> cases = {
        {"futures data type 2", [](QuotationBuffer& b) { setFutureQuotationBuffer(2, SnapshotMode{}, b); },
         "[PLUGIN::BACKTEST] Only support snapshot(1), minute(3) and day(4) data type on futures engine."},
        {"option data type 0", [](QuotationBuffer& b) { setOptionQuotationBuffer(0, true, SnapshotMode{}, b); },
         "[PLUGIN::BACKTEST] Only support snapshot(1), minute(3) and day(4) data type on option engine."},
        {"bond data type 1", [](QuotationBuffer& b) { setBondQuotationBuffer(1, b, CFETS, false); },
         "[PLUGIN::BACKTEST] Only support data type 2 for XSHG bond or 2, 3, 4 for CFETS bond."},
        {"XSHG bond data type 3", [](QuotationBuffer& b) { setBondQuotationBuffer(3, b, XSHG, false); },
         "[PLUGIN::BACKTEST] Only support data type 2 for XSHG bond or 2, 3, 4 for CFETS bond."},
        {"ticks 5 without frequency", stockTicks(5, 0),
         "[PLUGIN::BACKTEST] Invalid mode of data type 5, frequency should be set."},
        {"ticks 5 with frequency", stockTicks(5, 1000), "ok"},
        {"ticks 6 without frequency", stockTicks(6, 0), "ok"},
        {"ticks 6 with frequency", stockTicks(6, 1000),
         "[PLUGIN::BACKTEST] Invalid mode of data type 6, frequency shouldn't be set."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuotationBuffer buffer;
        EXPECT_EQ(outcome([&] { c.set(buffer); }), c.expected);
    }
}

// The tick modes follow the configured frequency all the way from the user's dictionary.
TEST(QuotationBuffer, TickModesFromTheConfiguration) {
    struct Case {
        const char* name;
        int dataType;
        int frequency;  // 0: not given
        std::string expected;
        size_t columns;
    };
    const std::vector<Case> cases = {
        {"ticks 5 without frequency", 5, 0, "[PLUGIN::BACKTEST] Invalid mode of data type 5, frequency should be set.",
         0},
        {"ticks 5 with frequency", 5, 1000, "ok", stockTickQuoteNames.size()},
        {"ticks 6 without frequency", 6, 0, "ok", stockTickSnapshotQuoteNames.size()},
        // refused by the configuration's own checks, naming the one value these data take
        {"ticks 6 with frequency", 6, 1000,
         "setConfig: [PLUGIN::BACKTEST] Invalid config: frequency must be 0 on tick data with snapshots (dataType 6), not 1000.",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DictionarySP dict = dictionary();
        dict->set("startDate", date(2024, 1, 2));
        dict->set("endDate", date(2024, 1, 5));
        dict->set("dataType", i32(c.dataType));
        dict->set("strategyGroup", str("stock"));
        dict->set("cash", f64(1e6));
        // The key is left out instead of being set to 0, so the row tests the configuration's own
        // default.
        if (c.frequency > 0) dict->set("frequency", i32(c.frequency));
        BacktestConfig config;
        QuotationBuffer buffer;
        // Both steps share one outcome. When getBacktestConfig throws, the schema is never chosen,
        // and the setConfig prefix in the message shows which of the two refused.
        EXPECT_EQ(outcome([&] {
                      config.getBacktestConfig(dict, false, false);
                      buffer.setStockSchema(config, SnapshotMode{});
                  }),
                  c.expected);
        if (c.expected == "ok") EXPECT_EQ(buffer.names.size(), c.columns);
    }
    // The buffer's own guard, for a configuration that did not come through those checks.
    BacktestConfig fields;
    // The fields are set by hand to reach setStockSchema without getBacktestConfig. The frequency
    // is not touched: combineQuotation being false is enough for the refusal.
    fields.dataType = 6;
    fields.combineQuotation = false;
    QuotationBuffer buffer;
    EXPECT_EQ(outcome([&] { buffer.setStockSchema(fields, SnapshotMode{}); }),
              "[PLUGIN::BACKTEST] Invalid mode of data type 6, frequency shouldn't be set.");
}

TEST(QuotationBuffer, SchemasChosenPerAsset) {
    struct Case {
        const char* name;
        std::function<void(QuotationBuffer&)> set;
        // A reference to one of the shared lists, not a copy. A row must name a list that outlives
        // the table of cases, so a temporary would not do here.
        const std::vector<std::string>& names;
        // True only for CFETS quotes with the last argument false. The backtester uses the same
        // names in their new order, so the flag is all that tells the two apart.
        bool oldLayout;
    };
    SnapshotMode bars;
    bars.callbackForSnapshot = 1;
    const std::vector<Case> cases = {
        {"option bars, JIT", [](QuotationBuffer& b) { setOptionQuotationBuffer(3, true, SnapshotMode{}, b); },
         optionBarQuoteJitNames, false},
        {"option bars", [](QuotationBuffer& b) { setOptionQuotationBuffer(4, false, SnapshotMode{}, b); },
         optionBarQuoteNames, false},
        {"CFETS quotes, engine", [](QuotationBuffer& b) { setBondQuotationBuffer(2, b, CFETS, false); }, bondQuoteNames,
         true},
        {"CFETS quotes, backtester", [](QuotationBuffer& b) { setBondQuotationBuffer(2, b, CFETS, true); },
         bondQuoteNames, false},
        {"XSHG quotes", [](QuotationBuffer& b) { setBondQuotationBuffer(2, b, XSHG, false); }, xshgBondQuoteNames, false},
        {"multi-asset bond account", [](QuotationBuffer& b) { setMultiQuotationBuffer(Strategy::bond, 3, false, SnapshotMode{}, b); },
         bondBarQuoteNames, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuotationBuffer buffer;
        c.set(buffer);
        EXPECT_EQ(buffer.names, c.names);
        // The count is stored beside the names and must agree with them, since the check by
        // position compares a table's width with it.
        EXPECT_EQ(buffer.count, static_cast<int>(c.names.size()));
        EXPECT_EQ(buffer.oldBondLayout, c.oldLayout);
    }
    QuotationBuffer withBars;
    setStockQuotationBuffer(1, bars, withBars);
    // The snapshot mode with a callback appends columns to this buffer's own names. If they went
    // into the shared list instead, every later snapshot schema would grow, which the size of 12
    // rules out.
    EXPECT_GT(withBars.count, static_cast<int>(stockSnapshotQuoteNames.size()));
    EXPECT_EQ(stockSnapshotQuoteNames.size(), 12u);  // the shared list is not changed
}

TEST(QuotationBuffer, OldBondLayoutIsCheckedAtItsOldPositions) {
    QuotationBuffer buffer;
    setBondQuotationBuffer(2, buffer, CFETS, false);
    std::vector<std::string> names(15);
    std::vector<DATA_TYPE> types(15);
    for (int i = 0; i < 15; ++i) {
        // The order table gives, for each column of the new layout, its place in the old one. Each
        // of the 15 places must come up exactly once, or a name would stay blank and the check
        // would fail.
        names[oldBondQuoteColumnOrder.at(i)] = bondQuoteNames[i];
        types[oldBondQuoteColumnOrder.at(i)] = bondQuoteTypes[i];
    }
    EXPECT_EQ(outcome([&] { buffer.checkQuotationValid(tableOf(names, types), false, false); }), "ok");
    types[0] = DT_LONG;  // the old layout's timestamp
    // The error names column 0 as timestamp, so both the check and its message follow the old
    // places and not the order of bondQuoteNames.
    EXPECT_EQ(outcome([&] { buffer.checkQuotationValid(tableOf(names, types), false, false); }),
              "[PLUGIN::BACKTEST] The column 0 timestamp has wrong data type, should be TIMESTAMP.");
}

TEST(QuotationBuffer, EmptyCopyKeepsNamesAndTypes) {
    TableSP source = tableOf(bondQuoteNames, bondQuoteTypes);
    TableSP empty = getEmptyQuotationSchema(source);
    EXPECT_EQ(empty->size(), 0);
    // Stops the test on a mismatch, because the loop below reads 15 columns by index and must not
    // run past a shorter table.
    ASSERT_EQ(empty->columns(), source->columns());
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(empty->getColumnName(i), bondQuoteNames[i]);
        EXPECT_EQ(empty->getColumnType(i), bondQuoteTypes[i]);
    }
}

}  // namespace
