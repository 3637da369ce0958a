// A small asset engine over the engine base, for tests: it builds its quotation updates from the
// base's services, matches in a real simulator engine, and records every virtual call it receives.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "backtest/BacktestConstants.h"
#include "backtest/QuotationSources.h"
#include "backtest/SymbolUtil.h"
#include "backtest/engine/BacktestEngine.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Heap.h"
#include "hcx/Scalar.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"
#include "mes/SimulatorPlugin.h"

namespace bttest {

using namespace hcx;
using namespace hcx::BacktestPlugin;

// A callback that hands each call's arguments to a C++ function.
class TestCallback : public FunctionDef {
public:
    using Body = std::function<void(std::vector<ConstantSP>&)>;
    // The body is kept by value, so whatever it captures must outlive every holder of this
    // function.
    TestCallback(const std::string& name, Body body) : FunctionDef(SYSFUNC, name, 0, 3, true, false, false, false),
                                                       body_(std::move(body)) {}
    ConstantSP call(Heap*, std::vector<ConstantSP>& arguments) override {
        // The arguments are passed on by reference. The result is a void whatever the body does,
        // so a test can observe a call but not answer it with a value.
        body_(arguments);
        return new Void();
    }

private:
    Body body_;
};

// "name(rows)" for a table argument, "name{size}" for a dictionary, "name[...]" otherwise.
inline std::string describeCall(const std::string& name, const std::vector<ConstantSP>& args) {
    // By convention the context comes first and the message second, so with fewer than two
    // arguments the name stands alone. A table of three rows passed to "onBar" reads "onBar(3)".
    std::string text = name;
    if (args.size() < 2 || args[1].isNull()) return text;
    const ConstantSP& message = args[1];
    if (message->isTable()) return text + "(" + std::to_string(message->rows()) + ")";
    if (message->isDictionary()) return text + "{" + std::to_string(message->size()) + "}";
    return text + "[" + message->getString() + "]";
}

// Appended quotes go through the base's helper to updateSnapshotQuotation or updateBarQuotation,
// which read the group through readGroup, feed the simulator and then run the strategy's
// callbacks. Simulator reports come back through the onTrade callback set up in the constructor,
// are queued there, and are turned into position updates by handleTradeRecordData. The public
// vectors log each stage for the tests.
class TestAssetEngine : public BacktestEngine {
public:
    // withSimulator: create the simulator engine of the group, as the asset engines' constructors do.
    TestAssetEngine(Heap* heap, const std::string& name, const BacktestConfig& cfg, bool withSimulator = false)
        : BacktestEngine(heap, name, cfg) {
        // Called here and not from the base constructor: virtual calls reach this class's
        // overrides only once the base part is complete.
        initBacktest();
        // The test engine walks snapshots and bars only.
        const bool quotationLoops = config.dataType >= 1 && config.dataType <= 4;
        const Strategy group = config.strategyGroup;
        // Groups and data types outside these two branches, futures with data type 2 among them,
        // leave source null. The data source overrides test for that, whereas readGroup uses
        // source directly and needs one.
        if (quotationLoops && (group == Strategy::stock || group == Strategy::securityCreditAccount)) {
            quotationBuffer.setStockSchema(config, snapshotMode);
            source = std::make_unique<StockQuotationSource>();
        } else if (quotationLoops && group == Strategy::futures && config.dataType != 2) {
            setFutureQuotationBuffer(config.dataType, snapshotMode, quotationBuffer);
            source = std::make_unique<FutureQuotationSource>();
        }
        setTradeDetailTable();
        // Without the simulator the engine slots stay null and the order table is not set up here,
        // so such an engine suits tests that place no orders.
        if (!withSimulator) return;
        // Each report is logged in tradeRows even when handling is off. With handling on, the row
        // is queued first and processed at once only if queueTradeRow asks for it; otherwise it
        // waits for the next handleTradeRecordData, such as the one that ends submitUserOrder.
        TradeCallback onTrade = [this](std::vector<ConstantSP>& columns) {
            tradeRows.push_back(columns);
            if (!handleReports) return;
            const bool handleNow = queueTradeRow(columns);
            if (afterQueued) afterQueued();
            if (handleNow) handleTradeRecordData(callbackHeap);
        };
        // Options count as futures here and take their market from the configuration too.
        const bool futures = config.strategyGroup == Strategy::futures || config.strategyGroup == Strategy::option;
        // Two engines are made, one per exchange, and quoteEngine and matchEngine both stay null.
        // feedSimulator looks at those two alone, so it sends no quotes in this setup.
        if (routesByExchange()) {
            stockEngine.xshgEngine = createMatchEngineHelper(heap, name + "_xshg", "XSHG", onTrade);
            stockEngine.xsheEngine = createMatchEngineHelper(heap, name + "_xshe", "XSHE", onTrade);
        } else {
            ConstantSP engine =
                createMatchEngineHelper(heap, name + "_backtest", futures ? config.futuresType : "XSHG", onTrade);
            // The profile says in which slot a single engine belongs. feedSimulator tries
            // quoteEngine first and then matchEngine.
            if (profile.slots == SimulatorSlots::stockQuoteEngine) {
                stockEngine.quoteEngine = engine;
            } else {
                matchEngine = engine;
            }
        }
        initOrderTable();
    }
    // The policy hooks answered as the engine of the configuration's group answers them.
    bool optionOrderRules() const override { return config.strategyGroup == Strategy::option; }
    bool takesStopLossOrders() const override { return config.strategyGroup != Strategy::option; }
    bool takesPlainOrdersOnly() const override {
        return config.strategyGroup == Strategy::securityCreditAccount || config.strategyGroup == Strategy::bond;
    }
    bool restartsSeqNumbersWithOpenOrders() const override { return config.strategyGroup != Strategy::option; }
    bool checksMarginEveryMinuteOfBarModes() const override { return config.strategyGroup == Strategy::futures; }
    // Optimization is refused for one combination, the bond group with bondType XSHG. Other bond
    // types and all other groups allow it.
    bool allowsIndicatorOptimize() const override {
        return !(config.strategyGroup == Strategy::bond && config.bondType == XSHG);
    }
    bool takesTimers() const override { return config.strategyGroup != Strategy::multiAsset; }
    bool tradeDetailsShowAssetType() const override { return config.strategyGroup == Strategy::multiAsset; }
    bool tracksCreditCloseQty() const override { return config.strategyGroup == Strategy::securityCreditAccount; }
    bool fillMessageShowsOrderPrice() const override {
        return config.strategyGroup == Strategy::securityCreditAccount;
    }
    bool opensEveryCalendarTradeDay() const override {
        return config.strategyGroup == Strategy::securityCreditAccount;
    }
    bool refreshesReferenceEverySnapshotDay() const override {
        return config.strategyGroup == Strategy::securityCreditAccount;
    }

