/*
 * Builds the Shanghai tick engine, marks it as taking limit orders only, and supplies its
 * per-symbol handlers.
 */
#include "Stock/XSHGStockTickEngine.h"

#include "Stock/XSHGStockTickHandler.h"

namespace hcx {
namespace MatchingEnginePlugin {

XSHGStockTickEngine::XSHGStockTickEngine(const std::string& name, const std::string& userName,
                                         const TableSP& schemaTable, const EngineArgument& argument,
                                         const ExtraType::MESExtraConfig& extra)
    : StockTickEngine(name, userName, schemaTable, argument, extra) {
    // Agrees with XSHGStockOrderBook::addOrder, which throws for any order type but 2.
    limitOrdersOnly_ = true;
    revertConfig(argument_.config);
}

std::shared_ptr<StockTickHandler> XSHGStockTickEngine::makeHandler(const std::string& symbol) {
    return std::make_shared<XSHGStockTickHandler>(symbol, &argument_.config, argument_.outputTables, extraConfig_);
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
