// Helpers shared by the streaming operations: argument tests, the refusal of a bad argument, and
// the selection of rows by a BOOL mask.
#pragma once

#include <string>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/Table.h"

namespace hcx {
namespace streaming {

// True when the argument exists and is not void.
inline bool isGiven(const std::vector<ConstantSP>& args, size_t i) {
    return i < args.size() && !args[i].isNull() && args[i]->getType() != DT_VOID;
}

// IllegalArgumentException "<function>: <message>".
[[noreturn]] void refuseArgument(const std::string& function, const std::string& message);

// The rows whose mask element is true; a scalar mask keeps all rows or none. RuntimeException
// when a vector mask is not BOOL or not of the table's length.
TableSP rowsWhere(Heap* heap, const TableSP& rows, const ConstantSP& mask);

}  // namespace streaming
}  // namespace hcx
