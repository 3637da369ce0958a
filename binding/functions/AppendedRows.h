// Rows handed from Python to an engine function that appends them to a table or a stream engine
// (append!, appendMsg).
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "hcx/Constant.h"

namespace pybind_halcyra {

namespace py = pybind11;

// True for the functions whose second argument is appended to the table or engine given first.
bool appendsToFirstArgument(const std::string& functionName);

// The second argument of such a function, converted for `target` (the first, already converted):
// a DataFrame's integer columns (NumPy integers, or objects that are all integers beside missing
// values) bound for a truth, integral or temporal column take that column's type, so that the column's least value is its null as on convert_table and convert_stream_table
// (inferred, a LONG -128 would be a value CHAR can't hold). Every other column, and anything but a
// DataFrame of the target's width, is converted as any argument is.
hcx::ConstantSP toAppendedRows(const hcx::ConstantSP& target, py::handle rows);

}  // namespace pybind_halcyra
