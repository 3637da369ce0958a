// Engine functions called by name from the backtest.
#pragma once

#include <string>
#include <vector>

#include "hcx/FunctionDef.h"

namespace hcx {
class Heap;
namespace BacktestPlugin {

// RuntimeException "[PLUGIN::BACKTEST] Fail to get function <name>." when the engine has none.
FunctionDefSP getFunctionDef(Heap* heap, const std::string& name);
// Calls the named function; the placeholder of a callback the user did not give is not called and
// yields a nothing VOID.
ConstantSP callServerFunc(Heap* heap, const std::string& name, std::vector<ConstantSP>& args);

}  // namespace BacktestPlugin
}  // namespace hcx
