// Numbers of one NumPy dtype into an engine integral, floating or temporal-count type, checked in
// the same typed pass that copies them: NaN, the infinities and NaT become the null; a fraction
// given an integral type, or a value past the type's range, refuses the column naming the value,
// its place and a type that holds it; so does a float equal to the type's null marker (its least
// value), which among floats is a value, not a missing one. NumPy's own casts would truncate and
// wrap without a word.
#pragma once

#include <pybind11/numpy.h>

#include "converter/Converter.h"

namespace converter {

// Whether converting an array of `dtype` to the fixed-width `type` needs the checked pass (the
// values may not fit, or are not plain numbers); false when NumPy's cast is exact.
bool needsCheckedNumbers(const py::dtype& dtype, int type);

// The checked conversion of a one-dimensional array to `type` (BOOL, CHAR, SHORT, INT, LONG,
// FLOAT, DOUBLE, or a temporal type taking raw counts of its own unit).
hcx::ConstantSP checkedNumberColumn(const py::array& array, const Type& type, const VectorInfo& info);

// The same for the values of a column that carries its own missing mask (a nullable pandas or
// PyArrow-backed column): a masked element is null and every other is a value, its dtype's least
// value included (refused where the type's null marker would take it).
hcx::ConstantSP checkedMaskedColumn(const py::array& values, const py::array& mask, const Type& type, const VectorInfo& info);

}  // namespace converter
