// The two operations of a crypto security both managers use (the position update and the
// closing fill of a futures or option order) and the managers' look-ups.
#include <string>

#include "backtest/SecurityManager.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

void throwTooFewLots() {
    throw RuntimeException("[PLUGIN::BACKTEST] Internal error: a close found fewer open lots than its quantity.");
}

void Security::updateStatistics(bool isLong, const SecurityData& d) {
    decimal128& position = isLong ? longPosition : shortPosition;
    decimal128& averagePrice = isLong ? longPositionAvgPrice : shortPositionAvgPrice;
    decimal128& openVolume = isLong ? longOpenVolume : shortOpenVolume;
    decimal128& openValue = isLong ? longOpenValue : shortOpenValue;
    const decimal128 amount = d.price * d.qty;
    if (d.qty > decimal128()) {
        openVolume = openVolume + d.qty;
        // Kept per unit of quantity, as the average is shown: a small contract's value cut to eight
        // places would give back another price than the one paid.
        openValue = openValue + amount;
    }
    const decimal128 next = position + d.qty;
    averagePrice = next != decimal128() ? ((averagePrice * position) + amount) / next : decimal128();
    position = next;
}

Pnl Security::closeFuturePosition(long long orderId, bool isTaker, const SecurityData& fill, SecurityOrder& orderAfter) {
    SecurityOrder& order = orderOf(orderId);
    const bool isLong = order.isLong;
    decimal128 value = fill.qty * fill.price;
    if (!isLong) value = decimal128() - value;
    const decimal128 heldBefore = heldMargin();
    decimal128 closedFloating, realized;
    if (fill.qty > decimal128()) {
        consumeLots(lotsOf(isLong), fill.qty, [&](decimal128 lotPrice, decimal128 take) {
            if (isLong) {
                closedFloating = closedFloating + (take * (lastPrice - lotPrice)) * multiplier;
                realized = realized + (take * (fill.price - lotPrice)) * multiplier;
                value = value - take * lotPrice;
            } else {
                closedFloating = closedFloating + (take * (lotPrice - lastPrice)) * multiplier;
                realized = realized + (take * (lotPrice - fill.price)) * multiplier;
                value = value + take * lotPrice;
            }
            updateStatistics(isLong, {decimal128() - take, lotPrice});
        });
    }
    const decimal128 margin = heldBefore - heldMargin();
    // Closed out, nothing floats any more: the lots' truncated shares may not add up to the whole.
    if (longPosition == decimal128() && shortPosition == decimal128()) closedFloating = floatingPnl;
    floatingPnl = floatingPnl - closedFloating;
    realizedPnl = realizedPnl + realized;
    const decimal128 fee = getFee(fill.qty, fill.price, rateOf(isTaker));
    Pnl changes;
    changes.cash = ((value * multiplier) + margin) + fee;
    changes.fee = fee;
    changes.floatingPnl = decimal128() - closedFloating;
    changes.realizedPnl = realized + fee;
    changes.margin = margin;
    order.filledQty = order.filledQty + fill.qty;
    order.filledValue = order.filledValue + value;
    orderAfter = order;
    return changes;
}

SecurityOrder& Security::orderOf(long long orderId) {
    auto it = orders.find(orderId);
    if (it == orders.end()) {
        throw RuntimeException("[PLUGIN::BACKTEST] Internal error: order " + std::to_string(orderId) +
                               " is not pending in the account.");
    }
    return it->second;
}

Security& SecurityManager::securityOf(const std::string& symbol) {
    auto it = securities.find(symbol);
    if (it == securities.end()) {
        throw RuntimeException("[PLUGIN::BACKTEST] Internal error: symbol " + symbol + " is not a security of the account.");
    }
    return it->second;
}

const Security& SecurityManager::securityOf(const std::string& symbol) const {
    return const_cast<SecurityManager*>(this)->securityOf(symbol);
}

}  // namespace BacktestPlugin
}  // namespace hcx
