// Python values converted for the typed place an item write, a key or `in` gives them.
#pragma once

#include <pybind11/pybind11.h>

#include "hcx/Constant.h"

namespace py = pybind11;

namespace pybind_halcyra {

// A value for a place of `type` (DT_VOID: untyped), as an element write, a key or `in` takes it.
hcx::ConstantSP toConstantFor(const py::object& value, int type);

// A value written into a place of `type` and `scale`: a Decimal into a decimal place at its scale.
hcx::ConstantSP toConstantForWrite(const py::object& value, int type, int scale);

// A truth value of Python or NumPy given alone, or in a list or tuple, to an integral or float place
// (a write, a vector's `in`) is no number: refused in convert_scalar's and from_list's words, before
// any write. A NumPy truth array or an object array of them is a column of truth values, 0 and 1
// there, as convert_table and from_numpy read it.
void refuseTruthValuesForNumber(const py::object& value, int type);
// CHAR, SHORT, INT, LONG, FLOAT and DOUBLE: the places where a truth value is no number.
bool integralOrFloatPlace(int type);

// A NumPy datetime64 or timedelta64 array of one dimension (a Series of one too) written as several
// values into a number place (truth, integral, float, decimal): NumPy's own count of its unit, as
// from_numpy and convert_table given the place's type read it (untyped it would be the moment its
// unit gives, a microsecond array NANOTIMESTAMP, counted in nanoseconds). Empty for any other value.
hcx::ConstantSP timeArrayAsCounts(const py::object& value, int type, int scale);

// A list or tuple given a dated place that holds a datetime64 of months or years beside other
// values: each read as it is alone, the month its first day (untyped, MONTH beside moments would be
// a list of mixed values, which no dated place takes). `value` as given otherwise.
py::object monthsAsFirstDays(const py::object& value, int type);

// Rows written into an array vector of `type` (an array type code) and `scale`, as the write takes
// them: a list or tuple of rows is read as ArrayVector.from_list reads it, its float32 values beside
// integers read for the place's type; the write then takes each row's values by the element rule.
hcx::ConstantSP toConstantForRows(const py::object& value, int type, int scale);

// The value an array vector's one row (an int key) is given: a list, tuple or one-dimensional array
// of two or more values (not rows) is that row, as a read of the row gives it; `value` as given
// otherwise (one value fills the row, a list of one row is that row).
py::object asOneRow(const py::object& value);
// The value an array vector's one row (an int key) is given, read as the write takes it: one value
// (alone or as a list of one) read as the row [value] is at a slice, then filling the row; a row of
// two or more values as asOneRow gives it, read as toConstantForRows reads rows.
hcx::ConstantSP toConstantForOneRow(const py::object& value, int type, int scale);
// The same for an engine vector of two or more values (a row read by `v[i]`): that one row, as an
// array vector; empty for any other value.
hcx::ConstantSP engineVectorAsOneRow(const py::object& value);

// A Decimal looked for in a decimal vector, exactly, as a DECIMAL128 of its own places: 1E+2 is 100,
// 2.2600 is 2.26. Empty for any other value (and a NaN or infinite Decimal), to be converted as
// before; `found` false when no decimal element can equal it (more places or digits than any holds).
hcx::ConstantSP exactDecimalForIn(const py::object& value, bool& found);

}  // namespace pybind_halcyra
