// The futures engine's quotation rows: the strategy's message of a snapshot or bar row, and the
// row's simulator record pushed into the futures simulator engine before the strategy sees it.
#include <string>

#include "Engine/QuotationRows.h"
#include "backtest/FutureBacktestEngine.h"
#include "backtest/MessagePrefix.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

// Carries quotation rows to two consumers, the strategy's messages and the simulator's records.
// Messages go to compiled buffers under JIT and to dictionaries otherwise, while records_ builds
// and pushes the simulator's side. A snapshot record takes two steps, build then push, and a bar
// record one. The insertMulti methods feed the simulator from a cache handed in and append no
// message. The JIT methods at the end hand the gathered messages to the callbacks with their
// indicators.
void FutureBacktestEngine::parseQuotation(Heap* heap, int first, int end) { parseQuotationRows(*this, heap, first, end); }

// Ties the compiled messages to the quotation buffer, which the JIT branches of the append methods
// rely on. Snapshot data binds bar messages too when callbackForSnapshot is not 0, since bars can
// then be delivered beside snapshots.
void FutureBacktestEngine::bindCompiledMessages() {
    if (profile.quotation.isSnapshot()) {
        jitField.snapshotMsgs.init(quotationBuffer, snapshotMode.callbackForSnapshot != 0, "JITSnapshotMsg");
        if (snapshotMode.callbackForSnapshot != 0) jitField.barMsgs.init(quotationBuffer, "JITBarMsg");
    } else if (profile.quotation.isBar()) {
        jitField.barMsgs.init(quotationBuffer, "JITBarMsg");
    } else {
        throw RuntimeException(PREFIX + "Jit for future only support dataType 1, 3, 4");
    }
}

void FutureBacktestEngine::appendSnapshotMessage(const std::string& symbol, int batchRow, int row, bool jit) {
    if (jit) {
        jitField.snapshotMsgs.appendFutureSnapshot(source, symbol, batchRow, row);
        return;
    }
    // The slot is prepared before the row is appended to it; the compiled branch has its binding
    // done beforehand.
    msgDict.prepareSlot(quotationBuffer, snapshotMode.callbackForSnapshot != 0, false);
    msgDict.appendFutureSnapshot(source, symbol, batchRow, row);
}

void FutureBacktestEngine::appendBarMessage(const std::string& symbol, int batchRow, int row, bool jit) {
    if (jit) {
        jitField.barMsgs.appendFutureBar(source, symbol, batchRow, row);
        return;
    }
    barMsgDict.prepareSlot(quotationBuffer, false, false);
    barMsgDict.appendFutureBar(source, symbol, batchRow, row);
}

// Leaves the record in records_ for pushSnapshotRecord, which is given only the symbol: build and
// push must follow each other for the same row.
void FutureBacktestEngine::buildSnapshotRecord(int row, int batchRow) {
    records_.buildSnapshot(matchEngine, source, row, batchRow);
}

void FutureBacktestEngine::pushSnapshotRecord(const std::string& symbol) { records_.pushSnapshot(symbol); }

void FutureBacktestEngine::pushBarRecord(const std::string& symbol, int row) {
    records_.pushBar(matchEngine, source.cache, symbol, row);
}

// A close that is no quoted price leaves the last price as it was, but the bar still goes to the
// simulator.
void FutureBacktestEngine::insertMultiBarData(const GeneralQuotationCache& cache, const std::string& symbol, int row) {
    if (isQuotedPrice(cache.close[row])) updateLastPrice(symbol, cache.close[row], true);
    records_.pushBar(matchEngine, cache, symbol, row);
}

// The source parameter hides the engine's own member of that name, so the record is built from the
// caller's quotations.
void FutureBacktestEngine::insertMultiSnapData(QuotationSource& source, const GeneralQuotationCache& cache,
                                               const std::string& symbol, int row, int batchRow) {
    if (isQuotedPrice(cache.lastPrice[row])) updateLastPrice(symbol, cache.lastPrice[row], true);
    records_.buildSnapshot(matchEngine, source, row, batchRow);
    records_.pushSnapshot(symbol);
}

void FutureBacktestEngine::handleOnBarJIT(Heap* heap, const TableSP& message) {
    ConstantSP bars = jitField.barMsgs.getWrapperDict();
    TableSP rows = indicatorRowsOf(IndicatorKind::kline, message);
    // Stays null when there are no kline indicator rows; the callback still runs with the bars
    // alone.
    ConstantSP indicators;
    if (!rows.isNull()) {
        indicators = indicatorInstances(rows, jitField.indicatorClass, jitField.indicatorInstances,
                                        "FutureOnBarIndicator");
    }
    callJit(heap, jitCallbacks.jitOnBar, bars, indicators);
    // Cleared only after the callback, which is handed the indicators taken from these rows.
    if (!rows.isNull()) clearOutPutTable(indicatorInfo.record(IndicatorKind::kline));
    // Starts the next batch at the first message again; resetting it before the callback would
    // take away the bars being delivered.
    jitField.barMsgs.msgCount = 0;
}

// Uses the class and pool shared with the bar indicators, whereas the two methods below use the
// pair made for "snapshot_kline" subscriptions.
void FutureBacktestEngine::callOnSnapshotJIT(Heap* heap, const TableSP& indicators) {
    callSnapshotsJit(heap, jitField.snapshotMsgs, indicators, jitField.indicatorClass, jitField.indicatorInstances,
                     "FutureOnBarIndicator");
}

void FutureBacktestEngine::handleOnBarOnFrequencyJIT(Heap* heap, const TableSP& bars) {
    callFrequencyBarsJit(heap, jitField.barMsgs, bars, jitField.snapshotBarIndicatorClass,
                         jitField.snapshotBarIndicatorInstances, "FutureOnBarIndicator");
}

void FutureBacktestEngine::callOnBarInSnapshotModeJIT(Heap* heap, const TableSP& bars, const TableSP& indicators) {
    callSnapshotBarsJit(heap, jitField.barMsgs, bars, indicators, jitField.snapshotBarIndicatorClass,
                        jitField.snapshotBarIndicatorInstances, "FutureOnBarIndicator");
}

}  // namespace BacktestPlugin
}  // namespace hcx
