#include "Engine/CashTexts.h"

#include <cmath>
#include <cstdio>

namespace hcx {
namespace BacktestPlugin {

std::string insufficientCashText(const char* prefix, double available) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", available);
    return std::string(prefix) + text + ")";
}

std::string nonFiniteOrderText(double price, double value, double fee) {
    if (std::isfinite(price) && std::isfinite(value) && std::isfinite(fee)) return std::string();
    return "Order price, value and fee must be finite numbers.";
}

}  // namespace BacktestPlugin
}  // namespace hcx
