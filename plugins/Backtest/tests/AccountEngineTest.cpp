// A new asset engine on the account engine: a toy policy (a flat fee, nothing reserved) over the
// stock profile row, its snapshots matched by a real simulator engine over two days. The account
// engine runs the order flow, the fills, the day end and the strategy's callbacks.
#include <gtest/gtest.h>

#include <map>

#include "StockTestSupport.h"
#include "Engine/AccountEngine.h"
#include "backtest/QuotationSources.h"
#include "mes/SimulatorPlugin.h"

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
    std::string admitOrder(GeneralOrderInfo&, bool) override { return std::string(); }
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
    void releaseDayReservations() override {}
    void updateAllDates(int) override {}
    void recordDay() override { ++recordedDays; }
    PosResData positionRowOf(const std::string& symbol) const override {
        const long long qty = holdings.count(symbol) > 0 ? holdings.at(symbol) : 0;
        return PosResData(false, symbol, 0, 0, qty, 0.0, 0, 0.0, 0, 0.0, 0, 0.0);
    }
    void refreshRealTimePortfolio() override {}

    // ---- snapshots: the base's loop, the stock source's chunks, the group's rows to the simulator ----
    void appendQuotationMsg(Heap* heap, const TableSP& table) override {
        initAgainToSubIndicator(heap, table);
        appendQuotationMsgHelper(heap, table, source_.chunkEnd);
    }
    void setDataSource(Heap*, const TableSP& table) override {
        source_.setDataSource(config, snapshotMode, table, quotationBuffer);
    }
    void cacheDataFromSource() override { source_.cacheDataFromSource(config, snapshotMode); }
    void clearDataSource() override { source_.clear(); }
    void updateSnapshotQuotation(Heap* heap, int& start, int end, long long time, bool closeBar, bool untriggered,
                                 long long barKey) override {
        while (start >= source_.chunkEnd && source_.chunkEnd < source_.rowCount) cacheDataFromSource();
        prepareUpdateQuotation(start, end, source_.chunkStart, source_.chunkEnd);
        ConstantSP symbols = currentTable->getColumn(0);
        std::string symbol;
        for (int row = start; row < end; ++row) {
            if (row >= source_.chunkEnd) cacheDataFromSource();
            if (parseHelper(symbols, 0, row, symbol)) continue;
            const int at = row - source_.chunkStart;
            updateLastPrice(symbol, source_.cache.lastPrice[at], false);
            msgDict.prepareSlot(quotationBuffer, false, false);
            msgDict.appendStockMarginSnapshot1(source_, symbol, row, at);
        }
        if (untriggered) return;
        pushToSimulator(heap);
        bool snapshotTailUsed = false, barTailUsed = false;
        QuotationGroup group = handleSnapshotHelper(start, end, closeBar, snapshotTailUsed, barTailUsed, barKey);
        handleSnapshot(heap, group.message, closeBar, group.barMessage, group.barIndicatorRows, time);
        clearQuotationTail(snapshotTailUsed, barTailUsed);
        start = end;
    }

private:
    // The selected rows in the simulator's quotation layout, columns taken by name.
    void pushToSimulator(Heap* heap) {
        if (selectedRows->size() == 0) return;
        TableSP layout = getDummyQuotationTable();
        SubTableSP rows = new SubTable(currentTable, selectedRows);
        std::vector<std::string> names;
        std::vector<ConstantSP> columns;
        for (INDEX i = 0; i < layout->columns(); ++i) {
            names.push_back(layout->getColumnName(static_cast<int>(i)));
            const int column = currentTable->getColumnIndex(names.back());
            if (column >= 0) {
                columns.push_back(rows->getColumn(column));
                continue;
            }
            columns.emplace_back(Util::createVector(layout->getColumnType(static_cast<int>(i)), rows->rows()));
            for (INDEX r = 0; r < rows->rows(); ++r) columns.back()->setNull(r);
        }
        std::vector<ConstantSP> args{stockEngine.quoteEngine, Util::createTable(names, columns), new Int(1)};
        simulatorPlugin().insertMsg(heap, args);
    }

    StockQuotationSource source_;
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

}  // namespace
}  // namespace bttest
