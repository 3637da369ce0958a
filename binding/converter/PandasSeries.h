// pandas Series and Index to engine vectors: NumPy-backed columns as whole buffers, pandas
// extension dtypes (nullable integers, booleans, floats, strings) through to_numpy, PyArrow-backed
// columns handed to the PyArrow column converter.
#pragma once

#include <pybind11/numpy.h>

#include "converter/Converter.h"

namespace converter {

hcx::ConstantSP _create_Vector_With_PANDAS(const py::handle& obj, Type type, const CreateKind& kind,
                                           const VectorInfo& info);
hcx::ConstantSP _create_And_Append_Vector_With_PANDAS(const py::handle& obj, const py::dtype& dtype,
                                                      const Type& type, const VectorInfo& info);
hcx::ConstantSP _create_And_Append_Vector_With_PANDAS_EXTENSION(const py::handle& obj, const py::handle& dtype,
                                                                const Type& type, const Type& sourceType,
                                                                const VectorInfo& info);
// A column that carries its own missing mask (nullable pandas, PyArrow-backed numbers) given a
// number, temporal (counts of its unit) or decimal type: masked elements null, every other a value.
hcx::ConstantSP _create_Vector_With_MASKED_NUMBERS(py::handle obj, const Type& type, bool integralSource, const VectorInfo& info);
// The type pair a pandas / NumPy dtype stands for; isArrow / isExtension report which road it takes.
Type _helper_Type_Of_Dtype(const py::handle& dtype, bool& isArrow, bool& isExtension, bool allowArrow);

}  // namespace converter
