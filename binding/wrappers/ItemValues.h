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

// Rows written into an array vector of `type` (an array type code) and `scale`, as the write takes
// them: a list or tuple of rows is read as ArrayVector.from_list reads it, its float32 values beside
// integers read for the place's type; the write then takes each row's values by the element rule.
hcx::ConstantSP toConstantForRows(const py::object& value, int type, int scale);

// Whether `value` is a list or tuple of rows bound for an array vector of decimals (`type` an array
// type code).
bool rowsForDecimalElements(const py::object& value, int type);

// A Decimal looked for in a decimal vector, exactly, as a DECIMAL128 of its own places: 1E+2 is 100,
// 2.2600 is 2.26. Empty for any other value (and a NaN or infinite Decimal), to be converted as
// before; `found` false when no decimal element can equal it (more places or digits than any holds).
hcx::ConstantSP exactDecimalForIn(const py::object& value, bool& found);

}  // namespace pybind_halcyra
