// The prices the stock engine works with: the simulator keeps stock prices in thousandths in 64
// bits, so a larger magnitude saturates there, and its products with quantities could leave the
// double range in the engine's valuation.
#pragma once

#include <cmath>
#include <string>

#include "Engine/CashTexts.h"
#include "backtest/engine/SimulatorPriceRange.h"
#include "hcx/Types.h"
#include "mes/MESUtil.h"
#include "mes/RejectionTexts.h"
#include "mes/TradingRules.h"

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

// The rejection reason of a limit price off the price grid the symbol's code makes certain (its
// suffix naming the exchange) or between two thousandths, the simulator's own text, for the orders
// no simulator sees (matching mode 3); empty otherwise, also for no price, which has its own
// refusal. Compared in the simulator's thousandths, so that a double such as 20.6 is on the grid
// as it is there, and a price they hold as 0 gets the simulator's refusal of 0. A symbol without a
// suffix takes the grid of `exchange`'s codes (none when empty), as a simulator of that exchange does.
inline std::string offPriceGridText(const std::string& symbol, double price, const std::string& exchange = std::string()) {
    namespace Rules = MatchingEnginePlugin::TradingRules;
    if (!isPrice(price) || price <= 0) return std::string();
    if (Rules::belowFirstPoint(price, 1000)) return MatchingEnginePlugin::RejectText::kOutsideLimits;
    const long long grid = Rules::stockPriceGrid(symbol, exchange);
    if (!Rules::onPriceGrid(price, 1000)) return Rules::offThousandthsRefusal(symbol, price, grid);
    return Rules::priceGridRefusal(symbol, MatchingEnginePlugin::MESUtil::toOrderPrice(price, 1000), grid);
}

}  // namespace BacktestPlugin
}  // namespace hcx
