#include "backtest/JitContext.h"

#include "Jit/JitCells.h"
#include "Jit/JitClassSupport.h"
#include "hcx/ColumnCrossing.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"
#include "hcx/Exceptions.h"
#include "hcx/ScalarFactory.h"
#include "hcx/TypeNames.h"
#include "hcx/ValueFit.h"
#include "hcx/VectorFactory.h"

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
constexpr int RESERVED_COUNT = sizeof(reservedAttributes) / sizeof(reservedAttributes[0]);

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

// `value`, which an entry of number kind `kind` holds exactly, as a cell of that kind.
Velocore::VelocoreValue cellOfKind(Velocore::ValueType kind, const Constant& value) {
    using namespace Velocore;
    if (value.isNull()) {
        VelocoreValue cell = zeroCell(kind);
        cell.setNull(true);
        return cell;
    }
    switch (kind) {
        case VT_BOOL: return numberCell(kind, value.getBool());
        case VT_CHAR: return numberCell(kind, value.getChar());
        case VT_SHORT: return numberCell(kind, value.getShort());
        case VT_LONG:
        case VT_TIMESTAMP: return numberCell(kind, value.getLong());
        case VT_FLOAT: return numberCell(kind, value.getFloat());
        case VT_DOUBLE: return numberCell(kind, value.getDouble());
        default: return numberCell(kind, value.getInt());  // INT, TIME, SECOND, DATE
    }
}

// Whether an entry whose first value is `first` keeps that value's type for the run: a number, a
// truth value or a time of any kind (a decimal, a nanosecond time and a month included).
bool keepsItsType(const ConstantSP& first) {
    if (first.isNull() || !first->isScalar()) return false;
    const int category = Util::getCategory(first->getType());
    return isNumericCategory(category) || category == TEMPORAL;
}

// A decimal type with its scale, as "DECIMAL64(2)"; any other type by its name.
std::string typeName(const Constant& slot) {
    const std::string name = Util::getDataTypeString(slot.getType());
    if (slot.getCategory() != DENARY) return name;
    return name + "(" + std::to_string(slot.getExtraParamForType()) + ")";
}

// `held`, which an entry of type `slot` holds, as a value of that very type (a decimal at the
// entry's scale), converted as a one-element column of that type converts it.
ConstantSP ofEntryType(const Constant& slot, const ConstantSP& held) {
    if (held->getType() == slot.getType() && held->getExtraParamForType() == slot.getExtraParamForType()) {
        return held->getValue();
    }
    VectorSP one(Util::createVector(static_cast<DATA_TYPE>(slot.getType()), 0, 1, true, slot.getExtraParamForType()));
    const bool written = held->getType() == DT_VOID ? one->resize(1) : one->append(held);
    if (!written || one->size() != 1) {
        throw RuntimeException("JIT: Failed to convert " + held->getString() + " to " + typeName(slot) + ".");
    }
    return one->get(0);
}

Velocore::VelocoreValue referenceCell(const ConstantSP& value) {
    Velocore::VelocoreValue cell = zeroCell(Velocore::VT_COUNTER);
    cell.value.object = value.get();
    if (value->isNull()) cell.flags = Velocore::VelocoreValue::FLAG_NULL;
    return cell;
}

// The user's context in JIT mode. An entry keeps the type its value in the context dictionary
// has, so a write of another type is taken as a typed column takes it (a whole 10.0 into an
// integral entry, a date into a timestamp entry, a number at its nearest FLOAT); anything else is
// refused, never cut to the entry's type. An entry given no number or time (None, a text, a list)
// holds whatever is written, as the interpreted context does.
class ContextInstance : public Velocore::JITHalcyraInstance {
public:
    explicit ContextInstance(const HalcyraClassSP& cls) : JITHalcyraInstance(cls) {}

    bool set(const ConstantSP& key, const ConstantSP& value) override {
        const int index = attributeIndex(key);
        if (index < 0 || value.isNull()) return JITHalcyraInstance::set(key, value);
        const Velocore::ValueType kind = static_cast<Velocore::ValueType>(getAttribute(index).type);
        if (kind == Velocore::VT_COUNTER) {
            // Kinds the cell has no number form of (a decimal, a nanosecond time, a month) are
            // held as values of the entry's own type.
            const ConstantSP& first = getHalcyraClass()->getAttributeType(index);
            const ConstantSP held = keepsItsType(first) ? ofEntryType(*first, heldValue(index, value)) : value;
            setAttribute(index, referenceCell(held));
            return true;
        }
        if (kind == Velocore::cellTypeOf(*value)) return JITHalcyraInstance::set(key, value);
        setAttribute(index, cellOfKind(kind, *heldValue(index, value)));
        return true;
    }

    ConstantSP getValue() const override {
        ObjectPtr<ContextInstance> copy(new ContextInstance(HalcyraClassSP(getHalcyraClass())));
        for (int i = 0; i < getAttributeCount(); ++i) copy->setAttribute(i, getAttribute(i));
        return copy;
    }
    ConstantSP getInstance() const override { return getValue(); }

private:
    // The attribute a key names (by name or index); -1 for one the base refuses itself.
    int attributeIndex(const ConstantSP& key) const {
        if (key.isNull()) return -1;
        const int category = key->getCategory();
        if (category == INTEGRAL || category == FLOATING || category == DENARY) {
            const int index = key->getInt();
            return index >= 0 && index < getAttributeCount() ? index : -1;
        }
        return getHalcyraClass()->getAttributeIndex(key->getString());
    }

    // `value` as the entry's type takes it, or the refusal naming the entry, its type and the value.
    ConstantSP heldValue(int index, ConstantSP value) const {
        const Constant& slot = *getHalcyraClass()->getAttributeType(index);
        // Written out only for a refusal: a strategy writes its context on every quotation.
        const auto entry = [&] {
            return "JIT: The context entry '" + getHalcyraClass()->getAttributeName(index) + "' is of type " +
                   typeName(slot) + (index < RESERVED_COUNT ? ", as the engine fills it. " : ", as config context gave it. ");
        };
        const int to = slot.getType(), from = value->getType();
        if (!value->isScalar() || !(valueFitsType(to, from) || temporalUnitsDiffer(to, from))) {
            throw RuntimeException(entry() + "The value " + value->getString() + " is a " +
                                   (value->isScalar() ? Util::getDataTypeString(value->getType())
                                                      : Util::getDataFormString(value->getForm())) +
                                   ", which it can't hold.");
        }
        std::string reason;
        if (!crossIntoColumn(slot, value, std::string(), reason)) throw RuntimeException(entry() + reason);
        return value;
    }
};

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

    JITInstanceSP instance(new ContextInstance(cls));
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
