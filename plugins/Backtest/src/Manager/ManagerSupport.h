// What the manager's operations share: the message prefix, the refusals, and the tests of a
// plugin call's arguments (given or omitted, null, scalar of a type).
#pragma once

#include <string>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/Exceptions.h"
#include "backtest/MessagePrefix.h"
#include "hcx/Void.h"

namespace hcx {
namespace BacktestPlugin {
namespace manager {

inline const std::string INVALID_ENGINE = "[PLUGIN::BACKTEST] The first arg must be a valid backtest engine.";
inline const std::string ENGINE_BUSY = "[PLUGIN::BACKTEST] Other threads is using this backtest engine.";

[[noreturn]] inline void argumentError(const std::string& function, const std::string& message) {
    throw IllegalArgumentException(function, PREFIX + message);
}
[[noreturn]] inline void runtimeError(const std::string& message) { throw RuntimeException(PREFIX + message); }

inline ConstantSP voidResult() { return new Void(); }

// Present and not the placeholder the engine passes for a skipped argument.
inline bool isGiven(const std::vector<ConstantSP>& args, std::size_t i) {
    if (i >= args.size() || args[i].isNull()) return false;
    const ConstantSP& arg = args[i];
    return !(arg->getType() == DT_VOID && arg->isNothing());
}

// Absent, a null object, or a null scalar (NULL, or a null of any type).
inline bool isNullValue(const ConstantSP& value) {
    return value.isNull() || (value->isScalar() && value->isNull());
}

inline bool isScalarOf(const ConstantSP& value, DATA_TYPE type) {
    return !value.isNull() && value->isScalar() && value->getType() == type;
}

// The argument at i, or null when the vector is shorter.
inline ConstantSP argAt(const std::vector<ConstantSP>& args, std::size_t i) {
    return i < args.size() ? args[i] : ConstantSP();
}

// Refuses a call with fewer arguments than an operation reads unconditionally.
inline void requireCount(const std::vector<ConstantSP>& args, std::size_t count, const std::string& operation,
                         const std::string& usage) {
    if (args.size() < count) {
        argumentError(operation, operation + " needs at least " + std::to_string(count) + " arguments: " + usage + ".");
    }
}

}  // namespace manager
}  // namespace BacktestPlugin
}  // namespace hcx
