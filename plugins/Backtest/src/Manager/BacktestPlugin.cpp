// The plugin's entries: each forwards to the manager operation of the same role and returns its
// answer unchanged; the description; the JIT registration and the entries compiled code calls;
// the load entry.
#include <array>
#include <string>

#include "backtest/BacktestConstants.h"
#include "backtest/BacktestLog.h"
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

namespace hcx {
namespace BacktestPlugin {

namespace {

BacktestManagerImpl& manager() { return *BacktestManagerImpl::getInstance(); }

}  // namespace

// ---- forwarding entries ----

#define BACKTEST_FORWARD_WITH_HEAP(entry, operation) \
    ConstantSP entry(Heap* heap, std::vector<ConstantSP>& args) { return manager().operation(heap, args); }
#define BACKTEST_FORWARD(entry, operation) \
    ConstantSP entry(Heap*, std::vector<ConstantSP>& args) { return manager().operation(args); }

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

ConstantSP getBacktestEngineList(Heap* heap, std::vector<ConstantSP>&) { return manager().getBacktestEngineList(heap); }

ConstantSP endWaitAPI(Heap*, std::vector<ConstantSP>&) { return new Void(); }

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

enum JitGetter : int { POSITION, CRYPTO_POSITION, CRYPTO_PORTFOLIOS, STOCK_PORTFOLIOS, FUTURES_PORTFOLIOS, OPTION_PORTFOLIOS };

// Each entry's last answer, per thread: the JIT code reads it through a plain pointer, and an
// answer built afresh must outlive the call.
thread_local std::array<ConstantSP, 6> lastJitAnswers;

void writeAnswer(JitGetter getter, char* result, ConstantSP answer) {
    answer->setTemporary(false);
    auto* cell = reinterpret_cast<Velocore::VelocoreValue*>(result);
    cell->type = Velocore::VT_COUNTER;
    cell->flags = 0;
    cell->value.bits = 0;
    cell->value.object = answer.get();
    lastJitAnswers[getter] = std::move(answer);
}

const Velocore::VelocoreValue* cellsOf(char* args) { return reinterpret_cast<const Velocore::VelocoreValue*>(args); }

}  // namespace

void jitGetPosition(char* result, Heap* heap, char* args, int count) {
    writeAnswer(POSITION, result, manager().getPositionJIT(heap, cellsOf(args), count));
}
void jitGetCryptocurrencyPosition(char* result, Heap* heap, char* args, int count) {
    writeAnswer(CRYPTO_POSITION, result, manager().getCryptocurrencyPositionJIT(heap, cellsOf(args), count));
}
void jitGetCryptocurrencyPortfolios(char* result, Heap* heap, char* args, int count) {
    writeAnswer(CRYPTO_PORTFOLIOS, result, manager().getCryptocurrencyPortfolioJIT(heap, cellsOf(args), count));
}
void jitGetStockTotalPortfolios(char* result, Heap*, char* args, int count) {
    writeAnswer(STOCK_PORTFOLIOS, result, manager().getStockTotalPortfoliosJIT(cellsOf(args), count));
}
void jitGetFuturesTotalPortfolios(char* result, Heap*, char* args, int count) {
    writeAnswer(FUTURES_PORTFOLIOS, result, manager().getFuturesTotalPortfoliosJIT(cellsOf(args), count));
}
void jitGetOptionTotalPortfolios(char* result, Heap*, char* args, int count) {
    writeAnswer(OPTION_PORTFOLIOS, result, manager().getOptionTotalPortfoliosJIT(cellsOf(args), count));
}

ConstantSP initialize(Heap* heap, std::vector<ConstantSP>&) {
    struct JitImplementation {
        const char* name;
        JitEntry entry;
        HalcyraClassSP resultClass;
    };
    const JitImplementation implementations[] = {
        {"BacktestPlugin::getPosition", &jitGetPosition, getPositionClass()},
        {"BacktestPlugin::getCryptocurrencyPosition", &jitGetCryptocurrencyPosition, getCryptocurrencyPositionClass()},
        {"BacktestPlugin::getCryptocurrencyTotalPortfolios", &jitGetCryptocurrencyPortfolios,
         getCryptocurrencyEquityClass()},
        {"BacktestPlugin::getStockTotalPortfolios", &jitGetStockTotalPortfolios, getStockTotalPortfoliosClass()},
        {"BacktestPlugin::getFuturesTotalPortfolios", &jitGetFuturesTotalPortfolios,
         getFuturesOptionTotalPortfoliosClass(true)},
        {"BacktestPlugin::getOptionTotalPortfolios", &jitGetOptionTotalPortfolios,
         getFuturesOptionTotalPortfoliosClass(false)},
    };
    for (const JitImplementation& implementation : implementations) {
        FunctionDefSP def = Util::getFuncDefFromHeap(heap, implementation.name);
        if (def.isNull()) continue;
        def->registerVelocoreImplementation(reinterpret_cast<void*>(implementation.entry));
        def->setVelocoreResultClass(implementation.resultClass);
    }
    return new Void();
}

// ---- shut-down ----

void dropAllBacktestEngines(Heap* heap) {
    // All or nothing: an engine another thread is using refuses the whole drop before any goes.
    std::vector<LockedEngine> held = manager().lockAllEngines();
    ConstantSP list = manager().getBacktestEngineList(heap);
    ConstantSP names = list->keys();
    std::string firstError;
    for (INDEX i = 0; i < names->size(); ++i) {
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
    if (!firstError.empty()) throw RuntimeException(firstError);
}

// ---- load ----

hcxplugin::PluginManifest load() {
    struct Entry {
        const char* name;
        SysFunc entry;
    };
#define BACKTEST_PUBLISHED_ENTRY(name) {#name, &name},
    static const Entry entries[] = {
        HCX_BACKTEST_ENTRIES(BACKTEST_PUBLISHED_ENTRY)
        {"stopBacktestEngine", &stopBacktestEngine},
        {"getEventCallbacks", &getEventCallbacks},
        {"setStockDividend", &setStockDividend},
        {"getBacktestEngineStat", &getBacktestEngineStat},
        {"getTodayTradingStatistics", &getTodayTradingStatistics},
        {"getDailyTradingStatistics", &getDailyTradingStatistics},
        {"pluginInfo", &pluginInfo},
    };
#undef BACKTEST_PUBLISHED_ENTRY
    hcxplugin::PluginManifest manifest;
    manifest.module = "BacktestPlugin";
    for (const Entry& entry : entries) {
        manifest.functions.push_back(PluginRegistry::add(manifest.module, entry.name, entry.entry, 0, 128, false));
    }
    return manifest;
}

}  // namespace BacktestPlugin
}  // namespace hcx
