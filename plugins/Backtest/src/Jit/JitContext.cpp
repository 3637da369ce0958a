#include "backtest/JitContext.h"

#include "Jit/JitClassSupport.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"
#include "hcx/Exceptions.h"
#include "hcx/ScalarFactory.h"

namespace hcx {
namespace BacktestPlugin {
namespace {

const std::string PREFIX = "[PLUGIN::BACKTEST] Invalid config: ";

// The attributes every context class starts with, in this order; the engines write them.
struct ReservedAttribute {
    const char* name;
    DATA_TYPE type;
};
constexpr ReservedAttribute reservedAttributes[] = {
    {"tradeTime", DT_TIMESTAMP}, {"tradeDate", DT_DATE}, {"barTime", DT_TIMESTAMP}, {"engine", DT_LONG}};

bool isReservedName(const std::string& name) {
    for (const ReservedAttribute& attribute : reservedAttributes) {
        if (name == attribute.name) return true;
    }
    return false;
}

bool isUnset(const ConstantSP& value) { return value.isNull() || value->isNothing() || value->isNull(); }

DictionarySP checkedContext(const ConstantSP& context) {
    if (context.isNull() || context->getType() == DT_VOID) {
        return DictionarySP(Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr));
    }
    if (context->getForm() != DF_DICTIONARY) throw RuntimeException(PREFIX + "config context must be a dictionary");
    DictionarySP dict(context.getAs<Dictionary>());
    if (dict->getKeyType() != DT_STRING || dict->getType() != DT_ANY) {
        throw RuntimeException(PREFIX + "config context must be a string->any dictionary");
    }
    for (const ReservedAttribute& attribute : reservedAttributes) {
        if (!isUnset(dict->getMember(attribute.name))) {
            throw RuntimeException(PREFIX +
                                   "config context dictionary should't have these keys: tradeTime, tradeDate, "
                                   "barTime, engine.");
        }
    }
    return dict;
}

Velocore::VelocoreValue zeroCell(Velocore::ValueType type) {
    Velocore::VelocoreValue cell;
    cell.type = type;
    cell.value.bits = 0;
    return cell;
}

}  // namespace

JITInstanceSP convertDictToJITClassInstance(ConstantSP context, const std::string& className) {
    DictionarySP dict = checkedContext(context);
    HalcyraClassSP cls(new HalcyraClass(backtestClassModule(), className));
    for (const ReservedAttribute& attribute : reservedAttributes) {
        cls->addAttributeWithType(attribute.name, OO_PUBLIC, Util::createNullConstant(attribute.type));
    }
    ConstantSP keys = dict->keys();
    std::vector<std::string> names;
    std::vector<ConstantSP> values;
    for (INDEX i = 0; i < keys->size(); ++i) {
        std::string name = keys->getString(i);
        // A reserved key passes the check only when it holds nothing: it stays the engine's attribute.
        if (isReservedName(name)) continue;
        ConstantSP value = dict->getMember(name);
        cls->addAttributeWithType(name, OO_PUBLIC, value);
        names.push_back(std::move(name));
        values.push_back(std::move(value));
    }
    finishJitClass(*cls);

    JITInstanceSP instance(new Velocore::JITHalcyraInstance(cls));
    instance->setAttribute(0, zeroCell(Velocore::VT_TIMESTAMP));
    instance->setAttribute(1, zeroCell(Velocore::VT_DATE));
    instance->setAttribute(2, zeroCell(Velocore::VT_TIMESTAMP));
    instance->setAttribute(3, zeroCell(Velocore::VT_LONG));
    for (size_t i = 0; i < values.size(); ++i) {
        // The instance gets its own copy, so the strategy's writes never reach the user's dictionary;
        // a function definition is its own value.
        ConstantSP copy = values[i]->getValue();
        instance->setAttribute(static_cast<int>(i) + 4, Velocore::VelocoreValue::fromConstant(copy));
    }
    return instance;
}

void initJITContextIndex(CommonContextInfo& info) {
    info.tradeTimeIndex = 0;
    info.tradeDateIndex = 1;
    info.barTimeIndex = 2;
    info.engineIndex = 3;
}

}  // namespace BacktestPlugin
}  // namespace hcx
