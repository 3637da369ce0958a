#include "runtime/BacktestFunctions.h"

#include <string>

#include "functions/CorvaneFunctionDef.h"
#include "hcx/Exceptions.h"
#include "module/Registration.h"

namespace hcx {
namespace BacktestPlugin {

namespace {
[[noreturn]] void notAvailable(const char* name) {
    throw RuntimeException(std::string("[PLUGIN::BACKTEST] ") + name + " is not available in this build.");
}
}  // namespace

// Weak: the backtest plugin's definitions take their place when the plugin is linked in.
#define CORVANE_BACKTEST_STAND_IN(name) \
    __attribute__((weak)) ConstantSP name(Heap*, std::vector<ConstantSP>&) { notAvailable(#name); }

CORVANE_BACKTEST_STAND_IN(setUniverse)
CORVANE_BACKTEST_STAND_IN(createBacktestEngine)
CORVANE_BACKTEST_STAND_IN(dropBacktestEngine)
CORVANE_BACKTEST_STAND_IN(submitOrder)
CORVANE_BACKTEST_STAND_IN(cancelOrder)
CORVANE_BACKTEST_STAND_IN(getPosition)
CORVANE_BACKTEST_STAND_IN(getDailyPosition)
CORVANE_BACKTEST_STAND_IN(appendQuotationMsg)
CORVANE_BACKTEST_STAND_IN(getAvailableCash)
CORVANE_BACKTEST_STAND_IN(getTodayPnl)
CORVANE_BACKTEST_STAND_IN(getTradeDetails)
CORVANE_BACKTEST_STAND_IN(getContextDict)
CORVANE_BACKTEST_STAND_IN(getDailyTotalPortfolios)
CORVANE_BACKTEST_STAND_IN(getReturnSummary)
CORVANE_BACKTEST_STAND_IN(backtestGetOpenOrders)
CORVANE_BACKTEST_STAND_IN(getBacktestEngineList)
CORVANE_BACKTEST_STAND_IN(subscribeIndicator)
CORVANE_BACKTEST_STAND_IN(getLastestPrices)
CORVANE_BACKTEST_STAND_IN(getTotalPortfolios)
CORVANE_BACKTEST_STAND_IN(getMarginSecuPosition)
CORVANE_BACKTEST_STAND_IN(getMarginTradingPosition)
CORVANE_BACKTEST_STAND_IN(getSecuLendingPosition)
CORVANE_BACKTEST_STAND_IN(setSecurityReferenceData)
CORVANE_BACKTEST_STAND_IN(endWaitAPI)
CORVANE_BACKTEST_STAND_IN(initialize)
CORVANE_BACKTEST_STAND_IN(setRealTimeOutputTable)
CORVANE_BACKTEST_STAND_IN(genIndicatorColumns)
CORVANE_BACKTEST_STAND_IN(createBacktester)
CORVANE_BACKTEST_STAND_IN(triggerDailySettlement)
CORVANE_BACKTEST_STAND_IN(getStockTotalPortfolios)
CORVANE_BACKTEST_STAND_IN(getFuturesTotalPortfolios)
CORVANE_BACKTEST_STAND_IN(getOptionTotalPortfolios)
CORVANE_BACKTEST_STAND_IN(setSimulatorTradingMode)
CORVANE_BACKTEST_STAND_IN(updatePosition)
CORVANE_BACKTEST_STAND_IN(getCryptocurrencyPosition)
CORVANE_BACKTEST_STAND_IN(getCryptocurrencyTotalPortfolios)
CORVANE_BACKTEST_STAND_IN(setPosition)
CORVANE_BACKTEST_STAND_IN(getConfig)
CORVANE_BACKTEST_STAND_IN(appendEndMarker)

#undef CORVANE_BACKTEST_STAND_IN

}  // namespace BacktestPlugin
}  // namespace hcx

namespace pybind_halcyra {

const std::array<BacktestFunction, BACKTEST_FUNCTION_COUNT>& backtestFunctionTable() {
    static const std::array<BacktestFunction, BACKTEST_FUNCTION_COUNT> table{{
        {"setUniverse", &hcx::BacktestPlugin::setUniverse},
        {"createBacktestEngine", &hcx::BacktestPlugin::createBacktestEngine},
        {"dropBacktestEngine", &hcx::BacktestPlugin::dropBacktestEngine},
        {"submitOrder", &hcx::BacktestPlugin::submitOrder},
        {"cancelOrder", &hcx::BacktestPlugin::cancelOrder},
        {"getPosition", &hcx::BacktestPlugin::getPosition},
        {"getDailyPosition", &hcx::BacktestPlugin::getDailyPosition},
        {"appendQuotationMsg", &hcx::BacktestPlugin::appendQuotationMsg},
        {"getAvailableCash", &hcx::BacktestPlugin::getAvailableCash},
        {"getTodayPnl", &hcx::BacktestPlugin::getTodayPnl},
        {"getTradeDetails", &hcx::BacktestPlugin::getTradeDetails},
        {"getContextDict", &hcx::BacktestPlugin::getContextDict},
        {"getDailyTotalPortfolios", &hcx::BacktestPlugin::getDailyTotalPortfolios},
        {"getReturnSummary", &hcx::BacktestPlugin::getReturnSummary},
        {"backtestGetOpenOrders", &hcx::BacktestPlugin::backtestGetOpenOrders},
        {"getBacktestEngineList", &hcx::BacktestPlugin::getBacktestEngineList},
        {"subscribeIndicator", &hcx::BacktestPlugin::subscribeIndicator},
        {"getLastestPrices", &hcx::BacktestPlugin::getLastestPrices},
        {"getTotalPortfolios", &hcx::BacktestPlugin::getTotalPortfolios},
        {"getMarginSecuPosition", &hcx::BacktestPlugin::getMarginSecuPosition},
        {"getMarginTradingPosition", &hcx::BacktestPlugin::getMarginTradingPosition},
        {"getSecuLendingPosition", &hcx::BacktestPlugin::getSecuLendingPosition},
        {"setSecurityReferenceData", &hcx::BacktestPlugin::setSecurityReferenceData},
        {"endWaitAPI", &hcx::BacktestPlugin::endWaitAPI},
        {"initialize", &hcx::BacktestPlugin::initialize},
        {"setRealTimeOutputTable", &hcx::BacktestPlugin::setRealTimeOutputTable},
        {"genIndicatorColumns", &hcx::BacktestPlugin::genIndicatorColumns},
        {"createBacktester", &hcx::BacktestPlugin::createBacktester},
        {"triggerDailySettlement", &hcx::BacktestPlugin::triggerDailySettlement},
        {"getStockTotalPortfolios", &hcx::BacktestPlugin::getStockTotalPortfolios},
        {"getFuturesTotalPortfolios", &hcx::BacktestPlugin::getFuturesTotalPortfolios},
        {"getOptionTotalPortfolios", &hcx::BacktestPlugin::getOptionTotalPortfolios},
        {"setSimulatorTradingMode", &hcx::BacktestPlugin::setSimulatorTradingMode},
        {"updatePosition", &hcx::BacktestPlugin::updatePosition},
        {"getCryptocurrencyPosition", &hcx::BacktestPlugin::getCryptocurrencyPosition},
        {"getCryptocurrencyTotalPortfolios", &hcx::BacktestPlugin::getCryptocurrencyTotalPortfolios},
        {"setPosition", &hcx::BacktestPlugin::setPosition},
        {"getConfig", &hcx::BacktestPlugin::getConfig},
        {"appendEndMarker", &hcx::BacktestPlugin::appendEndMarker},
    }};
    return table;
}

namespace {
std::vector<hcx::FunctionDefSP>* buildBacktestFunctionDefs() {
    auto* defs = new std::vector<hcx::FunctionDefSP>();
    defs->reserve(BACKTEST_FUNCTION_COUNT);
    for (const BacktestFunction& function : backtestFunctionTable()) {
        hcx::FunctionDefSP def = hcx::Util::createSystemFunction(function.name, function.entry, 0, 128, false);
        def->setSequentialFunction(false);
        def->setAggregationCount(0);
        defs->push_back(def);
    }
    return defs;
}

// Built while the module loads, before the interpreter runs its entry.
const std::vector<hcx::FunctionDefSP>& loadedBacktestFunctionDefs = backtestFunctionDefs();
}  // namespace

const std::vector<hcx::FunctionDefSP>& backtestFunctionDefs() {
    static const std::vector<hcx::FunctionDefSP>* defs = buildBacktestFunctionDefs();
    return *defs;
}

CorvaneFunctionDef& backtestFunctionObject(std::size_t index) {
    static const std::vector<CorvaneFunctionDef*>* objects = [] {
        auto* built = new std::vector<CorvaneFunctionDef*>();
        built->reserve(BACKTEST_FUNCTION_COUNT);
        for (const hcx::FunctionDefSP& def : backtestFunctionDefs())
            built->push_back(new CorvaneFunctionDef(def, FUNCTION_KIND_PLUGIN, py::none(), 1));
        return built;
    }();
    return *objects->at(index);
}

void registerBacktestFunctions(py::module_& m) {
    for (std::size_t i = 0; i < BACKTEST_FUNCTION_COUNT; ++i) {
        m.attr(("plugin_backtest_" + std::string(backtestFunctionTable()[i].name)).c_str()) =
            py::cast(backtestFunctionObject(i), py::return_value_policy::reference);
    }
}

}  // namespace pybind_halcyra
