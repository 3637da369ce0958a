#include "backtest/OnTimer.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "backtest/BacktestConfig.h"
#include "backtest/BacktestLog.h"
#include "backtest/MessagePrefix.h"
#include "hcx/Dictionary.h"
#include "hcx/Exceptions.h"
#include "hcx/Calendar.h"
#include "hcxplugin/IgnoredConfigKeys.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

constexpr int TIMER_PARAMS = 3;


[[noreturn]] void refuse(const std::string& message) { throw IllegalArgumentException("setOnTimeCallback", message); }

bool isNullValue(const ConstantSP& value) { return value.isNull() || value->getType() == DT_VOID || value->isNull(); }

FunctionDefSP asFunction(const ConstantSP& value) { return FunctionDefSP(value.getAs<FunctionDef>()); }

// A timer is called as the quotation callbacks are, with (context, msg, indicators) by position: a
// function those three cannot call is refused now, not when its time comes.
FunctionDefSP timerFunction(const ConstantSP& value, const char* name) {
    FunctionDefSP function = asFunction(value);
    if (function.isNull()) refuse(std::string("[PLUGIN::BACKTEST] The ") + name + " should be a function.");
    if (!function->takesPositionalArguments(TIMER_PARAMS)) {
        const std::string given = function->getName().empty() ? "the function" : function->getName();
        const int params = function->getMaxParamCount();
        // Three or more declared and no more than three required by position, yet three positional
        // arguments cannot call it: keyword-only parameters or **kwargs stand in the way.
        const bool keywordBound = params >= TIMER_PARAMS && function->fewestPositionalArguments() <= TIMER_PARAMS;
        refuse(std::string("[PLUGIN::BACKTEST] ") + name + " expect " + std::to_string(TIMER_PARAMS) +
               " parameter(s), but " + given + " has " + std::to_string(params) +
               (keywordBound ? ", not all of them filled by position" : ""));
    }
    return function;
}

// Only "dateList" and "onTimeCallback" are read: any other key (a twin "datelist" holding more dates,
// a second function) would be dropped without a word, so each is said as an unknown configuration
// key is, with the nearest of the two. Said before the refusals below, which a lone misspelt key
// leads to, so that the user sees which key was meant.
void warnUnreadDayTimerKeys(const Dictionary& dict) {
    static const std::vector<std::string> KNOWN{"dateList", "onTimeCallback"};
    const ConstantSP keys = dict.keys();
    for (INDEX k = 0, n = keys->size(); k < n; ++k) {
        const std::string key = keys->getString(k);
        if (std::find(KNOWN.begin(), KNOWN.end(), key) != KNOWN.end()) continue;
        backtestLog<severity_type::info>(PREFIX, "Unknown key ", key, " of onTimer is ignored.");
        hcxplugin::ignoredConfigKeysOfThisThread().push_back(
            {key, KNOWN, {}, {}, "key '" + key + "' of the onTimer dictionary"});
    }
}

void setDayTimer(const ConstantSP& onTimer, OnTimeData& data) {
    auto* dict = onTimer->getForm() == DF_DICTIONARY ? onTimer.getAs<Dictionary>() : nullptr;
    if (dict == nullptr || dict->getKeyType() != DT_STRING) {
        refuse("[PLUGIN::BACKTEST] Callback onTimer should be a string key type dict in day frequency.");
    }
    warnUnreadDayTimerKeys(*dict);
    ConstantSP dateList = dict->getMember(std::string("dateList"));
    if (isNullValue(dateList) || !dateList->isArray() || dateList->getType() != DT_DATE) {
        refuse("[PLUGIN::BACKTEST] The dateList should be a date type vector.");
    }
    ConstantSP callback = dict->getMember(std::string("onTimeCallback"));
    if (isNullValue(callback) || !callback->isScalar() || callback->getType() != DT_FUNCTIONDEF) {
        refuse("[PLUGIN::BACKTEST] The onTimeCallback should be a function.");
    }
    // A null is no day: kept, it would be a timer that never runs.
    for (INDEX i = 0, n = dateList->size(); i < n; ++i) {
        if (dateList->isNull(i)) {
            refuse("[PLUGIN::BACKTEST] The dateList should hold dates only: the one at index " + std::to_string(i) +
                   " is null.");
        }
        data.dates.insert(dateList->getInt(i));
    }
    data.dayCallback = timerFunction(callback, "onTimeCallback");
    data.dayMode = true;
}

TimerMap timeTimers(const ConstantSP& onTimer) {
    auto* dict = onTimer->getForm() == DF_DICTIONARY ? onTimer.getAs<Dictionary>() : nullptr;
    if (dict == nullptr || dict->getKeyType() != DT_SECOND) {
        refuse("[PLUGIN::BACKTEST] Callback onTimer should be a second key type dict.");
    }
    TimerMap timers;
    ConstantSP keys = dict->keys();
    for (INDEX i = 0, n = keys->size(); i < n; ++i) {
        ConstantSP key = keys->get(i);
        ConstantSP value = dict->getMember(key);
        if (isNullValue(value) || value->getType() != DT_FUNCTIONDEF) {
            refuse("[PLUGIN::BACKTEST] Callback onTimer value should be function.");
        }
        timers[key->getInt()] = timerFunction(value, "onTimer");
    }
    return timers;
}

}  // namespace

