// What the strategy's onTick and onSnapshot callbacks get from one tick group, in the engine's
// message form: the rows as a table, one dictionary per symbol (the last message of each), one
// call per message (engines made by createBacktester and JIT strategies), with the indicators of
// the message kind.
#include <string>

#include "backtest/StockFeedEngine.h"
#include "backtest/TableUtil.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// Slot of the exchange snapshots in tickMsgDicts and jitField.tickMsgs. handleTick takes slot 0
// for entrust and 1 for trade, so the loop that fills these arrays has to keep the same numbering.
constexpr int SNAPSHOT = 2;

}  // namespace

// The combined tick indicators, when active, take precedence over the separate entrust and trade
// ones. One combined record then serves both calls of a group, entrust first and trade second, and
// secondary is true only for the trade call. With neither kind active the result is null, which
// callers take as no indicators.
IndicatorEngine* StockFeedEngine::tickIndicatorsFor(bool entrust, bool& secondary) {
    secondary = false;
    IndicatorEngine& combined = indicatorInfo.record(IndicatorKind::tick);
    if (combined.active()) {
        secondary = !entrust;
        return &combined;
    }
    IndicatorEngine& own = indicatorInfo.record(entrust ? IndicatorKind::entrust : IndicatorKind::trade);
    return own.active() ? &own : nullptr;
}

// A null result means the callback gets no indicators, either because no kind is active or because
// the helper gave none. Rows reach the real-time output here, before the strategy is called.
TableSP StockFeedEngine::tickIndicatorRows(IndicatorEngine* kind, const TableSP& rows, bool secondary,
                                               const TableSP& realtime) {
    if (kind == nullptr) return nullptr;
    TableSP indicators = getIndicatorHelper(*kind, rows, secondary);
    if (!indicators.isNull()) appendRealtimeTable(realtime, indicators);
    return indicators;
}

// The kind pointer is used only when indicators is not null, and must then point into
// indicatorInfo.records, since its offset there selects the class and the instance pool. With null
// indicators each message is still sent, with an empty indicator.
void StockFeedEngine::callTickJit(Heap* heap, JitEntry entry, JITMsgInstances& messages, IndicatorEngine* kind,
                                      const TableSP& indicators) {
    std::vector<JITInstanceSP>* pool = nullptr;
    if (!indicators.isNull()) {
        const size_t k = static_cast<size_t>(kind - &indicatorInfo.records[0]);
        const std::string className = indicatorKindName(static_cast<int>(k)) + "Indicator";
        indicatorInstances(indicators, jitField.tickIndicatorClasses[k], jitField.tickIndicatorInstances[k],
                           className.c_str());
        pool = &jitField.tickIndicatorInstances[k];
    }
    const long long count = messages.msgCount;
    // Reset before the calls, so a callback that raises does not leave this group's messages
    // counted into the next one. The loop runs on the saved count.
    messages.msgCount = 0;
    for (long long i = 0; i < count; ++i) {
        // Message i goes with indicator i, so the indicator rows must follow the order in which
        // the messages were appended.
        ConstantSP indicator = pool != nullptr ? ConstantSP((*pool)[static_cast<size_t>(i)]) : ConstantSP();
        callJit(heap, entry, ConstantSP(messages.instances[static_cast<size_t>(i)]), indicator);
    }
}

void StockFeedEngine::handleTick(Heap* heap, const TableSP& rows, bool entrust) {
    if (isPlaceholderCallback(functions.onTick) || rows.isNull() || rows->rows() == 0) return;
    bool secondary = false;
    IndicatorEngine* indicatorKind = tickIndicatorsFor(entrust, secondary);
    // With no active kind this still picks the entrust or trade table, but tickIndicatorRows
    // returns before touching it.
    const TableSP& realtime = indicatorKind == &indicatorInfo.record(IndicatorKind::tick)
                                  ? realTimeOutputTables.tickIndicators
                              : entrust ? realTimeOutputTables.entrustIndicators
                                        : realTimeOutputTables.tradeIndicators;
    TableSP indicators = tickIndicatorRows(indicatorKind, rows, secondary, realtime);
    if (config.jit) {
        callTickJit(heap, jitField.jitOnTick, jitField.tickMsgs[entrust ? 0 : 1], indicatorKind, indicators);
        if (!indicators.isNull()) clearOutPutTable(*indicatorKind);
        return;
    }
    const bool withIndicators = !indicators.isNull();
    TickMsgDict& dict = tickMsgDicts[entrust ? 0 : 1];
    callbackArgs[0] = context;
    // callbackArgs is shared by the callbacks, so this slot is reset first; otherwise indicators
    // left by an earlier call would be passed on when this group has none.
    callbackArgs[2] = voidIndicator;
    if (config.msgAsTable) {
        callbackArgs[1] = rows;
        if (withIndicators) callbackArgs[2] = indicators;
        callCallback(heap, functions.onTick, callbackArgs);
    } else if (config.fromCreateBacktester) {
        // Bounded by dict.count, not by the size of msgDicts, because the count is what marks the
        // messages of this group.
        for (int i = 0; i < dict.count; ++i) {
            callbackArgs[1] = dict.msgDicts[i];
            if (withIndicators) callbackArgs[2] = indicators->get(i);
            callCallback(heap, functions.onTick, callbackArgs);
        }
    } else {
        callbackArgs[1] = dict.getWrapperDict(true);
        if (withIndicators) callbackArgs[2] = parseTableMsgToDict(indicators);
        callCallback(heap, functions.onTick, callbackArgs);
    }
    dict.count = 0;
    if (withIndicators) clearOutPutTable(*indicatorKind);
}

