// What the futures snapshot engine and the futures bar engine share: one handler per symbol,
// the exchange's price scale, the user-order decoding and the engine services (symbols, open
// orders, stopping a symbol, limit prices, reset). The engines add their quote decoding.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "Futures/FuturesExchangeRules.h"
#include "Futures/FuturesHandler.h"
#include "mes/MatchingEngineImp.h"

namespace hcx::MatchingEnginePlugin {

class FuturesEngineBase : public MatchingEngineImp {
public:
    FuturesEngineBase(const std::string& name, const std::string& userName, const TableSP& schemaTable,
                      const EngineArgument& argument, const ExtraType::MESExtraConfig& extra);

    void reset(bool cancelOpen) override;
    ConstantSP getAllSymbol() override;
    void stopMatchEngine(const std::string& symbol) override;
    ConstantSP getOpenOrders(const std::string& symbol) override;
    void setLimitDataWithSymbol(const std::string& symbol, double upLimit, double downLimit) override;

    Futures::ExchangeKind exchangeKind() const noexcept { return kind_; }
    double priceScale() const noexcept { return priceScale_; }
    // A decimal price at this engine's scale; null (and NaN) is "no price", 0.
    int64_t scaled(double price) const;

protected:
    // Positions of the user-order columns; fillCondition -1 when the table has none.
    struct UserOrderColumns {
        int symbol, time, orderType, price, qty, direction, orderId, fillCondition;
    };

    long long storedLimitPrice(double price) const override { return scaled(price); }
    void clearHandlers() override { handlers_.clear(); }
    virtual std::shared_ptr<FuturesHandler> makeHandler(const std::string& symbol) = 0;
    // The symbol's handler, made on first use. Callers keep the pointer while they use it: a
    // table callback may drop the engine meanwhile.
    std::shared_ptr<FuturesHandler> handlerFor(const std::string& symbol);
    // handlerFor as the engine's own handler class; `keep` holds it while the caller uses it.
    template <class Handler>
    Handler& handlerAs(const std::string& symbol, std::shared_ptr<FuturesHandler>& keep) {
        keep = handlerFor(symbol);
        return static_cast<Handler&>(*keep);
    }
    // Feeds every row to its symbol's handler in table order; a failing row ends the call, the
    // rows before it stay applied. Answers the order ids (a LONG vector) or void_.
    ConstantSP decodeUserOrders(const TableSP& orders, const UserOrderColumns& columns, bool returnIds);

    Futures::ExchangeKind kind_;
    double priceScale_;
    // Ordered by symbol, so resets and open orders of every symbol come in a fixed order.
    std::map<std::string, std::shared_ptr<FuturesHandler>> handlers_;
};

}  // namespace hcx::MatchingEnginePlugin
