// The converter's engine factories: type pairs in, engine constants out, refusals as DataError.
#include "converter/Factories.h"

#include "converter/TypeModelSupport.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"
#include "hcx/Matrix.h"
#include "hcx/Set.h"
#include "hcx/Table.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"

namespace converter {

// The factories that take a Type pair split it into the engine's type code and, except for sets, a
// decimal scale, then ask hcx::Util for the object. The engine reports a refusal as a null result,
// which is turned into a thrown error here, so a constant that is returned is never null. The
// filling variants build on the plain ones and read the source's type and scale with
// typeOfConstant. No state is kept between calls.
hcx::ConstantSP _create_Vector(const Type& type, int size, int capacity) {
    if (type.first == UNKNOWN) _throw_Data_Error("Vector creation requires a specific type.");
    // The check has to see the raw scale: scaleOrZero below replaces the no-scale marker with 0,
    // after which the two could not be told apart.
    checkDecimalScale(type.first, type.second);
    hcx::ConstantSP vector(hcx::Util::createVector(static_cast<hcx::DATA_TYPE>(type.first), size, capacity, true,
                                                   scaleOrZero(type.second), nullptr, nullptr, 0, false));
    if (vector.isNull())
        _throw_Data_Error("Cannot create a Vector with data type " + getHelperTypeString(type.first) + ".");
    return vector;
}

hcx::ConstantSP _create_Null_Vector(const Type& type, int size, int capacity) {
    // With size 5 and capacity 0 the vector is created with capacity 5; a capacity already above
    // the size is kept as spare room.
    if (capacity < size) capacity = size;
    hcx::ConstantSP vector = _create_Vector(type, size, capacity);
    // Creating the vector sets its length but not nulls, so the fill writes them over the whole
    // range. Size 0 skips it and returns an empty vector that keeps the requested capacity.
    if (size > 0) {
        hcx::ConstantSP null = hcx::Expression::null_;
        static_cast<hcx::Vector*>(vector.get())->fill(0, size, null);
    }
    return vector;
}

hcx::ConstantSP _create_Matrix(const Type& type, int cols, int rows, int colCapacity) {
    // The capacity counts columns, not cells: 3 columns with a capacity of 0 reserve 3.
    if (colCapacity < cols) colCapacity = cols;
    if (type.first == UNKNOWN) _throw_Data_Error("Matrix creation requires a specific type.");
    checkDecimalScale(type.first, type.second);
    hcx::ConstantSP matrix(static_cast<hcx::Constant*>(
        hcx::Util::createMatrix(static_cast<hcx::DATA_TYPE>(type.first), cols, rows, colCapacity,
                                scaleOrZero(type.second), nullptr, nullptr, 0, false)));
    if (matrix.isNull())
        _throw_Data_Error("Cannot create a Matrix with data type " + getHelperTypeString(type.first) + ".");
    return matrix;
}

hcx::ConstantSP _create_Matrix_With_VECTOR(const hcx::ConstantSP& vector, int cols, int rows) {
    hcx::ConstantSP matrix = _create_Matrix(typeOfConstant(vector), cols, rows, cols);
    // The product is taken in 64 bits because 70000 columns by 70000 rows is 4,900,000,000 cells,
    // past the range of int. A matrix with no columns or no rows has nothing to fill, so set is
    // not called and the vector's length is not looked at.
    if (static_cast<long long>(cols) * rows > 0 && !static_cast<hcx::Matrix*>(matrix.get())->set(0, 0, vector))
        _throw_Data_Error("Failed to fill a Matrix of " + std::to_string(cols) + " columns and " +
                          std::to_string(rows) + " rows from a vector of " + std::to_string(vector->size()) +
                          " elements.");
    return matrix;
}

hcx::ConstantSP _create_Set(const Type& type, int capacity) {
    // Only the type code reaches the engine; the scale in the pair plays no part.
    hcx::ConstantSP set(static_cast<hcx::Constant*>(
        hcx::Util::createSet(static_cast<hcx::DATA_TYPE>(type.first), hcx::SymbolBaseSP(), capacity)));
    if (set.isNull()) _throw_Data_Error("Cannot create a Set with data type " + getHelperTypeString(type.first) + ".");
    return set;
}

hcx::ConstantSP _create_Dictionary(const Type& keyType, const Type& valType, bool ordered) {
    if (keyType.first == UNKNOWN || valType.first == UNKNOWN)
        _throw_Data_Error("Cannot create a Dictionary with keys or values of unknown type.");
    // Keys and values carry separate scales, so each pair is checked on its own.
    checkDecimalScale(keyType.first, keyType.second);
    checkDecimalScale(valType.first, valType.second);
    hcx::ConstantSP dict(static_cast<hcx::Constant*>(hcx::Util::createDictionary(
        static_cast<hcx::DATA_TYPE>(keyType.first), hcx::SymbolBaseSP(), static_cast<hcx::DATA_TYPE>(valType.first),
        hcx::SymbolBaseSP(), ordered, scaleOrZero(keyType.second), scaleOrZero(valType.second))));
    if (dict.isNull())
        _throw_Data_Error("Cannot create a Dictionary with key type " + getHelperTypeString(keyType.first) +
                          " and value type " + getHelperTypeString(valType.first) + ".");
    return dict;
}

hcx::ConstantSP _create_Dictionary_With_KEYS_VALUES(const hcx::ConstantSP& keys, const hcx::ConstantSP& values,
                                                    bool ordered) {
    // Values that are all missing ({"a": None}) come as a VOID vector; no dictionary has VOID
    // values, so their nulls are kept as ANY values.
    Type valueType = typeOfConstant(values);
    if (valueType.first == VOID) valueType = Type(ANY, NO_SCALE);
    hcx::ConstantSP dict = _create_Dictionary(typeOfConstant(keys), valueType, ordered);
    // A false return means the pairs were not stored; throwing keeps a dictionary without its
    // entries from reaching the caller.
    if (!static_cast<hcx::Dictionary*>(dict.get())->set(keys, values))
        _throw_Data_Error("Failed to create a Dictionary from " + std::to_string(keys->size()) + " keys and " +
                          std::to_string(values->size()) + " values.");
    return dict;
}

hcx::ConstantSP _create_Table(const std::vector<std::string>& names, const std::vector<hcx::ConstantSP>& cols) {
    // The engine call runs inside the lambda so that an exception it throws passes through
    // refusalsAsDataError; a null result is the other way to fail and is tested next.
    hcx::ConstantSP table(refusalsAsDataError([&] { return static_cast<hcx::Constant*>(hcx::Util::createTable(names, cols)); }));
    if (table.isNull()) _throw_Data_Error("Failed to create a Table.");
    return table;
}

}  // namespace converter