    ~TestAssetEngine() override {
        // The simulator engines hold onTrade, which captures this object by raw pointer, so they
        // are stopped while its members still exist.
        for (const ConstantSP& engine :
             {stockEngine.quoteEngine, matchEngine, stockEngine.xshgEngine, stockEngine.xsheEngine}) {
            // Skips slots that were never filled and engines the plugin no longer finds, for
            // instance because a test stopped them itself.
            if (engine.isNull() || simulatorPlugin().findEngine(engine).isNull()) continue;
            std::vector<ConstantSP> args{engine};
            simulatorPlugin().stopMatchEngine2(callbackHeap, args);
        }
    }

    // ---- orders ----
    // The simulator's reports run the trade handler (tests that feed the simulator orders the
    // engine never made leave it off).
    bool handleReports = false;
    // Runs after each report is queued (a test may fail the simulator's append here).
    std::function<void()> afterQueued;
    // Returned by getCoefficient for every symbol, so a test can change the multiplier without
    // reference data.
    double coefficient = 1.0;
    // "symbol:direction:qty" of every report whose order status is not 4, in handling order.
    std::vector<std::string> positionUpdates;
    // Orders the engine itself rejected: "orderId:reason".
    std::vector<std::string> rejected;

    // Checks, extraction and insertion; rows reported meanwhile are handled after the last order.
    ConstantSP submitUserOrder(Heap* heap, const std::string& label, const ConstantSP& orders, int submitType,
                               const std::string&) override {
        const bool isAlgo = checkAlgoOrder(submitType);
        std::vector<GeneralOrderInfo> extracted;
        extractUserOrderInfo(orders, label, submitType, extracted);
        VectorSP ids = Util::createVector(DT_LONG, 0, static_cast<INDEX>(extracted.size()));
        for (GeneralOrderInfo& order : extracted) {
            // The id is added before the order is checked, so the result has one id per extracted
            // order, in order, including those that end up in rejected.
            ids->append(ConstantSP(new Long(order.orderId)));
            std::string reason;
            if (checkInvalidAlgoSubmit(isAlgo, order, reason)) {
                rejected.push_back(n(order.orderId) + ":" + reason);
                continue;
            }
            // Only the children made from such an order reach the simulator, and never as
            // algorithm orders. The caller still gets the id of the order it submitted, and no
            // "inserted:" entry is logged.
            if (submitType == 8) {
                for (GeneralOrderInfo& child : handleBilateralQuoteHelper(order)) {
                    insertOrderToMatch(heap, child, child.direction, false);
                }
                continue;
            }
            insertOrderToMatch(heap, order, order.direction, isAlgo);
            record("inserted:" + n(order.orderId));
        }
        // Runs once after the loop, so reports queued during the insertions are handled when all
        // orders of the call are in.
        handleTradeRecordData(heap);
        return ids;
    }

