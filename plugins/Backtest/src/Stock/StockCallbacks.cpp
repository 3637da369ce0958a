// The stock feed's compiled quotation callbacks: onBar of minute and day groups, onBar over the
// bars built from snapshots, and onSnapshot, which take the stock JIT instances.
#include <string>

#include "backtest/JitTables.h"
#include "backtest/StockFeedEngine.h"
#include "hcx/Exceptions.h"
#include "backtest/MessagePrefix.h"

namespace hcx {
namespace BacktestPlugin {

// Expects the group's bars to be in jitField.barMsgs already; message serves to find the indicator
// rows. Without such rows the callback gets a null indicator argument.
void StockFeedEngine::handleOnBarJIT(Heap* heap, const TableSP& message) {
    ConstantSP bars = jitField.barMsgs.getWrapperDict();
    TableSP rows = indicatorRowsOf(IndicatorKind::kline, message);
    if (rows.isNull()) {
        callJit(heap, jitCallbacks.jitOnBar, bars, ConstantSP());
    } else {
        ConstantSP indicators = indicatorInstances(rows, jitField.barIndicatorClass, jitField.barIndicatorInstances,
                                                   jitField.barIndicatorClassName);
        callJit(heap, jitCallbacks.jitOnBar, bars, indicators);
        // Cleared after the callback, because the indicator instances are built from these rows.
        clearOutPutTable(indicatorInfo.record(IndicatorKind::kline));
    }
    // Resets the count in both cases, so the next group starts from the first message slot.
    jitField.barMsgs.msgCount = 0;
}

// Shares the message store and the bar indicator class and instances with the other two bar
// callbacks.
void StockFeedEngine::handleOnBarOnFrequencyJIT(Heap* heap, const TableSP& bars) {
    callFrequencyBarsJit(heap, jitField.barMsgs, bars, jitField.barIndicatorClass,
                         jitField.barIndicatorInstances, jitField.barIndicatorClassName);
}

void StockFeedEngine::callOnBarInSnapshotModeJIT(Heap* heap, const TableSP& bars, const TableSP& indicators) {
    callSnapshotBarsJit(heap, jitField.barMsgs, bars, indicators, jitField.barIndicatorClass,
                        jitField.barIndicatorInstances, jitField.barIndicatorClassName);
}

// Works on a message store and indicator instances of its own, apart from those of the bars.
void StockFeedEngine::callOnSnapshotJIT(Heap* heap, const TableSP& indicators) {
    callSnapshotsJit(heap, jitField.snapshotMsgs, indicators, jitField.snapshotIndicatorClass,
                     jitField.snapshotIndicatorInstances, jitField.snapshotIndicatorClassName);
}

}  // namespace BacktestPlugin
}  // namespace hcx
