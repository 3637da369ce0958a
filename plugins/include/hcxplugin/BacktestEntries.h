// The backtest plugin's entry points, each registered as "BacktestPlugin::<name>": X(name,
// published), where `published` entries are also module attributes ("plugin_backtest_" + name),
// in this order, and the others are reached by name from scripts only. The plugin defines each in
// the engine's plugin calling form; the module publishes what the plugin's load registers when the
// plugin is part of the build and a refusing stand-in per published name otherwise. A definition
// whose signature drifts from this declaration leaves the name undefined and fails the link.
#pragma once

#include <vector>

#include "hcx/Constant.h"

#define HCX_BACKTEST_ENTRIES(X) \
    X(setUniverse, true) \
    X(createBacktestEngine, true) \
    X(dropBacktestEngine, true) \
    X(submitOrder, true) \
    X(cancelOrder, true) \
    X(getPosition, true) \
    X(getDailyPosition, true) \
    X(appendQuotationMsg, true) \
    X(getAvailableCash, true) \
    X(getTodayPnl, true) \
    X(getTradeDetails, true) \
    X(getContextDict, true) \
    X(getDailyTotalPortfolios, true) \
    X(getReturnSummary, true) \
    X(backtestGetOpenOrders, true) \
    X(getBacktestEngineList, true) \
    X(subscribeIndicator, true) \
    X(getLastestPrices, true) \
    X(getTotalPortfolios, true) \
    X(getMarginSecuPosition, true) \
    X(getMarginTradingPosition, true) \
    X(getSecuLendingPosition, true) \
    X(setSecurityReferenceData, true) \
    X(endWaitAPI, true) \
    X(initialize, true) \
    X(setRealTimeOutputTable, true) \
    X(genIndicatorColumns, true) \
    X(createBacktester, true) \
    X(triggerDailySettlement, true) \
    X(getStockTotalPortfolios, true) \
    X(getFuturesTotalPortfolios, true) \
    X(getOptionTotalPortfolios, true) \
    X(setSimulatorTradingMode, true) \
    X(updatePosition, true) \
    X(getCryptocurrencyPosition, true) \
    X(getCryptocurrencyTotalPortfolios, true) \
    X(setPosition, true) \
    X(getConfig, true) \
    X(appendEndMarker, true) \
    X(stopBacktestEngine, false) \
    X(getEventCallbacks, false) \
    X(setStockDividend, false) \
    X(getBacktestEngineStat, false) \
    X(getTodayTradingStatistics, false) \
    X(getDailyTradingStatistics, false) \
    X(pluginInfo, false)

namespace hcx {
class Heap;
namespace BacktestPlugin {
#define HCX_DECLARE_BACKTEST_ENTRY(name, published) ConstantSP name(Heap* heap, std::vector<ConstantSP>& args);
HCX_BACKTEST_ENTRIES(HCX_DECLARE_BACKTEST_ENTRY)
#undef HCX_DECLARE_BACKTEST_ENTRY
}  // namespace BacktestPlugin
}  // namespace hcx
