// What both strategy callers share: how one is made, the indicators they hold, their real-time
// tables, the drop of their stream engines and the timers due at a quotation.
#include "Callers/UserPolicy.h"
#include "Callers/StrategyCalls.h"
#include "backtest/MessagePrefix.h"
#include "backtest/BacktestLog.h"
#include "backtest/TableUtil.h"
#include "backtest/engine/BacktestEngine.h"
#include "hcx/Exceptions.h"
#include "hcx/HalcyraLib.h"
#include "hcx/StreamEngineManager.h"
#include "hcx/StringScalar.h"
#include "hcx/SubTable.h"

namespace hcx {
namespace BacktestPlugin {

// Picks the compiled or the interpreted caller from the configuration and supplies the state and
// steps both share. Each indicator sits in one of two slots, bar or snapshot, filled by
// setIndicator. A stream engine indicator is fed rows and delivers through its output table, while
// a batch one is computed over a whole table and delivers a view of the selected rows;
// indicatorRows hides that difference. The slots that hold stream engines are emptied by
// dropIndicators, at the end of a run or on destruction.
std::shared_ptr<UserPolicy> makeStrategyCaller(BacktestEngine& owner, CallbackMap& callbacks) {
    const BacktestConfig& config = owner.config;
    if (config.jit) {
        auto caller = std::make_shared<UserPolicyJIT>(&owner);
        // Has to come before setTradeDate, which writes into the context instance that
        // setCallbacks creates.
        caller->setCallbacks(callbacks, config.givenContext());
        // Before any quotation, a compiled initialize sees the start date as an interpreted one does.
        caller->setTradeDate(config.startDate);
        return caller;
    }
    auto caller = std::make_shared<UserPolicyInterpreter>(&owner);
    caller->msgAsTable = config.msgAsTable;
    caller->setCallbacks(callbacks, owner.context);
    return caller;
}

UserPolicy::~UserPolicy() {
    // Finalize of either caller has already emptied the stream engine slots, so this catches a run
    // that never got that far. Without a heap the drop function could not be looked up.
    if (heap != nullptr) dropIndicators(heap);
}

// Type 0 gives the bar slot and any other value the snapshot slot. The slot may be empty, so
// callers test it before use.
const std::shared_ptr<Indicator>& UserPolicy::indicatorOf(IndicatorType type) const {
    return type == 0 ? barIndicator : snapshotIndicator;
}

// The table goes whole into the stream engine, which takes rows as a table does. A batch indicator
// selects from results computed over the prepared table, and a ready table has no rows there,
// hence the exception.
void UserPolicy::feedReadyMessages(IndicatorType type, const TableSP& messages) {
    const std::shared_ptr<Indicator>& indicator = indicatorOf(type);
    if (!indicator) return;
    if (indicator->isBatch) throw RuntimeException(PREFIX + "Internal error: a batch indicator fed a ready table.");
    appendTable(asType<Table>(indicator->streamEngine), messages);
}

void UserPolicy::setRealtimeIndicatorTable(Heap* callHeap, TableSP snapshotTable, TableSP ohlcTable,
                                           TableSP snapshotOhlcTable) {
    // A table can be missing in two ways, as an empty pointer or as an object holding a null
    // value; both count as not given.
    auto given = [](const TableSP& t) { return !t.isNull() && !t->isNull(); };
    // A batch-computed indicator holds no output table: its rows take the columns its metrics compute.
    auto layoutOf = [&](const Indicator& indicator) {
        if (!indicator.outputTable.isNull()) return indicator.outputTable;
        return engine->indicatorColumns(callHeap, indicator.kind, indicator.computation.metrics, &indicator.computation);
    };
    if (snapshotIndicator && given(snapshotTable)) {
        checkIndicatorTableSchema(snapshotTable, layoutOf(*snapshotIndicator), "snapshot");
        snapshotIndicator->realtimeTable = snapshotTable;
    }
    if (!barIndicator) return;
    // The bar slot serves two kinds, and each takes only its own table: a "snapshot_kline"
    // indicator ignores ohlcTable even when one is given. The layout is checked before the table
    // is stored.
    if (barIndicator->kind == "kline" && given(ohlcTable)) {
        checkIndicatorTableSchema(ohlcTable, layoutOf(*barIndicator), "ohlc");
        barIndicator->realtimeTable = ohlcTable;
    }
    if (barIndicator->kind == "snapshot_kline" && given(snapshotOhlcTable)) {
        checkIndicatorTableSchema(snapshotOhlcTable, layoutOf(*barIndicator), "snapshot_ohlc");
        barIndicator->realtimeTable = snapshotOhlcTable;
    }
}

void UserPolicy::setIndicator(ConstantSP streamEngine, TableSP outputTable, const IndicatorComputation& computation,
                              IndicatorType type, const std::string& name, TableSP realtimeTable,
                              const std::string& kind) {
    auto indicator = std::make_shared<Indicator>();
    indicator->streamEngine = streamEngine;
    indicator->name = name;
    indicator->outputTable = outputTable;
    indicator->computation = computation;
    // This flag decides the route everywhere later: fed through the engine and cleared after use,
    // or computed ahead and viewed by row number.
    indicator->isBatch = computation.enabled;
    indicator->realtimeTable = realtimeTable;
    indicator->kind = kind;
    // A new indicator replaces the old one in its slot without dropping that one's engine. A type
    // other than 0 or 1 stores nothing.
    if (type == 0) {
        barIndicator = indicator;
    } else if (type == 1) {
        snapshotIndicator = indicator;
    }
}

void UserPolicy::dropIndicators(Heap* callHeap) {
    if (!barIndicator && !snapshotIndicator) return;
    for (std::shared_ptr<Indicator>* slot : {&barIndicator, &snapshotIndicator}) {
        std::shared_ptr<Indicator>& indicator = *slot;
        // Batch indicators own no stream engine, so they are passed over and stay in their slot.
        if (!indicator || indicator->isBatch) continue;
        const std::string name = indicator->name;
        // An error is logged and goes no further, because the destructor also comes through here
        // and an exception leaving a destructor ends the program.
        try {
            // An engine the user dropped already is simply gone.
            if (!name.empty() && !StreamEngineManager::instance().find(name).isNull()) {
                FunctionDefSP drop = Util::getFuncDefFromHeap(callHeap, "dropStreamEngine");
                if (!drop.isNull()) {
                    std::vector<ConstantSP> args{new String(name)};
                    drop->call(callHeap, args);
                }
            }
        } catch (const std::exception& e) {
            backtestLog<severity_type::error>("Fail to drop the indicator engine ", name, ": ", e.what());
        }
        // Emptied even when the drop failed, so a second call does not try the same engine again.
        indicator.reset();
    }
}

bool UserPolicy::collectDueTimers(long long ts, bool exactTimer) {
    // Shared timers take precedence over the caller's own, and a timer marked fired there is fired
    // for every user of that set. The qualified name is needed, since the plain one would find
    // this member function instead.
    return BacktestPlugin::collectDueTimers(sharedTimers != nullptr ? *sharedTimers : onTimeData, ts, exactTimer, dueTimers);
}

void UserPolicy::computeBatchIndicators(Heap* callHeap, const TableSP& table) {
    for (const std::shared_ptr<Indicator>& indicator : {barIndicator, snapshotIndicator}) {
        if (!indicator || !indicator->isBatch) continue;
        batchComputeIndicatorHelper(callHeap, indicator->computation, table, 4);
        // Checked before any row of the table runs: its rows are written in the columns just computed.
        const TableSP& realtime = indicator->realtimeTable;
        if (realtime.isNull() || realtime->isNull()) continue;
        // The check reports kind "kline" under the name "ohlc", as setRealtimeIndicatorTable does.
        const std::string name = indicator->kind == "kline" ? "ohlc" : indicator->kind;
        checkIndicatorTableSchema(realtime, indicator->computation.columns, name);
    }
}

TableSP UserPolicy::indicatorRows(Indicator& indicator) {
    if (!indicator.isBatch) return indicator.outputTable;
    // Saved rows, when there are any, already include the current selection, so they replace the
    // view and are not added to it.
    return indicator.savedRows.isNull() ? indicator.computation.view : indicator.savedRows;
}

}  // namespace BacktestPlugin
}  // namespace hcx
