// The futures records a driver hands to a futures engine through the typed entry: a level-2
// snapshot and a user order with its open/close direction. Prices of a snapshot are integers (the
// decimal price times the engine's price scale); an order's price is decimal.
#pragma once

#include <cstdint>

namespace hcx::MatchingEnginePlugin {

namespace ExtraType {

constexpr int kFuturesBookLevels = 50;

// One level-2 snapshot. A level price of 0 ends that side's levels.
struct FuturesSnapshotInfo {
    int64_t timestamp = 0;
    int64_t offerPrice[kFuturesBookLevels] = {};
    int64_t offerQty[kFuturesBookLevels] = {};
    int64_t bidPrice[kFuturesBookLevels] = {};
    int64_t bidQty[kFuturesBookLevels] = {};
    int64_t totalBidQty = 0;
    int64_t totalOfferQty = 0;
    int64_t lastPrice = 0;
    int64_t lowPrice = 0;
    int64_t highPrice = 0;
    int64_t upLimitPrice = 0;     // 0 when unknown
    int64_t downLimitPrice = 0;   // 0 when unknown
    int32_t bidDepth = 0;
    int32_t offerDepth = 0;
};

}  // namespace ExtraType

// One futures user order as the table entry reads a row of the futures order layout.
struct FuturesOrderRecord {
    long long timestamp = 0;  // ms since the epoch
    int orderType = 0;        // 0 market, 5 limit, 6 cancellation of `orderId`
    double price = 0;
    long long qty = 0;
    int direction = 1;        // 1 buy open, 2 sell open, 3 sell close, 4 buy close
    int fillCondition = 0;    // 0 rest, 1 fill-or-kill, other fill-and-kill (snapshots only)
    long long orderId = 0;    // the order a cancellation names, else the user's own id
};

}  // namespace hcx::MatchingEnginePlugin
