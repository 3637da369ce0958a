// The spot account: a buy freezes its money and fee when placed and pays its real cost and fee
// when it fills; a sell freezes its quantity and turns lots into cash, oldest lot first.
#include "backtest/SecurityManager.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// Sets the security's floating profit from its market value and its lots' cost; returns the change.
decimal128 refloat(Security& s) {
    const decimal128 floating = s.heldMarketValue() - s.longCost;
    const decimal128 change = floating - s.floatingPnl;
    s.floatingPnl = floating;
    return change;
}

}  // namespace

int SpotManager::updatePrice(const std::string& symbol, decimal128 price) {
    Security& s = securityOf(symbol);
    Pnl d;
    const decimal128 heldBefore = s.heldMarketValue();
    s.lastPrice = price;
    d.marketValue = s.heldMarketValue() - heldBefore;
    d.floatingPnl = refloat(s);
    pnl += d;
    return 0;
}

bool SpotManager::prepareOrder(const std::string& symbol, SecurityOrder& o) const {
    const Security& s = securityOf(symbol);
    if (!o.isOpen && s.longAvailable < o.qty) return false;
    o.fee = decimal128() - s.frozenFeeOf(o.qty, o.price);
    o.value = o.price * o.qty;
    if (o.isOpen) o.value = decimal128() - o.value;
    return (pnl.cash + o.value) + o.fee >= decimal128();
}

decimal128 SpotManager::commitOrder(long long orderId, const std::string& symbol, const SecurityOrder& o) {
    Security& s = securityOf(symbol);
    s.orders.emplace(orderId, o);
    if (o.isOpen) {
        pnl.cash = pnl.cash + (o.value + o.fee);
    } else {
        s.longAvailable = s.longAvailable - o.qty;
    }
    return pnl.cash;
}

bool SpotManager::openPosition(long long orderId, const std::string& symbol, const SecurityData& fill, bool isTaker) {
    Security& s = securityOf(symbol);
    SecurityOrder& o = s.orderOf(orderId);
    Pnl d;
    const decimal128 heldBefore = s.heldMarketValue();
    s.longLots.push_back(fill);
    s.updateStatistics(true, fill);
    s.todayBuyVolume = s.todayBuyVolume + fill.qty;
    s.todayBuyValue = s.todayBuyValue + (fill.qty * fill.price) * s.multiplier;
    s.longCost = s.longCost + fill.price * fill.qty;
    d.floatingPnl = refloat(s);
    const decimal128 frozenFee = s.frozenFeeOf(fill.qty, o.price);
    const decimal128 fee = s.getFee(fill.qty, fill.price, s.rateOf(isTaker));
    d.fee = fee;
    d.realizedPnl = fee;
    d.marketValue = s.heldMarketValue() - heldBefore;
    // The money and fee frozen for this quantity come back and the real cost and fee are paid.
    d.cash = ((o.price * fill.qty) + frozenFee) - ((fill.price * fill.qty) - fee);
    o.filledQty = o.filledQty + fill.qty;
    o.filledValue = o.filledValue + fill.qty * fill.price;
    o.value = o.value + o.price * fill.qty;
    o.fee = o.fee + frozenFee;
    d.cash = d.cash - o.releaseWhenFilled();
    s.longAvailable = s.longAvailable + fill.qty;
    pnl += d;
    return pnl.cash >= decimal128();
}

SecurityOrder SpotManager::closePosition(long long orderId, const std::string& symbol, const SecurityData& fill,
                                         bool isTaker) {
    Security& s = securityOf(symbol);
    SecurityOrder& o = s.orderOf(orderId);
    const decimal128 heldBefore = s.heldMarketValue();
    decimal128 released;
    if (fill.qty > decimal128()) {
        consumeLots(s.longLots, fill.qty, [&](decimal128 lotPrice, decimal128 take) {
            released = released + take * lotPrice;
            s.updateStatistics(o.isLong, {decimal128() - take, lotPrice});
        });
    }
    // Sold out, nothing is owed any more: the lots' truncated shares may not add up to the whole.
    if (s.longPosition == decimal128()) released = s.longCost;
    s.longCost = s.longCost - released;
    // What the sale brought in less what the lots cost, as the cash moves.
    const decimal128 realized = fill.price * fill.qty - released;
    s.realizedPnl = s.realizedPnl + realized;
    const decimal128 fee = s.getFee(fill.qty, fill.price, s.rateOf(isTaker));
    Pnl d;
    d.fee = fee;
    d.realizedPnl = realized + fee;
    d.marketValue = s.heldMarketValue() - heldBefore;
    d.floatingPnl = refloat(s);
    d.cash = (fill.price * fill.qty) + fee;
    o.filledQty = o.filledQty + fill.qty;
    o.filledValue = o.filledValue + fill.price * fill.qty;
    pnl += d;
    return o;
}

decimal128 SpotManager::cancelOrder(long long orderId, const std::string& symbol) {
    Security& s = securityOf(symbol);
    const SecurityOrder o = s.orderOf(orderId);
    if (!o.isOpen) s.longAvailable = s.longAvailable + (o.qty - o.filledQty);
    s.orders.erase(orderId);
    if (o.isOpen) pnl.cash = pnl.cash - ((o.margin + o.fee) + o.value);
    return pnl.cash;
}

decimal128 SpotManager::calcPreductCash() const {
    decimal128 frozen;
    for (const auto& [symbol, s] : securities) {
        for (const auto& [id, o] : s.orders) {
            if (o.isOpen) frozen = frozen - (o.value + o.fee);
        }
    }
    return frozen;
}

}  // namespace BacktestPlugin
}  // namespace hcx
