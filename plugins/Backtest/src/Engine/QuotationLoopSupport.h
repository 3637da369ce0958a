// Pieces every quotation loop shares, the engine base's and the asset engines' alike: the "END"
// row that closes a run, the running flag held for the length of one appended batch, and a flag
// held for the length of a scope.
#pragma once


#include "backtest/engine/BacktestEngine.h"
#include "hcx/HalcyraString.h"

namespace hcx {
namespace BacktestPlugin {

inline bool isEndSymbol(const HalcyraString* symbol) { return symbol != nullptr && isEndSymbol(symbol->view()); }

// Clears the running flag on every way out of a batch.
struct RunningGuard {
    BacktestEngine& engine;
    explicit RunningGuard(BacktestEngine& e) : engine(e) { engine.setIsRunning(true); }
    ~RunningGuard() { engine.setIsRunning(false); }
    RunningGuard(const RunningGuard&) = delete;
    RunningGuard& operator=(const RunningGuard&) = delete;
};

// Marks the engine as reading a batch handed in by the manager; on every way out the universe a
// callback set meanwhile is taken.
struct BatchReading {
    BacktestEngine& engine;
    explicit BatchReading(BacktestEngine& e) : engine(e) { engine.readingBatch = true; }
    ~BatchReading() {
        engine.readingBatch = false;
        engine.takeUniverseAfterBatch();
    }
    BatchReading(const BatchReading&) = delete;
    BatchReading& operator=(const BatchReading&) = delete;
};

// Sets a flag for the length of a scope; what it was comes back on every way out.
struct FlagScope {
    bool& flag;
    const bool before;
    explicit FlagScope(bool& f) : flag(f), before(f) { flag = true; }
    ~FlagScope() { flag = before; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;
};

}  // namespace BacktestPlugin
}  // namespace hcx
