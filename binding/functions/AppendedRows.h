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
// a DataFrame's columns are read at the target column's type where their own dtype would refuse a
// value the column holds or lose its meaning: integer columns (NumPy, pandas nullable, ArrowDtype,
// or objects that are all integers beside missing values) bound for a truth, integral or temporal
// column, so that the column's least value is its null as on convert_table and a nullable column's
// least value is a value; a datetime64[us] column of whole milliseconds bound for a date column, at
// TIMESTAMP, whatever its year; a datetime64 or timedelta64 column bound for a number column, at
// that column's type (NumPy's own count of its unit); an object column of Decimals bound for a decimal column, rounded to
// its scale, and bound for any other column at that column's type (a truth or integral column: a
// fraction refused naming it, whatever its places, whole values taken); a list or tuple of truth
// values or moments bound for a truth, integral or float column, as a slice write reads it; a NumPy
// moment or span array bound for a number column, as NumPy's own count of its unit; rows bound for an
// array column holding truth values or NumPy time arrays, as the array's row write reads them. A row
// of single values refuses a truth value bound for a number column. Every other column, and anything
// but a DataFrame of the target's width, is converted as any argument is, and the table's append
// crosses it.
hcx::ConstantSP toAppendedRows(const hcx::ConstantSP& target, py::handle rows);

}  // namespace pybind_halcyra
