// Helpers shared by the built-in families: argument checks and whole-vector reads and writes.
#pragma once

#include <string>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/Exceptions.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/Vector.h"

namespace hcx {
namespace builtins {

[[noreturn]] inline void argumentError(const std::string& function, const std::string& message) {
    throw IllegalArgumentException(function, function + ": " + message);
}

inline bool isVoidArg(const ConstantSP& value) { return value.isNull() || value->getType() == DT_VOID; }

// Numeric and temporal values are read as numbers; BOOL counts as a number too.
inline bool isNumericCategory(DATA_CATEGORY c) {
    return c == LOGICAL || c == INTEGRAL || c == FLOATING || c == TEMPORAL || c == DENARY;
}

// A vector (or pair) argument, or a scalar seen as a one-element input; anything else raises.
void requireVectorOrScalar(const std::string& function, const ConstantSP& value);

// Every element as a double (nulls as NULL_DOUBLE), read in blocks.
std::vector<double> readDoubles(const ConstantSP& value);
// Every element as a long long (nulls as NULL_LONG), read in blocks.
std::vector<long long> readLongs(const ConstantSP& value);

// New vectors over the values (nulls already in their null encoding).
ConstantSP makeDoubles(const std::vector<double>& values);
// A vector of `type` from raw long values of that type's width (INT-based temporals included).
ConstantSP makeTyped(DATA_TYPE type, const std::vector<long long>& raw, int scale = 0);

inline bool isNullDouble(double v) { return v == NULL_DOUBLE; }

// An integer scalar argument.
long long requireInteger(const std::string& function, const ConstantSP& value, const char* what);

// Refuses a column name the table does not hold: "the table has no column x.", or, for a name holding
// a NUL (which no column name holds), the NUL named, since the text shown would end at it.
[[noreturn]] void refuseMissingColumn(const std::string& function, const std::string& name);

}  // namespace builtins
}  // namespace hcx
