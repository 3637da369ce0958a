// Records that flow through a futures handler: user orders, level-2 snapshots and queue
// positions. Prices are integers: the decimal price times the handler's price scale. Times are
// milliseconds since the epoch. Bars (MidLowFreqHqInfo) and result rows (TradeDetail) are the
// core's records.
#pragma once

#include <cstdint>

#include "mes/FuturesQuoteRecords.h"
#include "mes/OrderLastPosition.h"

namespace hcx::MatchingEnginePlugin {

// One user order or cancellation (orderType 6).
struct FuturesUserOrderInfo {
    int64_t orderId = 0;          // for a cancellation: the id of the order to cancel
    bool isBuy = false;           // direction 1 or 4
    int32_t orderType = 0;        // 0 market, 5 limit, 6 cancellation
    int64_t orderQty = 0;
    int64_t remainQty = 0;
    int64_t price = 0;            // working price; a market order gets a limit price here
    int32_t direction = 0;
    int32_t fillCondition = 0;    // 0 rest, 1 fill-or-kill, other fill-and-kill (snapshots only)
    int64_t orderTime = 0;
    int64_t entryQuoteTime = 0;   // the handler's last quote time when the order arrived
    int64_t effectiveTime = 0;    // orderTime plus the latency
    int64_t receiveTime = 0;      // local nanoseconds at which the engine read the order
    int64_t userOrderId = 0;
    int64_t originalPrice = 0;    // the price as first set; open-order and order-price columns
    double offGridPrice = 0;      // a limit price as sent: between two points of the scale, beyond it or held as 0; else 0
};

// Price-time priority of one side: better price first (higher for buys), then earlier
// effective time, then smaller id.
struct FuturesUserOrderCmp {
    bool operator()(const FuturesUserOrderInfo& a, const FuturesUserOrderInfo& b) const noexcept {
        if (a.price != b.price) return a.isBuy ? a.price > b.price : a.price < b.price;
        if (a.effectiveTime != b.effectiveTime) return a.effectiveTime < b.effectiveTime;
        return a.orderId < b.orderId;
    }
};

namespace ExtraType {

// What a queue-position computation needs of an order.
struct MatchTraceUserInfo {
    bool isBuy = false;
    int64_t price = 0;
    int64_t effectiveTime = 0;
};

}  // namespace ExtraType

}  // namespace hcx::MatchingEnginePlugin
