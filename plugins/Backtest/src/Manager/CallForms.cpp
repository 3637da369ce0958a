// The parameters of each entry's call form, as the module documents them.
#include "backtest/CallForms.h"

#include <cstring>
#include <iterator>
#include <string_view>

#include "backtest/CallArguments.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// Refuses a call that passes more arguments than its entry takes, and words the refusal from the
// entry's own parameter list. A table pairs each entry with one comma-separated string that serves
// twice: its commas give the limit and its text is quoted in the error. The words for the counts
// are checked against the table while compiling, so the lookup by count at run time stays in
// range. The arguments are read but not changed.
struct CallForm {
    const char* entry;
    const char* parameters;  // comma-separated; empty for none
};

// A parameter added to an entry has to be added here too, or a call that uses it is refused as
// surplus. Optional parameters are listed like the others, since only the upper limit is taken
// from here.
constexpr CallForm CALL_FORMS[] = {
    {"setUniverse", "engine, symbols"},
    {"createBacktestEngine",
     "name, config, securityReference, initialize, beforeTrading, onBar, onSnapshot, onOrder, onTrade, "
     "afterTrading, finalize"},
    {"dropBacktestEngine", "engine"},
    {"submitOrder", "engine, order, label, orderType, account"},
    {"cancelOrder", "engine, symbol, orderIds, label, account"},
    {"getPosition", "engine, symbol, account"},
    {"getDailyPosition", "engine, symbol, account"},
    {"appendQuotationMsg", "engine, msg"},
    {"getAvailableCash", "engine, account"},
    {"getTodayPnl", "engine, symbol, account"},
    {"getTradeDetails", "engine, account"},
    {"getContextDict", "engine"},
    {"getDailyTotalPortfolios", "engine, account"},
    {"getReturnSummary", "engine, account"},
    {"backtestGetOpenOrders", "engine, symbol, orderIds, label, outputQueuePosition, account"},
    {"getBacktestEngineList", ""},
    {"initialize", ""},
    {"subscribeIndicator", "engine, marketDataType, metrics, account"},
    {"getLastestPrices", "engine, symbol, account"},
    {"getTotalPortfolios", "engine, account"},
    {"getMarginSecuPosition", "engine, symbols"},
    {"getMarginTradingPosition", "engine, symbols"},
    {"getSecuLendingPosition", "engine, symbols"},
    {"setSecurityReferenceData", "engine, table, account"},
    {"setRealTimeOutputTable", "engine, outputs"},
    {"genIndicatorColumns", "engine, marketDataType, accountType"},
    {"createBacktester", "name, config, eventCallbacks, jit, securityReference"},
    {"triggerDailySettlement", "engine"},
    {"getStockTotalPortfolios", "engine"},
    {"getFuturesTotalPortfolios", "engine"},
    {"getOptionTotalPortfolios", "engine"},
    {"setSimulatorTradingMode", "engine, mode"},
    {"updatePosition", "engine, symbol, qty, price"},
    {"getCryptocurrencyPosition", "engine, symbol, account"},
    {"getCryptocurrencyTotalPortfolios", "engine, account"},
    {"setPosition", "engine, symbol, qty, orderPrice, lastPrice, account"},
    {"getConfig", "engine"},
    {"appendEndMarker", "engine"},
    {"stopBacktestEngine", "engine"},
    {"getEventCallbacks", "engine"},
    {"setStockDividend", "engine, dividends"},
    {"getBacktestEngineStat", "engine"},
    {"getTodayTradingStatistics", "engine, symbol, account"},
    {"getDailyTradingStatistics", "engine, symbol, account"},
};

// Counts the commas plus one, so "engine, symbol, account" gives 3. The empty string needs its own
// answer because the count starts at 1.
constexpr std::size_t parameterCount(std::string_view parameters) {
    if (parameters.empty()) return 0;
    std::size_t count = 1;
    for (char c : parameters) count += c == ',' ? 1 : 0;
    return count;
}

// How a refusal words a form's count of parameters.
constexpr const char* COUNT_WORDS[] = {"no",  "one",   "two",   "three", "four", "five",
                                       "six", "seven", "eight", "nine",  "ten",  "eleven"};

// The indexes of COUNT_WORDS run from 0 to 11, so the eleven parameters of createBacktestEngine
// just fit, and a form with twelve stops the build until a word is added.
constexpr bool everyCountWorded() {
    for (const CallForm& form : CALL_FORMS)
        if (parameterCount(form.parameters) >= std::size(COUNT_WORDS)) return false;
    return true;
}
static_assert(everyCountWorded(), "a call form has more parameters than COUNT_WORDS words");

}  // namespace

// An entry without a row in the table passes through the loop unchecked, and too few arguments are
// not refused here either.
void refuseSurplusArguments(const char* entry, const std::vector<ConstantSP>& args) {
    for (const CallForm& form : CALL_FORMS) {
        if (std::strcmp(form.entry, entry) != 0) continue;
        const std::size_t most = parameterCount(form.parameters);
        // Null or void arguments past the limit are forgiven from the end, up to the first real
        // one. Five arguments to getPosition with only the fifth void trim to 4, still above its
        // limit of 3, so the message ends in "not 4."
        std::size_t last = args.size();
        while (last > most && (args[last - 1].isNull() || args[last - 1]->getType() == DT_VOID)) --last;
        if (last <= most) return;
        const std::string taken = most == 0   ? "no arguments"
                                  : most == 1 ? std::string("at most one argument (") + form.parameters + ")"
                                              : std::string("at most ") + COUNT_WORDS[most] + " arguments (" + form.parameters + ")";
        callargs::argumentError(entry, std::string(entry) + " takes " + taken + ", not " + std::to_string(last) + ".");
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
