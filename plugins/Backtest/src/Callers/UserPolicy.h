// Strategy callers: the object through which an engine may call the user's
// callbacks, with interpreted callbacks (engine values: dictionaries and tables) or JIT callbacks
// (value cells and class instances). The caller also holds the engine's indicators.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "backtest/BacktestConstants.h"
#include "backtest/JitClasses.h"
#include "backtest/MsgDict.h"
#include "backtest/OnTimer.h"
#include "backtest/engine/Indicators.h"
#include "hcx/FunctionDef.h"
#include "hcx/Schema.h"
#include "hcx/SubTable.h"

namespace hcx {
namespace BacktestPlugin {

class BacktestEngine;

using CallbackMap = std::unordered_map<UserCallbackType, FunctionDefSP>;

// One subscribed indicator of a caller.
struct Indicator {
    bool isBatch = false;
    ConstantSP streamEngine;
    std::string name;
    TableSP outputTable;
    TableSP savedRows;
    TableSP realtimeTable;
    IndicatorComputation computation;
    std::string kind;
    HalcyraClassSP jitClass;  // JIT caller: the class of the indicator instances
};

class UserPolicy {
public:
    explicit UserPolicy(BacktestEngine* owner) : engine(owner) {}
    virtual ~UserPolicy();
    UserPolicy(const UserPolicy&) = delete;
    UserPolicy& operator=(const UserPolicy&) = delete;

    virtual ConstantSP getContext() = 0;
    virtual void setTradeDate(int date) = 0;
    virtual void setTradeTime(long long timestamp) = 0;
    virtual void setBarTime(long long timestamp) = 0;
    virtual void prepareTable(Heap* heap, TableSP table, bool flag) = 0;
    virtual void selectRows(VectorSP rows, VectorSP indicatorRows, bool isBar, IndicatorType type) = 0;
    virtual void saveRows() = 0;
    // The group's messages as a ready table (rows carried from an earlier table merged in) instead
    // of a selection of the prepared table; its indicator, a stream one (the bars built from
    // snapshots have no other), is fed the same rows.
    virtual void selectTable(const TableSP& messages, bool isBar, IndicatorType type) = 0;
    virtual void setCallbacks(CallbackMap& callbacks, ConstantSP context) = 0;
    // Checks each table given against its indicator's columns, then writes the indicator's rows to it.
    virtual void setRealtimeIndicatorTable(Heap* heap, TableSP snapshotTable, TableSP ohlcTable,
                                           TableSP snapshotOhlcTable);
    virtual void setIndicator(ConstantSP streamEngine, TableSP outputTable, const IndicatorComputation& computation,
                              IndicatorType type, const std::string& name, TableSP realtimeTable,
                              const std::string& kind);
    virtual void initialize(Heap* heap) = 0;
    virtual void finalize(Heap* heap) = 0;
    virtual void beforeTrade(Heap* heap) = 0;
    virtual void afterTrade(Heap* heap) = 0;
    virtual void onOrder(Heap* heap, ConstantSP order) = 0;
    virtual void onTrade(Heap* heap, ConstantSP trade) = 0;
    virtual void onBar(Heap* heap, BarMsgDict* bars, long long timestamp) = 0;
    virtual void onSnapshot(Heap* heap, SnapshotMsgDict* snapshots, bool msgAsPieces, long long timestamp) = 0;

    // Drops the stream engines of both indicators: every drop is attempted, one already gone is
    // no error, other failures are logged. Batch-computed indicators stay.
    void dropIndicators(Heap* heap);
    // Computes the batch indicators over an appended table, then checks each one's real-time table
    // against the columns computed.
    void computeBatchIndicators(Heap* heap, const TableSP& table);
    // The indicator of a type (0 bar, 1 snapshot), or empty.
    const std::shared_ptr<Indicator>& indicatorOf(IndicatorType type) const;
    Heap* heap = nullptr;
    BacktestEngine* engine;
    std::shared_ptr<Indicator> barIndicator;
    std::shared_ptr<Indicator> snapshotIndicator;
    OnTimeData onTimeData;
    // When set, the engine's timers, which its day roll keeps up to date, instead of onTimeData.
    OnTimeData* sharedTimers = nullptr;
    std::vector<FunctionDefSP> dueTimers;

protected:
    // Fills dueTimers with the timers due at ts (none when ts is 0) and marks them fired; true
    // when any is due. Bars fire at their exact time, snapshots strictly after it.
    bool collectDueTimers(long long ts, bool exactTimer);
    // The indicator's rows of the current group: the stream engine's output, or the batch rows
    // (saved rows when gathered, else the view).
    static TableSP indicatorRows(Indicator& indicator);
    // A ready table's rows into the stream indicator of `type` (selectTable).
    void feedReadyMessages(IndicatorType type, const TableSP& messages);
};

class UserPolicyInterpreter : public UserPolicy {
public:
    explicit UserPolicyInterpreter(BacktestEngine* owner);
    ~UserPolicyInterpreter() override;

