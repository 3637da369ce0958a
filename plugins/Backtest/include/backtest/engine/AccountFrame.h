// The frame every account engine and the multi-asset composite share, between the engine base and
// them: the quotation intake (each batch bound to the engine's quotation source, each timestamp
// group parsed across its chunks), the strategy's callbacks bound or its strategy caller installed,
// the compiled-callback plumbing, and the generic queries. It books nothing: the account engine
// (Engine/AccountEngine.h) adds the order flow, the fills, the day end and the asset policy; the
// multi-asset engine routes orders to the account engines it holds.
#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "backtest/QuotationSource.h"
#include "backtest/engine/BacktestEngine.h"

namespace hcx {
namespace BacktestPlugin {

class SnapshotJITMsgInstances;
class BarJITMsgInstances;

class AccountFrame : public BacktestEngine {
public:
    using BacktestEngine::BacktestEngine;


    // Binds the strategy's callbacks, in JIT mode with their compiled entries, or installs the
    // strategy caller over them when the asset calls through one; then runs initialize (not for a
    // multi-asset account).
    void initializeEngine(Heap* heap, const FunctionDefSP& initialize, const FunctionDefSP& beforeTrading,
                          const FunctionDefSP& quoteCallback, const FunctionDefSP& onSnapshot,
                          const FunctionDefSP& onOrder, const FunctionDefSP& onTrade,
                          const FunctionDefSP& afterTrading, const FunctionDefSP& finalize,
                          const FunctionDefSP& onTransaction, const DictionarySP& sharedContext) override;
    // The strategy caller's context when the engine has a caller; else the JIT context instance
    // in JIT mode, the context dictionary otherwise.
    ConstantSP getContextDict() const override;

    // ---- indicators and release with a strategy caller (the base's otherwise) ----
    // The subscriptions made in initialize become the caller's indicators.
    void subscribeIndicatorImpl(Heap* heap, const ConstantSP& quotationTable) override;
    // The layout of the caller's indicator of a kind (of the subscriptions not yet made, first).
    ConstantSP genIndicatorColumns(Heap* heap, const std::string& quote) override;
    // The caller, when released, drops its indicators with this heap; then the base's tear-down.
    ConstantSP Uninitialize(Heap* heap) override;

    // ---- quotation intake ----
    // The source the asset reads its quotation tables with; null where it takes none.
    virtual QuotationSource* quotationSource() { return nullptr; }
    // Tick rows and text streams go to the asset's tick intake, snapshots and bars to the base's
    // loops; an engine without a quotation source answers the not-implemented error.
    void appendQuotationMsg(Heap* heap, const TableSP& table) override;
    // Batch indicators, the source bound to the batch and its first chunk read, the compiled
    // message instances in JIT mode; a strategy caller then prepares the table (and computes its
    // batch indicators over it).
    void setDataSource(Heap* heap, const TableSP& table) override;
    void cacheDataFromSource() override;
    void clearDataSource() override;
    // A group's rows parsed, then the group to the strategy: through the strategy caller when the
    // engine has one, else through the bound callbacks.
    void updateSnapshotQuotation(Heap* heap, int& cursor, int end, long long time, bool closeBar,
                                 bool parseOnly) override;
    bool rereadsHeldBackSnapshotsInFrequencyBars() const override { return false; }
    void updateBarQuotation(Heap* heap, const TableSP& table, int& cursor, int end, bool parseOnly) override;
    // Parses batch rows cursor to end - 1, reading further chunks as needed; answers parseOnly.
    bool updateQuotationHelper(Heap* heap, int cursor, int end, bool parseOnly);
    // Chunk rows first to end - 1: the asset parses them with parseQuotationRows (QuotationRows.h).
    virtual void parseQuotation(Heap* heap, int first, int end);
    // Reads the symbol of chunk row `row` (batch row `batchRow`); false when the universe leaves
    // the row out, else the row joins the group's selected rows.
    bool selectChunkRow(int row, int batchRow, std::string& symbol) {
        const HalcyraString* text = chunkSymbols_[row];
        symbol.assign(text->data(), text->size());
        if (!universe.empty() && universe.count(symbol) == 0) return false;
        selectedRows->appendInt(&batchRow, 1);
        return true;
    }
    // A quoted price: above 0, finite and below the asset's price limit; anything else (a null, and a
    // 0, which the matching skips as no price) is none, never a value for the position.
    bool isQuotedPrice(double price) const {
        return price > 0 && std::isfinite(price) && price < quotedPriceLimit;
    }
    // The magnitude from which a quoted price is no price (the range of the asset's simulator).
    double quotedPriceLimit = std::numeric_limits<double>::infinity();
    double quotationPriceLimit() const override { return quotedPriceLimit; }
    // The prices the direct fills of matching mode 3 read: limits, high, low. No simulator reads the
    // row, so its limits are put inward on the grid of 1/limitGridScale here, by the rule every
    // simulator places a quote row's limits with (LimitGrid::placeOnGrid): an off-grid limit binds
    // as it does in the other modes. Each asset engine calls it with its own grid, by a function of
    // its own of (symbol, cache, row) that the quotation rows call directly.
    void updatePriceTradeInfo(const std::string& symbol, const GeneralQuotationCache& cache, int row,
                              double limitGridScale);
    // The strategy's onBar of a bar group, and of the bars built from snapshots (checked against
    // their indicator rows); JIT mode calls the asset's compiled forms.
    void handleOnBar(Heap* heap, const TableSP& message, long long barTime);
    void handleOnBarOnFrequency(Heap* heap, const TableSP& bars);
    // The symbol's algorithm orders react to a quote: the triggered ones submit their closing
    // sub-order, and the ones the check lists are cancelled.
    void monitorAlgorithmOrder(Heap* heap, const std::string& symbol, long long time, double price);

