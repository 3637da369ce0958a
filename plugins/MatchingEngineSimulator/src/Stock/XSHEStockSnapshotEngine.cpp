/*
 * Builds the Shenzhen snapshot engine and its per-symbol matching handlers, and picks between the
 * Shenzhen and Shanghai snapshot engines by exchange name.
 */
#include "Stock/XSHEStockSnapshotEngine.h"

#include "Stock/XSHEStockSnapshotHandler.h"
#include "Stock/XSHGStockSnapshotEngine.h"
#include "mes/EngineCreation.h"

namespace hcx {
namespace MatchingEnginePlugin {

XSHEStockSnapshotEngine::XSHEStockSnapshotEngine(const std::string& name, const std::string& userName,
                                                 const TableSP& schemaTable, const EngineArgument& argument,
                                                 const ExtraType::MESExtraConfig& extra)
    : StockSnapshotEngine(name, userName, schemaTable, argument, extra) {
    // Has to come after the base constructor, which sets up the argument_ whose config is passed
    // here.
    revertConfig(argument_.config);
}

std::shared_ptr<StockSnapshotHandler> XSHEStockSnapshotEngine::makeHandler(const std::string& symbol) {
    return std::make_shared<XSHEStockSnapshotHandler>(symbol, argument_.exchange, &argument_.config,
                                                      argument_.outputTables, extraConfig_);
}

MatchEngine* makeStockSnapshotEngine(EngineCreation& c) {
    // Exact match only: "xshg" or an empty exchange also gets the Shenzhen engine. The caller owns
    // the returned object.
    if (c.argument.exchange == "XSHG")
        return new XSHGStockSnapshotEngine(c.name, c.userName, c.schemaTable, c.argument, c.extra);
    return new XSHEStockSnapshotEngine(c.name, c.userName, c.schemaTable, c.argument, c.extra);
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
