// What the futures snapshot engine and the futures bar engine add to the engine frame: the
// exchange's price scale, the user-order decoding and the limit prices. The engines add their
// quote decoding.
#pragma once

#include <memory>
#include <string>

#include "Futures/FuturesExchangeRules.h"
#include "Futures/FuturesHandler.h"
#include "EngineFrame.h"
#include "mes/TradingRules.h"

namespace hcx::MatchingEnginePlugin {

class FuturesEngineBase : public EngineFrame<FuturesHandler> {
public:
    FuturesEngineBase(const std::string& name, const std::string& userName, const TableSP& schemaTable,
                      const EngineArgument& argument, const ExtraType::MESExtraConfig& extra);

    void setLimitDataWithSymbol(const std::string& symbol, double upLimit, double downLimit) override;
    double limitPriceScale() const override { return priceScale_; }

    Futures::ExchangeKind exchangeKind() const noexcept { return kind_; }
    double priceScale() const noexcept { return priceScale_; }
    // A decimal price at this engine's scale; null (and NaN) is "no price", 0.
    int64_t scaled(double price) const;
    // A quote row's own limit on the engine's step, inward, as the limit table's.
    int64_t quoteLimit(double price, bool upLimit, bool heldAsFloat) const {
        return TradingRules::quoteLimitUnits(price, priceScale_, priceScale_, upLimit, heldAsFloat);
    }
    double recordPriceScale() const override { return priceScale_; }
    // Only before the first handler exists: every handler keeps the scale it was made with.
    bool useRecordPriceScale(double scale) override;

    // One user order from a driver that holds the decoded values: taken under the engine mutex
    // as a row of the order table is.
    long long insertRecord(const std::string& symbol, const FuturesOrderRecord& record) override;
    using EngineFrame<FuturesHandler>::insertRecord;

protected:
    // Positions of the user-order columns; fillCondition -1 when the table has none.
    struct UserOrderColumns {
        int symbol, time, orderType, price, qty, direction, orderId, fillCondition;
    };

    long long storedLimitPrice(double price) const override { return scaled(price); }
    // handlerFor as the engine's own handler class; `keep` holds it while the caller uses it.
    template <class Handler>
    Handler& handlerAs(const std::string& symbol, std::shared_ptr<FuturesHandler>& keep) {
        keep = handlerFor(symbol);
        return static_cast<Handler&>(*keep);
    }
    // Feeds every row to its symbol's handler in table order; a failing row ends the call, the
    // rows before it stay applied. Answers the order ids (a LONG vector) or void_.
    ConstantSP decodeUserOrders(const TableSP& orders, const UserOrderColumns& columns, bool returnIds);
    // The handler's order from the decoded values; a cancellation names its target, every other
    // order takes the next id.
    FuturesUserOrderInfo userOrderOf(const FuturesOrderRecord& record);

    Futures::ExchangeKind kind_;
    double priceScale_;
};

}  // namespace hcx::MatchingEnginePlugin
