// The backtest plugin's entries beyond the published ones (hcxplugin/BacktestEntries.h): the load
// entry, the description, the six entries compiled JIT code calls, and the drop of every engine
// that the runtime's shut-down runs.
#pragma once

#include <vector>

#include "hcx/Constant.h"
#include "hcxplugin/PluginManifest.h"

namespace hcx {
class Heap;
namespace BacktestPlugin {

// Registers every entry as "BacktestPlugin::<name>".
hcxplugin::PluginManifest load();

ConstantSP pluginInfo(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP stopBacktestEngine(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getEventCallbacks(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP setStockDividend(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getBacktestEngineStat(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getTodayTradingStatistics(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getDailyTradingStatistics(Heap* heap, std::vector<ConstantSP>& args);

// The entries of compiled JIT code: (result cell, caller's heap, argument cells, their count).
// The result cell points at the answer without a count of its own; the entry keeps the answer
// alive on its thread until its next call there.
void jitGetPosition(char* result, Heap* heap, char* args, int count);
void jitGetCryptocurrencyPosition(char* result, Heap* heap, char* args, int count);
void jitGetCryptocurrencyPortfolios(char* result, Heap* heap, char* args, int count);
void jitGetStockTotalPortfolios(char* result, Heap* heap, char* args, int count);
void jitGetFuturesTotalPortfolios(char* result, Heap* heap, char* args, int count);
void jitGetOptionTotalPortfolios(char* result, Heap* heap, char* args, int count);

// Drops every registered engine, trying each; afterwards raises the first refusal (the others
// are logged), so that a shut-down can report it and be run again.
void dropAllBacktestEngines(Heap* heap);

}  // namespace BacktestPlugin
}  // namespace hcx
