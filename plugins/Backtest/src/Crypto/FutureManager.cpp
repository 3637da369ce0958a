// The futures and option accounts: long and short positions on margin, re-margined at every price
// change, closed lot by lot (oldest first), and the funding of perpetual contracts charged to the
// paying side at the settlement times of their funding tables.
#include "backtest/SecurityManager.h"

#include <algorithm>

#include "backtest/CryptoOrders.h"
#include "backtest/MessagePrefix.h"
#include "backtest/ReferenceRange.h"
#include "hcx/Exceptions.h"
#include "hcx/Temporal.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

bool holdsPosition(const Security& s) { return s.longPosition > decimal128() || s.shortPosition > decimal128(); }

// A payment no decimal of eight places holds (a rate or a mark price far beyond any market's) ends
// the run naming the funding row it came from, not with the arithmetic's bare text alone.
[[noreturn]] void refuseSettlement(const std::string& symbol, const FundingRate& row, decimal128 price,
                                   const std::exception& fault) {
    std::string cause = fault.what();
    if (cause.rfind(PREFIX, 0) == 0) cause.erase(0, PREFIX.size());
    throw RuntimeException(PREFIX + "The funding of " + symbol + " settled at " +
                           Timestamp(row.settlementTime).getString() + " (fundingRate: lastFundingRate " +
                           shownValue(decimalToDouble(row.lastFundingRate)) + ", " +
                           (row.hasMarkPrice ? "markPrice " : "last price ") + shownValue(decimalToDouble(price)) +
                           ") is beyond what a decimal of eight places holds: " + cause);
}

}  // namespace

int FutureManager::updatePrice(const std::string& symbol, decimal128 price) {
    Security& s = securityOf(symbol);
    Pnl d;
    if (price != s.lastPrice) {
        const decimal128 heldBefore = s.heldMargin();
        s.lastPrice = price;
        if (!holdsPosition(s)) return 0;
        const decimal128 floating = (((price - s.longPositionAvgPrice) * s.longPosition) +
                                     ((s.shortPositionAvgPrice - price) * s.shortPosition)) *
                                    s.multiplier;
        d.floatingPnl = floating - s.floatingPnl;
        s.floatingPnl = floating;
        // Margin follows the price: a rise takes cash into margin, a fall gives it back.
        const decimal128 remargin = heldBefore - s.heldMargin();
        d.margin = remargin;
        d.cash = remargin;
    }
    if (!holdsPosition(s)) return 0;
    pnl += d;
    // A rise re-margins a long out of cash it has gained as floating profit: the account lacks cash
    // only when that profit does not cover what cash is below 0. A loss counts nothing here.
    const decimal128 profit = pnl.floatingPnl > decimal128() ? pnl.floatingPnl : decimal128();
    return pnl.cash + profit < decimal128() ? 3 : 0;
}

bool FutureManager::prepareOrder(const std::string& symbol, SecurityOrder& o) const {
    static const Security unknown;
    auto it = securities.find(symbol);
    const Security& s = it == securities.end() ? unknown : it->second;
    if (o.isOpen) {
        o.fee = s.getFee(o.qty, o.price, s.frozenFeeRate);
        o.margin = decimal128() - ((o.qty * o.price) * s.marginFactor);
    } else if ((o.isLong ? s.longAvailable : s.shortAvailable) < o.qty) {
        return false;
    }
    return (pnl.cash + o.margin) + o.fee >= decimal128();
}

decimal128 FutureManager::commitOrder(long long orderId, const std::string& symbol, const SecurityOrder& o) {
    Security& s = securities[symbol];
    s.orders.emplace(orderId, o);
    if (o.isOpen) {
        pnl.cash = pnl.cash + (o.margin + o.fee);
    } else {
        decimal128& available = s.availableOf(o.isLong);
        available = available - o.qty;
    }
    return pnl.cash;
}

decimal128 FutureManager::cancelOrder(long long orderId, const std::string& symbol) {
    Security& s = securityOf(symbol);
    const SecurityOrder o = s.orderOf(orderId);
    if (!o.isOpen) {
        decimal128& available = s.availableOf(o.isLong);
        available = available + (o.qty - o.filledQty);
    }
    s.orders.erase(orderId);
    pnl.cash = pnl.cash - ((o.margin + o.fee) + o.value);
    return pnl.cash;
}

