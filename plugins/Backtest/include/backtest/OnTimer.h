// Timer callbacks: the strategy's "onTimer" setting parsed once into timer state, and the timers
// of each new trading day registered as the backtest moves from day to day.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/FunctionDef.h"

namespace hcx {
namespace BacktestPlugin {

// 20:55:00.000: timers at or after it belong to the night session before their trading day.
constexpr int NIGHT_TIMER_THRESHOLD_MS = 75300000;
constexpr int TIMER_BACKFILL_DAYS = 20;

struct OnTimeInfo {
    bool enabled = true;
    int timeOfDay = 0;  // milliseconds since midnight
    FunctionDefSP callback;
    // A timer of a calendar day that is no trading day, inside a trading day's night session (a
    // Saturday's after-midnight rows of Monday's session): the trading day it belongs to, whose own
    // timer of that time it stands for; 0 for a trading day's own timers.
    int forTradingDay = 0;
};

struct OnTimeData {
    bool dayMode = false;
    std::unordered_map<int, std::vector<OnTimeInfo>> timersByDate;
    // The trading day open, and the calendar day its quotes began on when that is an earlier one (a
    // night session), 0 otherwise: the night's timers from its first quote on are that trading day's,
    // due at its first quote after their time whatever date that quote carries.
    int tradingDay = 0;
    int nightDate = 0;
    std::unordered_set<int> dates;
    FunctionDefSP dayCallback;
};

using TimerMap = std::unordered_map<int, FunctionDefSP>;

// Day frequency: a STRING-keyed dictionary with "dateList" and "onTimeCallback", stored into
// `data`; otherwise a SECOND-keyed dictionary of functions, returned as the timer map.
TimerMap setOnTimeCallback(const ConstantSP& onTimer, bool dayFrequency, OnTimeData& data);
// For an engine that runs no timers: the setting is read as every engine reads it (a malformed one
// gets its own refusal, an unread key its warning), then refused when it asks for any timer, naming
// the engine ("multiAsset"), rather than taken and never run.
void refuseTimers(const ConstantSP& onTimer, bool dayFrequency, const std::string& engine);
// For compiled callbacks, whose callers run no timers: the setting is read and checked as every
// engine reads it, then kept out of the engine with a warning when it asks for any timer, so that
// a strategy with no quotation callback is refused rather than made to run nothing.
void ignoreCompiledTimers(const ConstantSP& onTimer, bool dayFrequency);
// Reads and checks a timer setting given where the data never run timers (tick data), then says it
// is ignored, as a quotation callback given in vain is; `where` names the engine and its data.
void ignoreUnrunTimers(const ConstantSP& onTimer, bool dayFrequency, const std::string& where);
// Registers the day's timers (and on the first day the night timers of the 20 days before), then
// disables those of the timestamp's day that lie before its time of day.
void updateOnTime(int date, std::unordered_map<int, std::vector<OnTimeInfo>>& timersByDate, const TimerMap& timers,
                  long long timestamp);
// A trading day whose first quote came on an earlier calendar day (a night session) also runs its
// timers on the calendar days from that one to the day before it which no trading day registered
// (a weekend's or a holiday's after-midnight rows); those before the night's time run at most once
// for the day: the first to run stands for the trading day's own.
void updateNightSessionTimers(int date, long long firstQuote,
                              std::unordered_map<int, std::vector<OnTimeInfo>>& timersByDate, const TimerMap& timers);
// Notes the trading day just opened and the calendar day its first quote came on (0 when unknown).
void openTimerDay(OnTimeData& data, int date, long long firstQuote);
// A timer that ran in place of its trading day's own: that one, and those of the days between, no
// longer run.
void retireStoodForTimers(const OnTimeInfo& ran, int ranOn, std::unordered_map<int, std::vector<OnTimeInfo>>& timersByDate);

}  // namespace BacktestPlugin
}  // namespace hcx
