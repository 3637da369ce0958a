// What the manager's operations share: the refusals of an engine argument, and the call-argument
// helpers it shares with the engines' fronts.
#pragma once

#include <string>

#include "backtest/CallArguments.h"

namespace hcx {
namespace BacktestPlugin {

class BacktestEngine;

namespace manager {

using namespace callargs;

inline const std::string INVALID_ENGINE = "[PLUGIN::BACKTEST] The first arg must be a valid backtest engine.";
inline const std::string ENGINE_BUSY = "[PLUGIN::BACKTEST] Other threads is using this backtest engine.";

// Refuses an engine whose run ended with an error, naming the error.
void checkNotTerminatedByError(const BacktestEngine& engine);
// Refuses an engine whose run has ended: with its error, or as ended by its end marker.
void checkEngineEnded(const BacktestEngine& engine);
// Refuses a call that would change the account of an ended run. The callbacks the ending itself runs
// (the last group's, afterTrading, finalize) still call while the engine is running.
void checkTakesAccountCalls(const BacktestEngine& engine);

// Says, before the strategy's initialize runs, each name of the dictionary of callbacks no engine
// reads and each callback the engine's data never call.
void warnCallbacksNeverCalled(const BacktestEngine& engine, const ConstantSP& callbacks);
// The positional form's alike, of its quote slot (onBar, or onTick on tick data) and onSnapshot.
void warnPositionalCallbacksNeverCalled(const BacktestEngine& engine, const ConstantSP& quote,
                                        const ConstantSP& onSnapshot);

}  // namespace manager
}  // namespace BacktestPlugin
}  // namespace hcx
