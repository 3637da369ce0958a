// The backtest plugin's entry points as the module publishes them ("plugin_backtest_" + name):
// their table, in publishing order, and the engine function definitions over them, built once
// when the module is loaded.
#pragma once

#include <array>
#include <vector>

#include "hcx/FunctionDef.h"
#include "hcxplugin/BacktestEntries.h"

namespace pybind_halcyra {

struct BacktestFunction {
    const char* name;
    hcx::SysFunc entry;
};

constexpr std::size_t BACKTEST_FUNCTION_COUNT = 39;

// In publishing order.
const std::array<BacktestFunction, BACKTEST_FUNCTION_COUNT>& backtestFunctionTable();

// One engine definition per table entry, same order: a system function taking 0 to 128
// arguments, not sequential, aggregate count 0. Built at load, never released (nothing at process
// exit reaches them).
const std::vector<hcx::FunctionDefSP>& backtestFunctionDefs();

class CorvaneFunctionDef;
// The function object of table entry `index` (kind 3, no signature, bound); built on first use,
// never destroyed.
CorvaneFunctionDef& backtestFunctionObject(std::size_t index);

}  // namespace pybind_halcyra
