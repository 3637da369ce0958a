// The plugin's entries: each forwards to the manager operation of the same role and returns its
// answer unchanged; the description; the JIT registration and the entries compiled code calls;
// the load entry.
#include <array>
#include <string>

#include "backtest/BacktestConstants.h"
#include "backtest/BacktestLog.h"
#include "backtest/CallForms.h"
#include "backtest/JitClasses.h"
#include "backtest/ManagerImpl.h"
#include "backtest/ManagerPlugin.h"
#include "hcx/ContainerFactory.h"
#include "hcx/HalcyraLib.h"
#include "hcx/PluginRegistry.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Void.h"
#include "hcxplugin/BacktestEntries.h"
#include "hcxplugin/DecimalOrders.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// Connects the runtime to the single backtest manager by two routes. Interpreted calls pass
// through forwarding entries, which check the argument count and hand the arguments on; compiled
// calls pass through the jitGet functions, which read raw cells and write their answer into a
// result cell. load puts the entries and the shutdown handler into the manifest, while initialize
// attaches the compiled functions to definitions found in the heap. Answers to compiled calls are
// kept in per-thread slots, one per getter, so that the pointer in the result cell stays valid
// after the call.
BacktestManagerImpl& manager() { return *BacktestManagerImpl::getInstance(); }

}  // namespace

// ---- forwarding entries ----

