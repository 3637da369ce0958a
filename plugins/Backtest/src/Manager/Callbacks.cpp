// Installing a new engine's strategy callbacks: from positional arguments, from a dictionary, and
// as the crypto engine's callback map; and handing the stored callback dictionary back.
#include <array>
#include <string>
#include <unordered_map>

#include "Manager/ManagerSupport.h"
#include "backtest/ManagerCallbacks.h"
#include "backtest/ManagerImpl.h"
#include "backtest/SessionUtil.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"
#include "hcx/JitClass.h"

namespace hcx {
namespace BacktestPlugin {

using namespace manager;

namespace {

FunctionDefSP asFunction(const ConstantSP& value) { return FunctionDefSP(static_cast<FunctionDef*>(value.get())); }

bool isFunctionScalar(const ConstantSP& value) {
    return !value.isNull() && value->isScalar() && value->getType() == DT_FUNCTIONDEF &&
           dynamic_cast<FunctionDef*>(value.get()) != nullptr;
}

// A callback argument: null when optional and not given; else a function of `params` parameters.
FunctionDefSP checkCallback(const ConstantSP& value, const std::string& name, int params, bool optional) {
    if (optional && isNullValue(value)) return FunctionDefSP();
    if (!isFunctionScalar(value) || asFunction(value)->getMaxParamCount() != params) {
        throw IllegalArgumentException("operator()", PREFIX + "The " + name + " param must be a function scalar with " +
                                                         std::to_string(params) + " parameter.");
    }
    return asFunction(value);
}

// A positional callback: None is accepted in every slot; one the engine needs is then a function that
// does nothing, as in the dictionary form.
FunctionDefSP checkPositionalCallback(const ConstantSP& value, const std::string& name, int params, bool optional) {
    if (isNullValue(value)) return optional ? FunctionDefSP() : FunctionDefSP(new JITEmptyFunctionDef("emptyJIT"));
    return checkCallback(value, name, params, false);
}

// A dictionary callback: a required one that is missing does nothing.
FunctionDefSP checkDictCallback(const DictionarySP& dict, const std::string& name, int params, bool optional) {
    ConstantSP value = dict->getMember(name);
    if (isNullValue(value)) return optional ? FunctionDefSP() : FunctionDefSP(new JITEmptyFunctionDef("emptyJIT"));
    return checkCallback(value, name, params, false);
}

DictionarySP newCallbackDictionary() { return Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr); }

void setIfGiven(const DictionarySP& dict, const std::string& key, const FunctionDefSP& callback) {
    if (!callback.isNull()) dict->set(key, callback);
}

}  // namespace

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
        if (callback->getMaxParamCount() != kind.params) {
            throw IllegalArgumentException("operator>>", PREFIX + name + " expect " + std::to_string(kind.params) +
                                                             " parameter(s), but " + callback->getName() + " has " +
                                                             std::to_string(callback->getMaxParamCount()));
        }
    }
    return stream;
}

ConstantSP BacktestManagerImpl::initialize(Heap* heap, std::vector<ConstantSP>& callbacks, Strategy group) {
    if (callbacks.size() < 9) {
        argumentError("initialize", "initialize needs the engine and eight callbacks: initialize, beforeTrading, "
                                    "onBar, onSnapshot, onOrder, onTrade, afterTrading, finalize.");
    }
    LockedEngine engine = lockBacktestEngine(callbacks[0]);
    const int dataType = engine->config.dataType;
    const std::string quoteName = dataType == 3 || dataType == 4 ? "onBar" : "onTick";
    FunctionDefSP initializeCallback = checkPositionalCallback(callbacks[1], "initialize", 1, false);
    FunctionDefSP beforeTrading = checkPositionalCallback(callbacks[2], "beforeTrading", 1, false);
    FunctionDefSP quoteCallback = checkPositionalCallback(callbacks[3], quoteName, 3, true);
    FunctionDefSP onSnapshot = checkPositionalCallback(callbacks[4], "onSnapshot", 3, true);
    FunctionDefSP onOrder = checkPositionalCallback(callbacks[5], "onOrder", 2, false);
    FunctionDefSP onTrade = checkPositionalCallback(callbacks[6], "onTrade", 2, false);
    FunctionDefSP finalized = checkPositionalCallback(callbacks[8], "finalized", 1, false);

    // The stored dictionary holds what the strategy gave, not the do-nothing stand-ins.
    DictionarySP stored = newCallbackDictionary();
    const auto storeGiven = [&](const std::string& key, int position, const FunctionDefSP& callback) {
        if (!isNullValue(callbacks[position])) setIfGiven(stored, key, callback);
    };
    storeGiven("initialize", 1, initializeCallback);
    storeGiven("beforeTrading", 2, beforeTrading);
    storeGiven("onOrder", 5, onOrder);
    storeGiven("onTrade", 6, onTrade);
    storeGiven("finalized", 8, finalized);
    storeGiven("onSnapshot", 4, onSnapshot);
    storeGiven(quoteName, 3, quoteCallback);

    if (group == Strategy::cryptocurrency) {
        // The callback map reads the checked callbacks, stand-ins included; afterTrading stays optional.
        std::vector<ConstantSP> checked{initializeCallback, beforeTrading, quoteCallback, onSnapshot,
                                        onOrder,            onTrade,       callbacks[7],  finalized};
        IArgStream stream(checked);
        std::unordered_map<UserCallbackType, FunctionDefSP> callbackMap;
        stream >> callbackMap;
        CryptocurrencyOperations& crypto = cryptocurrencyOf(*engine);
        CryptoHeapScope heapScope(crypto, heap);
        crypto.setCallbacks(callbackMap);
        crypto.initializePolicy(heap);
        engine->setEventCallbacks(heap, stored);
        return voidResult();
    }
    FunctionDefSP afterTrading = checkPositionalCallback(callbacks[7], "afterTrading", 1, false);
    storeGiven("afterTrading", 7, afterTrading);
    engine->setEventCallbacks(heap, stored);
    engine->initializeEngine(heap, initializeCallback, beforeTrading, quoteCallback, onSnapshot, onOrder, onTrade,
                             afterTrading, finalized, FunctionDefSP(), DictionarySP());
    return voidResult();
}

