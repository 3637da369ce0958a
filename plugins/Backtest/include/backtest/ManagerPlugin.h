// The backtest plugin's entries beyond those of hcxplugin/BacktestEntries.h: the load entry, the
// six entries compiled JIT code calls, and the drop of every engine that the runtime's shut-down
// runs.
#pragma once

#include <vector>

#include "hcx/Constant.h"
#include "hcxplugin/BacktestEntries.h"
#include "hcxplugin/PluginManifest.h"

namespace hcx {
class Heap;
namespace BacktestPlugin {

// Registers every entry of hcxplugin/BacktestEntries.h as "BacktestPlugin::<name>"; the manifest
// names the published ones and the shut-down (dropAllBacktestEngines).
hcxplugin::PluginManifest load();

// The entries of compiled JIT code: X(entry, the published function it implements, its answer
// class). initialize registers each on its function; each keeps its own last answer.
#define HCX_BACKTEST_JIT_GETTERS(X) \
    X(jitGetPosition, getPosition, getPositionClass()) \
    X(jitGetCryptocurrencyPosition, getCryptocurrencyPosition, getCryptocurrencyPositionClass()) \
    X(jitGetCryptocurrencyPortfolios, getCryptocurrencyTotalPortfolios, getCryptocurrencyEquityClass()) \
    X(jitGetStockTotalPortfolios, getStockTotalPortfolios, getStockTotalPortfoliosClass()) \
    X(jitGetFuturesTotalPortfolios, getFuturesTotalPortfolios, getFuturesOptionTotalPortfoliosClass(true)) \
    X(jitGetOptionTotalPortfolios, getOptionTotalPortfolios, getFuturesOptionTotalPortfoliosClass(false))

// (result cell, caller's heap, argument cells, their count). The result cell points at the answer
// without a count of its own; the entry keeps the answer alive on its thread until its next call
// there.
#define HCX_DECLARE_BACKTEST_JIT_GETTER(entry, function, resultClass) \
    void entry(char* result, Heap* heap, char* args, int count);
HCX_BACKTEST_JIT_GETTERS(HCX_DECLARE_BACKTEST_JIT_GETTER)
#undef HCX_DECLARE_BACKTEST_JIT_GETTER

// Drops every registered engine, trying each; afterwards raises the first refusal (the others
// are logged), so that a shut-down can report it and be run again.
void dropAllBacktestEngines(Heap* heap);

}  // namespace BacktestPlugin
}  // namespace hcx
