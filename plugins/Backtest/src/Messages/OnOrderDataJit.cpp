/*
 * Owns one instance of a JIT message class and writes typed cells into it or into another instance
 * of the same layout. The constructor creates the class from parallel name and type lists and
 * records each attribute's cell kind and the text objects to reuse. Setters then address
 * attributes by their position in those lists. Once filled, an instance goes to the compiled
 * callback through callWithMessageInstance.
 */
#include "backtest/OnOrderDataJit.h"

#include <cmath>

#include "backtest/JitClasses.h"
#include "backtest/PluginTypeUtils.h"

namespace hcx {
namespace BacktestPlugin {

using Velocore::JITHalcyraInstance;
using Velocore::VelocoreValue;

namespace {

// Used for each MessageInstance, including the one that carries onTrade messages.
const char* const MESSAGE_CLASS = "onOrderMsg";

VelocoreValue objectCell(Constant* object) {
    VelocoreValue cell;
    cell.type = Velocore::VT_COUNTER;
    cell.value.object = object;
    return cell;
}

// Sets only kind and null flag; the caller must still store the number in the matching union
// member.
VelocoreValue numberCell(Velocore::ValueType kind, bool isNull) {
    VelocoreValue cell;
    cell.type = kind;
    cell.flags = isNull ? VelocoreValue::FLAG_NULL : 0;
    return cell;
}

}  // namespace

MessageInstance::MessageInstance(const std::vector<std::string>& names, const std::vector<DATA_TYPE>& types)
    : instance_(createJITClass(MESSAGE_CLASS, convertSchemaField(names, types), true).second) {
    // Sized for all attributes so that it can be indexed like kinds_; entries of non-text
    // attributes stay empty.
    strings_.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        kinds_.push_back(Velocore::cellTypeOfScalarType(types[i]));
        if (types[i] != DT_STRING && types[i] != DT_SYMBOL) continue;
        // The fresh instance's own text objects become the ones every fill writes into.
        const int index = static_cast<int>(i);
        String* text = dynamic_cast<String*>(instance_->getAttribute(index).value.object);
        // The cast yields null for an empty cell as well as for an object of another class, and
        // either is replaced.
        if (text == nullptr) {
            text = new String("string");
            instance_->setAttribute(index, objectCell(text));
        }
        strings_[i] = text;
    }
}

// The kind comes from the declared type, so timestamps pass through this setter too and keep their
// own kind.
void MessageInstance::setLong(JITHalcyraInstance& target, int index, long long value) const {
    VelocoreValue cell = numberCell(kinds_[index], value == NULL_LONG);
    cell.value.longVal = value;
    target.setAttribute(index, cell);
}

void MessageInstance::setInt(JITHalcyraInstance& target, int index, int value) const {
    VelocoreValue cell = numberCell(kinds_[index], value == NULL_INT);
    cell.value.intVal = value;
    target.setAttribute(index, cell);
}

void MessageInstance::setDouble(JITHalcyraInstance& target, int index, double value) const {
    // NaN is flagged as null along with the null constant.
    VelocoreValue cell = numberCell(kinds_[index], value == NULL_DOUBLE || std::isnan(value));
    cell.value.doubleVal = value;
    target.setAttribute(index, cell);
}

void MessageInstance::setString(JITHalcyraInstance& target, int index, const std::string& value) const {
    // Another instance gets a new text object, since sharing the reused one would let the next
    // fill change its text.
    if (&target != instance_.get()) {
        target.setAttribute(index, objectCell(new String(value)));
        return;
    }
    // A script may have put its own object in the cell; writing into that would change the
    // script's value, so the cell gets the message's object back.
    String* own = strings_[index].get();
    if (target.getAttribute(index).value.object != own) target.setAttribute(index, objectCell(own));
    own->setString(value);
}

void callWithMessageInstance(JitEntry entry, Heap* heap, const VelocoreValue& context, JITHalcyraInstance& instance) {
    VelocoreValue arguments[2] = {context, objectCell(&instance)};
    // The instance is kept and refilled for later messages, so it must not be handed over as a
    // temporary.
    instance.setTemporary(false);
    VelocoreValue result;
    // The count must match the arguments array; the callback's result is not used.
    entry(reinterpret_cast<char*>(&result), heap, reinterpret_cast<char*>(arguments), 2);
}

}  // namespace BacktestPlugin
}  // namespace hcx
