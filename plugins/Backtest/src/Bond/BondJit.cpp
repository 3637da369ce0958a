// The bond engine's compiled strategies on interbank quotes: the "bondContext" context, the
// compiled messages of snapshot and bar rows, and the compiled onSnapshot and onBar.
#include "backtest/BondBacktestEngine.h"
#include "backtest/JitContext.h"
#include "backtest/engine/Indicators.h"

namespace hcx {
namespace BacktestPlugin {

void BondBacktestEngine::prepareBondJITMode() {
    prepareJITMode("bondContext");
    Velocore::VelocoreValue startDate;
    startDate.type = Velocore::VT_DATE;
    startDate.value.intVal = config.startDate;
    commonContext.contextInstance->setAttribute(commonContext.tradeDateIndex, startDate);
}

void BondBacktestEngine::bindCompiledMessages() {
    if (profile.quotation.isSnapshot()) {
        jitSnapshots.init(quotationBuffer, false, "JITSnapshotMsg");
    } else {
        jitBars.init(quotationBuffer, "JITBarMsg");
    }
}

void BondBacktestEngine::callOnSnapshotJIT(Heap* heap, const TableSP& indicators) {
    callSnapshotsJit(heap, jitSnapshots, indicators, jitIndicatorClass, jitIndicatorInstances,
                     "BondOnSnapshotIndicator");
}

void BondBacktestEngine::handleOnBarJIT(Heap* heap, const TableSP& message) {
    ConstantSP bars = jitBars.getWrapperDict();
    TableSP rows = indicatorRowsOf(IndicatorKind::kline, message);
    ConstantSP indicators;
    if (!rows.isNull()) {
        indicators = indicatorInstances(rows, jitIndicatorClass, jitIndicatorInstances, "BondOnBarIndicator");
    }
    callJit(heap, jitCallbacks.jitOnBar, bars, indicators);
    if (!rows.isNull()) clearOutPutTable(indicatorInfo.record(IndicatorKind::kline));
    jitBars.msgCount = 0;
}

}  // namespace BacktestPlugin
}  // namespace hcx
