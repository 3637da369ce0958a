// The exchange bond stream handed to the strategy: each closed quote record as an onSnapshot
// message, one symbol at a time or all symbols in pieces, the timers due by then before it; a
// day's last quote time is closed and handed on when the day ends.
#include <climits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "Callers/StrategyCalls.h"
#include "backtest/BondBacktestEngine.h"
#include "backtest/MessagePrefix.h"
#include "backtest/TableUtil.h"
#include "backtest/engine/Indicators.h"
#include "hcx/Calendar.h"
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

bool sameDay(long long a, long long b) { return a / calendar::MILLIS_PER_DAY == b / calendar::MILLIS_PER_DAY; }

// Of the step's records, which is its symbol's last of the step.
std::vector<char> lastOfEachSymbol(const std::vector<BondCFFEXTotalQuotation*>& totals) {
    std::vector<char> last(totals.size(), 0);
    std::unordered_set<std::string_view> seen;
    for (size_t i = totals.size(); i-- > 0;) last[i] = seen.insert(totals[i]->symbol).second ? 1 : 0;
    return last;
}

// Of one time's records [first, end), which is its symbol's last of that time: they come by
// symbol, so a symbol's records of one time are together.
std::vector<char> lastOfEachSymbolAtOneTime(const std::vector<BondCFFEXTotalQuotation*>& totals, size_t first,
                                            size_t end) {
    std::vector<char> last(end - first, 1);
    for (size_t i = first; i + 1 < end; ++i) last[i - first] = totals[i]->symbol != totals[i + 1]->symbol;
    return last;
}

}  // namespace

// A bond's several books of one time are seen by the timers as one: its last.
std::vector<BondBacktestEngine::HandedBook> BondBacktestEngine::lastBookOfEachBond(std::vector<HandedBook> books,
                                                                                   const std::vector<char>& last) {
    size_t kept = 0;
    for (size_t i = 0; i < books.size(); ++i) {
        if (last[i]) books[kept++] = std::move(books[i]);
    }
    books.resize(kept);
    return books;
}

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

bool BondBacktestEngine::callTimersDueBy(Heap* heap, long long dueBy, const std::vector<HandedBook>& books,
                                         const ConstantSP& tradeTimeSlot) {
    std::vector<FunctionDefSP> due;
    if (books.empty() || !collectDueTimers(onTimeData, dueBy, false, due)) return false;
    const long long groupTime = status.snapshotTimestamp;
    const long long callbackTime = matchedSnapshotTime;
    // In time order, as on the interbank quotes: each timer runs for every book before the next
    // timer runs, once per book as onSnapshot is called (each bond's book of that time to its own
    // call), so a later timer sees what an earlier one did for every bond.
    for (const FunctionDefSP& timer : due) {
        for (const HandedBook& book : books) {
            setTradeTime(book.time, tradeTimeSlot);
            matchedSnapshotTime = book.time;
            std::vector<ConstantSP> args{context, book.message, book.indicator};
            callCallback(heap, timer, args);
        }
    }
    matchedSnapshotTime = callbackTime;
    setTradeTime(groupTime, tradeTimeSlot);
    return true;
}

