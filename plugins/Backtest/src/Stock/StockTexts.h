// Texts the stock engine's order and position paths share.
#pragma once

#include <string>

namespace hcx {
namespace BacktestPlugin {

// prefix + the available cash printed with six decimals + ")".
std::string insufficientCashText(const char* prefix, double available);

}  // namespace BacktestPlugin
}  // namespace hcx