    ConstantSP getContext() override { return context; }
    void setTradeDate(int date) override;
    void setTradeTime(long long timestamp) override;
    void setBarTime(long long timestamp) override;
    void prepareTable(Heap* heap, TableSP table, bool flag) override;
    void selectRows(VectorSP rows, VectorSP indicatorRows, bool isBar, IndicatorType type) override;
    void saveRows() override;
    void selectTable(const TableSP& messages, bool isBar, IndicatorType type) override;
    // IllegalArgumentException ("setCallbacks", "[PLUGIN::BACKTEST] onBar and onSnaphot are both
    // null") when neither quotation callback is given.
    void setCallbacks(CallbackMap& callbacks, ConstantSP context) override;
    void initialize(Heap* heap) override;
    void finalize(Heap* heap) override;
    void beforeTrade(Heap* heap) override;
    void afterTrade(Heap* heap) override;
    void onOrder(Heap* heap, ConstantSP order) override;
    void onTrade(Heap* heap, ConstantSP trade) override;
    void onBar(Heap* heap, BarMsgDict* bars, long long timestamp) override;
    void onSnapshot(Heap* heap, SnapshotMsgDict* snapshots, bool msgAsPieces, long long timestamp) override;

    FunctionDefSP initializeFunc, finalizeFunc, beforeTradeFunc, afterTradeFunc, onOrderFunc, onTradeFunc, onBarFunc,
        onSnapshotFunc;
    ConstantSP context;
    ConstantSP tradeDateValue, tradeTimeValue, barTimeValue;
    std::vector<ConstantSP> args;
    bool msgAsTable = false;
    TableSP chunkTable;
    TableSP savedRows;
    SubTableSP selectedRows;
    IndicatorType selectedType = 0;

private:
    // The prepared table's rows into the indicator of `type`: appended to its stream engine, or
    // its batch rows positioned on them.
    void feedIndicator(VectorSP indicatorRowList, IndicatorType type);
    template <class Messages>
    void onQuotation(Heap* heap, const FunctionDefSP& callback, const std::shared_ptr<Indicator>& indicator,
                     Messages* msgs, bool msgAsPieces, long long ts, bool exactTimer);
    // Calls a date callback with the context alone; an absent one is skipped.
    void callWithContext(Heap* heap, const FunctionDefSP& callback);
};

class UserPolicyJIT : public UserPolicy {
public:
    explicit UserPolicyJIT(BacktestEngine* owner);
    ~UserPolicyJIT() override;

    ConstantSP getContext() override { return contextInstance; }
    void setTradeDate(int date) override;
    void setTradeTime(long long timestamp) override;
    void setBarTime(long long timestamp) override;
    void prepareTable(Heap* heap, TableSP table, bool flag) override;
    void selectRows(VectorSP rows, VectorSP indicatorRows, bool isBar, IndicatorType type) override;
    void saveRows() override {}
    void selectTable(const TableSP& messages, bool isBar, IndicatorType type) override;
    void setCallbacks(CallbackMap& callbacks, ConstantSP context) override;
    // The base's record, and the class of the indicator instances: from the output table, or in
    // batch mode (no output table) from the layout the computation's metrics give.
    void setIndicator(ConstantSP streamEngine, TableSP outputTable, const IndicatorComputation& computation,
                      IndicatorType type, const std::string& name, TableSP realtimeTable,
                      const std::string& kind) override;
    void initialize(Heap* heap) override { callWithContext(heap, jitInitialize); }
    void finalize(Heap* heap) override;
    void beforeTrade(Heap* heap) override { callWithContext(heap, jitBeforeTrading); }
    void afterTrade(Heap* heap) override { callWithContext(heap, jitAfterTrading); }
    void onOrder(Heap* heap, ConstantSP order) override { callWithValue(heap, jitOnOrder, order); }
    void onTrade(Heap* heap, ConstantSP trade) override { callWithValue(heap, jitOnTrade, trade); }
    void onBar(Heap* heap, BarMsgDict* bars, long long timestamp) override;
    void onSnapshot(Heap* heap, SnapshotMsgDict* snapshots, bool msgAsPieces, long long timestamp) override;

    JitEntry jitInitialize = nullptr, jitFinalize = nullptr, jitBeforeTrading = nullptr, jitAfterTrading = nullptr,
             jitOnOrder = nullptr, jitOnTrade = nullptr, jitOnBar = nullptr, jitOnSnapshot = nullptr;
    JITInstanceSP contextInstance;
    int tradeDateField = 1, tradeTimeField = 0, barTimeField = 2;
    Schema barSchema, snapshotSchema;
    // The bar instances' attribute that keys the onBar dictionary: the table's "symbol" column,
    // wherever it stands.
    int symbolAttribute = 0;
    Velocore::VelocoreValue callResult;
    TableSP chunkTable;
    std::vector<JITInstanceSP> barInstances, snapshotInstances, indicatorInstances;
    int barInstanceCount = 0, snapshotInstanceCount = 0;
    Velocore::VelocoreValue contextArg;

private:
    void callWithContext(Heap* heap, JitEntry entry);
    void callWithValue(Heap* heap, JitEntry entry, const ConstantSP& value);
    void writeContextCell(int field, long long value, bool asInt);
};

// The caller of an engine's strategy over its callbacks: compiled in JIT mode (its context an instance
// of the configuration's "context"), else interpreted over the engine's context dictionary (tables
// or dictionaries as the configuration's msgAsTable says). Every engine with a strategy caller makes
// it here.
std::shared_ptr<UserPolicy> makeStrategyCaller(BacktestEngine& owner, CallbackMap& callbacks);

}  // namespace BacktestPlugin
}  // namespace hcx
