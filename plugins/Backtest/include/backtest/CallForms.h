// The published call forms of the plugin's entries: how many arguments each takes at most, so that
// an argument past the last one is refused instead of being dropped without a word.
#pragma once

#include <string>
#include <vector>

#include "hcx/Constant.h"

namespace hcx {
namespace BacktestPlugin {

// Refuses a call to `entry` given an argument past its call form's last one ("getConfig takes at
// most one argument (engine), not 2."). An empty placeholder past the end (a trailing None) gives
// nothing and is let through, as it is for an optional argument left out.
void refuseSurplusArguments(const char* entry, const std::vector<ConstantSP>& args);

}  // namespace BacktestPlugin
}  // namespace hcx
