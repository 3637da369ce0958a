// Checking the strategy's callbacks as the manager and the engines' fronts take them: one from a
// positional argument or from the callback dictionary, and the crypto engine's eight read from an
// argument stream in the order initialize, beforeTrading, onBar, onSnapshot, onOrder, onTrade,
// afterTrading, finalize (each one's parameter count, and that the required ones are given).
#pragma once

#include <string>
#include <unordered_map>

#include "backtest/BacktestConstants.h"
#include "hcx/Dictionary.h"
#include "hcx/FunctionDef.h"
#include "hcxplugin/IArgStream.h"

namespace hcx {
namespace BacktestPlugin {

// A positional callback: None is accepted in every slot; one the engine needs is then a function
// that does nothing, as in the dictionary form. Anything else must be a function of `params`
// parameters.
FunctionDefSP checkPositionalCallback(const ConstantSP& value, const std::string& name, int params, bool optional);
// A dictionary callback: a required one that is missing does nothing.
FunctionDefSP checkDictCallback(const DictionarySP& dict, const std::string& name, int params, bool optional);
// Sets dict[key] to a callback that is not null.
void setIfGiven(const DictionarySP& dict, const std::string& key, const FunctionDefSP& callback);

IArgStream& operator>>(IArgStream& stream, std::unordered_map<UserCallbackType, FunctionDefSP>& callbacks);

}  // namespace BacktestPlugin
}  // namespace hcx
