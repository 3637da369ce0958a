// Configurations, recording callbacks and message texts shared by the onOrder and onTrade suites.
#pragma once

#include <string>
#include <vector>

#include "BacktestTestValues.h"
#include "backtest/BacktestConfig.h"
#include "hcx/FunctionDef.h"
#include "hcx/JITHalcyraInstance.h"
#include "hcx/TypeNames.h"

namespace msgtest {

using namespace hcx;
using namespace hcx::BacktestPlugin;
using namespace bttest;

// The defaults let a test name just the first fields, as in configOf({Strategy::bond}). Tests fill
// it by position, so a new field belongs at the end.
struct ConfigCase {
    Strategy group = Strategy::stock;
    bool bare = false;       // made by createBacktester
    bool account = false;    // a multi-asset sub-engine
    bool seqNum = false;
    bool tradeSeqNum = false;
};

inline BacktestConfig configOf(const ConfigCase& c) {
    BacktestConfig config;
    config.strategyGroup = c.group;
    config.fromCreateBacktester = c.bare;
    config.isMultiAssetSubEngine = c.account;
    config.outputSeqNum = c.seqNum;
    config.outputTradeSeqNum = c.tradeSeqNum;
    // Set for all cases and not selectable through ConfigCase.
    config.enableAlgoOrder = true;
    return config;
}

// Every argument vector an interpreted callback was called with.
inline std::vector<std::vector<ConstantSP>>& recordedCalls() {
    // Shared by the whole program and emptied by recordingCallback(), so take the callback before
    // the calls to be recorded.
    static std::vector<std::vector<ConstantSP>> calls;
    return calls;
}

inline ConstantSP recordCall(Heap*, std::vector<ConstantSP>& args) {
    // Copies the vector of handles and not the values behind them: a message object reused by a
    // later event shows its new contents here too.
    recordedCalls().push_back(args);
    return ConstantSP();
}

inline FunctionDefSP recordingCallback() {
    recordedCalls().clear();
    return Util::createSystemFunction("recordCall", &recordCall, 2, 2, false);
}

// A null scalar is shown with its type, such as "LONG(null)", so nulls of different types don't
// compare as equal. Vectors go straight to getString().
inline std::string valueText(const ConstantSP& v) {
    if (v->getForm() == DF_SCALAR && v->isNull()) return Util::getDataTypeString(v->getType()) + "(null)";
    return v->getString();
}

// "key=value ..." over the dictionary's keys in order.
inline std::string messageText(const ConstantSP& message) {
    ConstantSP keys = message->keys();
    std::string text;
    // Follows the dictionary's own key order, so a comparison of two texts also checks the order
    // of the fields.
    for (INDEX i = 0; i < keys->size(); ++i) {
        const std::string key = keys->getString(i);
        text += (i ? " " : "") + key + "=" + valueText(message->getMember(ConstantSP(new String(key))));
    }
    return text;
}

// "key:TYPE ..." over the dictionary's keys in order.
inline std::string keyTypes(const ConstantSP& message) {
    ConstantSP keys = message->keys();
    std::string text;
    for (INDEX i = 0; i < keys->size(); ++i) {
        const std::string key = keys->getString(i);
        text += (i ? " " : "") + key + ":" +
                Util::getDataTypeString(message->getMember(ConstantSP(new String(key)))->getType());
    }
    return text;
}

// The same "key=value ..." over the attributes of a JIT instance.
inline std::string instanceText(const ObjectPtr<Velocore::JITHalcyraInstance>& instance) {
    const HalcyraClass* cls = instance->getHalcyraClass();
    std::string text;
    // Goes by attribute index and uses the same format as messageText(), which lets a test compare
    // an instance directly with a dictionary.
    for (int i = 0; i < cls->getAttributeCount(); ++i) {
        const std::string& name = cls->getAttributeName(i);
        text += (i ? " " : "") + name + "=" + valueText(instance->getMember(name));
    }
    return text;
}

// Reads the types declared by the class, not those of the current values as keyTypes() does, so it
// doesn't depend on what the instance holds.
inline std::string attributeTypes(const ObjectPtr<Velocore::JITHalcyraInstance>& instance) {
    const HalcyraClass* cls = instance->getHalcyraClass();
    std::string text;
    for (int i = 0; i < cls->getAttributeCount(); ++i) {
        text += (i ? " " : "") + cls->getAttributeName(i) + ":" +
                Util::getDataTypeString(cls->getAttributeType(i)->getType());
    }
    return text;
}

// A partly filled order: 300 of 1000 at 10.5, hence a tradeValue of 3150. The open 700 is the
// quantity several tests then cancel. Tests rely on these numbers in their expected texts.
inline GeneralOrderInfo stockOrder() {
    GeneralOrderInfo o;
    o.orderId = 11;
    o.symbol = "600000.XSHG";
    o.timestamp = 1000;
    o.updateTime = 2000;
    o.orderQty = 1000;
    o.price = 10.5;
    o.status = 0;
    o.direction = 1;
    o.tradeQty = 300;
    o.tradeValue = 3150;
    o.label = "lbl";
    o.symbolSource = "CFFEX";
    o.account = "acct";
    o.seqNum = 5;
    o.tradeSeqNum = 6;
    return o;
}

}  // namespace msgtest