    // ---- generic queries ----
    // The statistics of the recorded days, the day in progress valued at current prices, in the
    // profile's summary columns.
    ConstantSP getReturnSummary(Heap* heap) override;
    // withFees: the account's fee totals fill their summary columns.
    ConstantSP returnSummary(Heap* heap, bool withFees);
    ConstantSP getOpenOrders(Heap* heap, const std::string& symbol, const std::vector<long long>& orderIds,
                             const std::string& label, bool withQueuePosition) override;
    // In JIT mode the engine's own open orders come as instances (else as a table or dictionary).
    virtual bool openOrdersAsJitInstances() const { return true; }
    // A queue-position result without rows still gets the "label" column (else the simulator's
    // empty table as it is).
    virtual bool labelsEmptyQueueOrders() const { return true; }
    // With a strategy caller the indicator tables are the caller's.
    void setRealTimeOutputTable(Heap* heap, const RealTimeOutputTables& tables) override;
    // The checks of setRealTimeOutputTable alone: the given tables against the account's layouts.
    void checkRealTimeOutputTables(Heap* heap, const RealTimeOutputTables& tables) override;

    // ---- compiled callbacks ----
    // Calls a compiled quotation callback with the context, the message and the indicators.
    void callJit(Heap* heap, JitEntry entry, const ConstantSP& message, const ConstantSP& indicators);
    // Calls a compiled callback that takes the context only.
    void callContextJit(Heap* heap, JitEntry entry);
    // Compiled onSnapshot once per snapshot of the group, each with its message instance and, when
    // the group has indicator rows, the indicator instance of its row (instances of `cls`, pooled
    // in `pool`); the message set is emptied.
    void callSnapshotsJit(Heap* heap, SnapshotJITMsgInstances& messages, const TableSP& indicators,
                          HalcyraClassSP& cls, std::vector<JITInstanceSP>& pool, const char* className);
    // Compiled onBar once over bars built from snapshots: the bars as instances of `messages`' class
    // by symbol and, when there are indicator rows (one a bar), their instances of `cls`.
    void callSnapshotBarsJit(Heap* heap, BarJITMsgInstances& messages, const TableSP& bars, const TableSP& indicators,
                             HalcyraClassSP& cls, std::vector<JITInstanceSP>& pool, const char* className);
    // The same for the bars alone of callbackForSnapshot 2, computing their snapshot-bar indicators.
    void callFrequencyBarsJit(Heap* heap, BarJITMsgInstances& messages, const TableSP& bars, HalcyraClassSP& cls,
                              std::vector<JITInstanceSP>& pool, const char* className);
    // Rows of an indicator table as the pooled instances of its class (made on first use).
    DictionarySP indicatorInstances(const TableSP& rows, HalcyraClassSP& cls, std::vector<JITInstanceSP>& pool,
                                    const char* className);
    // A callback argument cell: a scalar of a numeric or temporal type in its own kind, anything
    // else an object reference; a null constant is a null cell, none at all an empty slot.
    static Velocore::VelocoreValue constantToVelocoreValue(const ConstantSP& value);
    // The JIT classes of open-order rows, made on first use.
    const HalcyraClassSP& openOrderClass();
    const HalcyraClassSP& queueOpenOrderClass();
    HalcyraClassSP openOrderDefaultClass;
    HalcyraClassSP openOrderQueueClass;

protected:
    // ---- the strategy caller (src/Callers/UserPolicy.h) ----
    // For an asset whose callsThroughStrategyCaller() says so, the frame installs the caller over
    // the callbacks, runs initialize through it and hands it the quotation groups, the indicators
    // and their real-time tables; onOrder, onTrade and afterTrading reach it by the base's one
    // route.
    // After the frame installed the caller, before initialize runs: what the asset adds (its JIT
    // classes, ...).
    virtual void strategyCallerInstalled() {}
    // The caller makes a group's messages from the group's rows (else from the message
    // dictionaries the intake filled).
    virtual bool callerMessagesFromRows() const { return false; }

