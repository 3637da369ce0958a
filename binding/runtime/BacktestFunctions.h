// The backtest plugin's entry points as the module publishes them ("plugin_backtest_" + name):
// their table, in publishing order, and the engine function definitions over them, built once
// when the module is loaded.
#pragma once

#include <array>
#include <vector>

#include "hcx/FunctionDef.h"

namespace hcx {
namespace BacktestPlugin {
// The plugin calling form. Until the backtest plugin is part of the build each of them raises
// "[PLUGIN::BACKTEST] <name> is not available in this build."; the plugin's own definitions
// replace those stand-ins at link time.
ConstantSP setUniverse(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP createBacktestEngine(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP dropBacktestEngine(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP submitOrder(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP cancelOrder(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getPosition(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getDailyPosition(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP appendQuotationMsg(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getAvailableCash(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getTodayPnl(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getTradeDetails(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getContextDict(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getDailyTotalPortfolios(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getReturnSummary(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP backtestGetOpenOrders(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getBacktestEngineList(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP subscribeIndicator(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getLastestPrices(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getTotalPortfolios(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getMarginSecuPosition(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getMarginTradingPosition(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getSecuLendingPosition(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP setSecurityReferenceData(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP endWaitAPI(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP initialize(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP setRealTimeOutputTable(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP genIndicatorColumns(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP createBacktester(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP triggerDailySettlement(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getStockTotalPortfolios(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getFuturesTotalPortfolios(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getOptionTotalPortfolios(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP setSimulatorTradingMode(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP updatePosition(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getCryptocurrencyPosition(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getCryptocurrencyTotalPortfolios(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP setPosition(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getConfig(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP appendEndMarker(Heap* heap, std::vector<ConstantSP>& args);
}  // namespace BacktestPlugin
}  // namespace hcx

namespace pybind_halcyra {

struct BacktestFunction {
    const char* name;
    hcx::SysFunc entry;
};

constexpr std::size_t BACKTEST_FUNCTION_COUNT = 39;

// In publishing order.
const std::array<BacktestFunction, BACKTEST_FUNCTION_COUNT>& backtestFunctionTable();

// One engine definition per table entry, same order: a system function taking 0 to 128
// arguments, not sequential, aggregate count 0. Built at load, never released (nothing at process
// exit reaches them).
const std::vector<hcx::FunctionDefSP>& backtestFunctionDefs();

class CorvaneFunctionDef;
// The function object of table entry `index` (kind 3, no signature, bound); built on first use,
// never destroyed.
CorvaneFunctionDef& backtestFunctionObject(std::size_t index);

}  // namespace pybind_halcyra
