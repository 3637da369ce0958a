// The credit engine's compiled strategies: the "marginContext" context starting at the start date,
// the indicator classes of its quotation callbacks, and the classes and reused instances of its
// results (total portfolio, open orders, the three position kinds).
#include <string>
#include <vector>

#include "backtest/BacktestConstants.h"
#include "backtest/JitClasses.h"
#include "backtest/MarginTradingEngine.h"
#include "backtest/OpenOrderRecord.h"
#include "backtest/PluginTypeUtils.h"
#include "hcx/Scalar.h"

namespace hcx {
namespace BacktestPlugin {

void MarginTradingEngine::prepareMarginJIT() {
    jitField.barIndicatorClassName = "MarginOnBarIndicator";
    jitField.snapshotIndicatorClassName = "MarginOnSnapshotIndicator";
    // The real-time row's columns, with "bottomNetValue" when initial positions are configured.
    portfolioInstance =
        createJITClass("MarginlPortfolios", convertSchemaField(portfolios.colNames, portfolios.colTypes), true).second;
    openOrderJitClass = createJITClass("MarginlOpenOrder", openOrderFields, false).first;
    const struct {
        const char* name;
        const std::vector<std::string>& names;
        const std::vector<DATA_TYPE>& types;
    } positions[] = {{"MarginSecuPosition", marginSecuPositionNames, marginSecuPositionTypes},
                     {"MarginTradingPosition", marginBuyPositionNames, marginBuyPositionTypes},
                     {"MarginSecuLendingPosition", secuLendingPositionNames, secuLendingPositionTypes}};
    for (const auto& kind : positions) {
        positionInstances.push_back(createJITClass(kind.name, convertSchemaField(kind.names, kind.types), true).second);
    }
}

ConstantSP MarginTradingEngine::getTotalPortfoliosByJIT() {
    computePortfoliosHelper(true, false);
    const std::vector<ConstantSP>& row = portfolios.realTimeColumns;
    for (size_t i = 0; i < row.size(); ++i) {
        portfolioInstance->set(ConstantSP(new Int(static_cast<int>(i))), row[i]->get(0));
    }
    return ConstantSP(portfolioInstance);
}

}  // namespace BacktestPlugin
}  // namespace hcx
