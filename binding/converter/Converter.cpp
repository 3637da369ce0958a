// The single entry from Python into the engine: one isinstance test per rule, in a fixed order,
// against the cached types; each kind of object goes to its own converter.
#include "converter/Converter.h"

#include "converter/NestingGuard.h"
#include "converter/NumpyArrays.h"
#include "converter/PandasSeries.h"
#include "converter/PyObjs.h"
#include "converter/PythonScalars.h"
#include "converter/Sequences.h"
#include "converter/SetsDictsTables.h"
#include "converter/TypeModelSupport.h"

namespace converter {

hcx::ConstantSP Converter::toConstant(py::handle obj, const Type& type) {
    NestingGuard nesting(" while converting a nested Python value");
    // None, what a callback mostly returns, is neither a wrapped constant nor a container: the null
    // the scalar rule below gives it, without the failed attribute look-up and the isinstance tests.
    if (obj.is_none()) return _create_Null_Constant(type);
    const PyObjs& c = pyObjs();
    hcx::ConstantSP constant;
    if (_try_Get_Constant(obj, constant)) return constant;
    if (isInstance(obj, c.pd_DataFrame)) return _create_Table_With_DICT(obj, TableChecker(py::dict()));
    VectorInfo plain;
    if (isInstance(obj, c.tuple_type)) return _create_Vector_With_TUPLE(obj, type, CK_ANYVECTOR, plain);
    if (isInstance(obj, c.list_type)) return _create_Vector_With_LIST(obj, type, CK_ANYVECTOR, plain);
    if (isInstance(obj, c.np_ndarray)) {
        // A 0-dimensional array is one value (a variable, a dictionary's value, a key of a
        // configuration), taken as convert_scalar takes it: it has no axis to make a vector of.
        if (py::reinterpret_borrow<py::array>(obj).ndim() == 0) return toConstant_Scalar(obj, type, false);
        return _create_Vector_Or_Matrix_With_NDARRAY(obj, type, CK_ANYVECTOR, FORM_ANY);
    }
    if (isInstance(obj, c.pd_Series) || isInstance(obj, c.pd_Index)) return _create_Vector_With_PANDAS(obj, type, CK_ANYVECTOR, plain);
    if (isInstance(obj, c.set_type)) return _create_Set_With_SET(obj, type);
    if (isInstance(obj, c.dict_type)) return _create_Dictionary_With_DICT(obj, type, TYPE_UNKNOWN, true);
    return toConstant_Scalar(obj, type, false);
}

}  // namespace converter
