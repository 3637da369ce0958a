// What a driver holding a stock engine (the backtest, which inserts its quotes as records) may read
// back from it: the current snapshot record of a symbol, the rules a symbol's snapshots follow, a
// tick symbol's previous close and the engine's kind, without seeing the engine classes.
#pragma once

#include <optional>
#include <string>

#include "hcx/Constant.h"
#include "mes/MESExtraType.h"

namespace hcx::MatchingEnginePlugin {

// The current snapshot record of `symbol` in a stock snapshot engine; nullptr for another kind of
// engine or a symbol without a handler.
const ExtraType::HqSnapshotInfo* currentStockSnapshot(const ConstantSP& engine, const std::string& symbol);

// Whether `symbol` has a handler in a stock snapshot engine that follows the Shanghai snapshot rules.
bool followsShanghaiSnapshotRules(const ConstantSP& engine, const std::string& symbol);

// The previous close x 1000 a Shenzhen tick engine gives `symbol` (0 for a symbol not starting
// with "3"); nothing for another kind of engine.
std::optional<long long> shenzhenTickPreClose(const ConstantSP& engine, const std::string& symbol);

// Whether the engine is the stock bar engine.
bool isStockBarEngine(const ConstantSP& engine);

}  // namespace hcx::MatchingEnginePlugin
