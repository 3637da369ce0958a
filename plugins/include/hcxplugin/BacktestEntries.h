// The backtest plugin's entry points, in the order the module publishes them ("plugin_backtest_"
// + name). The plugin defines each in the engine's plugin calling form; the module binds them when
// the plugin is part of the build and a refusing stand-in per name otherwise. A definition whose
// signature drifts from this declaration leaves the name undefined and fails the link.
#pragma once

#include <vector>

#include "hcx/Constant.h"

#define HCX_BACKTEST_ENTRIES(X) \
    X(setUniverse) \
    X(createBacktestEngine) \
    X(dropBacktestEngine) \
    X(submitOrder) \
    X(cancelOrder) \
    X(getPosition) \
    X(getDailyPosition) \
    X(appendQuotationMsg) \
    X(getAvailableCash) \
    X(getTodayPnl) \
    X(getTradeDetails) \
    X(getContextDict) \
    X(getDailyTotalPortfolios) \
    X(getReturnSummary) \
    X(backtestGetOpenOrders) \
    X(getBacktestEngineList) \
    X(subscribeIndicator) \
    X(getLastestPrices) \
    X(getTotalPortfolios) \
    X(getMarginSecuPosition) \
    X(getMarginTradingPosition) \
    X(getSecuLendingPosition) \
    X(setSecurityReferenceData) \
    X(endWaitAPI) \
    X(initialize) \
    X(setRealTimeOutputTable) \
    X(genIndicatorColumns) \
    X(createBacktester) \
    X(triggerDailySettlement) \
    X(getStockTotalPortfolios) \
    X(getFuturesTotalPortfolios) \
    X(getOptionTotalPortfolios) \
    X(setSimulatorTradingMode) \
    X(updatePosition) \
    X(getCryptocurrencyPosition) \
    X(getCryptocurrencyTotalPortfolios) \
    X(setPosition) \
    X(getConfig) \
    X(appendEndMarker)

namespace hcx {
class Heap;
namespace BacktestPlugin {
#define HCX_DECLARE_BACKTEST_ENTRY(name) ConstantSP name(Heap* heap, std::vector<ConstantSP>& args);
HCX_BACKTEST_ENTRIES(HCX_DECLARE_BACKTEST_ENTRY)
#undef HCX_DECLARE_BACKTEST_ENTRY
}  // namespace BacktestPlugin
}  // namespace hcx
