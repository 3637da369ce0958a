// Engine tables to pandas DataFrames: one NumPy array per column (Converter::toNumpy_Vector),
// handed to pandas without a further copy.
#pragma once

#include "converter/Converter.h"

namespace converter {

// A DataFrame of the table's columns in order; a repeated column name keeps the position of its
// first occurrence and the data of its last. A table without columns gives an empty DataFrame.
py::object toPandas_Table(const hcx::ConstantSP& table);

}  // namespace converter
