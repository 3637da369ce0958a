// The Shenzhen tick engine (data type 0, any exchange but "XSHG"): its handlers keep the price
// cage of "3" symbols, which needs the symbol's previous close.
#pragma once

#include "Stock/StockTickEngine.h"

namespace hcx {
namespace MatchingEnginePlugin {

struct EngineCreation;

class XSHEStockTickEngine : public StockTickEngine {
public:
    XSHEStockTickEngine(const std::string& name, const std::string& userName, const TableSP& schemaTable,
                        const EngineArgument& argument, const ExtraType::MESExtraConfig& extra);

    // The previous close x 1000 of a "3" symbol; 0 for any other symbol.
    long long getPreClose(const std::string& symbol);

protected:
    std::shared_ptr<StockTickHandler> makeHandler(const std::string& symbol) override;
    const char* quoteSymbolError() const override { return "XSHEStockTickEngine invalid Quote symbol vector"; }
    const char* orderSymbolError() const override { return "XSHEStockTickEngine invalid UserOrder symbol vector"; }
};

MatchEngine* makeStockTickEngine(EngineCreation& creation);

}  // namespace MatchingEnginePlugin
}  // namespace hcx