    // The fixed steps of a batch; positions are only recorded.
    void handleTradeRecordData(Heap* heap) {
        handleTradeRecords(heap, [this](const TradeRecordData& record, int direction, GeneralOrderInfo& order) {
            positionUpdates.push_back(order.symbol + ":" + n(direction) + ":" + n(record.tradeQty));
        });
    }
    // A flat fee keeps expected amounts easy to work out by hand.
    double computeTotalFee(const GeneralOrderInfo&) override { return 0.5; }
    double getCoefficient(const std::string&, int) override { return coefficient; }
    // A triggered algorithm order closes what its mother filled; nothing when it filled nothing.
    std::vector<GeneralOrderInfo> algoChildren;
    void submitAlgoSubOrder(Heap* heap, AlgorithmOrder& algo, GeneralOrderInfo& mother, long long time) override {
        if (filledQuantity(mother) <= 0) return;
        GeneralOrderInfo child = submitAlgoSubOrderHelper(algo, mother, time);
        // Stored before the simulator is looked up, so tests without one can still inspect the
        // child order.
        algoChildren.push_back(child);
        if (simulatorEngineOf(child.symbol).isNull()) return;
        insertOrderToMatch(heap, child, child.direction, false);
        // Handles the reports queued by the insertion before returning, instead of leaving them to
        // the next order.
        handleTradeRecordData(heap);
    }

    // One log in time order for both the overridden operations and the strategy callbacks, the
    // latter marked "cb:". Tests can therefore check how the two interleave; strategyCalls holds
    // the recorded callbacks alone, without the mark.
    std::vector<std::string> calls;
    std::unique_ptr<QuotationSource> source;
    std::vector<std::vector<ConstantSP>> tradeRows;
    std::vector<std::string> positions;
    std::vector<std::string> strategyCalls;
    // Counts rows, not messages: one insert of a group of three adds 3.
    int quotesToSimulator = 0;
    // Runs inside every recorded callback (after it is recorded).
    std::function<void(const std::string&, std::vector<ConstantSP>&)> onCallback;

    void record(const std::string& call) { calls.push_back(call); }
    static std::string b(bool v) { return v ? "true" : "false"; }
    static std::string n(long long v) { return std::to_string(v); }

    // A callback that records its calls into strategyCalls.
    FunctionDefSP recorder(const std::string& name) {
        return new TestCallback(name, [this, name](std::vector<ConstantSP>& args) {
            strategyCalls.push_back(describeCall(name, args));
            calls.push_back("cb:" + strategyCalls.back());
            // Comes after both logs are written, so the call is on record even if the hook throws.
            if (onCallback) onCallback(name, args);
        });
    }

    // ---- quotation ----
    void appendQuotationMsg(Heap* heap, const TableSP& table) override {
        int cacheEnd = static_cast<int>(table->rows());
        initAgainToSubIndicator(heap, table);
        appendQuotationMsgHelper(heap, table, cacheEnd);
    }

