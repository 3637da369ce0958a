/*
 * Holds named variables behind one mutex, so that threads sharing a heap can read and change them.
 * Readers get their own reference, which keeps a value alive after it is replaced or removed.
 * Writers move the old value out of the map and release it once the mutex is free.
 */
#include "hcx/Heap.h"

namespace hcx {

bool Heap::contains(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return variables_.count(name) != 0;
}

// A null result means the name isn't defined, since setVariable refuses null values.
ConstantSP Heap::getVariable(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = variables_.find(name);
    return it == variables_.end() ? ConstantSP() : it->second;
}

void Heap::setVariable(const std::string& name, const ConstantSP& value) {
    if (name.empty()) throw IllegalArgumentException("setVariable", "A variable name can't be empty.");
    if (value.isNull()) throw IllegalArgumentException("setVariable", "The variable [" + name + "] can't be null.");
    ConstantSP replaced;  // released after the lock, like a removed value
    std::lock_guard<std::mutex> lock(mutex_);
    // A new name gets an empty slot here, and then there is no old value to release.
    ConstantSP& slot = variables_[name];
    replaced = std::move(slot);
    slot = value;
}

bool Heap::removeVariable(const std::string& name) {
    ConstantSP removed;  // released after the lock: a destructor may reach back into the heap
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = variables_.find(name);
    if (it == variables_.end()) return false;
    removed = std::move(it->second);
    variables_.erase(it);
    return true;
}

}  // namespace hcx
