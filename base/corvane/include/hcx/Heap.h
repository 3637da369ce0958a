// hcx::Heap: a session's variables. It records the raw pointer of the session that owns it.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

#include "hcx/Constant.h"

namespace hcx {

class Heap {
public:
    explicit Heap(Session* session = nullptr) : session_(session) {}
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    Session* getSession() const { return session_; }

    bool contains(const std::string& name) const;
    // Null when the heap has no such variable.
    ConstantSP getVariable(const std::string& name) const;
    // Defines or replaces a variable. IllegalArgumentException for an empty name or a null value.
    void setVariable(const std::string& name, const ConstantSP& value);
    // False when there was no such variable.
    bool removeVariable(const std::string& name);

private:
    Session* session_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, ConstantSP> variables_;
};

}  // namespace hcx
