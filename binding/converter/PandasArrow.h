// Seam between the pandas column converter and the PyArrow-backed column converter (owned by the
// PyArrow side). The pandas path calls these for columns whose dtype is a pandas ArrowDtype.
#pragma once

#include "converter/Converter.h"

namespace converter {

// The type pair of a pyarrow DataType (list types give array types).
Type _helper_Type_Of_Arrow_Type(const py::handle& arrowType);
// A vector from a pyarrow-backed Series or Index; `type` may be refined.
hcx::ConstantSP _create_And_Append_Vector_With_PANDAS_ARROW(const py::handle& obj, const py::handle& dtype,
                                                           Type& type, const VectorInfo& info);
// An array vector from a pyarrow list column; `type` is the element type (array type − 64).
hcx::ConstantSP _create_And_Append_ArrayVector_With_PANDAS_ARROW(const py::handle& obj, const py::handle& dtype,
                                                                Type& type, const VectorInfo& info);

}  // namespace converter