void BacktestManagerImpl::initializeByDict(Heap* heap, const ConstantSP& handle, const ConstantSP& callbacks, bool) {
    LockedEngine engine = lockBacktestEngine(handle);
    DictionarySP dict = asType<Dictionary>(callbacks);
    engine->setEventCallbacks(heap, dict);
    const int dataType = engine->config.dataType;
    const std::string quoteName = dataType == 0 || dataType == 5 || dataType == 6 ? "onTick" : "onBar";
    FunctionDefSP initializeCallback = checkDictCallback(dict, "initialize", 1, false);
    FunctionDefSP beforeTrading = checkDictCallback(dict, "beforeTrading", 1, false);
    FunctionDefSP quoteCallback = checkDictCallback(dict, quoteName, 3, true);
    FunctionDefSP onSnapshot = checkDictCallback(dict, "onSnapshot", 3, true);
    FunctionDefSP onTransaction = checkDictCallback(dict, "onTransaction", 3, true);
    FunctionDefSP onOrder = checkDictCallback(dict, "onOrder", 2, false);
    FunctionDefSP onTrade = checkDictCallback(dict, "onTrade", 2, false);
    FunctionDefSP finalize = checkDictCallback(dict, "finalize", 1, false);
    FunctionDefSP afterTrading = checkDictCallback(dict, "afterTrading", 1, false);

    if (engine->config.strategyGroup == Strategy::cryptocurrency) {
        std::unordered_map<UserCallbackType, FunctionDefSP> callbackMap{
            {UserCallbackType::initialize, initializeCallback}, {UserCallbackType::finalize, finalize},
            {UserCallbackType::beforeTrading, beforeTrading},   {UserCallbackType::afterTrading, afterTrading},
            {UserCallbackType::onBar, quoteCallback},           {UserCallbackType::onSnapshot, onSnapshot},
            {UserCallbackType::onOrder, onOrder},               {UserCallbackType::onTrade, onTrade}};
        CryptocurrencyOperations& crypto = cryptocurrencyOf(*engine);
        CryptoHeapScope heapScope(crypto, heap);
        crypto.setCallbacks(callbackMap);
        crypto.initializePolicy(heap);
        return;
    }
    ConstantSP onTimer = dict->getMember("onTimer");
    engine->initOnTimeCallback(isNullValue(onTimer) ? ConstantSP() : onTimer);
    engine->initializeEngine(heap, initializeCallback, beforeTrading, quoteCallback, onSnapshot, onOrder, onTrade,
                             afterTrading, finalize, onTransaction, DictionarySP());
}

ConstantSP BacktestManagerImpl::getEventCallbacks(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    const std::string& creator = engine->status.getUser();
    if (!creator.empty() && creator != getSessionUser(heap)) {
        runtimeError("Can't get event callbacks from a backtest engine created by another user.");
    }
    return engine->config.eventCallbacks;
}

}  // namespace BacktestPlugin
}  // namespace hcx
