// NumPy arrays to vectors and matrices, and matrices built from columns (arrays, lists, tuples).
// Matrices are column-major: an array of shape (rows, columns) keeps its shape.
#pragma once

#include "converter/Converter.h"

namespace converter {

// Form requests: 0 a vector from 1-D and a matrix from 2-D; 1 a vector only; 2 a matrix only.
constexpr int FORM_ANY = 0;
constexpr int FORM_VECTOR = 1;
constexpr int FORM_MATRIX = 2;

hcx::ConstantSP _create_Vector_Or_Matrix_With_NDARRAY(py::handle array, const Type& type, const CreateKind& kind,
                                                      const int& formRequest, const VectorInfo& info = VectorInfo());
hcx::ConstantSP _create_Matrix_With_COLUMNS(py::handle columns, const Type& type, int rows, int cols);
hcx::ConstantSP _create_Matrix_With_SEQUENCE(py::handle columns, int rows, int cols);
// The common element type of columns (a list, tuple or iterable); (42, no-scale) for no columns.
Type inferMatrixColumnType(py::handle columns);

}  // namespace converter