// In frequency mode this runs once per exchange with the simulator's books, otherwise once with
// the feed's own snapshot rows. Only the feed's rows have messages in the dictionary slot, so its
// count is left alone when fromSimulator is true.
void StockFeedEngine::handleTickSnapshot(Heap* heap, const TableSP& snapshot, bool fromSimulator) {
    TickMsgDict& dict = tickMsgDicts[SNAPSHOT];
    if (snapshot.isNull() || snapshot->rows() == 0) {
        if (!fromSimulator) dict.count = 0;
        return;
    }
    IndicatorEngine& record = indicatorInfo.record(IndicatorKind::snapshot);
    // Computed before looking at onSnapshot, so the real-time table gets its rows even when the
    // strategy has no such callback.
    TableSP indicators = tickIndicatorRows(record.active() ? &record : nullptr, snapshot, false,
                                           realTimeOutputTables.snapshotIndicators);
    if (config.jit) {
        JITMsgInstances* messages = &jitField.tickMsgs[SNAPSHOT];
        if (fromSimulator) {
            SnapshotJITMsgFromMESInstance& books = jitField.bookSnapshots;
            // The layout is taken from the first book snapshot only; later ones, of either
            // exchange, are appended under the same names and types.
            if (books.attributeNames.empty()) {
                std::vector<std::string> names;
                std::vector<DATA_TYPE> types;
                for (INDEX c = 0; c < snapshot->columns(); ++c) {
                    names.push_back(snapshot->getColumnName(static_cast<int>(c)));
                    types.push_back(static_cast<DATA_TYPE>(snapshot->getColumnType(static_cast<int>(c))));
                }
                books.init(names, types, "JITOrderBookSnapshotMsg");
            }
            books.appendSnapshot(snapshot);
            messages = &books;
        }
        // The record is passed even when inactive: indicators is null then, and callTickJit does
        // not use the pointer.
        callTickJit(heap, jitCallbacks.jitOnSnapshot, *messages, &record, indicators);
        if (!indicators.isNull()) clearOutPutTable(record);
        return;
    }
    callbackArgs[0] = context;
    callbackArgs[2] = voidIndicator;
    const bool withIndicators = !indicators.isNull();
    if (!isPlaceholderCallback(functions.onSnapshot)) {
        if (config.msgAsTable) {
            callbackArgs[1] = snapshot;
            if (withIndicators) callbackArgs[2] = indicators;
            callCallback(heap, functions.onSnapshot, callbackArgs);
        } else if (!config.fromCreateBacktester) {
            if (fromSimulator) {
                callbackArgs[1] = snapshotDictionaries.byFirstColumn(snapshot);
            } else {
                callbackArgs[1] = dict.getWrapperDict(true);
            }
            if (withIndicators) callbackArgs[2] = parseTableMsgToDict(indicators);
            callCallback(heap, functions.onSnapshot, callbackArgs);
            // Let go of the period's dictionaries: only what the strategy kept is not refilled.
            callbackArgs[1] = ConstantSP();
        } else if (fromSimulator) {
            // Book snapshots have no prepared messages, so each table row is itself the message,
            // paired with the indicator row of the same number.
            const int rows = static_cast<int>(snapshot->rows());
            for (int i = 0; i < rows; ++i) {
                callbackArgs[1] = snapshot->get(i);
                if (withIndicators) callbackArgs[2] = indicators->get(i);
                callCallback(heap, functions.onSnapshot, callbackArgs);
            }
        } else {
            for (int i = 0; i < dict.count; ++i) {
                callbackArgs[1] = dict.msgDicts[i];
                if (withIndicators) callbackArgs[2] = indicators->get(i);
                callCallback(heap, functions.onSnapshot, callbackArgs);
            }
        }
    }
    // The group's messages are used up whether or not a callback read them.
    if (!fromSimulator) dict.count = 0;
    // Outside the callback branch, because the indicators were computed whether or not onSnapshot
    // is set.
    if (withIndicators) clearOutPutTable(record);
}

}  // namespace BacktestPlugin
}  // namespace hcx