    // The asset engines' initializeEngine ends so: the strategy's initialize runs once, then
    // subscriptions are no longer taken.
    void runInitialize(Heap* heap) {
        std::vector<ConstantSP> args{context};
        callCallback(heap, functions.initialize, args);
        inInitialize = false;
    }

    // ---- indicators ----
    void subscribeIndicatorImpl(Heap* heap, const ConstantSP& table) override {
        // The pending subscriptions are copied and the list is cleared before any is processed, so
        // an entry that throws is not taken up again by a later call.
        std::vector<SubIndicatorArg> args = indicatorInfo.subIndicatorArgs;
        indicatorInfo.subIndicatorArgs.clear();
        for (const SubIndicatorArg& arg : args) {
            checkValidSubscribeIndicator(arg.marketDataType);
            DictionarySP metrics = asType<Dictionary>(arg.metrics);
            TableSP output = prepareIndicatorOutput(heap, metrics);
            const int kind = indicatorKindIndex(arg.marketDataType);
            // Inside this loop the name hides the logging method record(), so a log entry cannot
            // be written here without qualifying the call.
            IndicatorEngine& record = indicatorInfo.records[kind];
            // The computation route is tried only when optimization is enabled. If it accepts the
            // metrics, storing the output table is all that remains; if it declines, the same
            // metrics and output go to an indicator engine below.
            if (config.enableIndicatorOptimize &&
                subscribeIndicatorByComputation(arg.marketDataType, metrics, config.dataType,
                                                indicatorInfo.retentionWindow,
                                                indicatorInfo.record(IndicatorKind::snapshot).computation,
                                                indicatorInfo.record(IndicatorKind::kline).computation, config.jit,
                                                status)) {
                record.outputTable = output;
                continue;
            }
            subscribeIndicatorHelper(heap, indicatorEngineName(arg.marketDataType), record,
                                     getEmptyQuotationSchema(asType<Table>(table)), output, metrics, -1);
        }
    }

    // Logs the barTime the strategy sees with the group: the end of the bar it closes, if any.
    void updateSnapshotQuotation(Heap* heap, int& start, int end, long long time, bool closeBar,
                                 bool untriggered) override {
        // Logged before the group is read, so in calls this entry precedes every callback the
        // group sets off.
        record("updateSnapshotQuotation(" + n(start) + "," + n(end) + "," + n(time) + "," + b(closeBar) + "," +
               b(untriggered) + "," + n(context->getMember("barTime")->getLong()) + ")");
        readGroup(start, end, true);
        // An untriggered group has been read by now, so prices, bar rows and simulator are up to
        // date. No callback runs for it and start keeps its value.
        if (untriggered) return;
        bool snapshotTailUsed = false, barTailUsed = false;
        // In mode 2 the strategy gets bars and no snapshots, and nothing is called when no bar is
        // complete. In the other modes one call receives the snapshot message together with any
        // bars.
        if (snapshotMode.callbackForSnapshot == 2) {
            QuotationGroup bars = handleSnapshotBarHelper(barTailUsed);
            if (bars.barMessage->rows() > 0) handleOnBarOnFrequencyNonJIT(heap, bars.barMessage);
        } else {
            QuotationGroup group = handleSnapshotHelper(start, end, closeBar, snapshotTailUsed, barTailUsed);
            handleSnapshot(heap, group.message, closeBar, group.barMessage, time);
        }
        // The helpers set the flags when they used a tail. Clearing waits until the callbacks have
        // returned, because the messages they receive may rest on it.
        clearQuotationTail(snapshotTailUsed, barTailUsed);
        start = end;
    }

    void updateBarQuotation(Heap* heap, const TableSP& table, int& start, int end, bool untriggered) override {
        record("updateBarQuotation(" + n(start) + "," + n(end) + "," + b(untriggered) + ")");
        // The time returned by the read is passed on to the bar callback below, so the read has to
        // come first even though its result goes unused for an untriggered group.
        long long time = readGroup(start, end, false);
        if (untriggered) return;
        bool snapshotTailUsed = false;
        QuotationGroup group = handleBarHelper(table, snapshotTailUsed);
        if (group.barMessage->rows() > 0) handleOnBarNonJIT(heap, group.barMessage, time);
        barSymbols.clear();
        clearQuotationTail(snapshotTailUsed, false);
        start = end;
    }