    // JIT mode: the context instance of the strategy's context (class `contextClassName`), with
    // barTime 0 and the engine's id.
    void prepareJITMode(const char* contextClassName);
    // JIT mode: the asset engine looks up the compiled entries of its own callbacks.
    virtual void bindCompiledCallbacks() {}

    // ---- the asset's quotations ----
    // Tick rows and text streams.
    virtual void appendTickQuotation(Heap* heap, const TableSP& table);
    // Around each chunk read: before (newBatch: a batch is being bound) and after, with its rows,
    // for what the asset reads of a chunk beside the source's cache.
    virtual void beforeChunkRead(bool newBatch) {}
    virtual void afterChunkRead(int rows) {}
    // JIT mode: the compiled message instances of the bound batch, and the compiled onBar of a bar
    // group and of the bars built from snapshots.
    virtual void bindCompiledMessages() {}
    virtual void handleOnBarJIT(Heap* heap, const TableSP& message);
    virtual void handleOnBarOnFrequencyJIT(Heap* heap, const TableSP& bars);
    // The symbols of the current chunk.
    StringChunk chunkSymbols_;

    // ---- groups through the strategy caller ----
    // A bar group's rows are all in, before the caller's onBar: the asset samples what it trades on.
    virtual void barGroupPriced() {}
    // A group's rows are parsed, the engine's time at the group's: what waited for that time acts
    // before the strategy hears of the group.
    virtual void quotesReachedTime(Heap*) {}
    // The group the caller keeps from the last table, handed to it as it is (at the end of the run).
    void handOutCarriedGroup(Heap* heap);

private:
    // The caller over the strategy's callbacks, sharing the engine's JIT context and entries and
    // its timers.
    void installStrategyCaller(const FunctionDefSP& onOrder, const FunctionDefSP& onTrade);
    void setCallerRealTimeOutputTables(Heap* heap, const RealTimeOutputTables& tables);

    // ---- quotation groups through the strategy caller ----
    // A finished group to the caller: onSnapshot, onBar, and the bars built from snapshots; a
    // group still open at the end of a table is kept by the caller.
    void snapshotGroupToCaller(Heap* heap, int& cursor, int end, long long time, bool closeBar, bool parseOnly);
    void barGroupToCaller(Heap* heap, int& cursor, int end, bool parseOnly);
    // The group's rows selected in the caller (kept there when `carry`); the group's row count,
    // rows carried from earlier tables included.
    int selectCallerGroup(bool isBar, IndicatorType type, bool carry);
    // The bars built from snapshots that just closed, to the caller's onBar.
    void snapshotBarsToCaller(Heap* heap);
    // Rows of the open group the caller keeps from earlier tables.
    int carriedGroupRows_ = 0;
};

}  // namespace BacktestPlugin
}  // namespace hcx
