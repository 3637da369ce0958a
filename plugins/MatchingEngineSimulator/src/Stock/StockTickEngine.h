// What the Shenzhen and Shanghai tick engines share: one tick handler per symbol, the decoding of
// tick records and user orders in 1024-row blocks, and the engine services (symbols, open orders,
// stopping a symbol, limit prices, reset, book snapshots). The exchanges differ in their handler
// and their error texts.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Stock/StockTickHandler.h"
#include "mes/MatchingEngineImp.h"

namespace hcx {
namespace MatchingEnginePlugin {

class StockTickEngine : public MatchingEngineImp {
public:
    StockTickEngine(const std::string& name, const std::string& userName, const TableSP& schemaTable,
                    const EngineArgument& argument, const ExtraType::MESExtraConfig& extra);

    void reset(bool cancelOpenOrders) override;
    ConstantSP getAllSymbol() override;
    void stopMatchEngine(const std::string& symbol) override;
    ConstantSP getOpenOrders(const std::string& symbol) override;
    void setLimitDataWithSymbol(const std::string& symbol, double upLimit, double downLimit) override;
    void handleQuote(const ConstantSP& msg) override;
    ConstantSP handleUserOrder(const ConstantSP& msg, bool returnIds) override;
    ConstantSP getSnapshotTable(const std::vector<std::string>& symbols, bool all) override;

protected:
    void clearHandlers() override {
        handlers_.clear();
        ++handlersVersion_;
    }
    virtual std::shared_ptr<StockTickHandler> makeHandler(const std::string& symbol) = 0;
    virtual const char* quoteSymbolError() const = 0;
    virtual const char* orderSymbolError() const = 0;
    // The symbol's handler, made on first use. Callers keep the pointer while they use it: a
    // table callback may drop the engine meanwhile.
    std::shared_ptr<StockTickHandler> handlerFor(const std::string& symbol);

    // Ordered by symbol: resets, open orders and mutualTrigger steps go in symbol order.
    std::map<std::string, std::shared_ptr<StockTickHandler>> handlers_;
    // Counts changes of handlers_, so that a message's handler cache sees a handler made or dropped
    // meanwhile (a table callback may stop a symbol).
    unsigned long long handlersVersion_ = 0;
    // Shanghai books take limit orders only: market and own-side-best exchange orders are refused
    // before any handler sees them.
    bool limitOrdersOnly_ = false;

private:
    class MessageHandlers;
    // Hands one decoded record to its handler (and, in mutualTrigger mode, steps the others).
    void dispatchRecord(StockTickHandler& handler, const HqTickOrderInfo& record, MessageHandlers& handlers);
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
