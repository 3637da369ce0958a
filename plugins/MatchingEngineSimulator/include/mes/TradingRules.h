// Time rules the handlers share: time of day, an order's effective time under the configured
// latency, and the stock exchanges' trading hours and no-cancel windows (times in ms).
#pragma once

#include "hcx/simulator/SimulatorRecords.h"
#include "mes/MESUtil.h"

namespace hcx {
namespace MatchingEnginePlugin {
namespace TradingRules {

constexpr long long MS_PER_DAY = 86400000;

inline long long timeOfDay(long long ms) {
    long long t = ms % MS_PER_DAY;
    return t < 0 ? t + MS_PER_DAY : t;
}

// No latency: 0, or the configured -1 (held as UNLIMITED_LATENCY), which is never a delay.
inline bool isNoLatency(int latency) { return latency == 0 || latency == UNLIMITED_LATENCY; }

inline long long effectiveTime(long long orderTime, int latency) {
    return isNoLatency(latency) ? orderTime : MESUtil::saturatingAdd(orderTime, latency);
}

// Stock orders are taken after 09:15:00.000 and before 15:00:00.000.
constexpr long long STOCK_ORDER_START = 33300000;
constexpr long long STOCK_ORDER_END = 54000000;
inline bool inStockTradingHours(long long timeOfDayMs) {
    return timeOfDayMs > STOCK_ORDER_START && timeOfDayMs < STOCK_ORDER_END;
}

// Stock cancels are refused in [09:20, 09:25] and [14:57, 15:00], both ends included.
inline bool inStockNoCancelWindow(long long timeOfDayMs) {
    return (timeOfDayMs >= 33600000 && timeOfDayMs <= 33900000) || (timeOfDayMs >= 53820000 && timeOfDayMs <= 54000000);
}

}  // namespace TradingRules
}  // namespace MatchingEnginePlugin
}  // namespace hcx
