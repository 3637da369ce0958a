// The calls of a strategy's functions and the timers due at a quotation, shared by the engine's own
// callbacks and the strategy caller objects.
#include "Callers/StrategyCalls.h"

#include "backtest/engine/BacktestEngine.h"
#include "hcx/Calendar.h"

namespace hcx {
namespace BacktestPlugin {

void callStrategy(Heap* heap, const FunctionDefSP& callback, std::vector<ConstantSP>& args) {
    if (isPlaceholderCallback(callback)) return;
    callback->call(heap, args);
}

void callCompiled(Heap* heap, JitEntry entry, Velocore::VelocoreValue* cells, int count) {
    if (entry == nullptr) return;
    Velocore::VelocoreValue result;
    entry(reinterpret_cast<char*>(&result), heap, reinterpret_cast<char*>(cells), count);
}

namespace {

void collectOfDate(OnTimeData& timers, int date, long long timeOfDay, bool exactTime, std::vector<FunctionDefSP>& due) {
    auto it = timers.timersByDate.find(date);
    if (it == timers.timersByDate.end()) return;
    for (OnTimeInfo& timer : it->second) {
        if (!timer.enabled) continue;
        const bool isDue = exactTime ? timeOfDay == timer.timeOfDay : timeOfDay > timer.timeOfDay;
        if (!isDue) continue;
        timer.enabled = false;
        due.push_back(timer.callback);
        retireStoodForTimers(timer, date, timers.timersByDate);
    }
}

}  // namespace

bool collectDueTimers(OnTimeData& timers, long long ts, bool exactTime, std::vector<FunctionDefSP>& due) {
    due.clear();
    if (ts == 0) return false;
    const int date = static_cast<int>(ts / calendar::MILLIS_PER_DAY);
    const long long timeOfDay = ts - date * calendar::MILLIS_PER_DAY;
    if (timers.dayMode) {
        if (timers.dates.count(date) > 0) due.push_back(timers.dayCallback);
        return !due.empty();
    }
    // A quote of the same trading day on a later calendar day than the night's first one comes after
    // every timer of that first day still waiting (those before the night's first quote were dropped
    // when the day opened): they run now, before the quote's own day's, in time order. A quote on the
    // trading day's own date from the night's threshold on opens the next trading day's night: a timer
    // runs at no quote of a later trading day, whatever that day opens with. A bar runs a timer at its
    // own time only, which no bar of a later date has.
    const bool sameTradingDay =
        date < timers.tradingDay || (date == timers.tradingDay && timeOfDay < NIGHT_TIMER_THRESHOLD_MS);
    const bool nightBefore = timers.nightDate != 0 && timers.nightDate < date && sameTradingDay;
    if (!exactTime && nightBefore) collectOfDate(timers, timers.nightDate, calendar::MILLIS_PER_DAY, false, due);
    collectOfDate(timers, date, timeOfDay, exactTime, due);
    return !due.empty();
}

}  // namespace BacktestPlugin
}  // namespace hcx
