// Reading the crypto engine's eight strategy callbacks from an argument stream, in the order
// initialize, beforeTrading, onBar, onSnapshot, onOrder, onTrade, afterTrading, finalize, checking
// each one's parameter count and that the required ones are given.
#pragma once

#include <unordered_map>

#include "backtest/BacktestConstants.h"
#include "hcx/FunctionDef.h"
#include "hcxplugin/IArgStream.h"

namespace hcx {
namespace BacktestPlugin {

IArgStream& operator>>(IArgStream& stream, std::unordered_map<UserCallbackType, FunctionDefSP>& callbacks);

}  // namespace BacktestPlugin
}  // namespace hcx
