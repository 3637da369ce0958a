// The prices a simulator can hold: it keeps them as 64-bit integers of its price scale, so a larger
// magnitude saturates there, and products of such prices with quantities could leave the double
// range in an engine's valuation. An engine takes a price beyond the range as no price.
#pragma once

#include <cmath>
#include <string>

namespace hcx {
namespace BacktestPlugin {

// The largest scaled magnitude taken, a little below 2^63.
constexpr double SCALED_PRICE_RANGE = 9.2e18;

// The magnitude from which a price is beyond a simulator of price scale `scale`.
inline double priceLimitOfScale(double scale) { return SCALED_PRICE_RANGE / scale; }

// True when `price` at price scale `scale` fits the simulator's range (false for NaN).
inline bool scaledPriceFits(double price, double scale) { return std::fabs(price * scale) < SCALED_PRICE_RANGE; }

// The rejection reason of an order priced at or beyond `limit`; empty otherwise.
inline std::string priceRangeText(double price, double limit) {
    return std::fabs(price) >= limit ? "Order price is out of range." : std::string();
}

}  // namespace BacktestPlugin
}  // namespace hcx
