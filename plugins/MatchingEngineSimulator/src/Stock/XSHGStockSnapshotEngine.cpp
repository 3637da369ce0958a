/*
 * Builds the Shanghai snapshot engine and supplies its per-symbol handlers; everything else comes
 * from the shared base engine.
 */
#include "Stock/XSHGStockSnapshotEngine.h"

#include "Stock/XSHGStockSnapshotHandler.h"

namespace hcx {
namespace MatchingEnginePlugin {

XSHGStockSnapshotEngine::XSHGStockSnapshotEngine(const std::string& name, const std::string& userName,
                                                 const TableSP& schemaTable, const EngineArgument& argument,
                                                 const ExtraType::MESExtraConfig& extra)
    : StockSnapshotEngine(name, userName, schemaTable, argument, extra) {
    // Placed in the body because argument_ belongs to the base and is ready only once its
    // constructor has run.
    revertConfig(argument_.config);
}

std::shared_ptr<StockSnapshotHandler> XSHGStockSnapshotEngine::makeHandler(const std::string& symbol) {
    return std::make_shared<XSHGStockSnapshotHandler>(symbol, argument_.exchange, &argument_.config,
                                                      argument_.outputTables, extraConfig_);
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
