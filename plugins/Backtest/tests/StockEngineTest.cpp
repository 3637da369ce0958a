// The stock engine's simulator engines and its snapshot and bar intake: engine names and
// exchanges, the chunk walk, what each quote pushes into its handler (null prices, level counts,
// interval trades), the callbacks per timestamp group, and the multi-asset entries.
#include <gtest/gtest.h>

#include <stdexcept>

#include "StockTestSupport.h"
#include "hcx/simulator/MatchEngine.h"
#include "mes/SimulatorPlugin.h"
#include "mes/StockEngineViews.h"

namespace bttest {
namespace {

using Engine = std::unique_ptr<StockBacktestEngine>;
using MatchingEnginePlugin::ExtraType::HqSnapshotInfo;

// Registered simulator engines whose name starts with `prefix`, in creation order.
std::vector<std::string> simulatorEngines(Heap* heap, const std::string& prefix) {
    std::vector<ConstantSP> none;
    ConstantSP all = MatchingEnginePlugin::getEngineList(heap, none);
    // The engine list is a dictionary keyed by engine name. The static_cast does not check this,
    // so the helper depends on getEngineList keeping that form.
    ConstantSP keys = static_cast<Dictionary*>(all.get())->keys();
    std::vector<std::string> names;
    for (INDEX i = 0; i < keys->size(); ++i) {
        const std::string name = keys->getString(i);
        // rfind with start position 0 can match only at the front, which makes this a starts-with
        // test. Engines left by other tests are passed over as long as their names do not begin
        // with the prefix.
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
}

// Returns a reference to the record behind the simulator's pointer, not a copy, so read it while
// the engine is alive. A symbol without a handler throws with its name, so the test fails with a
// readable message and no null pointer is followed.
const HqSnapshotInfo& currentQuote(StockBacktestEngine& engine, const std::string& symbol) {
    const HqSnapshotInfo* quote = MatchingEnginePlugin::currentStockSnapshot(engine.stockEngine.quoteEngine, symbol);
    if (quote == nullptr) throw std::out_of_range("no snapshot handler for " + symbol);
    return *quote;
}

// The symbols with a handler in the engine's simulator quote engine.
INDEX quoteSymbolCount(Heap* heap, StockBacktestEngine& engine) {
    std::vector<ConstantSP> args{engine.stockEngine.quoteEngine};
    return MatchingEnginePlugin::getSymbolList(heap, args)->size();
}

class StockEngine : public StockFixture {};

TEST_F(StockEngine, SimulatorEnginesByDataType) {
    // Types 1 to 4 expect one simulator engine, and types 5 and 6 expect one per exchange.
    for (int dataType : {1, 2, 3, 4, 5, 6}) {
        SCOPED_TRACE(dataType);
        BacktestConfig config = stockConfig(dataType);
        config.combineQuotation = false;
        config.frequency = dataType == 6 ? 0 : 3000;
        // The name doubles as the search prefix below, so it has to differ in each round;
        // otherwise engines of another round could be counted.
        const std::string name = uniqueName("sim");
        {
            // The engine lives in an inner block so that it is destroyed before the last check of
            // the round looks for leftovers.
            StockBacktestEngine engine(heap(), name, config);
            const bool tick = dataType >= 5;
            const std::vector<std::string> expected =
                tick ? std::vector<std::string>{name + "_XSHG_backtest", name + "_XSHE_backtest"}
                     : std::vector<std::string>{name + "_backtest"};
            // The comparison includes the order: the XSHG engine has to be created before the XSHE
            // one.
            EXPECT_EQ(simulatorEngines(heap(), name), expected);
            if (tick) {
                auto* xshg = dynamic_cast<MatchingEnginePlugin::MatchEngine*>(engine.stockEngine.xshgEngine.get());
                auto* xshe = dynamic_cast<MatchingEnginePlugin::MatchEngine*>(engine.stockEngine.xsheEngine.get());
                EXPECT_EQ(xshg->getEngineName(), name + "_XSHG_backtest");
                EXPECT_EQ(xshe->getEngineName(), name + "_XSHE_backtest");
                // A tick batch reaches the tick loop, whose schema check names the first missing column.
                EXPECT_EQ(outcome([&] { engine.appendQuotationMsg(heap(), table({"symbol"}, {DT_STRING})); }),
                          "[PLUGIN::BACKTEST] Can't get quotation column: symbolSource.");
            }
        }
        // No simulator engine outlives the engine whose trade table it reports to.
        EXPECT_TRUE(simulatorEngines(heap(), name).empty());
    }
}

TEST_F(StockEngine, EverySnapshotSymbolMeetsAShanghaiHandler) {
    Engine engine = makeEngine(stockConfig(1));
    // Both rows share one timestamp and no end marker follows, so this group is still held back
    // from the callbacks. The handlers have the quotes already, and they are what is examined.
    engine->appendQuotationMsg(heap(), snapshotTable({{"000001.XSHE", jan3(9, 30)}, {"600000.XSHG", jan3(9, 30)}}));
    for (const char* symbol : {"000001.XSHE", "600000.XSHG"}) {
        ASSERT_NE(MatchingEnginePlugin::currentStockSnapshot(engine->stockEngine.quoteEngine, symbol), nullptr) << symbol;
        EXPECT_TRUE(MatchingEnginePlugin::followsShanghaiSnapshotRules(engine->stockEngine.quoteEngine, symbol)) << symbol;
        // The simulator keeps prices as whole thousandths: 10.0 is 10000, and 19.5 in the test
        // below is 19500.
        EXPECT_EQ(currentQuote(*engine, symbol).lastPrice, 10000);
    }
}

TEST_F(StockEngine, SnapshotRecordsOfNullPricesAndLevels) {
    Engine engine = makeEngine(stockConfig(1));
    Snap first{"000001.XSHE", jan3(9, 30), 10.0};
    Snap nulls{"000001.XSHE", jan3(9, 31), NULL_DOUBLE};
    // The second price is the smallest normal double: it is not null, so its level counts, but in
    // whole thousandths it becomes 0. The null at the third place ends the side, so 9.96 with its
    // 400 is never taken and two levels remain.
    nulls.bidPrices = {9.99, 2.2250738585072014e-308, NULL_DOUBLE, 9.96};
    nulls.bidQtys = {100, 200, 300, 400};
    nulls.offerPrices = {10.01, 10.02};
    // A null quantity, unlike a null price, does not end the side: the level stays with quantity
    // 0, and the second level is still read.
    nulls.offerQtys = {NULL_LONG, 500};
    nulls.up = NULL_DOUBLE;
    Snap deep{"600000.XSHG", jan3(9, 31), 20.0};
    // A Snap comes with a bid level of its own, so the side is emptied before the sixty levels are
    // added.
    deep.bidPrices.clear();
    deep.bidQtys.clear();
    for (int i = 0; i < 60; ++i) {
        deep.bidPrices.push_back(20.0 - 0.01 * (i + 1));
        deep.bidQtys.push_back(100 + i);
    }
    engine->appendQuotationMsg(heap(), snapshotTable({first, nulls, deep, {"000001.XSHE", jan3(9, 32)}}));

    // The held-back last group is parsed too; A's null-price row came before it.
    const HqSnapshotInfo& b = currentQuote(*engine, "600000.XSHG");
    // Sixty levels go in and fifty are kept. The last one kept is i = 49, with price 20.0 - 0.01 *
    // 50 = 19.5, stored as 19500, and quantity 100 + 49 = 149.
    EXPECT_EQ(b.bidLevels, 50);
    EXPECT_EQ(b.bidPrice[49], 19500);
    EXPECT_EQ(b.bidQty[49], 149);
    EXPECT_DOUBLE_EQ(engine->lastPrices.at("600000.XSHG"), 20.0);

    // A second engine gets the batch without the 9:32 row. In the first engine that row has
    // already replaced the null-price quote as the current one of 000001.XSHE, so its record can
    // no longer be seen there.
    Engine single = makeEngine(stockConfig(1));
    single->appendQuotationMsg(heap(), snapshotTable({first, nulls}));
    const HqSnapshotInfo& a = currentQuote(*single, "000001.XSHE");
    EXPECT_EQ(a.lastPrice, 0);
    EXPECT_EQ(a.upLimitPrice, 0);
    EXPECT_EQ(a.bidLevels, 2);  // the null third price ends the side
    EXPECT_EQ(a.bidPrice[1], 0);
    EXPECT_EQ(a.bidQty[1], 200);
    EXPECT_EQ(a.offerLevels, 2);
    EXPECT_EQ(a.offerQty[0], 0);
    // A null last price is never a last price: the previous one stays.
    EXPECT_DOUBLE_EQ(single->lastPrices.at("000001.XSHE"), 10.0);
}

TEST_F(StockEngine, LevelAndTradeCountMismatchesEndTheBatch) {
    Snap bid{"000001.XSHE", jan3(9, 30)};
    // Only one side of each pair is changed. The other keeps the single entry a Snap starts with,
    // which gives the counts 1 and 2 here and 2 and 1 for the offers.
    bid.bidQtys = {100, 200};
    Snap offer{"000001.XSHE", jan3(9, 30)};
    offer.offerPrices = {10.01, 10.02};
    Snap trades{"000001.XSHE", jan3(9, 30)};
    trades.tradePrices = {10.0, 10.01};
    trades.tradeQtys = {100};
    const std::vector<std::tuple<int, Snap, std::string>> cases{
        // Refused by the intake before any row runs, the row and both counts named.
        {1, bid, "[PLUGIN::BACKTEST] the size of bid price and bid qty must be equal. At row 0 (000001.XSHE) bidPrice holds 1 and "
                 "bidQty 2."},
        {1, offer, "[PLUGIN::BACKTEST] the size of offer price and offer qty must be equal. At row 0 (000001.XSHE) offerPrice "
                   "holds 2 and offerQty 1."},
        {2, trades, "[PLUGIN::BACKTEST] the size of trade price and trade qty must be equal. At row 0 (000001.XSHE) tradePrice "
                    "holds 2 and tradeQty 1."},
    };
    for (const auto& [dataType, snap, message] : cases) {
        SCOPED_TRACE(message);
        Engine engine = makeEngine(stockConfig(dataType));
        // The trade arrays of the rows after the bad one must not shift into it.
        Snap next{"000001.XSHE", jan3(9, 31)};
        // With this row the trade columns hold three prices and two quantities in all. The message
        // must still count row 0 alone, as 2 and 1.
        next.tradePrices = {10.0};
        next.tradeQtys = {100};
        // The names from the structured binding are copied through init captures, because C++17
        // does not let a lambda capture structured bindings directly. The trade columns are added
        // only for data type 2.
        EXPECT_EQ(outcome([&, snap = snap, dataType = dataType] { engine->appendQuotationMsg(heap(), snapshotTable({snap, next}, dataType == 2)); }),
                  message);
    }
}

TEST_F(StockEngine, IntervalTradesWithoutPrices) {
    Engine engine = makeEngine(stockConfig(2));
    Snap firstNull{"000001.XSHE", jan3(9, 30)};
    // A null in first place drops all trades of the row, so the valid 10.0 with 200 is lost too
    // and the list is expected to be empty.
    firstNull.tradePrices = {NULL_DOUBLE, 10.0};
    firstNull.tradeQtys = {100, 200};
    Snap laterNull{"600000.XSHG", jan3(9, 30)};
    // A null further back drops only its own trade, together with its quantity 200. The last trade
    // keeps its price, and its null quantity becomes 0, which gives "10000x100 10020x0".
    laterNull.tradePrices = {10.0, NULL_DOUBLE, 10.02};
    laterNull.tradeQtys = {100, 200, NULL_LONG};
    Snap none{"600036.XSHG", jan3(9, 30)};
    std::vector<Snap> rows{firstNull, laterNull, none};
    // Rows past the first chunk read their trades from the right offsets.
    for (int i = 0; i < 1100; ++i) {
        Snap more{"601318.XSHG", jan3(9, 31) + i * 10};
        more.tradePrices = {11.0 + 0.01 * (i % 7)};
        more.tradeQtys = {i};
        rows.push_back(more);
    }
    engine->appendQuotationMsg(heap(), snapshotTable(rows, true));
    // Four symbols are expected: a row whose trades are all dropped, or that has none, still gets
    // its handler.
    ASSERT_EQ(quoteSymbolCount(heap(), *engine), 4);
    auto trades = [&](const std::string& symbol) {
        const auto& list = currentQuote(*engine, symbol).tradeList;
        std::string text;
        for (size_t i = 0; i < list.tradePrices.size(); ++i) {
            text += std::to_string(list.tradePrices[i]) + "x" + std::to_string(list.tradeQtys[i]) + " ";
        }
        return text;
    };
    EXPECT_EQ(trades("000001.XSHE"), "");
    EXPECT_EQ(trades("600000.XSHG"), "10000x100 10020x0 ");
    EXPECT_EQ(trades("600036.XSHG"), "");
    // The handler keeps the trades of the latest row only. That is i = 1099, and 1099 % 7 is 0, so
    // the text is "11000x1099 ".
    EXPECT_EQ(trades("601318.XSHG"), std::to_string(11000 + 10 * (1099 % 7)) + "x1099 ");
}

TEST_F(StockEngine, OneOnSnapshotPerTimestampAcrossChunks) {
    // In both sizes the group of rows 1022 to 1025 crosses the chunk end at 1,024. With 2,048 rows
    // the last group, rows 2046 and 2047, is also cut short exactly where the second chunk ends.
    for (int rows : {1030, 2048}) {
        SCOPED_TRACE(rows);
        log.clear();
        Engine engine = makeEngine(stockConfig(1));
        std::vector<Snap> snaps;
        // Four rows per timestamp; with 1,030 rows the group of rows 1020..1023 ends at the chunk
        // end and the next one straddles nothing, so shift by two rows to put one across it.
        snaps.push_back({"600000.XSHG", jan3(9, 29)});
        snaps.push_back({"600001.XSHG", jan3(9, 29)});
        // Four rows in succession get four different symbols and one timestamp. Taking off the two
        // leading rows in (i - 2) / 4 starts the first full group at row 2.
        for (int i = 2; i < rows; ++i) snaps.push_back({std::to_string(600000 + i % 4) + ".XSHG", jan3(9, 30) + ((i - 2) / 4) * 1000});
        // The end marker closes the last group. Without it that group would be held back waiting
        // for a later timestamp, and the totals would fall short.
        engine->appendQuotationMsg(heap(), withEndMarker(snapshotTable(snaps)));
        int calls = 0;
        int total = 0;
        for (const std::string& line : log) {
            if (line.rfind("onSnapshot ", 0) != 0) continue;
            ++calls;
            // "onSnapshot " is 11 characters long, so the number of quotes in the callback starts
            // there.
            total += std::stoi(line.substr(11));
        }
        // The sum shows that no row is lost or handed over twice, and the number of calls shows
        // that no group is split at a chunk end.
        EXPECT_EQ(total, rows);
        // One call for the two leading rows, plus the rest in fours, rounded up: 1 + 1031 / 4 =
        // 258 for 1,030 rows and 1 + 2049 / 4 = 513 for 2,048.
        EXPECT_EQ(calls, 1 + (rows - 2 + 3) / 4);
    }
}

TEST_F(StockEngine, RowsBeforeTheWindowMoveTheChunkOn) {
    Engine engine = makeEngine(stockConfig(1));
    std::vector<Snap> snaps;
    // 1,100 rows of the day before the start date, then two timestamps inside the window.
    for (int i = 0; i < 1100; ++i) snaps.push_back({std::to_string(600000 + i % 5) + ".XSHG", jan3(9, 30) - DAY_MS_STOCK + i});
    for (int i = 0; i < 6; ++i) snaps.push_back({std::to_string(600000 + i % 3) + ".XSHG", jan3(9, 30) + (i / 3) * 1000});
    engine->appendQuotationMsg(heap(), withEndMarker(snapshotTable(snaps)));
    // The whole log is compared, so a callback for any of the early rows would fail the test as
    // well.
    EXPECT_EQ(log, (std::vector<std::string>{"onSnapshot 3", "onSnapshot 3"}));
}

TEST_F(StockEngine, BarsBuiltFromSnapshots) {
    // Bars of a minute: the 9:30 bar closes with the first snapshot after 9:31.
    const std::vector<Snap> snaps{{"000001.XSHE", jan3(9, 30, 10)}, {"600000.XSHG", jan3(9, 30, 10)}, {"000001.XSHE", jan3(9, 30, 40)},
                                  {"000001.XSHE", jan3(9, 31, 20)}, {"600000.XSHG", jan3(9, 31, 20)}};
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        log.clear();
        BacktestConfig config = stockConfig(1);
        config.configDict->set("callbackForSnapshot", new Int(mode));
        config.configDict->set("frequency", new Int(60000));
        Engine engine = makeEngine(config);
        engine->appendQuotationMsg(heap(), withEndMarker(snapshotTable(snaps, false, true)));
        // In mode 1 the groups at 9:30:10 and 9:30:40 give 2 and 1 quotes. The 9:31:20 group first
        // closes the 9:30 bar and only then reaches onSnapshot; the end marker closes the 9:31
        // bar. Each bar callback counts 2, one bar per symbol, although 000001.XSHE had two quotes
        // in the first minute. Mode 2 leaves out the snapshot callbacks and keeps the bars.
        const std::vector<std::string> expected =
            mode == 1 ? std::vector<std::string>{"onSnapshot 2", "onSnapshot 1", "onBar 2", "onSnapshot 2", "onBar 2"}
                      : std::vector<std::string>{"onBar 2", "onBar 2"};
        EXPECT_EQ(log, expected);
    }
}

TEST_F(StockEngine, TheLastBarOfADayAndOfTheDataReachOnBar) {
    // Each bar holds the rows of one group only: the day's last and the data's last.
    BacktestConfig config = stockConfig(1);
    config.configDict->set("callbackForSnapshot", new Int(1));
    config.configDict->set("frequency", new Int(60000));
    Engine engine = makeEngine(config);
    // The third row lies exactly one day later and has one symbol only, so the change of day has
    // to close the first bar and the end marker the second.
    engine->appendQuotationMsg(heap(), withEndMarker(snapshotTable({{"000001.XSHE", jan3(9, 30, 10)}, {"600000.XSHG", jan3(9, 30, 10)},
                                                                    {"000001.XSHE", jan3(9, 30, 10) + DAY_MS_STOCK}},
                                                                   false, true)));
    // The first day's bar is delivered before the next day's snapshot. The last callback counts 1:
    // 600000.XSHG has no quote on the second day and is not carried over.
    EXPECT_EQ(log, (std::vector<std::string>{"onSnapshot 2", "onBar 2", "onSnapshot 1", "onBar 1"}));
}

TEST_F(StockEngine, BarGroupsReachOnBarAndTheirHandlers) {
    Engine engine = makeEngine(stockConfig(3));
    // A bar without a close still makes its own onBar call, but it must not touch the last price,
    // which stays at the 10.2 of 9:31.
    Bar nullClose{"000001.XSHE", jan3(9, 32), NULL_DOUBLE};
    engine->appendQuotationMsg(heap(), withEndMarker(barTable({{"000001.XSHE", jan3(9, 31), 10.2}, {"600000.XSHG", jan3(9, 31), 20.0},
                                                               nullClose})));
    EXPECT_EQ(log, (std::vector<std::string>{"onBar 2", "onBar 1"}));
    ASSERT_TRUE(MatchingEnginePlugin::isStockBarEngine(engine->stockEngine.quoteEngine));
    std::vector<ConstantSP> args{engine->stockEngine.quoteEngine};
    EXPECT_EQ(MatchingEnginePlugin::getSymbolList(heap(), args)->size(), 2);
    EXPECT_DOUBLE_EQ(engine->lastPrices.at("000001.XSHE"), 10.2);
}

TEST_F(StockEngine, MultiAssetEntriesPushOneQuote) {
    Engine snapshots = makeEngine(stockConfig(1));
    {
        QuotationBuffer buffer;
        // The order of the calls matters: the schema is set from the engine's config, the table is
        // checked against it, and only then is the data source built from the table and the
        // buffer.
        buffer.setStockSchema(snapshots->config, snapshots->snapshotMode);
        TableSP t = snapshotTable({{"000001.XSHE", jan3(9, 30), 10.0}, {"600000.XSHG", jan3(9, 30), NULL_DOUBLE}});
        buffer.checkQuotationValid(t, false, true);
        StockQuotationSource source;
        source.setDataSource(snapshots->config, snapshots->snapshotMode, t, buffer);
        // The numbers passed along select the quote in the source: 0 for the first row of the
        // table, 1 for the second. The symbol is given separately and has to belong to that row.
        snapshots->insertMultiSnapData(source, source.cache, "000001.XSHE", 0, 0);
        snapshots->insertMultiSnapData(source, source.cache, "600000.XSHG", 1, 1);
        EXPECT_EQ(currentQuote(*snapshots, "000001.XSHE").bidPrice[0], 9990);
        EXPECT_EQ(currentQuote(*snapshots, "600000.XSHG").lastPrice, 0);
        EXPECT_DOUBLE_EQ(snapshots->lastPrices.at("000001.XSHE"), 10.0);
        // A null price leaves two different traces: the simulator's record holds 0, while
        // lastPrices gets no entry at all. Code that looks up a symbol there has to allow for a
        // missing key.
        EXPECT_EQ(snapshots->lastPrices.count("600000.XSHG"), 0u);
    }
    Engine bars = makeEngine(stockConfig(4));
    QuotationBuffer buffer;
    buffer.setStockSchema(bars->config, bars->snapshotMode);
    TableSP t = barTable({{"000001.XSHE", jan3(15, 0), 10.5}});
    buffer.checkQuotationValid(t, false, true);
    StockQuotationSource source;
    source.setDataSource(bars->config, bars->snapshotMode, t, buffer);
    // The bar entry takes the cache and a single row number, while the snapshot entry also needs
    // the source itself.
    bars->insertMultiBarData(source.cache, "000001.XSHE", 0);
    std::vector<ConstantSP> args{bars->stockEngine.quoteEngine};
    EXPECT_EQ(MatchingEnginePlugin::getSymbolList(heap(), args)->getString(0), "000001.XSHE");
    EXPECT_TRUE(MatchingEnginePlugin::isStockBarEngine(bars->stockEngine.quoteEngine));
    EXPECT_DOUBLE_EQ(bars->lastPrices.at("000001.XSHE"), 10.5);
}

TEST_F(StockEngine, QuotesFillRestingOrdersBeforeTheStrategySeesThem) {
    Engine engine = makeEngine(stockConfig(1));
    // This group is held back, so its onSnapshot has not been called yet, but the simulator has
    // the quote and can take an order for the symbol.
    engine->appendQuotationMsg(heap(), snapshotTable({{"600000.XSHG", jan3(9, 30), 10.0}}));
    ConstantSP ids = engine->submitUserOrder(heap(), "L", basicOrders({{"600000.XSHG", 5, 10.0, 500, 1}}), 0, "");
    // The last number is the filled quantity: the order rests with nothing traded. Comparing the
    // whole log also proves that no snapshot callback has come yet.
    ASSERT_EQ(log, std::vector<std::string>{"order " + std::to_string(ids->getLong(0)) + " 4 0"});
    log.clear();
    Snap cheaper{"600000.XSHG", jan3(9, 31), 10.0};
    // The offer now meets the order's price of 10.0, and its 10000 is more than the 500 wanted, so
    // one trade fills the order completely.
    cheaper.offerPrices = {10.0};
    cheaper.offerQtys = {10000};
    engine->appendQuotationMsg(heap(), withEndMarker(snapshotTable({cheaper})));
    // The 9:30 group held back from the first table comes first, then the fill, then 9:31's group.
    const std::string id = std::to_string(ids->getLong(0));
    EXPECT_EQ(log, (std::vector<std::string>{"onSnapshot 1", "order " + id + " 1 500", "trade " + id + " 500@10 fee 5",
                                             "onSnapshot 1"}));
    // By the time the batch returns, the fill has also been booked to the long side of the
    // position.
    EXPECT_EQ(engine->positions.at("600000.XSHG")->longSide.positionQty, 500);
}

TEST_F(StockEngine, MutualTriggerStepsTheOtherHandlersInSymbolOrder) {
    BacktestConfig config = stockConfig(1);
    // With this setting a quote of one symbol also steps the handlers of the others. B and C get
    // no new quote below, so without it their orders would not be released by A's.
    config.mutualTrigger = true;
    config.latency = 1000;
    Engine engine = makeEngine(config);
    // The handlers are made C first; orders are sent C first.
    engine->appendQuotationMsg(heap(), snapshotTable({{"C.XSHG", jan3(9, 29)}, {"B.XSHG", jan3(9, 29)}}));
    const long long c = engine->submitUserOrder(heap(), "L", basicOrders({{"C.XSHG", 5, 9.0, 100, 1}}), 0, "")->getLong(0);
    const long long b = engine->submitUserOrder(heap(), "L", basicOrders({{"B.XSHG", 5, 9.0, 100, 1}}), 0, "")->getLong(0);
    // Only what A's quote sets off is of interest, so anything logged while the orders were sent
    // is thrown away.
    log.clear();
    // A quote of A after both orders' latency releases them, B's before C's.
    engine->appendQuotationMsg(heap(), snapshotTable({{"A.XSHG", jan3(9, 31)}}));
    std::vector<std::string> orders;
    for (const std::string& line : log) {
        // The snapshot callback of the 9:29 group, held back until now, may be logged among these
        // lines, so only the order reports are compared.
        if (line.rfind("order ", 0) == 0) orders.push_back(line);
    }
    // C came first both in the quotes and in the orders, so B in front can come only from walking
    // the handlers by symbol.
    EXPECT_EQ(orders, (std::vector<std::string>{"order " + std::to_string(b) + " 4 0", "order " + std::to_string(c) + " 4 0"}));
}

}  // namespace
}  // namespace bttest
