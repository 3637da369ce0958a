// The argument lists by which the manager's and the engines' fronts' query and order entries read
// their arguments through a checked IArgStream. Each front picks a list and a range for its form of
// the call; a list covers every read position the widest range of its users reaches.
#pragma once

#include <vector>

#include "hcxplugin/IArgStream.h"

namespace hcx {
namespace BacktestPlugin {

// engine (RESOURCE, or LONG id), symbol, account.
extern const std::vector<ArgField>& engineSymbolAccountArgs;
// engine, account.
extern const std::vector<ArgField>& engineAccountArgs;
// engine, symbol, orders (vector of INTEGRAL category), label, account.
extern const std::vector<ArgField>& openOrdersArgs;
// openOrdersArgs with outputQueuePosition (BOOL) before account.
extern const std::vector<ArgField>& openOrdersWithPositionArgs;
// engine, symbol, qty (LONG), orderPrice, lastPrice (DOUBLE), account.
extern const std::vector<ArgField>& setPositionArgs;

}  // namespace BacktestPlugin
}  // namespace hcx
