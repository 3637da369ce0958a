/*
 * Gives the order-keeping base its futures side: cancel windows, the price grid check, the sweep
 * of old orders at the day session, and the conversion of an order into a result or open-order
 * row. The kind is fixed by the exchange name at construction, while the scale starts from that
 * kind and can be replaced by setPriceScale. Prices stay integers inside and are divided by the
 * scale only when a row is built.
 */
#include "Futures/FuturesHandler.h"

#include <utility>

#include "mes/RejectionTexts.h"
#include "mes/TradingRules.h"

namespace hcx::MatchingEnginePlugin {

FuturesHandler::FuturesHandler(std::string symbol, const std::string& exchange, const Config* config,
                               const OutputTableList& outputTables, ExtraType::MESExtraConfig& extraConfig)
    : UserOrderCore(std::move(symbol), config, exchange, outputTables, extraConfig),
      kind_(Futures::exchangeKindOf(exchange)),
      priceScale_(Futures::priceScaleOf(kind_)) {}

// The cancellation's own time is tried first, the latest quote's only if it is later. On the
// equity exchange, a cancellation effective at 9:19:59 that is handled after a 9:21 quote passes
// the first test and is refused by the second.
const char* FuturesHandler::cancelWindowRefusal(const FuturesUserOrderInfo& c) const {
    const char* refusal = Futures::cancelRefusal(kind_, Futures::timeOfDay(c.effectiveTime));
    if (!refusal && c.effectiveTime < lastQuoteTime_)
        refusal = Futures::cancelRefusal(kind_, Futures::timeOfDay(lastQuoteTime_));
    return refusal;
}

std::string FuturesHandler::limitPriceGridRefusal(const FuturesUserOrderInfo& order) const {
    if (order.offGridPrice == NULL_DOUBLE) return RejectText::kNoPrice;
    return TradingRules::givenPriceRefusal(symbol_, order.offGridPrice, priceScale_,
                                           TradingRules::scaleGridText(priceScale_));
}

// For a quote at 09:00 the cutoff is 08:55 of the same day: an order effective at 21:30 the
// evening before is cancelled, one effective at 08:56 stays. With `all` the cutoff plays no part.
void FuturesHandler::cancelAllOrders(int64_t time, bool all) {
    const int64_t cutoff = Futures::commodityDayCutoff(time);
    auto affected = [&](const FuturesUserOrderInfo& o) { return all || o.effectiveTime < cutoff; };
    for (auto it = pendingOrders_.begin(); it != pendingOrders_.end();) {
        if (!affected(*it)) {
            ++it;
            continue;
        }
        // The cancel row reads the order through the iterator, so both outputs come before the
        // erase, which also supplies the next position.
        outputEntrustInfo(*it, time, false);
        fillMatchResultTable(*it, time, 0.0, it->remainQty, ORDER_CANCELLED, {}, true);
        it = pendingOrders_.erase(it);
    }
    for (Side* side : {&buyOrders_, &sellOrders_}) {
        for (auto it = side->begin(); it != side->end();) {
            if (!affected(it->first)) {
                ++it;
                continue;
            }
            // A resting order's open quantity is kept in the entry's value, not in the order that
            // serves as its key.
            fillMatchResultTable(it->first, time, 0.0, it->second.remainQty, ORDER_CANCELLED, {}, true);
            it = side->erase(it);
        }
    }
}

TradeDetail FuturesHandler::makeTradeDetail(const FuturesUserOrderInfo& order, double price, int64_t qty,
                                            int32_t status, std::string_view text) const {
    logRefusal(status, text);
    TradeDetail d;
    d.orderId = order.orderId;
    d.symbol = symbol_;
    d.sendingTime = order.orderTime;
    d.orderQty = order.orderQty;
    d.receiveTime = order.receiveTime;
    d.userOrderId = order.userOrderId;
    d.tradePrice = price;
    d.tradeQty = qty;
    d.orderStatus = status;
    d.text = std::string(text);
    // An off-grid price is refused as sent, and shown as sent, not as the scale's point it was read to.
    const double limitPrice = order.offGridPrice != 0 ? order.offGridPrice : unscaled(order.originalPrice);
    d.limitPrice = status == CANCEL_REJECTED ? 0.0 : limitPrice;
    // An acknowledgement carries 0 and every other row 3; a handler that tells fill roles apart
    // overwrites this for its fills.
    d.orderTradeFlag = status == ORDER_ACCEPTED ? 0 : 3;
    d.insertTime = order.entryQuoteTime;
    if (status == ORDER_PARTIALLY_FILLED || status == ORDER_FILLED) {
        d.startMatchTime = startMatchTime_;
        d.endMatchTime = endMatchTime_;
    }
    return d;
}

OpenOrderRow FuturesHandler::openOrderRow(const FuturesUserOrderInfo& order, int64_t openQty, bool resting) const {
    OpenOrderRow row;
    row.orderId = order.orderId;
    row.timestamp = order.orderTime;
    row.symbol = symbol_;
    row.price = unscaled(order.originalPrice);
    row.totalQty = order.orderQty;
    row.openQty = openQty;
    row.direction = order.direction;
    row.isMatching = resting;
    row.updateTime = lastQuoteTime_;
    return row;
}

}  // namespace hcx::MatchingEnginePlugin
