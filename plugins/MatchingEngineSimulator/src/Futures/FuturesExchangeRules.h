// What differs between the futures exchanges: price scale, the windows in which a cancellation
// is refused, the call-auction windows in which pending orders wait, and the commodity trading
// day (night session from 20:55, day session from 08:55).
#pragma once

#include <cstdint>
#include <string_view>

namespace hcx::MatchingEnginePlugin::Futures {

enum class ExchangeKind : int32_t { Commodity = 1, Equity = 2, Universal = 3 };

constexpr int64_t kMillisPerDay = 86'400'000;

// Exact, case-sensitive: anything but "commodity" and "equity" is universal.
ExchangeKind exchangeKindOf(std::string_view exchange) noexcept;
double priceScaleOf(ExchangeKind kind) noexcept;


// Days counted down (floor), so that a time before the epoch falls in its own day as any other.
constexpr int64_t dayStart(int64_t timeMs) noexcept {
    const int64_t day = timeMs / kMillisPerDay - (timeMs % kMillisPerDay < 0 ? 1 : 0);
    return day * kMillisPerDay;
}
// The time since midnight of the time's own day, 0 up to a day, before the epoch as well.
constexpr int64_t timeOfDay(int64_t timeMs) noexcept { return timeMs - dayStart(timeMs); }

// Inclusive bounds.
constexpr bool inWindow(int64_t tod, int64_t low, int64_t high) noexcept {
    return static_cast<uint64_t>(tod - low) <= static_cast<uint64_t>(high - low);
}

// The refusal text when a cancellation may not be made at this time of day, else null.
const char* cancelRefusal(ExchangeKind kind, int64_t tod) noexcept;
// Pending orders wait while an opening or closing auction runs.
bool pendingOrdersMayEnter(ExchangeKind kind, int64_t tod) noexcept;

// Commodity: the first quote in [08:55, 20:55) starts the day session.
constexpr bool startsCommodityDaySession(int64_t tod) noexcept {
    return inWindow(tod, 32'100'000, 75'299'999);
}
// The most recent 08:55:00.000 at or before `timeMs`.
constexpr int64_t commodityDayCutoff(int64_t timeMs) noexcept {
    return dayStart(timeMs - 32'100'000) + 32'100'000;
}
// 20:55:00.000 that opens the trading day of `timeMs`.
constexpr int64_t commodityNightOpen(int64_t timeMs) noexcept {
    return dayStart(timeMs - 32'100'000) + 75'300'000;
}

}  // namespace hcx::MatchingEnginePlugin::Futures