TimerMap setOnTimeCallback(const ConstantSP& onTimer, bool dayFrequency, OnTimeData& data) {
    if (isNullValue(onTimer)) return {};
    if (dayFrequency) {
        setDayTimer(onTimer, data);
        return {};
    }
    return timeTimers(onTimer);
}

namespace {

// Reads and checks the setting without keeping it.
bool asksForTimers(const ConstantSP& onTimer, bool dayFrequency) {
    OnTimeData read;
    const TimerMap timers = setOnTimeCallback(onTimer, dayFrequency, read);
    return !timers.empty() || read.dayMode;
}

}  // namespace

void refuseTimers(const ConstantSP& onTimer, bool dayFrequency, const std::string& engine) {
    if (asksForTimers(onTimer, dayFrequency)) {
        throw RuntimeException(std::string(PREFIX) + "Not support onTimer in " + engine + " backtest yet.");
    }
}

void ignoreCompiledTimers(const ConstantSP& onTimer, bool dayFrequency) {
    if (!asksForTimers(onTimer, dayFrequency)) return;
    const std::string notice = "onTimer is not run with compiled callbacks (jit) and is ignored.";
    backtestLog<severity_type::info>(PREFIX, notice);
    hcxplugin::reportConfigKeyWarning("onTimer", notice);
}

void ignoreUnrunTimers(const ConstantSP& onTimer, bool dayFrequency, const std::string& where) {
    if (asksForTimers(onTimer, dayFrequency)) warnUnreadBy("callback 'onTimer'", where);
}

namespace {

// Ascending time of day, so that timers due at one quotation fire in the same order every run.
std::vector<std::pair<int, FunctionDefSP>> orderedTimers(const TimerMap& timers) {
    std::vector<std::pair<int, FunctionDefSP>> ordered(timers.begin(), timers.end());
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return ordered;
}

}  // namespace

void updateOnTime(int date, std::unordered_map<int, std::vector<OnTimeInfo>>& timersByDate, const TimerMap& timers,
                  long long timestamp) {
    if (timers.empty()) return;
    const std::vector<std::pair<int, FunctionDefSP>> ordered = orderedTimers(timers);
    if (timersByDate.empty()) {
        for (const auto& [second, callback] : ordered) {
            const int timeOfDay = second * 1000;
            if (timeOfDay < NIGHT_TIMER_THRESHOLD_MS) continue;
            for (int d = date - 1; d >= date - TIMER_BACKFILL_DAYS; --d) timersByDate[d].push_back({true, timeOfDay, callback});
        }
    }
    std::vector<OnTimeInfo>& today = timersByDate[date];
    for (const auto& [second, callback] : ordered) today.push_back({true, second * 1000, callback});
    if (timestamp == 0) return;
    const long long day = timestamp / calendar::MILLIS_PER_DAY;
    const long long timeOfDay = timestamp % calendar::MILLIS_PER_DAY;
    auto it = timersByDate.find(static_cast<int>(day));
    if (it == timersByDate.end()) return;
    for (OnTimeInfo& info : it->second) {
        if (info.timeOfDay < timeOfDay) info.enabled = false;
    }
}

void updateNightSessionTimers(int date, long long firstQuote,
                              std::unordered_map<int, std::vector<OnTimeInfo>>& timersByDate, const TimerMap& timers) {
    if (timers.empty() || firstQuote <= 0) return;
    const int firstDay = static_cast<int>(firstQuote / calendar::MILLIS_PER_DAY);
    if (firstDay >= date || date - firstDay > TIMER_BACKFILL_DAYS) return;
    const std::vector<std::pair<int, FunctionDefSP>> ordered = orderedTimers(timers);
    for (int day = firstDay; day < date; ++day) {
        // The night's first day keeps the timers a trading day gave it; the days after it belong
        // to this trading day alone (the first day's night backfill is replaced by the whole set).
        if (day == firstDay && timersByDate.count(day) > 0) continue;
        std::vector<OnTimeInfo>& timersOfDay = timersByDate[day];
        timersOfDay.clear();
        for (const auto& [second, callback] : ordered) {
            const int timeOfDay = second * 1000;
            // A time from the night's threshold on is the next night's, not this trading day's.
            const int standsFor = timeOfDay < NIGHT_TIMER_THRESHOLD_MS ? date : 0;
            timersOfDay.push_back({day != firstDay || timeOfDay * 1LL >= firstQuote % calendar::MILLIS_PER_DAY,
                                   timeOfDay, callback, standsFor});
        }
    }
}

void openTimerDay(OnTimeData& data, int date, long long firstQuote) {
    data.tradingDay = date;
    const int firstDay = firstQuote > 0 ? static_cast<int>(firstQuote / calendar::MILLIS_PER_DAY) : date;
    data.nightDate = firstDay < date && date - firstDay <= TIMER_BACKFILL_DAYS ? firstDay : 0;
}

void retireStoodForTimers(const OnTimeInfo& ran, int ranOn,
                          std::unordered_map<int, std::vector<OnTimeInfo>>& timersByDate) {
    if (ran.forTradingDay == 0) return;
    for (int day = ranOn + 1; day <= ran.forTradingDay; ++day) {
        auto it = timersByDate.find(day);
        if (it == timersByDate.end()) continue;
        for (OnTimeInfo& other : it->second) {
            if (other.timeOfDay == ran.timeOfDay) other.enabled = false;
        }
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
