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

// Why an output or handler table can never be written (a read-only table, an engine already
// dropped): "" when it can; else the reason, naming `what` ("the output table").
std::string whyNeverWritten(const Table& table, const std::string& what);

// The rows whose mask element is true; a scalar mask keeps all rows or none. RuntimeException
// when a vector mask is not BOOL or not of the table's length.
TableSP rowsWhere(Heap* heap, const TableSP& rows, const ConstantSP& mask);

// Filter values as values of the filter column, so that rows are compared by value, alike for
// every door that filters rows by values: no values (an empty list, of no type) are none of the
// column's; nulls alone, of any type (a list of None, the script's [NULL]), become the column's
// null; texts on a UUID, IPADDR or INT128 column are its values; coarser times (dates on a
// TIMESTAMP column) move to the column's unit, where each is exact, so that a time between them
// is simply not one of them rather than a value the filter's type can't hold. Refused as
// `function`, naming the values as `valuesName` ("the condition") and the column as `columnName`
// ("the filter column").
ConstantSP valuesOfColumn(const ConstantSP& values, const ConstantSP& column, const std::string& function,
                          const std::string& valuesName, const std::string& columnName);

// Why the filter column takes no value of the values' type, or a number past its range, as an
// append would refuse them (a number on a SYMBOL or DATE column, a time of day on a TIMESTAMP one,
// 1e30 on a DECIMAL64(2) one), naming the column as `name`; empty when it takes them. Given values already made the column's by valuesOfColumn: times
// of the column's kind in a finer unit, and the values of an ANY or array column, are taken.
std::string whyColumnTakesNo(const ConstantSP& values, const ConstantSP& column, const std::string& name);

}  // namespace streaming
}  // namespace hcx
