/*
 * Turns an exchange name into its kind, and the kind into a price scale, a verdict on
 * cancellations and a verdict on waiting orders. Nothing is stored between calls. The two
 * time-dependent answers compare milliseconds since midnight, so a caller reduces its timestamp
 * with timeOfDay first.
 */
#include "Futures/FuturesExchangeRules.h"

namespace hcx::MatchingEnginePlugin::Futures {

namespace {

struct Window {
    int64_t low;
    int64_t high;
};

// Both ends count: 33'600'000 is 9:20:00.000 and 33'900'000 is 9:25:00.000, so a cancellation at
// exactly 9:25 is still refused and one a millisecond later is not.
constexpr Window kEquityNoCancel[] = {{33'600'000, 33'900'000}, {53'820'000, 54'000'000}};
constexpr Window kCommodityNoCancel[] = {{75'540'000, 75'600'000}, {32'340'000, 32'400'000}};

template <size_t N>
bool inAny(const Window (&windows)[N], int64_t tod) noexcept {
    for (const Window& w : windows)
        if (inWindow(tod, w.low, w.high)) return true;
    return false;
}

}  // namespace

ExchangeKind exchangeKindOf(std::string_view exchange) noexcept {
    if (exchange == "commodity") return ExchangeKind::Commodity;
    if (exchange == "equity") return ExchangeKind::Equity;
    return ExchangeKind::Universal;
}

double priceScaleOf(ExchangeKind kind) noexcept {
    return kind == ExchangeKind::Universal ? 100000.0 : 1000.0;
}

const char* cancelRefusal(ExchangeKind kind, int64_t tod) noexcept {
    switch (kind) {
    case ExchangeKind::Equity:
        return inAny(kEquityNoCancel, tod) ? "An order cannot be canceled in [9:20, 9:25] or [14:57, 15:00]." : nullptr;
    case ExchangeKind::Commodity:
        return inAny(kCommodityNoCancel, tod) ? "An order cannot be canceled in [20:59, 21:00] or [08:59, 09:00]." : nullptr;
    case ExchangeKind::Universal:
        return nullptr;
    }
    return nullptr;
}

bool pendingOrdersMayEnter(ExchangeKind kind, int64_t tod) noexcept {
    switch (kind) {
    case ExchangeKind::Commodity:
        return !inWindow(tod, 32'100'000, 32'400'000) && !inWindow(tod, 75'300'000, 75'600'000);
    case ExchangeKind::Equity:
        // The morning wait is 9:15 to 9:30 inclusive. From 14:57 (53'820'000) nothing enters until
        // midnight, as that test has no upper end.
        return !inWindow(tod, 33'300'000, 34'200'000) && tod < 53'820'000;
    case ExchangeKind::Universal:
        return true;
    }
    return true;
}

}  // namespace hcx::MatchingEnginePlugin::Futures