    // ---- other virtual operations ----
    void handleAfterTrade(Heap* heap, bool force) override {
        record("handleAfterTrade(" + b(force) + ")");
        // A true answer from the base ends the step here, with neither the order cleanup nor the
        // callback. The force flag reaches the base only through openDaySettlement.
        if (prepareHandleAfterTrade(heap, !openDaySettlement(force))) return;
        // The day's orders are cleared before afterTrading is called, so the strategy runs that
        // callback with the cleanup already done.
        clearUserOrderInfo();
        std::vector<ConstantSP> args{context};
        callCallback(heap, functions.afterTrading, args);
    }
    void updateAllDates(int date) override { record("updateAllDates(" + n(date) + ")"); }
    void handleStockDiviend(int date) override { record("handleStockDiviend(" + n(date) + ")"); }
    void updateAllDatesSecurityReferenceData(int date) override {
        record("updateAllDatesSecurityReferenceData(" + n(date) + ")");
    }
    void updateInterestAndFee() override { record("updateInterestAndFee()"); }
    void computeMaxMarginRatio() override { record("computeMaxMarginRatio()"); }
    void clearDataSource() override {
        record("clearDataSource()");
        if (source) source->clear();
    }
    void setDataSource(Heap* heap, const TableSP& table) override {
        record("setDataSource(" + n(table->rows()) + ")");
        // The source takes the table before indicators are computed in batch. Without a source
        // only the batch step runs.
        if (source) source->setDataSource(config, snapshotMode, table, quotationBuffer);
        batchComputeIndicator(heap, table, indicatorInfo.record(IndicatorKind::snapshot).computation,
                              indicatorInfo.record(IndicatorKind::kline).computation);
    }
    void cacheDataFromSource() override {
        record("cacheDataFromSource()");
        if (source) source->cacheDataFromSource(config, snapshotMode);
    }
    void setPositionImpl(const std::string& symbol, long long qty, double price, double lastPrice, bool, bool) override {
        positions.push_back(symbol + ":" + std::to_string(qty) + "@" + std::to_string(price) + "/" +
                            std::to_string(lastPrice));
    }
    void callOnSnapshotJIT(Heap*, const TableSP&) override {
        record("callOnSnapshotJIT()");
        std::vector<ConstantSP> none;
        // There are no arguments to hand over here, so the hook gets an empty list and must not
        // index into it. The call shows in calls but not in strategyCalls.
        if (onCallback) onCallback("onSnapshotJIT", none);
    }
    void callOnBarInSnapshotModeJIT(Heap*, const TableSP& bars, const TableSP&) override {
        record("callOnBarInSnapshotModeJIT(" + n(bars->rows()) + ")");
    }

private:
    // Selects the group's rows, keeps the bar index and prices, and feeds the quotes to the
    // simulator; answers the time of the group's last row.
    long long readGroup(int start, int end, bool snapshots) {
        const TableSP& table = currentTable;
        // Loads chunks until the one holding start is in the cache, several in a row if start lies
        // further ahead. The second condition ends the loop at the last row; without it a start
        // beyond the data would never stop it.
        while (start >= source->chunkEnd && source->chunkEnd < source->rowCount) {
            source->cacheDataFromSource(config, snapshotMode);
        }
        prepareUpdateQuotation(start, end, source->chunkStart, source->chunkEnd);
        ConstantSP symbols = table->getColumn(0);
        long long time = 0;
        std::string symbol;
        const bool futures = config.strategyGroup == Strategy::futures;
        for (int row = start; row < end; ++row) {
            // A group may run over the end of a chunk. The next one is loaded before position is
            // worked out, since chunkStart moves with it.
            if (row >= source->chunkEnd) source->cacheDataFromSource(config, snapshotMode);
            // A row skipped here changes neither price nor time, so the returned time is that of
            // the last row kept, or 0 if none was.
            if (parseHelper(symbols, 0, row, symbol)) continue;
            // Times and prices from the source's chunk, as the asset engines read them.
            const int position = row - source->chunkStart;
            const GeneralQuotationCache& cache = source->cache;
            time = cache.timestamp[position];
            // Keeps the row in the table and not the position, which loses its meaning once
            // another chunk is loaded.
            updateBarMap(snapshotMode, row, symbol);
            updateLastPrice(symbol, snapshots ? cache.lastPrice[position] : cache.close[position], false);
            // A strategy that takes its messages as tables gets no dictionaries.
            if (config.msgAsTable || config.jit) continue;
            if (snapshots) {
                // A slot is prepared for each row before its values are appended.
                msgDict.prepareSlot(quotationBuffer, snapshotMode.callbackForSnapshot != 0, false);
                if (futures) {
                    msgDict.appendFutureSnapshot(*source, symbol, row, position);
                } else {
                    msgDict.appendStockMarginSnapshot1(*source, symbol, row, position);
                }
            } else {
                barMsgDict.prepareSlot(quotationBuffer, false, false);
                if (futures) {
                    barMsgDict.appendFutureBar(*source, symbol, row, position);
                } else {
                    barMsgDict.appendStockBar(*source, symbol, row, position);
                }
            }
        }
        // feedSimulator reads the first and last selected row, so it needs at least one.
        if (selectedRows->size() > 0) feedSimulator(table);
        return time;
    }

