// The static constructors of the containers from NumPy arrays, Python sets and pandas DataFrames:
// each accepts only its own Python type and hands the data to the converter.
#include "converter/Converter.h"
#include "converter/NumpyArrays.h"
#include "converter/PyObjs.h"
#include "converter/SetsDictsTables.h"
#include "wrappers/Containers.h"
#include "wrappers/WrapperSupport.h"

namespace pybind_halcyra {

namespace {

const char* const NEED_NDARRAY = "need convert from numpy ndarray.";
const converter::Type ANY_TYPE = converter::makeType(hcx::DT_ANY);

enum class RequestedForm { VECTOR, MATRIX };

// The kind and the form are separate requests: a matrix passes CK_VECTOR just as a plain vector
// does, so the form alone tells the converter which of the two to build.
hcx::ConstantSP convertArray(const py::object& data, const converter::Type& type, converter::CreateKind kind,
                             RequestedForm form) {
    const int formRequest = form == RequestedForm::MATRIX ? converter::FORM_MATRIX : converter::FORM_VECTOR;
    return converter::_create_Vector_Or_Matrix_With_NDARRAY(data, type, kind, formRequest);
}

}  // namespace

// The data is checked before the type is read, so a wrong container is refused with its own
// message even when the type is bad too.
py::object CorvaneVector::fromNumpy(const py::object& data, const py::object& type) {
    requireInstance(data, converter::pyObjs().np_ndarray, NEED_NDARRAY);
    return CorvaneVector::wrap(convertArray(data, converter::Converter::toHelperType(type), converter::CK_VECTOR, RequestedForm::VECTOR));
}
// There is no type argument: the elements are always asked for as ANY, and CK_ANYVECTOR goes with
// it.
py::object CorvaneAnyVector::fromNumpy(const py::object& data) {
    requireInstance(data, converter::pyObjs().np_ndarray, NEED_NDARRAY);
    return CorvaneVector::wrap(convertArray(data, ANY_TYPE, converter::CK_ANYVECTOR, RequestedForm::VECTOR));
}
// Differs from CorvaneVector::fromNumpy only in the kind, CK_ARRAYVECTOR; the type goes through
// the same toHelperType reading.
py::object CorvaneArrayVector::fromNumpy(const py::object& data, const py::object& type) {
    requireInstance(data, converter::pyObjs().np_ndarray, NEED_NDARRAY);
    return CorvaneVector::wrap(
        convertArray(data, converter::Converter::toHelperType(type), converter::CK_ARRAYVECTOR, RequestedForm::VECTOR));
}
// The result goes through CorvaneConstant::wrap, where the three vector constructors use
// CorvaneVector::wrap.
py::object CorvaneMatrix::fromNumpy(const py::object& data, const py::object& type) {
    requireInstance(data, converter::pyObjs().np_ndarray, NEED_NDARRAY);
    return CorvaneConstant::wrap(
        convertArray(data, converter::Converter::toHelperType(type), converter::CK_VECTOR, RequestedForm::MATRIX));
}
py::object CorvaneSet::fromSet(const py::object& data, const py::object& type) {
    requireInstance(data, converter::pyObjs().set_type, "need convert from python set.");
    return CorvaneConstant::wrap(converter::_create_Set_With_SET(data, converter::Converter::toHelperType(type)));
}


// The DataFrame itself goes to the converter, whose name speaks of a dict. The column types travel
// in the checker, a named local that lives until the conversion is done.
py::object CorvaneTable::fromPandas(const py::object& data, const py::dict& types) {
    requireInstance(data, converter::pyObjs().pd_DataFrame, "need convert from pandas DataFrame.");
    converter::TableChecker checker(types);
    return CorvaneConstant::wrap(converter::_create_Table_With_DICT(data, checker));
}

}  // namespace pybind_halcyra
