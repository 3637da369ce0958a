// The backtest plugin's published functions as the module publishes them ("plugin_backtest_" +
// name): one engine function definition and one function object per function the plugin's load
// published, in its order, built when the module registers them.
#pragma once

#include <cstddef>
#include <vector>

#include "hcx/FunctionDef.h"

namespace pybind_halcyra {

// One engine definition per published function, same order: a system function with the
// function's parameter counts, not sequential, aggregate count 0. Never released (nothing at
// process exit reaches them).
const std::vector<hcx::FunctionDefSP>& backtestFunctionDefs();

class CorvaneFunctionDef;
// The function object of published function `index` (kind 3, no signature, bound); never
// destroyed.
CorvaneFunctionDef& backtestFunctionObject(std::size_t index);

}  // namespace pybind_halcyra
