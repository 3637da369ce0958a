// The account engine between the engine base and the asset engines: the order flow, the fills the
// simulator reports, the end of a trading day, the compiled-callback plumbing and the generic
// queries. An asset engine is a policy over it: it checks and reserves an order, gives a
// reservation back, applies a fill, names its held symbols, releases its reservations at the day
// end, records its day and its real-time rows, and fills orders at once in matching mode 3.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "backtest/engine/BacktestEngine.h"

namespace hcx {
namespace BacktestPlugin {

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

    // ---- day end ----
    // The simulator's daily reset, reservations released, open orders forgotten, afterTrading and
    // the day's records.
    void handleAfterTrade(Heap* heap, bool force) override;

    // ---- generic queries ----
    ConstantSP getOpenOrders(Heap* heap, const std::string& symbol, const std::vector<long long>& orderIds,
                             const std::string& label, bool withQueuePosition) override;
    void setRealTimeOutputTable(Heap* heap, const RealTimeOutputTables& tables) override;

    // ---- compiled callbacks ----
    // Calls a compiled quotation callback with the context, the message and the indicators.
    void callJit(Heap* heap, JitEntry entry, const ConstantSP& message, const ConstantSP& indicators);
    // Calls a compiled callback that takes the context only.
    void callContextJit(Heap* heap, JitEntry entry);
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

    // ---- the asset policy ----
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
    // The real-time position row of a symbol, and the real-time total-portfolio row refreshed.
    virtual PosResData positionRowOf(const std::string& symbol) const = 0;
    virtual void refreshRealTimePortfolio() = 0;
};

}  // namespace BacktestPlugin
}  // namespace hcx