// An argument past the entry's call form is refused before the operation reads any.
#define BACKTEST_FORWARD_WITH_HEAP(entry, operation)                      \
    ConstantSP entry(Heap* heap, std::vector<ConstantSP>& args) {         \
        refuseSurplusArguments(#entry, args);                             \
        return manager().operation(heap, args);                           \
    }
// For operations that take no heap: the entry keeps the common signature and drops the heap. The
// entry's own name, not the operation's, is passed to the argument check.
#define BACKTEST_FORWARD(entry, operation)                                \
    ConstantSP entry(Heap*, std::vector<ConstantSP>& args) {              \
        refuseSurplusArguments(#entry, args);                             \
        return manager().operation(args);                                 \
    }

// Entry and operation names may differ, and two entries may share an operation: getPosition and
// getCryptocurrencyPosition both reach the manager's getPosition. The operation is not told which
// entry was used.
BACKTEST_FORWARD_WITH_HEAP(createBacktestEngine, createAndInitBacktestEngine)
BACKTEST_FORWARD_WITH_HEAP(dropBacktestEngine, destroyBacktestEngine)
BACKTEST_FORWARD_WITH_HEAP(createBacktester, createBacktester)
BACKTEST_FORWARD(stopBacktestEngine, stopBacktestEngine)
BACKTEST_FORWARD_WITH_HEAP(getEventCallbacks, getEventCallbacks)
BACKTEST_FORWARD_WITH_HEAP(submitOrder, submitOrder)
BACKTEST_FORWARD_WITH_HEAP(cancelOrder, cancelOrder)
BACKTEST_FORWARD_WITH_HEAP(appendQuotationMsg, appendQuotationMsg)
BACKTEST_FORWARD_WITH_HEAP(appendEndMarker, appendEndMarker)
BACKTEST_FORWARD_WITH_HEAP(subscribeIndicator, subscribeIndicator)
BACKTEST_FORWARD_WITH_HEAP(genIndicatorColumns, genIndicatorColumns)
BACKTEST_FORWARD(setUniverse, setUniverse)
BACKTEST_FORWARD(setSecurityReferenceData, setSecurityReferenceData)
BACKTEST_FORWARD_WITH_HEAP(triggerDailySettlement, triggerDailySettlement)
BACKTEST_FORWARD(setSimulatorTradingMode, setSimulatorTradingMode)
BACKTEST_FORWARD_WITH_HEAP(updatePosition, updatePosition)
BACKTEST_FORWARD(setPosition, setPosition)
BACKTEST_FORWARD(setStockDividend, setStockDividend)
BACKTEST_FORWARD_WITH_HEAP(setRealTimeOutputTable, setRealTimeOutputTable)
BACKTEST_FORWARD_WITH_HEAP(getPosition, getPosition)
BACKTEST_FORWARD_WITH_HEAP(getCryptocurrencyPosition, getPosition)
BACKTEST_FORWARD_WITH_HEAP(getDailyPosition, getDailyPosition)
BACKTEST_FORWARD_WITH_HEAP(getAvailableCash, getEnableCash)
BACKTEST_FORWARD(getTodayPnl, getTodayPnl)
BACKTEST_FORWARD_WITH_HEAP(getTradeDetails, getTradeDetails)
BACKTEST_FORWARD(getContextDict, getContextDict)
BACKTEST_FORWARD_WITH_HEAP(getDailyTotalPortfolios, getDailyTotalPortfolios)
BACKTEST_FORWARD_WITH_HEAP(getReturnSummary, getReturnSummary)
BACKTEST_FORWARD_WITH_HEAP(backtestGetOpenOrders, getOpenOrders)
BACKTEST_FORWARD(getLastestPrices, getLastestPrices)
BACKTEST_FORWARD_WITH_HEAP(getTotalPortfolios, getTotalPortfolios)
BACKTEST_FORWARD_WITH_HEAP(getCryptocurrencyTotalPortfolios, getTotalPortfolios)
BACKTEST_FORWARD(getMarginSecuPosition, getMarginSecuPosition)
BACKTEST_FORWARD(getMarginTradingPosition, getMarginBuyPosition)
BACKTEST_FORWARD(getSecuLendingPosition, getSecuLendingSecuPosition)
BACKTEST_FORWARD(getStockTotalPortfolios, getStockTotalPortfolios)
BACKTEST_FORWARD(getFuturesTotalPortfolios, getFuturesTotalPortfolios)
BACKTEST_FORWARD(getOptionTotalPortfolios, getOptionTotalPortfolios)
BACKTEST_FORWARD(getConfig, getConfig)
BACKTEST_FORWARD(getBacktestEngineStat, getBacktestEngineStat)
BACKTEST_FORWARD(getTodayTradingStatistics, getTodayTradingStatistics)
BACKTEST_FORWARD(getDailyTradingStatistics, getDailyTradingStatistics)

#undef BACKTEST_FORWARD_WITH_HEAP
#undef BACKTEST_FORWARD

ConstantSP getBacktestEngineList(Heap* heap, std::vector<ConstantSP>& args) {
    // Written out by hand because the operation takes the heap but no arguments, which neither
    // macro covers; the argument check still comes first.
    refuseSurplusArguments("getBacktestEngineList", args);
    return manager().getBacktestEngineList(heap);
}

// Does no work and ignores its arguments, whatever their number.
ConstantSP endWaitAPI(Heap*, std::vector<ConstantSP>&) { return new Void(); }

// Builds a new dictionary on each call. The values are literals here, except serverVersion, which
// comes from backtestServerVersion.
ConstantSP pluginInfo(Heap*, std::vector<ConstantSP>&) {
    DictionarySP info = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr, true);
    info->set("pluginName", new String("Backtest"));
    info->set("openSource", new Bool(0));
    info->set("repositoryUrl", new String(""));
    info->set("pluginVersion", new String("3.00.4.3"));
    info->set("serverVersion", new String(backtestServerVersion));
    info->set("architecture", new String("x86_64"));
    info->set("platform", new String("Linux"));
    info->set("feature", new String("JIT"));
    return info;
}

// ---- JIT entries ----

namespace {

// Turns each row of the getter list into one slot constant named after the entry; the other two
// columns are unused here. The same list later drives the registration in initialize, so a getter
// added to it gets both.
#define BACKTEST_JIT_SLOT(entry, function, resultClass) entry##Slot,
// Slots count from 0, so the last constant equals the number of getters: three rows would give
// slots 0, 1 and 2 and a count of 3, the size of the answer array.
enum JitGetter : int { HCX_BACKTEST_JIT_GETTERS(BACKTEST_JIT_SLOT) JIT_GETTER_COUNT };
#undef BACKTEST_JIT_SLOT

// Each entry's last answer, per thread: the JIT code reads it through a plain pointer, and an
// answer built afresh must outlive the call.
thread_local std::array<ConstantSP, JIT_GETTER_COUNT> lastJitAnswers;

// Writes an uncounted pointer into the result cell and leaves ownership with the thread's slot.
// The next call of the same getter on that thread replaces the slot's content, so the cell may
// rely on the slot only until then. The answer must not be null, as it is dereferenced at once.
void writeAnswer(JitGetter getter, char* result, ConstantSP answer) {
    // The mark is cleared because the object is kept beyond this call.
    answer->setTemporary(false);
    auto* cell = reinterpret_cast<Velocore::VelocoreValue*>(result);
    cell->type = Velocore::VT_COUNTER;
    cell->flags = 0;
    // Clears the whole value first, so no bits of an earlier result remain beside the pointer.
    cell->value.bits = 0;
    // The pointer has to be read before the move on the next line, which empties answer.
    cell->value.object = answer.get();
    lastJitAnswers[getter] = std::move(answer);
}

// Compiled code passes its arguments as a packed array of cells. The length travels separately as
// count, which is handed to the manager unchecked.
const Velocore::VelocoreValue* cellsOf(char* args) { return reinterpret_cast<const Velocore::VelocoreValue*>(args); }

}  // namespace

// The slot constant must be the one generated for this same entry; another one would overwrite a
// different getter's kept answer.
void jitGetPosition(char* result, Heap* heap, char* args, int count) {
    writeAnswer(jitGetPositionSlot, result, manager().getPositionJIT(heap, cellsOf(args), count));
}
// Has a slot of its own, so calling it leaves the last jitGetPosition answer on the thread in
// place.
void jitGetCryptocurrencyPosition(char* result, Heap* heap, char* args, int count) {
    writeAnswer(jitGetCryptocurrencyPositionSlot, result, manager().getCryptocurrencyPositionJIT(heap, cellsOf(args), count));
}
void jitGetCryptocurrencyPortfolios(char* result, Heap* heap, char* args, int count) {
    writeAnswer(jitGetCryptocurrencyPortfoliosSlot, result, manager().getCryptocurrencyPortfolioJIT(heap, cellsOf(args), count));
}
// The heap parameter stays only to match the JitEntry signature; the manager's operation needs
// just the cells and their count.
void jitGetStockTotalPortfolios(char* result, Heap*, char* args, int count) {
    writeAnswer(jitGetStockTotalPortfoliosSlot, result, manager().getStockTotalPortfoliosJIT(cellsOf(args), count));
}
void jitGetFuturesTotalPortfolios(char* result, Heap*, char* args, int count) {
    writeAnswer(jitGetFuturesTotalPortfoliosSlot, result, manager().getFuturesTotalPortfoliosJIT(cellsOf(args), count));
}
// Futures and option answers use separate slots, so compiled code can hold one of each at the same
// time.
void jitGetOptionTotalPortfolios(char* result, Heap*, char* args, int count) {
    writeAnswer(jitGetOptionTotalPortfoliosSlot, result, manager().getOptionTotalPortfoliosJIT(cellsOf(args), count));
}

// Attaches the compiled getters to function definitions already present in the heap, so those
// definitions must exist before this is called.
ConstantSP initialize(Heap* heap, std::vector<ConstantSP>& args) {
    refuseSurplusArguments("initialize", args);
    struct JitImplementation {
        const char* name;
        JitEntry entry;
        HalcyraClassSP resultClass;
    };
// Builds the qualified name from the list's function column: getPosition would become
// BacktestPlugin::getPosition.
#define BACKTEST_JIT_IMPLEMENTATION(entry, function, resultClass) {"BacktestPlugin::" #function, &entry, resultClass},
    // The result class expression of every row is evaluated while this array is built, also for
    // getters whose definition is then not found.
    const JitImplementation implementations[] = {HCX_BACKTEST_JIT_GETTERS(BACKTEST_JIT_IMPLEMENTATION)};
#undef BACKTEST_JIT_IMPLEMENTATION
    for (const JitImplementation& implementation : implementations) {
        FunctionDefSP def = Util::getFuncDefFromHeap(heap, implementation.name);
        // A missing definition is skipped, and the remaining getters are still registered.
        if (def.isNull()) continue;
        def->registerVelocoreImplementation(reinterpret_cast<void*>(implementation.entry));
        // The class goes with the implementation: the result cell says only that it holds an
        // object, not of which class.
        def->setVelocoreResultClass(implementation.resultClass);
    }
    return new Void();
}

// ---- shut-down ----

void dropAllBacktestEngines(Heap* heap) {
    // All or nothing: an engine another thread is using refuses the whole drop before any goes.
    std::vector<LockedEngine> held = manager().lockAllEngines();
    // The list is read after the engines are locked, and held stays in scope until the function
    // returns, so it outlasts every drop below.
    ConstantSP list = manager().getBacktestEngineList(heap);
    ConstantSP names = list->keys();
    // The first failure is kept for the throw after the loop and later ones are logged. If the
    // first and third of three engines fail, the second is still dropped, the third's message goes
    // to the log and the first's is thrown.
    std::string firstError;
    for (INDEX i = 0; i < names->size(); ++i) {
        // The operation expects an argument list like a script call's, so the name is wrapped as
        // its single argument.
        std::vector<ConstantSP> args{names->get(i)};
        try {
            manager().destroyBacktestEngine(heap, args);
        } catch (const std::exception& e) {
            if (firstError.empty()) {
                firstError = e.what();
            } else {
                backtestLog<severity_type::error>("Fail to drop backtest engine ", names->getString(i), ": ", e.what());
            }
        }
    }
    // Thrown only now, because throwing inside the loop would leave the remaining engines untried.
    if (!firstError.empty()) throw RuntimeException(firstError);
}

// ---- load ----

hcxplugin::PluginManifest load() {
    // Every entry takes 0 to 128 arguments and checks them itself.
    constexpr int kMinArgs = 0;
    constexpr int kMaxArgs = 128;
    struct Entry {
        const char* name;
        SysFunc entry;
        // Selects the entries that also go into manifest.published; registration itself does not
        // depend on it.
        bool published;
    };
// One token supplies both the registered name and the function's address, so the two cannot drift
// apart.
#define BACKTEST_LOADED_ENTRY(name, published) {#name, &name, published},
    static const Entry entries[] = {HCX_BACKTEST_ENTRIES(BACKTEST_LOADED_ENTRY)};
#undef BACKTEST_LOADED_ENTRY
    hcxplugin::PluginManifest manifest;
    manifest.module = "BacktestPlugin";
    for (const Entry& entry : entries) {
        // Every entry is added to the registry under the module name, and the definition that
        // comes back is kept in the manifest.
        manifest.functions.push_back(PluginRegistry::add(manifest.module, entry.name, entry.entry, kMinArgs, kMaxArgs, false));
        if (entry.published) manifest.published.push_back({entry.name, entry.entry, kMinArgs, kMaxArgs});
    }
    // Engines still registered when the runtime shuts down are dropped, each one tried.
    manifest.shutdown = &dropAllBacktestEngines;
    // The hook function returns a reference, so this assignment installs the lambda. It captures
    // nothing and asks for the manager at each call, letting code outside the plugin learn whether
    // an engine is a cryptocurrency one.
    hcxplugin::readsDecimalOrdersHook() = [](const ConstantSP& engine) {
        return manager().isCryptocurrencyEngine(engine);
    };
    return manifest;
}

}  // namespace BacktestPlugin
}  // namespace hcx
