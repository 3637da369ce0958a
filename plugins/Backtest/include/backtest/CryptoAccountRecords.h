// The records a crypto account keeps its money and holdings in: the running figures (Pnl), one
// fill or open lot, the manager's copy of a pending order, one funding row of a perpetual
// contract, one day-end position record and everything the account knows of one symbol. Every
// amount is an exact decimal at eight places; a product of three factors is always grouped
// (a x b) x c, because every product truncates.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "backtest/FactorChain.h"
#include "hcx/Decimal128.h"

namespace hcx {
namespace BacktestPlugin {

// The account's running figures; every manager step adds one set of changes to them.
struct Pnl {
    decimal128 cash;
    decimal128 fee;
    decimal128 floatingPnl;
    decimal128 realizedPnl;
    decimal128 marketValue;
    decimal128 margin;
    decimal128 fundingFee;

    Pnl& operator+=(const Pnl& other) {
        cash = cash + other.cash;
        fee = fee + other.fee;
        floatingPnl = floatingPnl + other.floatingPnl;
        realizedPnl = realizedPnl + other.realizedPnl;
        marketValue = marketValue + other.marketValue;
        margin = margin + other.margin;
        fundingFee = fundingFee + other.fundingFee;
        return *this;
    }
};

// One fill, or one open lot of a position.
struct SecurityData {
    decimal128 qty;
    decimal128 price;
};

// The manager's copy of a pending order.
struct SecurityOrder {
    bool isLong = false;
    bool isOpen = false;
    decimal128 qty;
    decimal128 price;
    decimal128 filledQty;
    decimal128 filledValue;
    decimal128 margin;  // still frozen for the unfilled part, negative
    decimal128 value;   // spot: -price x qty for a buy (still frozen), +price x qty for a sell
    decimal128 fee;     // still frozen for the unfilled part, negative

    // Once the order is wholly filled, what it still freezes (its fills' truncated shares of the
    // frozen money need not add up to the whole), to be given back; 0 while a part is unfilled.
    decimal128 releaseWhenFilled() {
        if (filledQty < qty) return decimal128();
        const decimal128 rest = (margin + fee) + value;
        margin = fee = value = decimal128();
        return rest;
    }
};

// One row of a perpetual contract's funding table.
struct FundingRate {
    long long settlementTime = 0;
    decimal128 lastFundingRate;
    decimal128 markPrice;
    bool hasMarkPrice = false;
};

// A security's figures at one day end.
struct DailyPositionRecord {
    int tradeDate = 0;
    decimal128 longPosition, longPositionAvgPrice, shortPosition, shortPositionAvgPrice;
    decimal128 longOpenVolume, longOpenValue, shortOpenVolume, shortOpenValue;
    decimal128 todayBuyVolume, todayBuyValue, todaySellVolume, todaySellValue;
};

struct Security {
    // The contract unit, contractSize x tradeUnit.
    FactorChain multiplier;
    decimal128 makerRate;
    decimal128 takerRate;
    decimal128 frozenFeeRate;
    decimal128 quantityFeeFactor;
    FactorChain valueFeeFactor{decimal128()};
    // The unit x marginRatio.
    FactorChain marginFactor;
    std::vector<FundingRate> fundingRates;
    std::size_t nextFunding = 0;
    decimal128 floatingPnl;
    decimal128 realizedPnl;
    decimal128 lastPrice;
    decimal128 longPosition, longPositionAvgPrice;
    decimal128 shortPosition, shortPositionAvgPrice;
    decimal128 longAvailable, shortAvailable;
    decimal128 longOpenVolume, longOpenValue, shortOpenVolume, shortOpenValue;
    std::deque<SecurityData> longLots, shortLots;
    // What the open long lots cost as paid (spot): the floating profit is the market value less
    // it, so equity and the pnl move by the same exact amounts.
    decimal128 longCost;
    decimal128 todayBuyVolume, todayBuyValue, todaySellVolume, todaySellValue;
    // Keyed by the full 64-bit order id.
    std::map<long long, SecurityOrder> orders;
    std::vector<DailyPositionRecord> dailyPositions;

    // The fee of trading qty at price with `rate`, negative.
    decimal128 getFee(decimal128 qty, decimal128 price, decimal128 rate) const {
        return decimal128(0) - ((qty * quantityFeeFactor) * rate + ((price * qty) * valueFeeFactor) * rate);
    }
    // The margin both sides hold at the last price (futures and options), and the market value of
    // the long side at it (spot). The account's figure moves by the change of the security's
    // figure, never by a product of the change, so the account's figure stays the sum of its
    // securities' and a flat security holds exactly nothing.
    decimal128 heldMargin() const { return ((longPosition + shortPosition) * lastPrice) * marginFactor; }
    decimal128 heldMarketValue() const { return lastPrice * longPosition; }
    // A change of one side: a positive quantity opens, a negative one closes a lot at its own price.
    void updateStatistics(bool isLong, const SecurityData& d);
    // The closing fill of a futures or option order; the account's changes, and the order after it.
    Pnl closeFuturePosition(long long orderId, bool isTaker, const SecurityData& fill, SecurityOrder& orderAfter);

    // The order of an id; an internal error when the account never committed it.
    SecurityOrder& orderOf(long long orderId);
    decimal128& availableOf(bool isLong) { return isLong ? longAvailable : shortAvailable; }
    std::deque<SecurityData>& lotsOf(bool isLong) { return isLong ? longLots : shortLots; }
    decimal128 rateOf(bool isTaker) const { return isTaker ? takerRate : makerRate; }
    // The fee frozen for qty of an order priced `orderPrice`, positive.
    decimal128 frozenFeeOf(decimal128 qty, decimal128 orderPrice) const {
        return (qty * quantityFeeFactor) * frozenFeeRate + ((orderPrice * qty) * valueFeeFactor) * frozenFeeRate;
    }
};

[[noreturn]] void throwTooFewLots();

// Takes `qty` from the lots, oldest first, calling take(lot price, quantity taken) for each
// piece; fewer lots than `qty` is an internal error (the availability checks rule it out).
template <class Take>
void consumeLots(std::deque<SecurityData>& lots, decimal128 qty, Take&& take) {
    decimal128 taken;
    while (taken < qty) {
        if (lots.empty()) throwTooFewLots();
        SecurityData& lot = lots.front();
        const decimal128 rest = qty - taken;
        const decimal128 piece = rest < lot.qty ? rest : lot.qty;
        const decimal128 lotPrice = lot.price;
        if (piece == lot.qty) {
            lots.pop_front();
        } else {
            lot.qty = lot.qty - piece;
        }
        take(lotPrice, piece);
        taken = taken + piece;
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
