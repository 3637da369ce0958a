// The bond engine's compiled strategies: the "bondContext" context, the compiled messages of
// interbank snapshot and bar rows and of exchange trades, the exchange stream's "BondOnSnapshot"
// message, and the compiled onSnapshot and onBar.
#include "backtest/BondBacktestEngine.h"
#include "backtest/JitClasses.h"
#include "backtest/JitContext.h"
#include "backtest/PluginTypeUtils.h"
#include "backtest/engine/Indicators.h"
#include "hcx/Temporal.h"

namespace hcx {
namespace BacktestPlugin {

void BondBacktestEngine::prepareBondJITMode() {
    prepareJITMode("bondContext");
    Velocore::VelocoreValue startDate;
    startDate.type = Velocore::VT_DATE;
    startDate.value.intVal = config.startDate;
    commonContext.contextInstance->setAttribute(commonContext.tradeDateIndex, startDate);
    if (config.bondType != XSHG) return;
    std::vector<DATA_TYPE> types = bondCffexSnapshotTypes;
    // The vectors of the message are array-typed attributes holding an empty vector each.
    for (size_t k = 3; k < types.size(); ++k) types[k] = static_cast<DATA_TYPE>(types[k] + ARRAY_TYPE_BASE);
    auto made = createJITClass("BondOnSnapshot", convertSchemaField(bondCffexSnapshotKeys, types), true);
    jitSnapshotClass = made.first;
    jitSnapshotInstance = made.second;
    std::vector<ConstantSP> values;
    for (int k = 0; k < static_cast<int>(bondCffexSnapshotKeys.size()); ++k) {
        values.push_back(k == 2 ? ConstantSP(new Timestamp(0)) : jitSnapshotInstance->getAttribute(k).toConstantSP(false));
    }
    cffexSnapshotMsg.prepare(values);
}

void BondBacktestEngine::bindCompiledCallbacks() {
    if (!isPlaceholderCallback(functions.onTransaction)) {
        jitOnTransaction = getJITVersionFunction(functions.onTransaction, "onTransaction");
    }
}

void BondBacktestEngine::bindCompiledMessages() {
    if (profile.quotation.isSnapshot() && config.bondType == XSHG) {
        jitTransactions.init(bondTransactionKeys, bondTransactionTypes, "JITTransactionMsg");
    } else if (profile.quotation.isSnapshot()) {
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
