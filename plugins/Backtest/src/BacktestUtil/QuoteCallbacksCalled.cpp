// The one table of which quotation callbacks each engine calls. Both creation forms read it to say
// a callback given in vain; the test that runs every engine kind on its data holds it to what the
// engines do.
#include "backtest/QuoteCallbacksCalled.h"

#include <algorithm>

#include "backtest/BacktestConfig.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

constexpr int ANY_MODE = -1;

struct CalledRow {
    std::vector<std::string> kinds;  // empty: every kind
    std::vector<int> dataTypes;
    int callbackForSnapshot;  // ANY_MODE: whatever it is
    std::vector<std::string> called;
    bool compiledOnly = false;  // the row holds compiled callbacks alone
    int matchingMode = ANY_MODE;
};

// The first row that holds the engine answers. Bars come through onBar alone; tick data through
// onSnapshot and onTick (onTick with enableSubscriptionToTickQuotes, refused without it); snapshots
// through onSnapshot, and through the bars built from them where the engine builds any. Only the
// exchange-traded bond engine hands out its trades. The text messages (dataType 0) hand their
// quotes to interpreted callbacks alone: compiled ones are never called there. Under matchingMode 3
// the stock engine's tick records without snapshots reach no book, so no snapshot is ever made.
const std::vector<CalledRow>& calledRows() {
    static const std::vector<std::string> BUILDS_BARS{"stock", "futures", "universal", "option"};
    static const std::vector<CalledRow> rows{
        {{}, {0}, ANY_MODE, {}, true},
        {{"XSHGBond"}, {2}, ANY_MODE, {"onSnapshot", "onTransaction"}},
        {{"stock"}, {5}, ANY_MODE, {"onTick"}, false, 3},
        {{}, {3, 4}, ANY_MODE, {"onBar"}},
        {{}, {0, 5, 6}, ANY_MODE, {"onTick", "onSnapshot"}},
        {BUILDS_BARS, {1, 2}, 1, {"onBar", "onSnapshot"}},
        {BUILDS_BARS, {1, 2}, 2, {"onBar"}},
        {{}, {1, 2}, ANY_MODE, {"onSnapshot"}},
    };
    return rows;
}

template <typename T>
bool holds(const std::vector<T>& values, const T& value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

const std::vector<std::string>& quoteCallbackNames() {
    static const std::vector<std::string> NAMES{"onBar", "onTick", "onSnapshot", "onTransaction"};
    return NAMES;
}

std::string quoteSlotCallback(int dataType) {
    return dataType == 0 || dataType == 5 || dataType == 6 ? "onTick" : "onBar";
}

std::vector<std::string> quoteCallbacksCalled(const std::string& engineKind, int dataType, int callbackForSnapshot,
                                              bool compiled, int matchingMode) {
    for (const CalledRow& row : calledRows()) {
        if (row.compiledOnly && !compiled) continue;
        if (row.matchingMode != ANY_MODE && row.matchingMode != matchingMode) continue;
        if (!row.kinds.empty() && !holds(row.kinds, engineKind)) continue;
        if (!holds(row.dataTypes, dataType)) continue;
        if (row.callbackForSnapshot != ANY_MODE && row.callbackForSnapshot != callbackForSnapshot) continue;
        return row.called;
    }
    return {};
}

std::string whereNeverCalled(const std::string& engineKind, int dataType, int callbackForSnapshot, bool compiled,
                             int matchingMode, const std::string& callback) {
    std::string where = engineOnData(engineKind + " engine", dataType);
    if (compiled && holds(quoteCallbacksCalled(engineKind, dataType, callbackForSnapshot, false, matchingMode), callback)) {
        return where + " with compiled callbacks";
    }
    // Named where another callbackForSnapshot or matching mode would have the callback called.
    for (int mode = 0; mode <= 2; ++mode) {
        if (holds(quoteCallbacksCalled(engineKind, dataType, mode, compiled, matchingMode), callback)) {
            return where + " with callbackForSnapshot " + std::to_string(callbackForSnapshot);
        }
    }
    const int defaultMatchingMode = 1;
    if (holds(quoteCallbacksCalled(engineKind, dataType, callbackForSnapshot, compiled, defaultMatchingMode), callback)) {
        return where + " with matchingMode " + std::to_string(matchingMode);
    }
    return where;
}

}  // namespace BacktestPlugin
}  // namespace hcx
