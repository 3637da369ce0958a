// The exchange bond stream handed to the strategy: each closed quote record as an onSnapshot
// message, one symbol at a time or all symbols in pieces, the timers due by then before it; a
// day's last quote time is closed and handed on when the day ends.
#include <climits>

#include "Callers/StrategyCalls.h"
#include "backtest/BondBacktestEngine.h"
#include "backtest/MessagePrefix.h"
#include "backtest/TableUtil.h"
#include "backtest/engine/Indicators.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// While a record's callback runs the engine's clock is that record's time, as its context shows:
// what the strategy sends, cancels, books or is refused there is stamped at the book it was handed,
// not at the later rows that closed the book.
struct RecordClock {
    long long& time;
    RecordClock(long long& slot, long long at) : time(slot) { time = at; }
    ~RecordClock() { time = 0; }
};

}  // namespace

bool BondBacktestEngine::snapshotIndicatorsSubscribed() {
    const ConstantSP& engine = indicatorInfo.record(IndicatorKind::snapshot).streamEngine;
    return !engine.isNull() && !engine->isNothing();
}

ConstantSP BondBacktestEngine::cffexSnapshotIndicatorRows() {
    IndicatorEngine& record = indicatorInfo.record(IndicatorKind::snapshot);
    appendTable(asType<Table>(record.streamEngine), cffexSnapshotMsg.indicatorRow());
    const TableSP& rows = record.outputTable;
    if (rows.isNull() || rows->rows() != 1) {
        throw RuntimeException(PREFIX + "Fail to subscribe snapshot quotation of xshg bond.");
    }
    appendRealtimeTable(realTimeOutputTables.snapshotIndicators, rows);
    return rows;
}

ConstantSP BondBacktestEngine::cffexSnapshotIndicator() {
    ConstantSP indicator = cffexSnapshotIndicatorRows()->get(0);
    clearOutPutTable(indicatorInfo.record(IndicatorKind::snapshot));
    return indicator;
}

void BondBacktestEngine::callTimers(Heap* heap, std::vector<FunctionDefSP>& due, const ConstantSP& message,
                                    const ConstantSP& indicator) {
    for (const FunctionDefSP& timer : due) {
        std::vector<ConstantSP> args{context, message, indicator};
        callCallback(heap, timer, args);
    }
    due.clear();
}

void BondBacktestEngine::closeDayQuotations(Heap* heap) {
    if (config.bondType != XSHG) return;
    BondCFFEXQuotationHandler& handler = cffexHandler;
    // Records a group closed but whose step has not run yet (a day settled while a group is held
    // back) come first: they are older than the pending quote time.
    if (handler.snapshotReady) handleCFFEXSnapshot(heap);
    const bool closed = handler.closePending();
    // At the end of data the pieces form is called once more even with nothing pending, once any
    // offer has been seen.
    if (!closed && !(status.isEnded() && handler.hasOfferCaches())) return;
    handler.snapshotReady = true;
    handleCFFEXSnapshot(heap);
}

void BondBacktestEngine::handleCFFEXSnapshot(Heap* heap) {
    BondCFFEXQuotationHandler& handler = cffexHandler;
    if (config.jit) {
        handleCFFEXSnapshotJIT(heap);
        return;
    }
    const bool pieces = config.msgAsPiecesOnSnapshot;
    DictionarySP messages, indicators;
    if (pieces) {
        messages = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr, true);
        indicators = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr, true);
    }
    if (!handler.snapshotReady) return;
    if (cffexSnapshotMsg.dict.isNull()) cffexSnapshotMsg.prepare();
    ConstantSP tradeTimeSlot = context->getMember("tradeTime");
    std::vector<ConstantSP>& args = callbackArgs;
    size_t inserted = 0;
    // As on the interbank quotes: the timers due by the time of the step run once, just before the
    // first book it hands on, and so see the books as they stood at their time.
    std::vector<FunctionDefSP> dueTimers;
    if (!handler.sortedTotals().empty()) collectDueTimers(onTimeData, status.snapshotTimestamp, false, dueTimers);
    // The pieces go to one callback: every record reaches the simulator before it.
    if (pieces) insertCffexTotals(inserted, LLONG_MAX);
    for (BondCFFEXTotalQuotation* total : handler.sortedTotals()) {
        insertCffexTotals(inserted, total->record.timestamp);
        updateCffexQuotation(total->symbol, total->origin);
        cffexSnapshotMsg.timestamp->setLong(total->record.timestamp);
        cffexSnapshotMsg.fill(*total);
        // The engine's own time: the context's entry is the strategy's to overwrite.
        const long long groupTime = status.snapshotTimestamp;
        setTradeTime(total->record.timestamp, tradeTimeSlot);
        const RecordClock clock(matchedSnapshotTime, total->record.timestamp);
        ConstantSP indicator = voidIndicator;
        if (snapshotIndicatorsSubscribed()) indicator = cffexSnapshotIndicator();
        if (pieces) {
            messages->set(total->symbol, deppcopyDictionary(cffexSnapshotMsg.dict));
            indicators->set(total->symbol, indicator);
        } else {
            callTimers(heap, dueTimers, cffexSnapshotMsg.dict, indicator);
            args[0] = context;
            args[1] = cffexSnapshotMsg.dict;
            args[2] = indicator;
            callCallback(heap, functions.onSnapshot, args);
        }
        setTradeTime(groupTime, tradeTimeSlot);
    }
    if (pieces) {
        callTimers(heap, dueTimers, messages, indicators);
        args[0] = context;
        args[1] = messages;
        args[2] = indicators;
        callCallback(heap, functions.onSnapshot, args);
    }
    handler.snapshotReady = false;
    handler.clearTotals();
}

void BondBacktestEngine::handleCFFEXSnapshotJIT(Heap* heap) {
    BondCFFEXQuotationHandler& handler = cffexHandler;
    if (!handler.snapshotReady) return;
    ConstantSP message(jitSnapshotInstance);
    size_t inserted = 0;
    for (BondCFFEXTotalQuotation* total : handler.sortedTotals()) {
        insertCffexTotals(inserted, total->record.timestamp);
        updateCffexQuotation(total->symbol, total->origin);
        Velocore::VelocoreValue time;
        time.type = Velocore::VT_TIMESTAMP;
        time.value.longVal = total->record.timestamp;
        jitSnapshotInstance->setAttribute(2, time);
        cffexSnapshotMsg.fill(*total);
        const long long groupTime = status.snapshotTimestamp;
        setTradeTime(total->record.timestamp, nullptr);
        const RecordClock clock(matchedSnapshotTime, total->record.timestamp);
        ConstantSP indicator;
        if (snapshotIndicatorsSubscribed()) {
            ConstantSP rows = cffexSnapshotIndicatorRows();
            indicatorInstances(asType<Table>(rows), jitIndicatorClass, jitIndicatorInstances,
                               "BondOnSnapshotIndicator");
            indicator = ConstantSP(jitIndicatorInstances[0]);
            clearOutPutTable(indicatorInfo.record(IndicatorKind::snapshot));
        }
        callJit(heap, jitCallbacks.jitOnSnapshot, message, indicator);
        setTradeTime(groupTime, nullptr);
    }
    handler.snapshotReady = false;
    handler.clearTotals();
}

}  // namespace BacktestPlugin
}  // namespace hcx
