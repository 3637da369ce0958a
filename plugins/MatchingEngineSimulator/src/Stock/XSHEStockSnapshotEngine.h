// The Shenzhen level-2 snapshot engine (data type 1, any exchange but "XSHG").
#pragma once

#include "Stock/StockSnapshotEngine.h"

namespace hcx {
namespace MatchingEnginePlugin {

// A forward declaration is enough for the reference below; the source file includes the full
// definition.
struct EngineCreation;

class XSHEStockSnapshotEngine : public StockSnapshotEngine {
public:
    XSHEStockSnapshotEngine(const std::string& name, const std::string& userName, const TableSP& schemaTable,
                            const EngineArgument& argument, const ExtraType::MESExtraConfig& extra);

protected:
    // Returns a new handler on each call and gives it the address of this engine's config, not a
    // copy.
    std::shared_ptr<StockSnapshotHandler> makeHandler(const std::string& symbol) override;
    const char* quoteSymbolError() const override { return "XSHEStockSnapshotEngine invalid Quote symbol vector"; }
    const char* orderSymbolError() const override { return "XSHEStockSnapshotEngine invalid UserOrder symbol vector"; }
};

// Returns an engine made with new, so the caller must take ownership.
MatchEngine* makeStockSnapshotEngine(EngineCreation& creation);

}  // namespace MatchingEnginePlugin
}  // namespace hcx
