// Texts the account engines' order and position paths share.
#pragma once

#include <string>

namespace hcx {
namespace BacktestPlugin {

// An amount printed with six decimals ("%f").
std::string sixDecimals(double amount);

// prefix + the available cash printed with six decimals + ")".
std::string insufficientCashText(const char* prefix, double available);

// The rejection reason of an order whose price, value or fee is not a finite number (an overflowed
// value makes a NaN fee, which no cash comparison refuses); empty for a sound order.
std::string nonFiniteOrderText(double price, double value, double fee);

}  // namespace BacktestPlugin
}  // namespace hcx
