/*
 * Creates the Shenzhen tick handlers, fetching the previous close of symbols that need one before
 * the handler is built, and chooses the tick engine by exchange name.
 */
#include "Stock/XSHEStockTickEngine.h"

#include "Stock/XSHEStockTickHandler.h"
#include "Stock/XSHGStockTickEngine.h"
#include "mes/EngineCreation.h"
#include "mes/MESUtil.h"

namespace hcx {
namespace MatchingEnginePlugin {

XSHEStockTickEngine::XSHEStockTickEngine(const std::string& name, const std::string& userName,
                                         const TableSP& schemaTable, const EngineArgument& argument,
                                         const ExtraType::MESExtraConfig& extra)
    : StockTickEngine(name, userName, schemaTable, argument, extra) {
    revertConfig(argument_.config);
}

long long XSHEStockTickEngine::getPreClose(const std::string& symbol) {
    LockGuard<Mutex> guard(&engineMutex_);
    // Other symbols skip the look-up, so a missing close cannot stop them; their handler is given
    // 0.
    if (symbol.empty() || symbol[0] != '3') return 0;
    ConstantSP value = getPrevClose(symbol);
    // The pointer is tested first, so the calls after it do not run on null. Throwing here means
    // makeHandler creates no handler for the symbol.
    if (!value || value->isNull() || value->getType() == DT_VOID)
        throw RuntimeException("Can't find the previous close price for " + symbol);
    // A close of 12.34 becomes 12340.
    return MESUtil::toScaledPrice(value->getDouble(), 1000);
}

std::shared_ptr<StockTickHandler> XSHEStockTickEngine::makeHandler(const std::string& symbol) {
    const long long preClose = getPreClose(symbol);
    return std::make_shared<XSHEStockTickHandler>(symbol, &argument_.config, argument_.outputTables, extraConfig_,
                                                  preClose);
}

MatchEngine* makeStockTickEngine(EngineCreation& c) {
    if (c.argument.exchange == "XSHG") return new XSHGStockTickEngine(c.name, c.userName, c.schemaTable, c.argument, c.extra);
    return new XSHEStockTickEngine(c.name, c.userName, c.schemaTable, c.argument, c.extra);
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
