// The crypto engines' typed records a driver hands over (a backtest replaying its quotes and
// sending its strategy's orders): one user order or cancellation, one level-2 snapshot, one minute
// or day bar. Every price and quantity is an exact decimal: the unscaled digits of a DECIMAL128
// value at the engine's scale, never a double.
#pragma once

#include <cstdint>
#include <vector>

namespace hcx::MatchingEnginePlugin {

using Scaled = __int128;

// The DECIMAL128 null (the most negative value) and the largest value ("no upper limit").
inline constexpr Scaled kDecimalNull = static_cast<Scaled>(static_cast<unsigned __int128>(1) << 127);
inline constexpr Scaled kDecimalMax = ~kDecimalNull;

// One user order or cancellation (orderType 6: orderId names the order to cancel).
struct CryptoUserOrderInfo {
    int64_t orderId = 0;
    bool isBuy = false;        // direction 1 or 4
    int32_t orderType = 0;     // 0 market, 5 limit, 6 cancel
    Scaled orderQty = 0;
    Scaled remainQty = 0;
    Scaled price = 0;
    int32_t direction = 0;     // 1 buy open, 2 sell open, 3 sell close, 4 buy close
    int32_t timeInForce = 0;   // 0 rest, 1 fill-or-kill, other immediate-or-cancel
    int64_t orderTime = 0;     // ms
    int64_t insertTime = 0;    // the handler's latest quote time at intake (ms)
    int64_t effectiveTime = 0; // ms
    int64_t receiveTime = 0;   // ns
    int64_t userOrderId = 0;
    Scaled displayPrice = 0;   // the price result rows show
};

// One level-2 snapshot of one symbol; levels best first, a level price of 0 ends a side.
struct CryptoSnapshotInfoExtra {
    int64_t timestamp = 0;
    std::vector<Scaled> offerPrice, offerQty, bidPrice, bidQty;
    Scaled totalBidQty = 0;
    Scaled totalOfferQty = 0;
    Scaled lastPrice = 0;
    Scaled lowPrice = 0;
    Scaled highPrice = 0;
    Scaled upLimitPrice = 0;    // 0: no limit
    Scaled downLimitPrice = 0;  // 0: no limit
    std::vector<Scaled> tradePrice, tradeQty;
    int64_t reserved = 0;
};

// One minute or day bar of one symbol.
struct CryptoMidFreqHqInfo {
    int64_t timestamp = 0;
    Scaled open = 0, low = 0, high = 0, close = 0, volume = 0;
    Scaled amount = 0;          // never read by matching
    Scaled upLimitPrice = 0;    // 0: no limit
    Scaled downLimitPrice = 0;  // 0: no limit
};

}  // namespace hcx::MatchingEnginePlugin
