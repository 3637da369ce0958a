// Vectors whose elements are not single values of one type: ANY vectors (any constants) and array
// vectors (rows of one element type), and the NumPy array front door that refuses array types.
#pragma once

#include "converter/Converter.h"

namespace converter {

class FastItems;

// Each element kept as it would be alone; a time with a zone is refused, as in any list or column.
hcx::ConstantSP _create_AnyVector_With_ITERABLE(py::handle iterable, int count, const VectorInfo& info);
// Rows given as a list or tuple (read in place) or any iterable (read by iteration).
hcx::ConstantSP _create_ArrayVector_With_SEQUENCE(py::handle sequence, const Type& type, int count, const VectorInfo& info);
hcx::ConstantSP _create_ArrayVector_With_ITERABLE(py::handle iterable, const Type& type, int count, const VectorInfo& info);
// The element type inferred over the rows, then the array vector of it.
hcx::ConstantSP _create_And_Indicate_As_ArrayVector(py::handle iterable, int count, const VectorInfo& info);
// An empty array vector (no rows) of the array type.
hcx::ConstantSP _create_ArrayVector(const Type& type, int size, int capacity);
// Appends `row` as one row; raises when the engine refuses it.
bool _append_ArrayVector_Row(hcx::ConstantSP& arrayVector, const hcx::ConstantSP& row);
// `info` places elements in messages (a table column names itself).
hcx::ConstantSP _create_Vector_With_NDARRAY(py::handle array, Type type, const CreateKind& kind,
                                            const VectorInfo& info = VectorInfo());

// Shared by the sequence and iterable forms.
hcx::ConstantSP createArrayVectorFromItems(const FastItems& rows, const Type& type, int count, const VectorInfo& info);
hcx::ConstantSP inferArrayVectorFromItems(const FastItems& rows, int count, const VectorInfo& info);

}  // namespace converter
