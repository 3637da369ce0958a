// The Shanghai level-2 snapshot engine (data type 1, exchange "XSHG").
#pragma once

#include "Stock/StockSnapshotEngine.h"

namespace hcx {
namespace MatchingEnginePlugin {

// Supplies only what differs from the shared snapshot engine: the config step at construction, the
// Shanghai handler and the error texts.
class XSHGStockSnapshotEngine : public StockSnapshotEngine {
public:
    XSHGStockSnapshotEngine(const std::string& name, const std::string& userName, const TableSP& schemaTable,
                            const EngineArgument& argument, const ExtraType::MESExtraConfig& extra);

protected:
    // Each call makes a fresh handler, so keeping one per symbol is up to the caller.
    std::shared_ptr<StockSnapshotHandler> makeHandler(const std::string& symbol) override;
    const char* quoteSymbolError() const override { return "XSHGStockSnapshotEngine: invalid Quote symbol vector"; }
    const char* orderSymbolError() const override { return "XSHGStockSnapshotEngine::invalid UserOrder symbol vector"; }
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
