#include "Engine/CashTexts.h"

#include <cmath>
#include <cstdio>

#include "backtest/engine/SimulatorPriceRange.h"
#include "hcx/Types.h"
#include "mes/MESUtil.h"
#include "mes/RejectionTexts.h"
#include "mes/TradingRules.h"

namespace hcx {
namespace BacktestPlugin {

std::string sixDecimals(double amount) {
    // Wide enough for the largest double in fixed notation.
    char text[400];
    std::snprintf(text, sizeof text, "%f", amount);
    return text;
}

std::string insufficientCashText(const char* prefix, double available) {
    return std::string(prefix) + sixDecimals(available) + ")";
}

std::string nonFiniteOrderText(double price, double value, double fee) {
    if (std::isfinite(price) && std::isfinite(value) && std::isfinite(fee)) return std::string();
    return "Order price, value and fee must be finite numbers.";
}

std::string nonPositivePriceText(double price) {
    // A null price is no number either.
    if (!std::isfinite(price) || price == NULL_DOUBLE) return nonFiniteOrderText(std::nan(""), 0, 0);
    return price > 0 ? std::string() : std::string(MatchingEnginePlugin::RejectText::kOutsideLimits);
}

std::string offPriceGridText(const std::string& symbol, double price) {
    namespace Rules = MatchingEnginePlugin::TradingRules;
    // A price the simulator cannot hold has its own refusal.
    if (!scaledPriceFits(price, 1000)) return std::string();
    // The simulator's thousandths, so that a double such as 20.6 is on the grid as it is there.
    const long long thousandths = MatchingEnginePlugin::MESUtil::toOrderPrice(price, 1000);
    return Rules::priceGridRefusal(symbol, thousandths, Rules::stockPriceGrid(symbol, std::string()));
}

std::string untimedOrderText(long long orderTime) {
    return orderTime == NULL_LONG ? std::string(MatchingEnginePlugin::RejectText::kOutsideTradingHours)
                                  : std::string();
}

}  // namespace BacktestPlugin
}  // namespace hcx
