// The prices the stock engine works with: the simulator keeps stock prices in thousandths in 64
// bits, so a larger magnitude saturates there, and its products with quantities could leave the
// double range in the engine's valuation.
#pragma once

#include <cmath>
#include <string>

#include "Engine/CashTexts.h"
#include "backtest/engine/SimulatorPriceRange.h"
#include "hcx/Types.h"

namespace hcx {
namespace BacktestPlugin {

// The stock simulator keeps prices in thousandths.
constexpr double MAX_STOCK_PRICE = SCALED_PRICE_RANGE / 1000;

// A quoted price: not null, finite and within the simulator's range; anything else is no price.
inline bool isPrice(double price) {
    return price != NULL_DOUBLE && std::isfinite(price) && std::fabs(price) < MAX_STOCK_PRICE;
}

// The rejection reason of a stock order: the shared one for figures that are not finite, then
// "Order price is out of range." beyond the simulator's range; empty for a sound order.
inline std::string stockOrderPriceText(double price, double value, double fee) {
    std::string reason = nonFiniteOrderText(price, value, fee);
    if (reason.empty()) reason = priceRangeText(price, MAX_STOCK_PRICE);
    return reason;
}

}  // namespace BacktestPlugin
}  // namespace hcx
