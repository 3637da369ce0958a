// Checking the strategy's callbacks, positional, from a dictionary, or as the crypto engine's map.
#include "backtest/StrategyCallbackChecks.h"

#include <array>

#include "backtest/CallArguments.h"
#include "hcx/JitClass.h"

namespace hcx {
namespace BacktestPlugin {

using namespace callargs;

namespace {

FunctionDefSP asFunction(const ConstantSP& value) { return FunctionDefSP(static_cast<FunctionDef*>(value.get())); }

bool isFunctionScalar(const ConstantSP& value) {
    return !value.isNull() && value->isScalar() && value->getType() == DT_FUNCTIONDEF &&
           dynamic_cast<FunctionDef*>(value.get()) != nullptr;
}

// Whether the engine's `params` arguments, passed by position, can call the function: parameters
// with defaults beyond them are left to their defaults.
bool takesArguments(const FunctionDefSP& function, int params) { return function->takesPositionalArguments(params); }

// A callback argument: null when optional and not given; else a function `params` arguments can call.
FunctionDefSP checkCallback(const ConstantSP& value, const std::string& name, int params, bool optional) {
    if (optional && isNullValue(value)) return FunctionDefSP();
    if (!isFunctionScalar(value) || !takesArguments(asFunction(value), params)) {
        throw IllegalArgumentException("operator()", PREFIX + "The " + name + " param must be a function scalar with " +
                                                         std::to_string(params) + " parameter.");
    }
    return asFunction(value);
}

}  // namespace

FunctionDefSP checkPositionalCallback(const ConstantSP& value, const std::string& name, int params, bool optional) {
    if (isNullValue(value)) return optional ? FunctionDefSP() : FunctionDefSP(new JITEmptyFunctionDef("emptyJIT"));
    return checkCallback(value, name, params, false);
}

FunctionDefSP checkDictCallback(const DictionarySP& dict, const std::string& name, int params, bool optional) {
    ConstantSP value = dict->getMember(name);
    if (isNullValue(value)) return optional ? FunctionDefSP() : FunctionDefSP(new JITEmptyFunctionDef("emptyJIT"));
    return checkCallback(value, name, params, false);
}

void setIfGiven(const DictionarySP& dict, const std::string& key, const FunctionDefSP& callback) {
    if (!callback.isNull()) dict->set(key, callback);
}

IArgStream& operator>>(IArgStream& stream, std::unordered_map<UserCallbackType, FunctionDefSP>& callbacks) {
    // The stream's order; each kind's parameter count; whether it may be left out.
    struct Kind {
        UserCallbackType type;
        int params;
        bool optional;
    };
    static const std::array<Kind, 8> kinds{{
        {UserCallbackType::initialize, 1, false},
        {UserCallbackType::beforeTrading, 1, false},
        {UserCallbackType::onBar, 3, true},
        {UserCallbackType::onSnapshot, 3, true},
        {UserCallbackType::onOrder, 2, false},
        {UserCallbackType::onTrade, 2, false},
        {UserCallbackType::afterTrading, 1, true},
        {UserCallbackType::finalize, 1, false},
    }};
    for (const Kind& kind : kinds) {
        ConstantSP value;
        stream >> value;
        callbacks[kind.type] = isFunctionScalar(value) ? asFunction(value) : FunctionDefSP();
    }
    for (const Kind& kind : kinds) {
        const FunctionDefSP& callback = callbacks[kind.type];
        const std::string& name = callbackNames.at(kind.type);
        if (callback.isNull()) {
            if (!kind.optional) throw IllegalArgumentException("operator>>", PREFIX + name + " is undefined");
            continue;
        }
        // A do-nothing stand-in for a callback given as None takes whatever it is passed.
        if (dynamic_cast<JITEmptyFunctionDef*>(callback.get()) != nullptr) continue;
        if (!takesArguments(callback, kind.params)) {
            throw IllegalArgumentException("operator>>", PREFIX + name + " expect " + std::to_string(kind.params) +
                                                             " parameter(s), but " + callback->getName() + " has " +
                                                             std::to_string(callback->getMaxParamCount()));
        }
    }
    return stream;
}

}  // namespace BacktestPlugin
}  // namespace hcx
