// The converter's road to the engine factories: targets as type pairs, "unknown" refused where a
// concrete type is needed, the no-scale marker passed as 0, a refused type reported as DataError.
#pragma once

#include <string>
#include <vector>

#include "converter/Converter.h"

namespace converter {

hcx::ConstantSP _create_Vector(const Type& type, int size, int capacity);
// `size` null elements; the capacity is raised to the size.
hcx::ConstantSP _create_Null_Vector(const Type& type, int size, int capacity);
hcx::ConstantSP _create_Matrix(const Type& type, int cols, int rows, int colCapacity);
// A matrix of the source vector's type and scale, filled column-major from it.
hcx::ConstantSP _create_Matrix_With_VECTOR(const hcx::ConstantSP& vector, int cols, int rows);
hcx::ConstantSP _create_Set(const Type& type, int capacity);
hcx::ConstantSP _create_Dictionary(const Type& keyType, const Type& valType, bool ordered);
hcx::ConstantSP _create_Dictionary_With_KEYS_VALUES(const hcx::ConstantSP& keys, const hcx::ConstantSP& values,
                                                    bool ordered);
hcx::ConstantSP _create_Table(const std::vector<std::string>& names, const std::vector<hcx::ConstantSP>& cols);

}  // namespace converter
