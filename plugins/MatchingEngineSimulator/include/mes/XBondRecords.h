// The bond quote records: quote channels, one quote (levels and trades of a quote row), one order
// leg or cancellation request, the book order, the scaled-price rule and the lot rules. Prices and
// yields are integers of 1/100000; quantities are integers.
#pragma once

#include <climits>
#include <string_view>
#include <string>
#include <vector>

#include "mes/MESUtil.h"

namespace hcx::MatchingEnginePlugin {

// Quote channels; 0 belongs to no channel (only limit prices reach its handlers).
enum SourceTypeExtra : int { SOURCE_NONE = 0, SOURCE_X_BOND = 1, SOURCE_ESP = 2, SOURCE_CFFEX_BOND = 3 };
constexpr int kBondChannels = 4;

// The channel a text names, exactly and case-sensitively; SOURCE_NONE for any other text.
inline SourceTypeExtra channelOf(std::string_view text) {
    if (text == "X_BOND") return SOURCE_X_BOND;
    if (text == "ESP") return SOURCE_ESP;
    if (text == "CFFEX_BOND") return SOURCE_CFFEX_BOND;
    return SOURCE_NONE;
}

constexpr double kBondPriceScale = 100000.0;
// A bond price as stored: halves away from zero; null (and NaN) is "no price", 0.
inline long long toBondPrice(double value) { return MESUtil::toScaledPrice(value, kBondPriceScale); }
inline double fromBondPrice(long long scaled) { return static_cast<double>(scaled) / kBondPriceScale; }
// A level or trade price of a quote: null and NaN are the quote's empty marker, kept apart from 0,
// which is a price or a yield like any other. toScaledPrice never gives LLONG_MIN.
constexpr long long kNoBondLevel = LLONG_MIN;
inline long long toBondLevel(double value) {
    return value == NULL_DOUBLE || value != value ? kNoBondLevel : toBondPrice(value);
}
inline bool isBondLevel(long long scaled) { return scaled != kNoBondLevel; }
// A level or trade price of a quote of prices alone (no yields), as a backtest reads its bonds: 0 is
// no price either, so nothing is bought for nothing or filled against a print of 0.
inline long long toPricedBondLevel(double value) { return value == 0 ? kNoBondLevel : toBondLevel(value); }

// The trades of one quote row; a trade price of kNoBondLevel trades with nobody.
struct BondTradeInfo {
    std::vector<long long> tradePrice;
    std::vector<long long> tradeQty;
    std::vector<int> tradeSettlType;
    std::vector<double> tradeYield;
    long long tradeCount = 0;
    // Index of the trade the resting-order matching is working on.
    long long tradeCursor = 0;
};

// One side of a quote: level i is (price[i], qty[i], settlType[i], party[i]); party is empty
// unless the exchange is "CFFEX". A price of kNoBondLevel is an empty level and ends the side.
struct BondQuoteSide {
    std::vector<long long> price;
    std::vector<long long> qty;
    std::vector<int> settlType;
    std::vector<std::string> party;
    size_t size() const { return price.size(); }
    const std::string& partyAt(size_t i) const {
        static const std::string none;
        return i < party.size() ? party[i] : none;
    }
};

struct XBondSnapshotExtraInfo {
    long long timestamp = 0;
    BondQuoteSide offer;
    BondQuoteSide bid;
    BondTradeInfo trades;
};

// One order leg or cancellation request (orderType 6: orderId names the order to cancel).
struct XBondUserOrderExtraInfo {
    long long orderId = 0;
    bool isBuy = false;
    bool noDirection = false;     // a one-sided order's direction is empty: refused, its rows show it empty
    int orderType = 0;
    long long orderQty = 0;
    long long remainQty = 0;
    long long price = 0;          // working price; market types work at the extreme prices
    int settlType = 0;
    long long orderTime = 0;      // ms
    long long insertTime = 0;     // the handler's latest quote time at intake (ms)
    long long effectiveTime = 0;  // orderTime + latency (ms)
    long long receiveTime = 0;    // ns
    bool anotherLegFollows = false;
    // A leg of a two-sided order carries its other leg's price, quantity and price as sent: each leg
    // is refused when the other is, so half of the order never rests under its id as the whole.
    bool twoSidedLeg = false;
    long long otherLegPrice = 0;
    long long otherLegQty = 0;
    double otherLegOffGridPrice = 0;
    long long userOrderId = 0;
    long long displayPrice = 0;   // the price as entered, shown in rows
    double offGridPrice = 0;      // a price as sent: between two points of the scale, beyond it or held as 0; else 0
};

// Book order: better price first, then earlier effectiveTime, then smaller id.
struct XBondUserOrderExtraCmp {
    bool operator()(const XBondUserOrderExtraInfo& a, const XBondUserOrderExtraInfo& b) const {
        if (a.price != b.price) return a.isBuy ? a.price > b.price : a.price < b.price;
        if (a.effectiveTime != b.effectiveTime) return a.effectiveTime < b.effectiveTime;
        return a.orderId < b.orderId;
    }
};

// The order types of the bond handlers.
enum BondOrderType : int {
    BOND_LIMIT = 1,
    BOND_MARKET_CANCEL_REST = 3,
    BOND_MARKET_REST_TO_LIMIT = 4,
    BOND_CANCEL = 6,
    BOND_LIMIT_CANCEL_REST = 7,
    BOND_FILL_OR_KILL = 8,
};

inline bool isBondMarketType(int type) { return type == BOND_MARKET_CANCEL_REST || type == BOND_MARKET_REST_TO_LIMIT; }
inline bool isBondOrderType(int type) {
    return type == BOND_LIMIT || type == BOND_MARKET_CANCEL_REST || type == BOND_MARKET_REST_TO_LIMIT ||
           type == BOND_LIMIT_CANCEL_REST || type == BOND_FILL_OR_KILL;
}

// Lot rules: CFFEX (buys in hundreds), lots (at least 100000, in steps of 50000) or face value
// (multiples of 10000000).
enum class BondLotRule { Cffex, Lots, FaceValue };

inline bool acceptsOrderQty(BondLotRule rule, bool isBuy, long long qty) {
    switch (rule) {
        case BondLotRule::Cffex: return qty > 0 && (!isBuy || qty % 100 == 0);
        case BondLotRule::Lots: return qty >= 100000 && qty % 50000 == 0;
        case BondLotRule::FaceValue: return qty >= 10000000 && qty % 10000000 == 0;
    }
    return false;
}

// What a fill of q becomes under the rule; 0 means no fill.
inline long long lotFill(BondLotRule rule, bool isBuy, long long q) {
    if (q <= 0) return 0;
    switch (rule) {
        case BondLotRule::Cffex: return isBuy ? q - q % 100 : q;
        case BondLotRule::Lots: return q < 100000 ? 0 : q - q % 50000;
        case BondLotRule::FaceValue: return q - q % 10000000;
    }
    return 0;
}

}  // namespace hcx::MatchingEnginePlugin
