// Stock indicator subscriptions: one named stream engine per quotation kind, the per-message
// computation that replaces it when optimisation is on, and the refusals between tick and
// entrust or trade indicators; the return summary of a day in progress.
#include <gtest/gtest.h>

#include "StockTestSupport.h"
#include "hcx/HalcyraLib.h"

namespace bttest {
namespace {

// Tests queue metrics with pend, then call subscribeIndicatorImpl themselves and inspect the
// records it leaves, so no strategy callback is involved.
class StockIndicators : public StockFixture {
protected:
    void pend(StockBacktestEngine& engine, const std::string& kind, const std::string& code) {
        DictionarySP metrics = dictionary();
        // The angle brackets make the text metacode: executing it yields the unevaluated
        // expression, not a value. The key "m" later becomes the name of the output column.
        metrics->set("m", HalcyraLib::execute(session, code));
        engine.indicatorInfo.subIndicatorArgs.push_back(SubIndicatorArg{kind, "stock", metrics});
    }
    // Owned by the fixture, so that the tear-down meets them alive.
    StockBacktestEngine* make(BacktestConfig config) {
        // Each engine sits behind its own unique_ptr, so the raw pointer returned to a test stays
        // valid when the vector grows.
        engines.push_back(std::make_unique<StockBacktestEngine>(heap(), uniqueName("ind"), config));
        return engines.back().get();
    }
    // The stream engines are registered by name: drop them with their backtest engine.
    void TearDown() override {
        // This runs before the fixture destroys the vector, and also after a test that left early
        // on a failed ASSERT.
        for (auto& engine : engines) engine->Uninitialize(heap());
    }
    std::vector<std::unique_ptr<StockBacktestEngine>> engines;
};

// One bar engine (data type 3) goes through an accepted and then a refused subscription, because
// the queue behaves differently: an accepted entry is taken off, a refused one is not.
TEST_F(StockIndicators, OneNamedStreamEnginePerKind) {
    StockBacktestEngine* engine = make(stockConfig(3));
    TableSP bars = barTable({{"600000.XSHG", jan3(9, 31)}});
    pend(*engine, "kline", "<mavg(close, 3)>");
    engine->subscribeIndicatorImpl(heap(), bars);
    EXPECT_TRUE(engine->indicatorInfo.subIndicatorArgs.empty());
    const IndicatorEngine& kline = engine->indicatorInfo.record(IndicatorKind::kline);
    EXPECT_EQ(kline.name, engine->engineName + "_reactiveState_kline");
    EXPECT_FALSE(kline.streamEngine.isNull());
    // Column 0 is not a metric, so the single metric lands in column 1 under its dictionary key.
    EXPECT_EQ(kline.outputTable->getColumnName(1), "m");
    // Snapshots of a bar engine are refused by the kind check, and the entry stays pending.
    pend(*engine, "snapshot", "<mavg(lastPrice, 3)>");
    EXPECT_EQ(outcome([&] { engine->subscribeIndicatorImpl(heap(), bars); }),
              "[PLUGIN::BACKTEST] Only support to subscribe snapshot in snapshot and tick data type.");
    EXPECT_EQ(engine->indicatorInfo.subIndicatorArgs.size(), 1u);
    // Drop the refused entry, which would otherwise still be queued when the tear-down
    // uninitialises the engine.
    engine->indicatorInfo.subIndicatorArgs.clear();
}

// The record is filled in either way; what tells the two modes apart is that the name and stream
// engine stay unset while the computation is enabled.
TEST_F(StockIndicators, OptimisedSnapshotIndicatorHasNoStreamEngine) {
    BacktestConfig config = stockConfig(1);
    config.enableIndicatorOptimize = true;
    StockBacktestEngine* engine = make(config);
    pend(*engine, "snapshot", "<mavg(lastPrice, 3)>");
    engine->subscribeIndicatorImpl(heap(), snapshotTable({{"600000.XSHG", jan3(9, 30)}}));
    const IndicatorEngine& snapshot = engine->indicatorInfo.record(IndicatorKind::snapshot);
    EXPECT_TRUE(snapshot.name.empty());
    EXPECT_TRUE(snapshot.streamEngine.isNull());
    EXPECT_TRUE(snapshot.computation.enabled);
}

TEST_F(StockIndicators, OptimisedTickKindsHaveNoStreamEngine) {
    // Pairs of data type and indicator kind. Trade appears under both types, so the outcome is
    // shown not to depend on one of them alone.
    const std::vector<std::pair<int, std::string>> cases{{5, "entrust"}, {5, "trade"}, {6, "trade"}, {6, "snapshot"}};
    for (const auto& [dataType, kind] : cases) {
        SCOPED_TRACE(std::to_string(dataType) + " " + kind);
        BacktestConfig config = stockConfig(dataType);
        config.enableIndicatorOptimize = true;
        if (dataType == 5) config.frequency = 3000;
        StockBacktestEngine* engine = make(config);
        pend(*engine, kind, "<mavg(price, 3)>");
        // The metric reads price although a bar table is handed in; the subscription still has to
        // succeed and empty the queue.
        engine->subscribeIndicatorImpl(heap(), barTable({{"600000.XSHG", jan3(9, 31)}}));
        EXPECT_TRUE(engine->indicatorInfo.subIndicatorArgs.empty());
        // The kind is text here, so the record is found through indicatorKindIndex instead of the
        // enum used by record().
        const IndicatorEngine& record = engine->indicatorInfo.records[indicatorKindIndex(kind)];
        EXPECT_TRUE(record.name.empty());
        EXPECT_TRUE(record.streamEngine.isNull());
        EXPECT_TRUE(record.computation.enabled);
        EXPECT_EQ(record.outputTable->getColumnName(1), "m");
    }
}

// Drives the row bookkeeping of the optimised computations directly: no indicator is subscribed
// and no message is sent, the computations are only enabled by hand.
TEST_F(StockIndicators, TickComputeIndexesAdvanceAndReset) {
    StockBacktestEngine* engine = make(stockConfig(1));
    IndicatorComputation& trade = engine->indicatorInfo.record(IndicatorKind::trade).computation;
    trade.enabled = true;
    engine->appendIndicatorIdx(trade);
    engine->appendIndicatorIdx(trade);
    // An ASSERT, because the reads below would run past the end of a shorter vector.
    ASSERT_EQ(trade.rowIndex->size(), 2);
    EXPECT_EQ(trade.rowIndex->getLong(0), 0);
    EXPECT_EQ(trade.rowIndex->getLong(1), 1);
    IndicatorComputation& entrust = engine->indicatorInfo.record(IndicatorKind::entrust).computation;
    entrust.enabled = true;
    // Starts with three rows so that the clearing is visible. One call has to empty both the
    // primary index of one kind and the secondary index of another.
    entrust.rowIndexSecondary = Util::createVector(DT_LONG, 3);
    engine->clearAllTickIndicatorComputeIndex();
    EXPECT_EQ(trade.rowIndex->size(), 0);
    EXPECT_EQ(entrust.rowIndexSecondary->size(), 0);
    // The counter goes on: the rows already handed out keep their numbers.
    engine->appendIndicatorIdx(trade);
    EXPECT_EQ(trade.rowIndex->getLong(0), 2);
}

// One engine's subscriptions and the message expected from the last of them.
struct TickKindCase {
    std::string name;
    bool msgAsTable;
    std::vector<std::string> kinds;  // subscribed in this order; the last one is refused
    std::string refusal;
};

// Text message streams have no quotation table: their indicators read the fixed order-and-trade
// layout (price, sourceType), whatever table is handed in.
TEST_F(StockIndicators, TickIndicatorsExcludeEntrustAndTradeOnes) {
    // The shared start of four refusals. The rest of the message names the kind that was
    // subscribed first, not the one being refused.
    const std::string TICK_BESIDE = "[PLUGIN::BACKTEST] The tick indicator excludes the entrust and trade indicators: ";
    const std::vector<TickKindCase> cases{
        {"tick after entrust", false, {"entrust", "tick"},
         TICK_BESIDE + "the entrust indicator is already subscribed."},
        {"tick after trade", false, {"trade", "tick"}, TICK_BESIDE + "the trade indicator is already subscribed."},
        {"trade after tick", false, {"tick", "trade"}, TICK_BESIDE + "the tick indicator is already subscribed."},
        {"entrust after tick", false, {"tick", "entrust"}, TICK_BESIDE + "the tick indicator is already subscribed."},
        {"entrust of messages as tables", true, {"entrust"},
         "[PLUGIN::BACKTEST] Invalid config: msgAsTable should be false when subscribe entrust or trade in "
         "dataType 0."},
    };
    TableSP bars = barTable({{"600000.XSHG", jan3(9, 31)}});
    for (const TickKindCase& c : cases) {
        SCOPED_TRACE(c.name);
        BacktestConfig config = stockConfig(0);
        config.combineQuotation = true;
        config.msgAsTable = c.msgAsTable;
        StockBacktestEngine* engine = make(config);
        // The expression needs both columns of the fixed layout, so it could not be set up if
        // either were absent.
        for (const std::string& kind : c.kinds) pend(*engine, kind, "<mavg(price, 3) + sourceType>");
        // A single call works through the whole queue in order, so the first kind is already
        // subscribed when the second is checked.
        EXPECT_EQ(outcome([&] { engine->subscribeIndicatorImpl(heap(), bars); }), c.refusal);
        // The entries before the refused one keep their engines; the refused one stays pending.
        ASSERT_EQ(engine->indicatorInfo.subIndicatorArgs.size(), 1u);
        EXPECT_EQ(engine->indicatorInfo.subIndicatorArgs[0].marketDataType, c.kinds.back());
        // Covers all kinds but the last. With a single kind, as in the msgAsTable case, k + 1 < 1
        // is false at once and nothing is expected to be kept.
        for (size_t k = 0; k + 1 < c.kinds.size(); ++k) {
            const IndicatorEngine& kept = engine->indicatorInfo.records[indicatorKindIndex(c.kinds[k])];
            EXPECT_EQ(kept.name, engine->engineName + "_reactiveState_" + c.kinds[k]);
            EXPECT_FALSE(kept.streamEngine.isNull());
        }
        // The refusal comes before the record is given a name, so a refused kind looks as if it
        // had never been subscribed.
        EXPECT_TRUE(engine->indicatorInfo.records[indicatorKindIndex(c.kinds.back())].name.empty());
        engine->indicatorInfo.subIndicatorArgs.clear();
    }
}

// Matching mode 3 fills the order on submission, so the position exists without any simulator
// result.
TEST_F(StockIndicators, ReturnSummaryCountsTheDayInProgressWithoutRecordingIt) {
    BacktestConfig config = stockConfig(3);
    config.matchingMode = 3;
    config.commission = 0;
    config.tax = 0;
    // With the minimum fee of 5 left on, the return would be 0.00995 instead of 0.01 and miss the
    // 1e-12 tolerance.
    config.enableMinimumPerTransactionFee = false;
    auto engine = makeEngine(config);
    engine->appendQuotationMsg(heap(), barTable({{"600000.XSHG", jan3(9, 31), 10.0}}));
    engine->submitUserOrder(heap(), "L", basicOrders({{"600000.XSHG", 5, 10.0, 5000, 1}}), 0, "");
    // Set by hand to move the valuation without another quotation: 5,000 shares gain 0.2 each,
    // which is 1,000 on the starting 100,000, a return of 0.01.
    engine->lastPrices["600000.XSHG"] = 10.2;
    // Marks a day as begun but not settled, the state in which the summary must add the current
    // value on the fly.
    engine->summary.dayOpen = true;
    TableSP s = asType<Table>(engine->getReturnSummary(heap()));
    EXPECT_NEAR(s->getColumn("totalReturn")->getDouble(0), 0.01, 1e-12);
    // One day: no spread of returns, no drawdown.
    EXPECT_EQ(s->getColumn("annualVolatility")->getDouble(0), 0.0);
    EXPECT_EQ(s->getColumn("sharpeRatio")->getDouble(0), 0.0);
    EXPECT_EQ(s->getColumn("maxDrawdown")->getDouble(0), 0.0);
    // Asking for the summary must not change what it is computed from: the net values keep their
    // single entry and no day becomes settled, so a second request would not count the day twice.
    EXPECT_EQ(engine->summary.netValues->size(), 1);
    EXPECT_EQ(engine->summary.settledDays, 0);
}

}  // namespace
}  // namespace bttest
