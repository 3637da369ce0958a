// Pieces every quotation loop shares, the engine base's and the asset engines' alike: the "END"
// row that closes a run, and the running flag held for the length of one appended batch.
#pragma once

#include <cstring>

#include "backtest/engine/BacktestEngine.h"
#include "hcx/HalcyraString.h"

namespace hcx {
namespace BacktestPlugin {

inline bool isEndSymbol(const HalcyraString* symbol) {
    return symbol != nullptr && symbol->size() == 3 && std::memcmp(symbol->data(), "END", 3) == 0;
}

// Clears the running flag on every way out of a batch.
struct RunningGuard {
    BacktestEngine& engine;
    explicit RunningGuard(BacktestEngine& e) : engine(e) { engine.setIsRunning(true); }
    ~RunningGuard() { engine.setIsRunning(false); }
    RunningGuard(const RunningGuard&) = delete;
    RunningGuard& operator=(const RunningGuard&) = delete;
};

}  // namespace BacktestPlugin
}  // namespace hcx
