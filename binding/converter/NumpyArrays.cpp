// The vector entry (wrappers, lists, tuples, arrays, Series, Index) and the array entry deciding
// between vectors and matrices; matrices from 2-D arrays and from columns.
#include "converter/NumpyArrays.h"

#include <vector>

#include <pybind11/numpy.h>

#include "converter/ArrayAndAnyVectors.h"
#include "converter/Factories.h"
#include "converter/Float32Neighbours.h"
#include "converter/PandasSeries.h"
#include "converter/PyObjs.h"
#include "converter/Sequences.h"
#include "converter/TypeModelSupport.h"
#include "hcx/Matrix.h"

namespace converter {

hcx::ConstantSP Converter::toConstant_Vector(py::handle obj, const Type& type, const CreateKind& kind,
                                             const VectorInfo& info) {
    return toConstant_Vector(obj, type, kind, info, true);
}

// Tests run from the cheapest route to the last resort: an object that already yields an engine
// constant is returned through _cross_Constant and is never walked element by element. Passing
// false for checkConstant skips that test and goes straight to the Python containers.
hcx::ConstantSP Converter::toConstant_Vector(py::handle obj, const Type& type, const CreateKind& kind,
                                             const VectorInfo& info, bool checkConstant) {
    const PyObjs& c = pyObjs();
    if (checkConstant) {
        hcx::ConstantSP constant;
        if (_try_Get_Constant(obj, constant)) {
            _check_Data_Form(constant, hcx::DF_VECTOR);
            return _cross_Constant(constant, type);
        }
    }
    if (isInstance(obj, c.list_type)) return _create_Vector_With_LIST(obj, type, kind, info);
    if (isInstance(obj, c.tuple_type)) return _create_Vector_With_TUPLE(obj, type, kind, info);
    // FORM_VECTOR makes the array entry refuse a 2-D array instead of building a matrix from it,
    // so this method returns a vector for arrays too.
    if (isInstance(obj, c.np_ndarray)) return _create_Vector_Or_Matrix_With_NDARRAY(obj, type, kind, FORM_VECTOR, info);
    if (isInstance(obj, c.pd_Series) || isInstance(obj, c.pd_Index)) return _create_Vector_With_PANDAS(obj, type, kind, info);
    _throw_Data_Error("Cannot convert " + typeText(obj) + " to Vector as it is an unsupported python type.");
}

// Folds the columns into one type they can all merge to. A column holding only nulls has no say
// while another column has a type; bestRank and bestNull carry over from column to column, so that
// if all are null the best null type seen decides. With no columns at all the result stays
// TYPE_UNKNOWN.
Type inferMatrixColumnType(py::handle columns) {
    Type running = TYPE_UNKNOWN;
    Type bestNull = TYPE_UNKNOWN;
    int bestRank = 0;
    for (py::handle column : py::reinterpret_borrow<py::iterable>(columns)) {
        Type pair;
        hcx::ConstantSP constant;
        if (_try_Get_Constant(column, constant)) {
            if (constant->getForm() != hcx::DF_VECTOR && constant->getForm() != hcx::DF_PAIR)
                _throw_Data_Error("Cannot create a Matrix with mixing incompatible types.");
            pair = typeOfConstant(constant);
        } else if (_is_Array_Like(column)) {
            bool nested = false, allNull = true;
            pair = _indicate_Type_Of_Iterable(column, CK_VECTOR, nested, allNull, bestRank, bestNull);
            if (allNull) continue;
        } else {
            _throw_Data_Error("Cannot create a Matrix with mixing incompatible types.");
        }
        // The first typed column seeds the running type, so its merge below is with itself.
        if (running.first == UNKNOWN) running = pair;
        Type merged;
        if (!_merge_Type(running, pair, merged)) _throw_Data_Error("Cannot create a Matrix with mixing incompatible types.");
        running = merged;
    }
    if (running.first == UNKNOWN) running = bestNull;
    if (running.first == VOID) _throw_Data_Error("Cannot create a Matrix with VOID type.");
    // Runs only once the merge has settled on FLOAT, because the reading is chosen from all the
    // columns together; only the type's first part is replaced.
    if (running.first == FLOAT) running.first = floatReadingOfColumns(columns);
    return running;
}

// Converts every column before the matrix is created, so a refused value or a wrong length leaves
// no half-filled matrix. The type must already be settled: each column is converted to it on its
// own.
hcx::ConstantSP _create_Matrix_With_COLUMNS(py::handle columns, const Type& type, int rows, int cols) {
    std::vector<hcx::ConstantSP> vectors;
    vectors.reserve(static_cast<size_t>(cols));
    uint64_t j = 0;
    for (py::handle column : py::reinterpret_borrow<py::iterable>(columns)) {
        VectorInfo info;
        // Tells the element conversion which column it is in, so that a refusal can say where the
        // value stands.
        info.kind = VectorInfo::MATRIX_LINE;
        info.index = j;
        info.flag = true;
        hcx::ConstantSP vector = Converter::toConstant_Vector(column, type, CK_VECTOR, info);
        if (vector->size() != rows) _throw_Data_Error("Each column of the Matrix must have the same length.");
        vectors.push_back(vector);
        ++j;
    }
    // The loop below indexes vectors up to cols, so the count actually iterated must match it.
    if (static_cast<int>(vectors.size()) != cols) _throw_Data_Error("Each column of the Matrix must have the same length.");
    hcx::ConstantSP matrix = _create_Matrix(type, cols, rows, cols);
    auto* m = static_cast<hcx::Matrix*>(matrix.get());
    for (int k = 0; k < cols; ++k) {
        // With zero rows there is nothing to copy and set is not called; the matrix is returned as
        // created.
        if (rows > 0 && !m->set(k, 0, vectors[static_cast<size_t>(k)]))
            _throw_Data_Error("Cannot fill column " + std::to_string(k) + " of a Matrix of " + getHelperTypeString(type) + ".");
    }
    return matrix;
}

// The columns are iterated once to infer the type and again to convert them, so they must be a
// re-iterable container: a one-shot iterator would be used up by the first pass.
hcx::ConstantSP _create_Matrix_With_SEQUENCE(py::handle columns, int rows, int cols) {
    const Type type = inferMatrixColumnType(columns);
    return _create_Matrix_With_COLUMNS(columns, type, rows, cols);
}

hcx::ConstantSP _create_Vector_Or_Matrix_With_NDARRAY(py::handle arrayHandle, const Type& type, const CreateKind& kind,
                                                      const int& formRequest, const VectorInfo& info) {
    const PyObjs& c = pyObjs();
    py::array array = py::reinterpret_borrow<py::array>(arrayHandle);
    const py::ssize_t d = array.ndim();
    if (d == 0) throw py::index_error("invalid axis: 0 (ndim = 0)");
    if (d > 2) _throw_Data_Error("Cannot create a Matrix from the given numpy.ndarray with dimension greater than 2.");
    // A 1-D array leaves here unless the caller asked for some other form, so the 1-D code further
    // down serves only such requests.
    if (formRequest == FORM_ANY || formRequest == FORM_VECTOR) {
        if (d == 1) return _create_Vector_With_NDARRAY(array, type, kind, info);
        if (formRequest == FORM_VECTOR) _throw_Data_Error("Cannot create a Vector from numpy.ndarray with dimension greater than 1.");
    }
    // np.matrix stays 2-D whatever its reshape is asked for, so the flattening below would not
    // give a 1-D array; a plain ndarray copy does.
    if (isInstance(array, c.np_matrix)) array = py::reinterpret_steal<py::array>(c.numpy.attr("array")(array).release());
    if (d == 2) {
        const py::ssize_t rows = array.shape(0), columns = array.shape(1);
        // Transposing before the row-major reshape lays the values out column after column: [[1,
        // 2, 3], [4, 5, 6]] becomes 1, 4, 2, 5, 3, 6, which is then cut into 3 columns of 2 rows.
        // The column count is passed before the row count.
        py::object flat = array.attr("transpose")().attr("reshape")(py::make_tuple(rows * columns));
        hcx::ConstantSP vector = _create_Vector_With_NDARRAY(flat, type, kind);
        return _create_Matrix_With_VECTOR(vector, static_cast<int>(columns), static_cast<int>(rows));
    }
    const py::ssize_t n = py::len(array);
    // Must come before the first element is read, which would raise an IndexError on an empty
    // array.
    if (n == 0) _throw_Data_Error("Cannot create a Matrix with 0 rows or 0 columns.");
    VectorInfo plain;
    py::object first = array[py::int_(0)];
    if (type.first != UNKNOWN) {
        if (type.first >= ARRAY_TYPE_OFFSET || type.first == ANY)
            _throw_Data_Error("Cannot create a Matrix with " + getHelperTypeString(type) + " type.");
        // A 1-D array of array-likes is a list of columns: the first one's length sets the row
        // count, and a later column of another length is refused during conversion.
        if (_is_Array_Like(first))
            return _create_Matrix_With_COLUMNS(array, type, static_cast<int>(py::len(first)), static_cast<int>(n));
        hcx::ConstantSP vector = Converter::toConstant_Vector(array, type, CK_VECTOR, plain);
        return _create_Matrix_With_VECTOR(vector, static_cast<int>(n), 1);
    }
    if (_is_Array_Like(first)) {
        // Without a requested type the common one is inferred over all columns first, so that an
        // integer column beside a floating one is not converted to a type of its own.
        const Type inferred = inferMatrixColumnType(array);
        return _create_Matrix_With_COLUMNS(array, inferred, static_cast<int>(py::len(first)), static_cast<int>(n));
    }
    hcx::ConstantSP vector = Converter::toConstant_Vector(array, type, CK_VECTOR, plain);
    return _create_Matrix_With_VECTOR(vector, 1, static_cast<int>(n));
}

}  // namespace converter
