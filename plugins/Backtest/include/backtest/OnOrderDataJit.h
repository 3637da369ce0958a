// The JIT side of the order and trade messages: the message class "onOrderMsg" with the one
// instance a message object reuses for every call, typed writes into its cells, and the call
// through the callback's compiled entry.
#pragma once

#include <string>
#include <vector>

#include "hcx/FunctionDef.h"
#include "hcx/JITHalcyraInstance.h"
#include "hcx/StringScalar.h"
#include "hcx/Types.h"
#include "hcx/VelocoreValue.h"

namespace hcx {
namespace BacktestPlugin {

class MessageInstance {
public:
    MessageInstance() = default;
    // A new class "onOrderMsg" (next class id) with one attribute per key, and one instance of it
    // holding the class's defaults.
    MessageInstance(const std::vector<std::string>& names, const std::vector<DATA_TYPE>& types);

    const ObjectPtr<Velocore::JITHalcyraInstance>& instance() const { return instance_; }

    // Typed writes of attribute `index` of `target`, an instance of this class. Values equal to
    // their type's null (and NaN) leave the cell null. Text goes into the string object that
    // this message's own instance keeps for the attribute, so the own instance is written without
    // allocating; another instance gets a new string object.
    void setLong(Velocore::JITHalcyraInstance& target, int index, long long value) const;
    void setInt(Velocore::JITHalcyraInstance& target, int index, int value) const;
    void setDouble(Velocore::JITHalcyraInstance& target, int index, double value) const;
    void setString(Velocore::JITHalcyraInstance& target, int index, const std::string& value) const;

private:
    ObjectPtr<Velocore::JITHalcyraInstance> instance_;
    std::vector<Velocore::ValueType> kinds_;
    std::vector<ObjectPtr<String>> strings_;
};

// Calls `entry` with (context, the instance as an object) after clearing the instance's lowest
// flag bit; the result is discarded.
void callWithMessageInstance(JitEntry entry, Heap* heap, const Velocore::VelocoreValue& context,
                             Velocore::JITHalcyraInstance& instance);

}  // namespace BacktestPlugin
}  // namespace hcx
