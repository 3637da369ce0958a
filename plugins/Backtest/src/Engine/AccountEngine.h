// The account engine between the engine base and the asset engines: the order flow, the fills the
// simulator reports, the end of a trading day, the quotation intake, the compiled-callback plumbing
// and the generic queries. An asset engine is a policy over it: it checks and reserves an order,
// gives a reservation back, applies a fill, names its held symbols, releases its reservations at
// the day end, records its day and its real-time rows, fills orders at once in matching mode 3,
// and builds and pushes the simulator record of a quotation row (Engine/QuotationRows.h).
#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "backtest/QuotationSource.h"
#include "backtest/engine/BacktestEngine.h"

namespace hcx {
namespace BacktestPlugin {

class SnapshotJITMsgInstances;

class AccountEngine : public BacktestEngine {
public:
    using BacktestEngine::BacktestEngine;

    // Binds the strategy's callbacks; in JIT mode looks up their compiled entries, then runs
    // initialize (not for a multi-asset account).
    void initializeEngine(Heap* heap, const FunctionDefSP& initialize, const FunctionDefSP& beforeTrading,
                          const FunctionDefSP& quoteCallback, const FunctionDefSP& onSnapshot,
                          const FunctionDefSP& onOrder, const FunctionDefSP& onTrade,
                          const FunctionDefSP& afterTrading, const FunctionDefSP& finalize,
                          const FunctionDefSP& onTransaction, const DictionarySP& sharedContext) override;
    // The JIT context instance in JIT mode, else the context dictionary.
    ConstantSP getContextDict() const override;

    // ---- order flow ----
    // Checks, reserves and inserts every order; the reports of the inserts are handled after the
    // last one. Every order keeps its id, rejected ones too.
    ConstantSP submitUserOrder(Heap* heap, const std::string& label, const ConstantSP& orders, int algoOrderType,
                               const std::string& strategy) override;
    // A triggered algorithm order closes what its mother filled.
    void submitAlgoSubOrder(Heap* heap, AlgorithmOrder& algo, GeneralOrderInfo& parent, long long time) override;
    // A rejection row in the trade details, then onOrder.
    void rejectUserOrder(Heap* heap, GeneralOrderInfo& order, const std::string& reason);
    // After a submission failed part-way: the fills its earlier inserts were given, applied; a
    // failure here is logged so that the submission's own error is the one raised.
    void applyQueuedFillsAfterFailure(Heap* heap);
    // A two-sided quote (algorithm type 8) stands for its two legs; other orders stay as they are.
    std::vector<GeneralOrderInfo> quotesAsLegs(std::vector<GeneralOrderInfo>& orders);

    // The reason an order is refused when its fills, with those of the symbol's open orders, could
    // carry one of the account's 64-bit quantity sums past their range; empty otherwise.
    std::string quantityRoomText(const GeneralOrderInfo& order) const;
    // Matching mode 3: the reason an order is refused before it is filled at once (its quantity
    // room, then its limit price); empty otherwise.
    std::string directFillRefusal(const GeneralOrderInfo& order) const;

    // The open orders forgotten, and with them what they counted in flight.
    void clearUserOrderInfo() override;

    // ---- fills ----
    // The trade table's hook: every result row of the simulator engines arrives here.
    void onTrade(std::vector<ConstantSP>& row);
    void handleTradeRecordData(Heap* heap);
    // One report: a cancellation or rejection releases the order, a fill is applied and shown in
    // the real-time tables.
    void updateStatisticData(Heap* heap, const TradeRecordData& row, int direction, GeneralOrderInfo& order);
    // After a fill: the symbol's position row and the account's totals into the user's real-time
    // position and total-portfolio tables, when set.
    void appendRealtimeFillOutputs(const std::string& symbol);
    // The symbol's position row into the user's real-time position table, when set.
    virtual void appendRealtimePositionRow(const std::string& symbol);

    // ---- day end ----
    // The simulator's daily reset, reservations released, open orders forgotten, afterTrading and
    // the day's records.
    void handleAfterTrade(Heap* heap, bool force) override;

