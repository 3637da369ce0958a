// The stock feed's indicator subscriptions turned into computations (a reactive-state stream
// engine per quotation kind, or the per-message computation of tick kinds when optimisation is
// on), the tick compute-index services, and the algorithm orders' reaction to a quote.
#include <string>
#include <vector>

#include "DiscardedStockBacktestEngine/TextStreamState.h"
#include "backtest/QuotationBuffer.h"
#include "backtest/StockFeedEngine.h"
#include "backtest/TouchedSymbols.h"
#include "hcx/ArrayVector.h"
#include "hcx/Exceptions.h"
#include "backtest/MessagePrefix.h"

namespace hcx {
namespace BacktestPlugin {

bool StockFeedEngine::batchComputationTakesKind(const std::string& kind) const {
    return tickBatchComputationTakes(kind, config.dataType);
}

// Drains the queue from the front. Each entry becomes either a per-message computation or a stream
// engine, and it leaves the queue only once that has succeeded. If an entry throws, it and the
// entries behind it stay queued.
void StockFeedEngine::subscribeIndicatorImpl(Heap* heap, const ConstantSP& quotationTable) {
    std::vector<SubIndicatorArg>& pending = indicatorInfo.subIndicatorArgs;
    while (!pending.empty()) {
        // A copy, because the entry is erased below while `kind` still refers into `arg`.
        const SubIndicatorArg arg = pending.front();
        const std::string& kind = arg.marketDataType;
        DictionarySP metrics = asType<Dictionary>(arg.metrics);
        TableSP output = prepareIndicatorOutput(heap, metrics);
        IndicatorInfo& info = indicatorInfo;
        // The computation is tried first. When it takes the entry, no stream engine is created and
        // the checks further down are skipped, so only the output columns remain to be recorded.
        // When it declines, the entry falls through to the engine path.
        if (config.enableIndicatorOptimize &&
            subscribeTickIndicatorByComputation(
                kind, metrics, config.dataType, info.retentionWindow, info.record(IndicatorKind::snapshot).computation,
                info.record(IndicatorKind::kline).computation, info.record(IndicatorKind::entrust).computation,
                info.record(IndicatorKind::trade).computation, config.jit, status)) {
            // A kind without a record of its own gives a negative index, which must not reach the
            // records array.
            const int index = indicatorKindIndex(kind);
            if (index >= 0) info.records[index].outputTable = indicatorColumns(heap, kind, metrics, nullptr);
            pending.erase(pending.begin());
            continue;
        }
        checkValidSubscribeIndicator(kind);
        TableSP input;
        if (profile.quotation.textStreams) {
            input = kind == "snapshot"
                        ? textSnapshotIndicatorInput(heap, config.combineQuotation, stockEngine.xshgEngine)
                        : textTickLayout();
        } else if (kind == "snapshot" && profile.quotation.periodTicks) {
            // Period snapshots are the simulator's own of its books, not rows of the appended table:
            // their indicators read the simulator's snapshot columns (asked of the books for none).
            TouchedSymbols none;
            input = none.getSnapshot(heap, stockEngine.xshgEngine, true, 0);
        } else {
            // Only the column layout is needed here, so the engine gets an empty table shaped like
            // the quotation table.
            input = getEmptyQuotationSchema(asType<Table>(quotationTable));
        }
        if (kind == "snapshot" || kind == "snapshot_kline" || kind == "kline") {
            const int index = indicatorKindIndex(kind);
            subscribeIndicatorHelper(heap, indicatorEngineName(kind), info.records[index], input, output, metrics, -1);
        } else if (kind == "tick") {
            // Refused at the call already (takeSubscription); kept for entries queued otherwise.
            for (IndicatorKind order : {IndicatorKind::entrust, IndicatorKind::trade}) {
                // A record that has a name counts as subscribed. The tick kind cannot stand beside
                // entrust or trade, so either of them being named refuses this entry.
                if (info.record(order).name.empty()) continue;
                refuseTickBesideOrderKinds(indicatorKindName(static_cast<int>(order)));
            }
            subscribeIndicatorHelper(heap, indicatorEngineName(kind), info.record(IndicatorKind::tick), input, output,
                                     metrics, -1);
        } else {
            if (config.msgAsTable && profile.quotation.textStreams) {
                throw RuntimeException(PREFIX +
                                       "Invalid config: msgAsTable should be false when subscribe entrust or trade in "
                                       "dataType 0.");
            }
            // The mirror of the test in the tick branch, so the exclusion holds whichever kind was
            // subscribed first.
            if (!info.record(IndicatorKind::tick).name.empty()) refuseTickBesideOrderKinds("tick");
            if (kind == "entrust" || kind == "trade") {
                const int index = indicatorKindIndex(kind);
                subscribeIndicatorHelper(heap, indicatorEngineName(kind), info.records[index], input, output, metrics,
                                         -1);
            }
        }
        // Erased last, after every step that can throw.
        pending.erase(pending.begin());
    }
}

// Tells whether a kind is computed per message for this feed's quotation form. A snapshot feed
// answers true only for "snapshot" and a bar feed only for "kline". A tick feed accepts entrust
// and trade, and snapshot as well unless its snapshots are the periodic ones read from the
// simulator.
bool StockFeedEngine::computesIndicatorAtOnce(const std::string& kind) const {
    const QuotationForm& q = profile.quotation;
    if (!config.enableIndicatorOptimize || q.textStreams) return false;
    if (q.isSnapshot()) return kind == "snapshot";
    if (q.isBar()) return kind == "kline";
    return kind == "entrust" || kind == "trade" || (kind == "snapshot" && !q.periodTicks);
}

// Empties the row indexes of the three tick-feed computations. The kline record is not touched
// here.
void StockFeedEngine::clearAllTickIndicatorComputeIndex() {
    for (IndicatorKind kind : {IndicatorKind::snapshot, IndicatorKind::entrust, IndicatorKind::trade}) {
        clearTickIndicatorComputeIndex(indicatorInfo.record(kind).computation);
    }
    // The entrust computation also indexes the rows of its second buffer.
    IndicatorComputation& entrust = indicatorInfo.record(IndicatorKind::entrust).computation;
    if (entrust.enabled && !entrust.rowIndexSecondary.isNull()) entrust.rowIndexSecondary->clear();
}

// For computations whose rows are all visited in order: each call appends the next number, so
// three calls from nextRow 0 append 0, 1 and 2. The index vector is created on first use.
void StockFeedEngine::appendIndicatorIdx(IndicatorComputation& computation) {
    if (computation.rowIndex.isNull()) computation.rowIndex = Util::createVector(DT_LONG, 0, CHUNK_ROWS);
    const long long index = computation.nextRow++;
    computation.rowIndex->appendLong(&index, 1);
}

// For computations that cover only some table rows: it finds `tableRow` in sourceRows and appends
// its position there, not the table row itself. With sourceRows {2, 5, 9} and nextRow 0, table row
// 5 skips the 2, appends 1 and leaves nextRow at 2. The cursor never moves back, so calls must
// come in ascending row order.
void StockFeedEngine::appendIndicatorIdx(IndicatorComputation& computation, int tableRow) {
    if (!computation.enabled || computation.rowIndex.isNull()) return;
    // Rows outside the window or the universe were computed but never visited.
    const std::vector<int>& rows = computation.sourceRows;
    while (computation.nextRow < static_cast<long long>(rows.size()) && rows[computation.nextRow] < tableRow) {
        ++computation.nextRow;
    }
    // The requested row was not among the computed ones. In the example above, asking for row 7
    // after row 5 stops at 9 and throws, rather than pairing the message with another row's
    // result.
    if (computation.nextRow >= static_cast<long long>(rows.size()) || rows[computation.nextRow] != tableRow) {
        throw RuntimeException(PREFIX + "Compute indicator wrong.");
    }
    const int index = static_cast<int>(computation.nextRow++);
    computation.rowIndex->appendInt(&index, 1);
}

}  // namespace BacktestPlugin
}  // namespace hcx
