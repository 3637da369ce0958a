// The strategy's context in JIT mode: the engine's context record, and the user's context
// dictionary turned into an instance of a class with tradeTime, tradeDate, barTime and engine
// first, then one attribute per key.
#pragma once

#include <string>

#include "backtest/JitClasses.h"
#include "hcx/Constant.h"

namespace hcx {
namespace BacktestPlugin {

struct CommonContextInfo {
    JITInstanceSP contextInstance;
    Velocore::VelocoreValue contextValue;
    int tradeTimeIndex = 0;
    int tradeDateIndex = 0;
    int barTimeIndex = 0;
    int engineIndex = 0;
};

// A null context stands for an empty one. RuntimeException for a value that is not a STRING->ANY
// dictionary, or that sets one of the four reserved keys to a non-null value.
JITInstanceSP convertDictToJITClassInstance(ConstantSP context, const std::string& className);
void initJITContextIndex(CommonContextInfo& info);

}  // namespace BacktestPlugin
}  // namespace hcx