    // ---- quotation intake ----
    // The source the asset reads its quotation tables with; null where it takes none.
    virtual QuotationSource* quotationSource() { return nullptr; }
    // Tick rows and text streams go to the asset's tick intake, snapshots and bars to the base's
    // loops; an engine without a quotation source answers the not-implemented error.
    void appendQuotationMsg(Heap* heap, const TableSP& table) override;
    // Batch indicators, the source bound to the batch and its first chunk read, the compiled
    // message instances in JIT mode.
    void setDataSource(Heap* heap, const TableSP& table) override;
    void cacheDataFromSource() override;
    void clearDataSource() override;
    void updateSnapshotQuotation(Heap* heap, int& cursor, int end, long long time, bool closeBar, bool parseOnly,
                                 long long barTime) override;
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
    // A quoted price: not null, finite and below the asset's price limit; anything else is none.
    bool isQuotedPrice(double price) const {
        return price != NULL_DOUBLE && std::isfinite(price) && std::fabs(price) < quotedPriceLimit;
    }
    // The magnitude from which a quoted price is no price (the range of the asset's simulator).
    double quotedPriceLimit = std::numeric_limits<double>::infinity();
    // The prices the direct fills of matching mode 3 read: limits, high, low.
    void updatePriceTradeInfo(const std::string& symbol, const GeneralQuotationCache& cache, int row);
    // The strategy's onBar of a bar group, and of the bars built from snapshots (checked against
    // their indicator rows); JIT mode calls the asset's compiled forms.
    void handleOnBar(Heap* heap, const TableSP& message, long long barTime);
    void handleOnBarOnFrequency(Heap* heap, const TableSP& bars, const TableSP& indicatorRows);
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
    void setRealTimeOutputTable(Heap* heap, const RealTimeOutputTables& tables) override;
    // The checks of setRealTimeOutputTable alone: the given tables against the account's layouts.
    void checkRealTimeOutputTables(Heap* heap, const RealTimeOutputTables& tables);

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
    virtual void handleOnBarOnFrequencyJIT(Heap* heap, const TableSP& bars, const TableSP& indicatorRows);
    // The symbols of the current chunk.
    StringChunk chunkSymbols_;

    // ---- the asset policy ----
    // Before the orders of a submission are read (the futures maintenance check).
    virtual void checkBeforeOrders() {}
    // An order the asset handles itself, without the simulator (an options exercise); true when
    // it was handled.
    virtual bool handleOrderItself(Heap*, GeneralOrderInfo&) { return false; }
    // After a report changed the account (the futures maintenance check).
    virtual void checkAfterReport() {}
    // The largest of the account's quantity sums a fill of the order adds to (a position, the
    // day's opened or closed volume, ...), counting what is already due to it.
    virtual long long largestQuantitySum(const GeneralOrderInfo&) const { return 0; }
    // The reason a limit order's price is no positive finite number, with the simulator's text for
    // a price at or below zero, so that matching mode 3 refuses what the simulator refuses in the
    // other modes; empty otherwise. The default reads `orderType` 5 and `price`.
    virtual std::string limitPriceText(const GeneralOrderInfo& order) const;
    // Checks an order and reserves what it needs; the reason when it is refused, else empty.
    virtual std::string admitOrder(GeneralOrderInfo& order, bool isAlgo) = 0;
    // The closing child of an algorithm order, under the same contract.
    virtual std::string admitSubOrder(GeneralOrderInfo& child, const GeneralOrderInfo& parent) = 0;
    // Matching mode 3: every order filled at once in full, or rejected.
    virtual void fillAtOnce(Heap* heap, std::vector<GeneralOrderInfo>& orders, bool isAlgo) = 0;
    // A cancelled or rejected order gives back what it still reserves.
    virtual void releaseOrder(GeneralOrderInfo& order, int direction) = 0;
    // A fill applied to the account.
    virtual void applyFill(const TradeRecordData& row, int direction, GeneralOrderInfo& order) = 0;
    // The symbols holding a position at the end of the day.
    virtual std::unordered_set<std::string> symbolsHeld() const = 0;
    // The day end: what the open orders and positions still reserve comes back.
    virtual void releaseDayReservations() = 0;
    // The day roll when the next trade date opens (the loops call it between days).
    void updateAllDates(int date) override = 0;
    // The day's records: daily positions and the total-portfolio row.
    virtual void recordDay() = 0;
    // The strategy's afterTrading, compiled or interpreted.
    void callAfterTrading(Heap* heap);
    // The real-time position row of a symbol, and the real-time total-portfolio row refreshed.
    virtual PosResData positionRowOf(const std::string& symbol) const = 0;
    virtual void refreshRealTimePortfolio() = 0;

private:
    // An accepted order into the simulator, its quantity counted in flight until it is filled,
    // cancelled or rejected.
    void insertCountedOrder(Heap* heap, GeneralOrderInfo& order, bool isAlgo);
    // Takes up to `qty` of the order's in-flight quantity off its symbol's count.
    void settleInFlight(GeneralOrderInfo& order, long long qty);
    // Per symbol: the quantities of the open orders not yet filled.
    std::unordered_map<std::string, long long> inFlightQty_;
};

}  // namespace BacktestPlugin
}  // namespace hcx
