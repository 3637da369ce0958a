// The indicator rows of one message group: fed through the kind's stream engine, or a view of the
// rows the batch computed, positioned on the group and preceded by rows carried from the previous
// appended table.
#include "backtest/TableUtil.h"
#include "backtest/engine/EngineRecords.h"
#include "hcx/Exceptions.h"
#include "hcx/SubTable.h"

namespace hcx {
namespace BacktestPlugin {

// With the computation off, the messages are appended to the stream engine and its rows are read
// from record.outputTable, which must hold no rows of an earlier group at that point. A kind
// without a stream engine answers null instead of failing.
TableSP getIndicatorHelper(IndicatorEngine& record, const TableSP& messages, bool secondary) {
    IndicatorComputation& computation = record.computation;
    TableSP rows;
    if (!computation.enabled) {
        if (record.streamEngine.isNull() || record.streamEngine->isNothing()) return nullptr;
        appendTable(asType<Table>(record.streamEngine), messages);
        rows = record.outputTable;
    } else {
        TableSP& carried = secondary ? computation.carriedRowsSecondary : computation.carriedRows;
        if (!carried.isNull() && carried->rows() > 0) {
            rows = asType<Table>(carried->getValue());
            // Carried rows belong to the earlier messages, so they come first: 2 carried rows and
            // a view of 3 answer a group of 5 messages.
            appendTable(rows, computation.view);
            // Emptied once used, or the next group would be preceded by the same rows again.
            carried->clear();
        } else {
            rows = computation.view;
        }
    }
    // Callers pair indicator row i with message i, so a differing count stops here.
    if (rows->rows() != messages->rows()) throw RuntimeException("[PLUGIN::BACKTEST] Compute indicator wrong.");
    return rows;
}

// Rows computed at once live in the view, so just the stream engine's output table is emptied
// between groups.
void clearOutPutTable(IndicatorEngine& record) {
    if (record.computation.enabled || record.outputTable.isNull() || record.outputTable->isNull()) return;
    record.outputTable->clear();
}

namespace {

void refillJitView(IndicatorComputation& computation, const SubTableSP& rows) {
    if (dynamic_cast<SubTable*>(computation.view.get()) == nullptr) computation.view->clear();
    appendTable(computation.view, rows);
}

}  // namespace

// start and count are positions in computation.result. Without JIT the existing view is moved over
// them; with JIT the rows are appended into the view.
void resetIndicatorComputeTb(IndicatorComputation& computation, int start, int count) {
    if (!computation.enabled || computation.result.isNull()) return;
    if (!computation.isJit) {
        static_cast<SubTable*>(computation.view.get())->reset(start, count);
    } else {
        refillJitView(computation, new SubTable(computation.result, start, count));
    }
}

void resetIndicatorComputeTb(IndicatorComputation& computation, const VectorSP& rowIndexes) {
    if (!computation.enabled || computation.result.isNull()) return;
    if (!computation.isJit) {
        static_cast<SubTable*>(computation.view.get())->reset(rowIndexes);
    } else {
        refillJitView(computation, new SubTable(computation.result, rowIndexes));
    }
}

void resetTickIndicatorComputeTb(IndicatorComputation& computation, bool secondary) {
    if (!computation.enabled) return;
    resetIndicatorComputeTb(computation, secondary ? computation.rowIndexSecondary : computation.rowIndex);
}

void clearTickIndicatorComputeIndex(IndicatorComputation& computation) {
    if (computation.enabled && !computation.rowIndex.isNull()) computation.rowIndex->clear();
}

}  // namespace BacktestPlugin
}  // namespace hcx
