// The one way the backtest calls a strategy's functions, whichever route asks: the engine's own
// callbacks or a strategy caller object. A callback the user did not give (null, or the empty JIT
// placeholder) is skipped; results are dropped.
#pragma once

#include <vector>

#include "backtest/OnTimer.h"
#include "hcx/FunctionDef.h"
#include "hcx/VelocoreValue.h"

namespace hcx {
namespace BacktestPlugin {

// An interpreted function with its arguments.
void callStrategy(Heap* heap, const FunctionDefSP& callback, std::vector<ConstantSP>& args);
// A compiled entry with `count` argument cells.
void callCompiled(Heap* heap, JitEntry entry, Velocore::VelocoreValue* cells, int count);
// The timers due at ts (none when ts is 0) into `due`, each marked fired so that it fires once per
// date: in day mode the day callback on a listed date, else the date's pending timers at exactly
// their time (exactTime: bars) or strictly after it (snapshots). True when any is due.
bool collectDueTimers(OnTimeData& timers, long long ts, bool exactTime, std::vector<FunctionDefSP>& due);

}  // namespace BacktestPlugin
}  // namespace hcx
