// Installing a new engine's strategy callbacks, from positional arguments or from a dictionary,
// checked here and handed to the engine's front; and handing the stored callback dictionary back.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Manager/ManagerSupport.h"
#include "backtest/BacktestLog.h"
#include "backtest/MessagePrefix.h"
#include "backtest/QuoteCallbacksCalled.h"
#include "backtest/EngineFront.h"
#include "backtest/StrategyCallbackChecks.h"
#include "backtest/ManagerImpl.h"
#include "backtest/SessionUtil.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"
#include "hcx/JitClass.h"
#include "hcx/TextUtil.h"
#include "hcxplugin/IgnoredConfigKeys.h"

namespace hcx {
namespace BacktestPlugin {

using namespace manager;

namespace {

// Takes a strategy's callbacks in one of two forms, nine positional values or a dictionary, runs
// them through the callback checks and passes the result to the engine's front as one
// StrategyCallbacks value. Which callback fills the quotation slot depends on the engine's data
// type, so the engine is locked before that name is worked out. Separate functions warn of
// callbacks the engine will not call; the creation code runs them before installation, so that a
// warning raised as an error comes before the strategy's own initialize. The stored dictionary can
// be read back by the engine's creator.
DictionarySP newCallbackDictionary() { return Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr); }

// The names accepted without remark as dictionary keys. A new callback has to be added here as
// well, or warnCallbacksNeverCalled reports it as unknown and ignored.
const std::vector<std::string>& knownCallbackNames() {
    static const std::vector<std::string> KNOWN{
        "initialize", "beforeTrading", "onBar", "onTick", "onSnapshot", "onTransaction",
        "onOrder",    "onTrade",       "afterTrading", "finalize", "onTimer"};
    return KNOWN;
}

// A name absent from the list and a name listed with false both count as not given, so callers may
// pass just the callbacks their form can carry.
bool isGivenIn(const std::vector<std::pair<std::string, bool>>& given, const std::string& name) {
    const auto it = std::find_if(given.begin(), given.end(), [&](const auto& entry) { return entry.first == name; });
    return it != given.end() && it->second;
}

// Whether the creation will be refused for a quotation callback the data come through and the strategy
// left out: onTick and onTransaction are optional, and on bars timers stand in for onBar.
bool lacksNeededCallback(const std::vector<std::string>& called, const std::vector<std::pair<std::string, bool>>& given,
                         bool barsWithTimers) {
    // With onBar and onSnapshot called and only onSnapshot given, the answer is true, unless the
    // data are bars and timers were given, which excuses onBar.
    for (const std::string& name : called) {
        if (name == "onTick" || name == "onTransaction" || (name == "onBar" && barsWithTimers)) continue;
        if (!isGivenIn(given, name)) return true;
    }
    return false;
}

// Says each quotation callback given (a name and whether it was given) that the engine never calls,
// unless the creation is about to be refused for one it needs: said first, a warning turned into an
// error would hide the refusal that names what is missing.
void warnQuoteCallbacksNeverCalled(const BacktestEngine& engine, const std::vector<std::pair<std::string, bool>>& given,
                                   bool timersGiven) {
    const BacktestConfig& config = engine.config;
    const std::string kind = engineKindName(config);
    const int mode = engine.snapshotMode.callbackForSnapshot;
    const int matchingMode = engine.chosenMatchingMode();
    // The mode, the data type, the JIT flag and the matching mode together decide which callbacks
    // are called. The same values go to whereNeverCalled below, so that the warning describes the
    // case that was tested.
    const std::vector<std::string> called = quoteCallbacksCalled(kind, config.dataType, mode, config.jit, matchingMode);
    // Timers excuse a missing onBar just for the data types treated as bars here, 3 and 4.
    const bool bars = config.dataType == 3 || config.dataType == 4;
    if (lacksNeededCallback(called, given, bars && timersGiven)) return;
    // A warning needs both conditions: the strategy gave the callback, and the engine's list of
    // called ones lacks it.
    for (const std::string& name : quoteCallbackNames()) {
        if (!isGivenIn(given, name)) continue;
        if (std::find(called.begin(), called.end(), name) != called.end()) continue;
        warnUnreadBy("callback '" + name + "'", whereNeverCalled(kind, config.dataType, mode, config.jit, matchingMode, name));
    }
}

}  // namespace

namespace manager {

// Works in two passes. The first goes over the dictionary's keys and reports names outside the
// known list; the second asks for each quotation callback by name, so a key holding a null value
// counts as not given. Nothing is removed from the dictionary.
void warnCallbacksNeverCalled(const BacktestEngine& engine, const ConstantSP& callbacks) {
    const DictionarySP dict = asType<Dictionary>(callbacks);
    const std::vector<std::string>& known = knownCallbackNames();
    const ConstantSP keys = dict->keys();
    for (INDEX k = 0; k < keys->size(); ++k) {
        const std::string key = keys->getString(k);
        if (std::find(known.begin(), known.end(), key) != known.end()) continue;
        // The name is shortened by namedByEnds for the texts, while the full key is passed on for
        // comparison with the known names.
        backtestLog<severity_type::info>(PREFIX, "Unknown callback ", Util::namedByEnds(key), " is ignored.");
        hcxplugin::reportUnknownName(key, known, "callback '" + Util::namedByEnds(key) + "'");
    }
    std::vector<std::pair<std::string, bool>> given;
    for (const std::string& name : quoteCallbackNames()) given.emplace_back(name, !isNullValue(dict->getMember(name)));
    warnQuoteCallbacksNeverCalled(engine, given, !isNullValue(dict->getMember(std::string("onTimer"))));
}

// The positional form carries two quotation callbacks, the slot named by the data type and
// onSnapshot. It has no place for timers, hence the false: a missing onBar is then never excused.
void warnPositionalCallbacksNeverCalled(const BacktestEngine& engine, const ConstantSP& quote,
                                        const ConstantSP& onSnapshot) {
    warnQuoteCallbacksNeverCalled(engine,
                                  {{quoteSlotCallback(engine.config.dataType), !isNullValue(quote)},
                                   {"onSnapshot", !isNullValue(onSnapshot)}},
                                  false);
}

}  // namespace manager

// Expects the engine at position 0 and the callbacks at 1 to 8. All the checks made here come
// before the front is called, so a callback refused by one of them leaves the front's installation
// untouched. The afterTrading value at position 7 is passed to the front as given, beside the
// checked ones.
ConstantSP BacktestManagerImpl::initialize(Heap* heap, std::vector<ConstantSP>& callbacks) {
    // Positions up to 8 are read directly below, so a shorter vector has to be refused first.
    if (callbacks.size() < 9) {
        argumentError("initialize", "initialize needs the engine and eight callbacks: initialize, beforeTrading, "
                                    "onBar, onSnapshot, onOrder, onTrade, afterTrading, finalize.");
    }
    LockedEngine engine = lockBacktestEngine(callbacks[0]);
    const std::string quoteName = quoteSlotCallback(engine->config.dataType);
    FunctionDefSP initializeCallback = checkPositionalCallback(callbacks[1], "initialize", 1, false);
    FunctionDefSP beforeTrading = checkPositionalCallback(callbacks[2], "beforeTrading", 1, false);
    FunctionDefSP quoteCallback = checkPositionalCallback(callbacks[3], quoteName, 3, true);
    FunctionDefSP onSnapshot = checkPositionalCallback(callbacks[4], "onSnapshot", 3, true);
    FunctionDefSP onOrder = checkPositionalCallback(callbacks[5], "onOrder", 2, false);
    FunctionDefSP onTrade = checkPositionalCallback(callbacks[6], "onTrade", 2, false);
    FunctionDefSP finalized = checkPositionalCallback(callbacks[8], "finalized", 1, false);

    // The stored dictionary holds what the strategy gave, not the do-nothing stand-ins.
    DictionarySP stored = newCallbackDictionary();
    const auto storeGiven = [&](const std::string& key, int position, const FunctionDefSP& callback) {
        if (!isNullValue(callbacks[position])) setIfGiven(stored, key, callback);
    };
    storeGiven("initialize", 1, initializeCallback);
    storeGiven("beforeTrading", 2, beforeTrading);
    storeGiven("onOrder", 5, onOrder);
    storeGiven("onTrade", 6, onTrade);
    storeGiven("finalized", 8, finalized);
    storeGiven("onSnapshot", 4, onSnapshot);
    storeGiven(quoteName, 3, quoteCallback);

    // The members are filled by position. The two empty ones are onTransaction, which this form
    // cannot carry, and afterTrading, which travels as its own argument below.
    const StrategyCallbacks checked{initializeCallback, beforeTrading, quoteCallback, onSnapshot, FunctionDefSP(),
                                    onOrder,            onTrade,       FunctionDefSP(), finalized};
    engine->front().installPositionalCallbacks(heap, checked, callbacks[7], stored);
    return voidResult();
}

// The last parameter is unnamed and has no effect here. When createBacktester makes this call, an
// exception from any step makes installOrDrop drop the engine.
void BacktestManagerImpl::initializeByDict(Heap* heap, const ConstantSP& handle, const ConstantSP& callbacks, bool) {
    LockedEngine engine = lockBacktestEngine(handle);
    DictionarySP dict = asType<Dictionary>(callbacks);
    // This comes before the checks, so an exception from one of them is raised with the dictionary
    // already handed to the engine.
    engine->setEventCallbacks(heap, dict);
    const std::string quoteName = quoteSlotCallback(engine->config.dataType);
    FunctionDefSP initializeCallback = checkDictCallback(dict, "initialize", 1, false);
    FunctionDefSP beforeTrading = checkDictCallback(dict, "beforeTrading", 1, false);
    FunctionDefSP quoteCallback = checkDictCallback(dict, quoteName, 3, true);
    FunctionDefSP onSnapshot = checkDictCallback(dict, "onSnapshot", 3, true);
    FunctionDefSP onTransaction = checkDictCallback(dict, "onTransaction", 3, true);
    FunctionDefSP onOrder = checkDictCallback(dict, "onOrder", 2, false);
    FunctionDefSP onTrade = checkDictCallback(dict, "onTrade", 2, false);
    FunctionDefSP finalize = checkDictCallback(dict, "finalize", 1, false);
    FunctionDefSP afterTrading = checkDictCallback(dict, "afterTrading", 1, false);

    const StrategyCallbacks checked{initializeCallback, beforeTrading, quoteCallback, onSnapshot, onTransaction,
                                    onOrder,            onTrade,       afterTrading,  finalize};
    engine->front().installCallbacks(heap, checked, dict);
}

// An engine with no recorded creator answers any user. Otherwise the session user must be the
// creator, and unlike in destroyBacktestEngine an administrator gets no exception.
ConstantSP BacktestManagerImpl::getEventCallbacks(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    const std::string& creator = engine->status.getUser();
    if (!creator.empty() && creator != getSessionUser(heap)) {
        runtimeError("Can't get event callbacks from a backtest engine created by another user.");
    }
    return engine->config.eventCallbacks;
}

}  // namespace BacktestPlugin
}  // namespace hcx