void BondBacktestEngine::callTimersSeeingLastBooks(Heap* heap, long long bookTime, const ConstantSP& tradeTimeSlot) {
    if (lastHandedBooks.empty() || !sameDay(lastHandedBooks.front().time, bookTime)) return;
    callTimersDueBy(heap, bookTime, lastHandedBooks, tradeTimeSlot);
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

BondBacktestEngine::HandedBook BondBacktestEngine::fillCffexBook(const BondCFFEXTotalQuotation& total, bool ownMessage,
                                                               const BondCFFEXEarlierTrades* earlier) {
    const long long bookTime = total.record.timestamp;
    updateCffexQuotation(total.symbol, total.origin);
    cffexSnapshotMsg.timestamp->setLong(bookTime);
    cffexSnapshotMsg.fill(total);
    ConstantSP indicator = voidIndicator;
    if (snapshotIndicatorsSubscribed()) indicator = cffexSnapshotIndicator();
    // The indicators take each book's own trades once; only the message shows the earlier ones.
    if (earlier != nullptr) cffexSnapshotMsg.prependTrades(*earlier, total);
    return {bookTime, ownMessage ? deppcopyDictionary(cffexSnapshotMsg.dict) : cffexSnapshotMsg.dict, indicator};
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
    // As on the interbank quotes: a timer runs once, before the first book stamped after its time
    // reaches the simulator, and sees the last books at or before its time, at their time: once per
    // bond whose book has that time, as onSnapshot is called, just before that time's callbacks when
    // the step shows no book can come before the timer's time (none stamped before the step's time
    // comes after it), else just after them, before the next time's books. A timer due before the
    // day's first book sees that book.
    const std::vector<BondCFFEXTotalQuotation*>& totals = handler.sortedTotals();
    const long long stepTime = status.snapshotTimestamp;
    if (pieces) {
        // A bond's later book of the step takes its place in the dictionary; the last carries the
        // trades of those it replaced, so each trade reaches the strategy once.
        const std::vector<char> lastOfBond = lastOfEachSymbol(totals);
        std::unordered_map<std::string, BondCFFEXEarlierTrades> earlierTrades;
        // A timer between two of the step's times sees the pieces of the books up to its time, at
        // the last of their time, as one time's books are seen without pieces.
        for (size_t first = 0; first < totals.size();) {
            const long long bookTime = totals[first]->record.timestamp;
            size_t end = first;
            while (end < totals.size() && totals[end]->record.timestamp == bookTime) ++end;
            callTimersSeeingLastBooks(heap, bookTime, tradeTimeSlot);
            insertCffexTotals(inserted, bookTime);
            for (size_t i = first; i < end; ++i) {
                const BondCFFEXEarlierTrades* earlier = nullptr;
                if (!lastOfBond[i]) {
                    earlierTrades[totals[i]->symbol].add(*totals[i]);
                } else if (auto carried = earlierTrades.find(totals[i]->symbol); carried != earlierTrades.end()) {
                    earlier = &carried->second;
                }
                const HandedBook book = fillCffexBook(*totals[i], true, earlier);
                messages->set(totals[i]->symbol, book.message);
                indicators->set(totals[i]->symbol, book.indicator);
            }
            const long long seenUntil = end < totals.size()       ? totals[end]->record.timestamp
                                        : sameDay(stepTime, bookTime) ? stepTime
                                                                      : bookTime;
            // The timers keep the pieces as they stand now: later books join the dictionary.
            if (!timerTimes.empty()) {
                lastHandedBooks = {{bookTime, messages->getValue(), indicators->getValue()}};
                callTimersDueBy(heap, seenUntil, lastHandedBooks, tradeTimeSlot);
            }
            first = end;
        }
        // The pieces go to one callback: every record reaches the simulator before it.
        insertCffexTotals(inserted, LLONG_MAX);
        args[0] = context;
        args[1] = messages;
        args[2] = indicators;
        callCallback(heap, functions.onSnapshot, args);
        if (!totals.empty()) lastHandedBooks = {{totals.back()->record.timestamp, messages, indicators}};
    }
    for (size_t first = 0; !pieces && first < totals.size();) {
        const long long bookTime = totals[first]->record.timestamp;
        size_t end = first;
        while (end < totals.size() && totals[end]->record.timestamp == bookTime) ++end;
        // The message still holds the last books handed on: the ones to come are not filled yet.
        callTimersSeeingLastBooks(heap, bookTime, tradeTimeSlot);
        insertCffexTotals(inserted, bookTime);
        // Several bonds' books of one time each keep their own message for the timers that see them all;
        // without timers the one message is refilled for each book just before its callback, as it
        // is across times.
        const bool ownMessages = !timerTimes.empty() && end - first > 1;
        const bool filledFirst = ownMessages || end - first == 1;
        std::vector<HandedBook> books;
        for (size_t i = first; filledFirst && i < end; ++i) books.push_back(fillCffexBook(*totals[i], ownMessages));
        const long long seenUntil = end < totals.size()       ? totals[end]->record.timestamp
                                    : sameDay(stepTime, bookTime) ? stepTime
                                                                  : bookTime;
        const std::vector<char> lastOfBond = lastOfEachSymbolAtOneTime(totals, first, end);
        if (filledFirst) callTimersDueBy(heap, seenUntil, lastBookOfEachBond(books, lastOfBond), tradeTimeSlot);
        for (size_t i = first; i < end; ++i) {
            if (!filledFirst) books.push_back(fillCffexBook(*totals[i], false));
            const HandedBook& book = books[i - first];
            // The engine's own time: the context's entry is the strategy's to overwrite.
            const long long groupTime = status.snapshotTimestamp;
            setTradeTime(bookTime, tradeTimeSlot);
            const RecordClock clock(matchedSnapshotTime, bookTime);
            args[0] = context;
            args[1] = book.message;
            args[2] = book.indicator;
            callCallback(heap, functions.onSnapshot, args);
            setTradeTime(groupTime, tradeTimeSlot);
        }
        lastHandedBooks = lastBookOfEachBond(std::move(books), lastOfBond);
        first = end;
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
