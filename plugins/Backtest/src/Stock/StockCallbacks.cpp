// The stock feed's compiled quotation callbacks: onBar of minute and day groups, onBar over the
// bars built from snapshots, and onSnapshot, which take the stock JIT instances.
#include <string>

#include "backtest/JitTables.h"
#include "backtest/StockFeedEngine.h"
#include "hcx/Exceptions.h"
#include "hcx/SubTable.h"
#include "hcx/VectorFactory.h"
#include "backtest/MessagePrefix.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// The source rows a bar message shows. It is a view of this table's bars, or, when bars begun in
// an earlier table close, of the carried rows followed by this table's: the rows of the view's own
// source either way.
VectorSP barSourceRows(const TableSP& bars) {
    auto* view = dynamic_cast<SubTable*>(bars.get());
    if (view == nullptr) return Util::createIndexVector(0, bars->rows());
    if (view->getIndices().isNull()) return Util::createIndexVector(view->getStart(), view->rows());
    return VectorSP(static_cast<Vector*>(view->getIndices().get()));
}

}  // namespace

void StockFeedEngine::handleOnBarJIT(Heap* heap, const TableSP& message) {
    ConstantSP bars = jitField.barMsgs.getWrapperDict();
    TableSP rows = indicatorRowsOf(IndicatorKind::kline, message);
    if (rows.isNull()) {
        callJit(heap, jitCallbacks.jitOnBar, bars, ConstantSP());
    } else {
        ConstantSP indicators = indicatorInstances(rows, jitField.barIndicatorClass, jitField.barIndicatorInstances,
                                                   jitField.barIndicatorClassName);
        callJit(heap, jitCallbacks.jitOnBar, bars, indicators);
        clearOutPutTable(indicatorInfo.record(IndicatorKind::kline));
    }
    jitField.barMsgs.msgCount = 0;
}

void StockFeedEngine::handleOnBarOnFrequencyJIT(Heap* heap, const TableSP& bars, const TableSP& indicatorRows) {
    ConstantSP message = jitField.barMsgs.convertQuotationTable(bars, barSourceRows(bars));
    TableSP indicators = indicatorRows.isNull() ? TableSP() : snapshotKlineRows(indicatorRows);
    if (indicators.isNull()) {
        callJit(heap, jitCallbacks.jitOnBar, message, ConstantSP());
        return;
    }
    callJit(heap, jitCallbacks.jitOnBar, message,
            indicatorInstances(indicators, jitField.barIndicatorClass, jitField.barIndicatorInstances,
                               jitField.barIndicatorClassName));
    clearOutPutTable(indicatorInfo.record(IndicatorKind::snapshotKline));
}

void StockFeedEngine::callOnBarInSnapshotModeJIT(Heap* heap, const TableSP& bars, const TableSP& indicators) {
    ConstantSP message = jitField.barMsgs.convertQuotationTable(bars, barSourceRows(bars));
    ConstantSP indicatorArg;
    if (!indicators.isNull()) {
        if (indicators->rows() != bars->rows()) throw RuntimeException("outputTable and barIndex must be the same");
        indicatorArg = indicatorInstances(indicators, jitField.barIndicatorClass, jitField.barIndicatorInstances,
                                          jitField.barIndicatorClassName);
    }
    callJit(heap, jitCallbacks.jitOnBar, message, indicatorArg);
}

void StockFeedEngine::callOnSnapshotJIT(Heap* heap, const TableSP& indicators) {
    callSnapshotsJit(heap, jitField.snapshotMsgs, indicators, jitField.snapshotIndicatorClass,
                     jitField.snapshotIndicatorInstances, jitField.snapshotIndicatorClassName);
}

}  // namespace BacktestPlugin
}  // namespace hcx
