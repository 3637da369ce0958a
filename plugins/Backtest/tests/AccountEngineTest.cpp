// A new asset engine on the account engine: a toy policy (a flat fee, nothing reserved) over the
// stock profile row, its snapshots matched by a real simulator engine over two days. The account
// engine runs the quotation intake, the order flow, the fills, the day end and the strategy's
// callbacks; the toy builds only the message and the simulator record of a row.
#include <gtest/gtest.h>

#include <map>

#include "StockTestSupport.h"
#include "backtest/engine/AccountEngine.h"
#include "Callers/UserPolicy.h"
#include "Engine/QuotationRows.h"
#include "backtest/QuotationSources.h"
#include "mes/MatchingEngineImp.h"

namespace bttest {
namespace {

constexpr double FLAT_FEE = 2.0;

class ToyAssetEngine : public AccountEngine {
public:
    ToyAssetEngine(Heap* heap, const std::string& name, const BacktestConfig& cfg) : AccountEngine(heap, name, cfg) {
        initBacktest();
        quotationBuffer.setStockSchema(config, snapshotMode);
        initOrderTable();
        setTradeDetailTable();
        TradeCallback onTradeRow = [this](std::vector<ConstantSP>& row) { onTrade(row); };
        stockEngine.quoteEngine = createMatchEngineHelper(heap, name + "_backtest", "XSHG", onTradeRow);
    }
    ~ToyAssetEngine() override { stopSimulatorEngine(callbackHeap, stockEngine.quoteEngine); }

    std::map<std::string, long long> holdings;
    int recordedDays = 0;

    // ---- the policy ----
    std::string admitOrder(GeneralOrderInfo& order, bool) override {
        if (order.orderQty == failingQty) throw RuntimeException("policy failure");
        return std::string();
    }
    // An order of this quantity makes the policy raise.
    long long failingQty = -1;
    std::string admitSubOrder(GeneralOrderInfo&, const GeneralOrderInfo&) override { return std::string(); }
    void fillAtOnce(Heap*, std::vector<GeneralOrderInfo>&, bool) override { throw RuntimeException("no direct fills"); }
    void releaseOrder(GeneralOrderInfo&, int) override {}
    void applyFill(const TradeRecordData& row, int direction, GeneralOrderInfo&) override {
        const double value = static_cast<double>(row.tradeQty) * row.tradePrice;
        const bool buy = direction == 1;
        accountInfo->cash += (buy ? -value : value) - FLAT_FEE;
        holdings[row.symbol] += buy ? row.tradeQty : -row.tradeQty;
        summary.totalFee += FLAT_FEE;
    }
    double computeTotalFee(const GeneralOrderInfo&) override { return FLAT_FEE; }
    std::unordered_set<std::string> symbolsHeld() const override {
        std::unordered_set<std::string> held;
        for (const auto& [symbol, qty] : holdings) {
            if (qty != 0) held.insert(symbol);
        }
        return held;
    }
    void releaseDayReservations() override { logStep("release"); }
    void updateAllDates(int) override {}
    void recordDay() override {
        ++recordedDays;
        logStep("record");
    }
    // ---- the day end's hooks, logged when a test asks ----
    void exerciseBeforeDayEnd(Heap*) override { logStep("exercise"); }
    void accrueDayInterest() override { logStep("interest"); }
    void recordDayTurnover() override {
        logStep("turnover");
        AccountEngine::recordDayTurnover();
    }
    void closeExpiredPositionsAtDayEnd() override { logStep("expire"); }
    void resetDailyCounters() override { logStep("counters"); }
    std::vector<std::string>* dayEndSteps = nullptr;
    void logStep(const std::string& step) {
        if (dayEndSteps != nullptr) dayEndSteps->push_back(step);
    }
    PosResData positionRowOf(const std::string& symbol) const override {
        const long long qty = holdings.count(symbol) > 0 ? holdings.at(symbol) : 0;
        return PosResData(false, symbol, 0, 0, qty, 0.0, 0, 0.0, 0, 0.0, 0, 0.0);
    }
    void refreshRealTimePortfolio() override {}

