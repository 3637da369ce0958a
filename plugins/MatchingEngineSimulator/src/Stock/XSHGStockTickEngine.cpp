#include "Stock/XSHGStockTickEngine.h"

#include "Stock/XSHGStockTickHandler.h"

namespace hcx {
namespace MatchingEnginePlugin {

XSHGStockTickEngine::XSHGStockTickEngine(const std::string& name, const std::string& userName,
                                         const TableSP& schemaTable, const EngineArgument& argument,
                                         const ExtraType::MESExtraConfig& extra)
    : StockTickEngine(name, userName, schemaTable, argument, extra) {
    revertConfig(argument_.config);
}

std::shared_ptr<StockTickHandler> XSHGStockTickEngine::makeHandler(const std::string& symbol) {
    return std::make_shared<XSHGStockTickHandler>(symbol, &argument_.config, argument_.outputTables, extraConfig_);
}

void XSHGStockTickEngine::checkRecordForBook(const HqTickOrderInfo& record) const {
    if (record.sourceType == 0 && (record.orderType == 1 || record.orderType == 3))
        throw RuntimeException("XSHG Stock Tick Mode: the order type must be LIMIT_ORDER(2)");
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
