// The text every backtest refusal and log message starts with.
#pragma once

#include <string>

namespace hcx {
namespace BacktestPlugin {

inline const std::string PREFIX = "[PLUGIN::BACKTEST] ";

}  // namespace BacktestPlugin
}  // namespace hcx
