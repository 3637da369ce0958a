// The Shanghai tick engine (data type 0, exchange "XSHG"): its books take limit orders only, so
// its quote intake refuses market and own-side-best exchange orders.
#pragma once

#include "Stock/StockTickEngine.h"

namespace hcx {
namespace MatchingEnginePlugin {

class XSHGStockTickEngine : public StockTickEngine {
public:
    XSHGStockTickEngine(const std::string& name, const std::string& userName, const TableSP& schemaTable,
                        const EngineArgument& argument, const ExtraType::MESExtraConfig& extra);

protected:
    std::shared_ptr<StockTickHandler> makeHandler(const std::string& symbol) override;
    const char* quoteSymbolError() const override { return "XSHGStockTickEngine: invalid Quote symbol vector"; }
    const char* orderSymbolError() const override { return "XSHGStockTickEngine::invalid UserOrder symbol vector"; }
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