    // ---- quotations: the account engine's intake over the stock source, a record of each row ----
    QuotationSource* quotationSource() override { return &source_; }
    void parseQuotation(Heap* heap, int first, int end) override { parseQuotationRows(*this, heap, first, end); }
    void appendSnapshotMessage(const std::string& symbol, int batchRow, int row, bool) {
        msgDict.prepareSlot(quotationBuffer, false, false);
        msgDict.appendStockMarginSnapshot1(source_, symbol, batchRow, row);
    }
    void buildSnapshotRecord(int row, int batchRow) {
        const GeneralQuotationCache& cache = source_.cache;
        auto scaled = [](double price) { return MatchingEnginePlugin::MESUtil::toScaledPrice(price, 1000); };
        record_.timestamp = cache.timestamp[row];
        record_.lastPrice = scaled(cache.lastPrice[row]);
        record_.upLimitPrice = scaled(cache.upLimitPrice[row]);
        record_.downLimitPrice = scaled(cache.downLimitPrice[row]);
        source_.nextTo(batchRow);
        int dropped = 0;
        record_.bidLevels = MatchingEnginePlugin::MESUtil::copyLevels(source_.bidPriceIter, source_.bidQtyIter, LEVELS,
                                                                      scaled, record_.bidPrice, record_.bidQty, dropped);
        record_.offerLevels = MatchingEnginePlugin::MESUtil::copyLevels(
            source_.offerPriceIter, source_.offerQtyIter, LEVELS, scaled, record_.offerPrice, record_.offerQty, dropped);
    }
    void pushSnapshotRecord(const std::string& symbol) {
        auto* entry = dynamic_cast<MatchingEnginePlugin::MatchingEngineImp*>(stockEngine.quoteEngine.get());
        ASSERT_NE(entry, nullptr);
        entry->insertRecord(symbol, record_);
        ++pushedRecords;
    }
    int pushedRecords = 0;
    // Matching mode 3 reads the row's limits on the grid of its records, thousandths.
    void updatePriceTradeInfo(const std::string& symbol, const GeneralQuotationCache& cache, int row) {
        AccountFrame::updatePriceTradeInfo(symbol, cache, row, 1000);
    }

private:
    static constexpr int LEVELS = MatchingEnginePlugin::ExtraType::SNAPSHOT_LEVELS;
    StockQuotationSource source_;
    MatchingEnginePlugin::ExtraType::HqSnapshotInfo record_;
};

// The toy calling its strategy through a strategy caller, which the frame installs.
class CallerToyEngine : public ToyAssetEngine {
public:
    using ToyAssetEngine::ToyAssetEngine;
    std::vector<std::string>* steps = nullptr;

protected:
    bool callsThroughStrategyCaller() const override { return true; }
    void strategyCallerInstalled() override { steps->push_back(userPolicy ? "installed" : "no caller yet"); }
};

class AccountEngineTest : public StockFixture {};

TEST_F(AccountEngineTest, ToyPolicyRunsTwoDaysThroughTheSimulator) {
    BacktestConfig config = orderConfig(Strategy::stock, 1);
    config.cash = 10000;
    ToyAssetEngine engine(heap(), uniqueName("toy"), config);
    std::vector<std::string> calls;
    int snapshots = 0;
    auto logger = [&](const std::string& name) {
        return FunctionDefSP(new TestCallback(name, [&calls, name](std::vector<ConstantSP>&) { calls.push_back(name); }));
    };
    // The first snapshot of each day sends a marketable limit order: buy 100 on day one, sell them on day two.
    FunctionDefSP onSnapshot = new TestCallback("onSnapshot", [&](std::vector<ConstantSP>&) {
        ++snapshots;
        if (snapshots != 1 && snapshots != 3) return;
        const bool buy = snapshots == 1;
        const long long day = buy ? JAN_3 : JAN_3 + 1;
        BasicOrder order{"600000.XSHG", 5, buy ? 10.01 : 9.99, 100, buy ? 1 : 2,
                         day * DAY_MS_STOCK + (9 * 3600 + 30 * 60) * 1000LL};
        engine.submitUserOrder(heap(), "toy", basicOrders({order}), 0, "");
    });
    FunctionDefSP onTrade = new TestCallback("onTrade", [&](std::vector<ConstantSP>& args) {
        ConstantSP trade = args[1]->isDictionary() ? args[1] : args[1]->get(0);
        calls.push_back("trade " + member(trade, "tradeQty") + "@" + member(trade, "tradePrice") + " fee " +
                        member(trade, "totalFee"));
    });
    FunctionDefSP none;
    engine.initializeEngine(heap(), none, logger("beforeTrading"), none, onSnapshot, none, onTrade,
                            logger("afterTrading"), logger("finalize"), none, nullptr);

    const long long day2 = (JAN_3 + 1) * DAY_MS_STOCK - JAN_3 * DAY_MS_STOCK;
    std::vector<Snap> rows{{"600000.XSHG", jan3(9, 30)}, {"600000.XSHG", jan3(9, 31)},
                           {"600000.XSHG", jan3(9, 30) + day2}, {"600000.XSHG", jan3(9, 31) + day2}};
    engine.appendQuotationMsg(heap(), withEndMarker(snapshotTable(rows)));

    EXPECT_EQ(calls, (std::vector<std::string>{"beforeTrading", "trade 100@10.01 fee 2", "afterTrading",
                                               "beforeTrading", "trade 100@9.99 fee 2", "afterTrading", "finalize"}));
    EXPECT_EQ(snapshots, 4);
    EXPECT_EQ(engine.pushedRecords, 4);
    EXPECT_EQ(engine.recordedDays, 2);
    EXPECT_EQ(engine.holdings.at("600000.XSHG"), 0);
    EXPECT_DOUBLE_EQ(engine.accountInfo->cash, 10000 - 1001.0 + 999.0 - 2 * FLAT_FEE);
    // Each order: its acceptance row, then its fill.
    std::vector<std::string> details;
    for (INDEX r = 0; r < engine.tradeDetails->rows(); ++r) {
        details.push_back(engine.tradeDetails->getColumn(2)->getString(r) + ":" +
                          engine.tradeDetails->getColumn(9)->getString(r));
    }
    EXPECT_EQ(details, (std::vector<std::string>{"1:4", "1:1", "2:4", "2:1"}));
    EXPECT_EQ(engine.portfolios.dailyTable->rows(), 2);
}

TEST_F(AccountEngineTest, ASubmissionFailingPartWayAppliesTheFillsItCaused) {
    BacktestConfig config = orderConfig(Strategy::stock, 1);
    config.cash = 10000;
    ToyAssetEngine engine(heap(), uniqueName("toy"), config);
    engine.failingQty = 999;
    std::vector<std::string> calls;
    std::string failure;
    FunctionDefSP onSnapshot = new TestCallback("onSnapshot", [&](std::vector<ConstantSP>&) {
        if (!failure.empty()) return;
        const long long time = JAN_3 * DAY_MS_STOCK + (9 * 3600 + 30 * 60) * 1000LL;
        // The marketable buy fills while it is inserted; the second order makes the policy raise.
        failure = outcome([&] {
            engine.submitUserOrder(heap(), "toy",
                                   basicOrders({{"600000.XSHG", 5, 10.01, 100, 1, time},
                                                {"600000.XSHG", 5, 10.01, 999, 1, time}}),
                                   0, "");
        });
    });
    FunctionDefSP onTrade = new TestCallback("onTrade", [&](std::vector<ConstantSP>& args) {
        ConstantSP trade = args[1]->isDictionary() ? args[1] : args[1]->get(0);
        calls.push_back("trade " + member(trade, "tradeQty") + "@" + member(trade, "tradePrice"));
    });
    FunctionDefSP none;
    engine.initializeEngine(heap(), none, none, none, onSnapshot, none, onTrade, none, none, none, nullptr);
    engine.appendQuotationMsg(heap(), snapshotTable({{"600000.XSHG", jan3(9, 30)}, {"600000.XSHG", jan3(9, 31)}}));

    EXPECT_EQ(failure, "policy failure");
    EXPECT_EQ(calls, (std::vector<std::string>{"trade 100@10.01"}));
    EXPECT_EQ(engine.holdings.at("600000.XSHG"), 100);
    EXPECT_DOUBLE_EQ(engine.accountInfo->cash, 10000 - 1001.0 - FLAT_FEE);
}

// The day end is one sequence whatever the asset: the asset's steps come as hooks, in this order,
// and afterTrading runs between the steps and the day's records.
TEST_F(AccountEngineTest, DayEndRunsTheAssetsStepsInOneSequence) {
    BacktestConfig config = orderConfig(Strategy::stock, 1);
    config.cash = 10000;
    ToyAssetEngine engine(heap(), uniqueName("toy"), config);
    std::vector<std::string> steps;
    engine.dayEndSteps = &steps;
    FunctionDefSP afterTrading =
        new TestCallback("afterTrading", [&steps](std::vector<ConstantSP>&) { steps.push_back("afterTrading"); });
    FunctionDefSP onSnapshot = new TestCallback("onSnapshot", [](std::vector<ConstantSP>&) {});
    FunctionDefSP none;
    engine.initializeEngine(heap(), none, none, none, onSnapshot, none, none, afterTrading, none, none, nullptr);
    const long long day2 = (JAN_3 + 1) * DAY_MS_STOCK - JAN_3 * DAY_MS_STOCK;
    engine.appendQuotationMsg(heap(), withEndMarker(snapshotTable({{"600000.XSHG", jan3(9, 30)},
                                                                   {"600000.XSHG", jan3(9, 30) + day2}})));

    const std::vector<std::string> day{"exercise", "interest", "turnover", "release",     "expire",
                                       "counters", "afterTrading", "record"};
    std::vector<std::string> twoDays = day;
    twoDays.insert(twoDays.end(), day.begin(), day.end());
    EXPECT_EQ(steps, twoDays);
    EXPECT_EQ(engine.recordedDays, 2);
}

// An asset that calls its strategy through a strategy caller overrides nothing of the frame for
// it: the frame installs the caller, the asset's hook runs before initialize, and initialize (at
// set-up and again on the first table), the snapshots and afterTrading reach the strategy through it.
TEST_F(AccountEngineTest, TheFrameInstallsAnAssetsStrategyCaller) {
    BacktestConfig config = orderConfig(Strategy::stock, 1);
    config.cash = 10000;
    CallerToyEngine engine(heap(), uniqueName("toy"), config);
    std::vector<std::string> steps;
    engine.steps = &steps;
    auto logger = [&steps](const std::string& name) {
        auto log = [&steps, name](std::vector<ConstantSP>&) { steps.push_back(name); };
        return FunctionDefSP(new TestCallback(name, log));
    };
    FunctionDefSP none;
    engine.initializeEngine(heap(), logger("initialize"), none, none, logger("onSnapshot"), none, none,
                            logger("afterTrading"), none, none, nullptr);
    ASSERT_TRUE(engine.userPolicy != nullptr);
    EXPECT_EQ(engine.getContextDict().get(), engine.userPolicy->getContext().get());
    engine.appendQuotationMsg(heap(), withEndMarker(snapshotTable({{"600000.XSHG", jan3(9, 30)},
                                                                   {"600000.XSHG", jan3(9, 31)}})));

    EXPECT_EQ(steps, (std::vector<std::string>{"installed", "initialize", "initialize", "onSnapshot", "onSnapshot",
                                               "afterTrading"}));
    // No subscription: the caller holds no indicator, and the layout is the one-column fallback.
    TableSP columns = asType<Table>(engine.genIndicatorColumns(heap(), ""));
    EXPECT_EQ(columns->columns(), 1);
    EXPECT_EQ(columns->getColumnType(0), DT_SYMBOL);
}

}  // namespace
}  // namespace bttest