bool FutureManager::openPosition(long long orderId, const std::string& symbol, const SecurityData& fill, bool isTaker) {
    Security& s = securityOf(symbol);
    SecurityOrder& o = s.orderOf(orderId);
    Pnl d;
    const decimal128 heldBefore = s.heldMargin();
    s.lotsOf(o.isLong).push_back(fill);
    s.updateStatistics(o.isLong, fill);
    const decimal128 marginAtLast = s.heldMargin() - heldBefore;
    const decimal128 marginAtOrder = (o.price * fill.qty) * s.marginFactor;
    if (marginAtLast != marginAtOrder) d.cash = marginAtOrder - marginAtLast;
    const decimal128 value = (fill.qty * fill.price) * s.multiplier;
    if (o.isLong) {
        s.todayBuyVolume = s.todayBuyVolume + fill.qty;
        s.todayBuyValue = s.todayBuyValue + value;
    } else {
        s.todaySellVolume = s.todaySellVolume + fill.qty;
        s.todaySellValue = s.todaySellValue + value;
    }
    d.margin = decimal128() - marginAtLast;
    const decimal128 floating = o.isLong ? ((s.lastPrice - fill.price) * fill.qty) * s.multiplier
                                         : ((fill.price - s.lastPrice) * fill.qty) * s.multiplier;
    d.floatingPnl = floating;
    s.floatingPnl = s.floatingPnl + floating;
    const decimal128 frozenFee = s.frozenFeeOf(fill.qty, o.price);
    const decimal128 fee = s.getFee(fill.qty, fill.price, s.rateOf(isTaker));
    d.fee = fee;
    d.realizedPnl = fee;
    d.cash = d.cash + (frozenFee + fee);
    o.filledQty = o.filledQty + fill.qty;
    o.filledValue = o.filledValue + fill.qty * fill.price;
    o.fee = o.fee + frozenFee;
    o.margin = o.margin + marginAtOrder;
    d.cash = d.cash - o.releaseWhenFilled();
    decimal128& available = s.availableOf(o.isLong);
    available = available + fill.qty;
    pnl += d;
    return pnl.cash >= decimal128();
}

SecurityOrder FutureManager::closePosition(long long orderId, const std::string& symbol, const SecurityData& fill,
                                           bool isTaker) {
    SecurityOrder after;
    pnl += securityOf(symbol).closeFuturePosition(orderId, isTaker, fill, after);
    return after;
}

// Every symbol due is settled at this step, whatever the cash comes to: a symbol left for a later
// step would be charged at a later price, or never after the last quote.
bool FutureManager::checkSettlement(long long time) {
    for (auto& [symbol, s] : securities) {
        decimal128 paid;
        while (s.nextFunding < s.fundingRates.size() && s.fundingRates[s.nextFunding].settlementTime <= time) {
            const FundingRate& row = s.fundingRates[s.nextFunding];
            const decimal128 price = row.hasMarkPrice ? row.markPrice : s.lastPrice;
            // Only the paying side is charged: longs at a positive rate, shorts otherwise.
            const bool longPays = row.lastFundingRate > decimal128();
            const decimal128 qty = longPays ? s.longPosition : s.shortPosition;
            const decimal128 rate = longPays ? row.lastFundingRate : decimal128() - row.lastFundingRate;
            try {
                const decimal128 payment =
                    (((price * qty) * s.valueFeeFactor) * rate) + ((qty * s.quantityFeeFactor) * rate);
                paid = paid - payment;
            } catch (const RuntimeException& fault) {
                refuseSettlement(symbol, row, price, fault);
            }
            ++s.nextFunding;
        }
        pnl.fee = pnl.fee + paid;
        pnl.fundingFee = pnl.fundingFee + paid;
        pnl.cash = pnl.cash + paid;
    }
    return pnl.cash >= decimal128();
}

long long FutureManager::nextSettlementTime() const {
    long long next = std::numeric_limits<long long>::max();
    for (const auto& [symbol, s] : securities) {
        if (s.nextFunding < s.fundingRates.size()) next = std::min(next, s.fundingRates[s.nextFunding].settlementTime);
    }
    return next;
}

void FutureManager::skipSettlement(long long time) {
    for (auto& [symbol, s] : securities) {
        while (s.nextFunding < s.fundingRates.size() && s.fundingRates[s.nextFunding].settlementTime < time) {
            ++s.nextFunding;
        }
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