    // The selected rows in the simulator's layout: columns by name, absent ones null. Consecutive
    // rows (no universe filter) are taken as a range, whose columns are block copies.
    void feedSimulator(const TableSP& table) {
        ConstantSP engine = stockEngine.quoteEngine.isNull() ? matchEngine : stockEngine.quoteEngine;
        if (engine.isNull()) return;
        // The column lookup by name is done once per table and reused for all groups read from it.
        if (layoutTable_ != table.get()) bindLayout(table);
        const INDEX count = selectedRows->size();
        const int first = selectedRows->getInt(0);
        // Rows 4, 5, 6 give 6 - 4 + 1 = 3, equal to the count, and are taken as a range; rows 4
        // and 6 give 3 against a count of 2 and are picked by index. The test holds as long as the
        // selected rows ascend without repeats.
        SubTableSP rows = selectedRows->getInt(count - 1) - first + 1 == count
                              ? new SubTable(table, first, count)
                              : new SubTable(table, selectedRows);
        std::vector<ConstantSP> columns;
        columns.reserve(layoutNames_.size());
        for (size_t i = 0; i < layoutNames_.size(); ++i) {
            if (layoutPositions_[i] >= 0) {
                columns.push_back(rows->getColumn(layoutPositions_[i]));
                continue;
            }
            // An absent column is still sent, filled with nulls to the group's length, because the
            // simulator's table needs all its columns at equal length.
            columns.emplace_back(Util::createVector(layoutTypes_[i], count));
            for (INDEX r = 0; r < count; ++r) columns.back()->setNull(r);
        }
        std::vector<ConstantSP> insert{engine, Util::createTable(layoutNames_, columns), new Int(1)};
        simulatorPlugin().insertMsg(callbackHeap, insert);
        quotesToSimulator += static_cast<int>(count);
    }

    // Where each column of the simulator's layout lies in the appended table.
    void bindLayout(const TableSP& table) {
        TableSP layout = getDummyQuotationTable();
        layoutTable_ = table.get();
        // The three lists are parallel, one entry per layout column. They are emptied first, as a
        // second table would otherwise add its columns behind those of the first.
        layoutNames_.clear();
        layoutTypes_.clear();
        layoutPositions_.clear();
        for (INDEX i = 0; i < layout->columns(); ++i) {
            layoutNames_.push_back(layout->getColumnName(static_cast<int>(i)));
            layoutTypes_.push_back(layout->getColumnType(static_cast<int>(i)));
            // A negative index marks a column the table lacks, which feedSimulator then fills with
            // nulls.
            layoutPositions_.push_back(table->getColumnIndex(layoutNames_.back()));
        }
    }

    // Used for comparison only and never dereferenced, so it does not keep the table alive.
    const Table* layoutTable_ = nullptr;
    std::vector<std::string> layoutNames_;
    std::vector<DATA_TYPE> layoutTypes_;
    std::vector<int> layoutPositions_;
};

}  // namespace bttest
