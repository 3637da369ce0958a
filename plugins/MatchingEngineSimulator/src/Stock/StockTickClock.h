// Times of day (ms) at which the tick handlers change behaviour, and the market order kinds.
#pragma once

namespace hcx {
namespace MatchingEnginePlugin {
namespace TickClock {

constexpr long long OPENING_CALL_START = 33300000;     // 09:15:00.000
constexpr long long CANCEL_TO_WAITING_END = 33600000;  // 09:20:00.000: cancels reach waiting orders before it
constexpr long long CONTINUOUS_START = 34200000;       // 09:30:00.000
constexpr long long CLOSING_START = 53820000;          // 14:57:00.000
constexpr long long CLOSE = 54000000;                  // 15:00:00.000

inline bool isMarketKind(int orderType) {
    return (orderType >= 0 && orderType <= 4) || (orderType >= 7 && orderType <= 10);
}

}  // namespace TickClock
}  // namespace MatchingEnginePlugin
}  // namespace hcx
