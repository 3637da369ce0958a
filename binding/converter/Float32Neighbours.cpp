#include "converter/Float32Neighbours.h"

#include <cmath>
#include <cstdio>
#include <string>

#include <pybind11/numpy.h>

#include "converter/PyObjs.h"
#include "converter/PythonScalars.h"
#include "converter/Sequences.h"
#include "converter/TypeModelSupport.h"

namespace converter {

namespace {

thread_local bool boundForTypedPlace = false;

// Lines of floats alone (a float32 array, an engine FLOAT vector) hold no integer and are not walked,
// nor is a NumPy integer array whose values all lie within 2^24, each of which FLOAT holds exactly:
// judged by its least and greatest value, in one pass of NumPy's.
bool mayHoldIntegers(py::handle line) {
    hcx::ConstantSP constant;
    if (_try_Get_Constant(line, constant)) return constant->getCategory() == hcx::INTEGRAL;
    if (!isInstance(line, pyObjs().np_ndarray)) return true;
    const auto array = py::reinterpret_borrow<py::array>(line);
    const char kind = array.dtype().kind();
    if (kind == 'f') return false;
    if (kind != 'i' && kind != 'u') return true;
    if (array.size() == 0) return false;
    constexpr long long WHOLE_FLOATS = 1LL << 24;
    const py::int_ least = array.attr("min")(), greatest = array.attr("max")();
    return least < py::int_(-WHOLE_FLOATS) || greatest > py::int_(WHOLE_FLOATS);
}

}  // namespace

ReadForTypedPlace::ReadForTypedPlace() : before_(boundForTypedPlace) { boundForTypedPlace = true; }

ReadForTypedPlace::~ReadForTypedPlace() { boundForTypedPlace = before_; }

bool integerElement(py::handle element, long long& value) {
    hcx::ConstantSP constant;
    if (_try_Get_Constant(element, constant)) {
        if (!constant->isScalar() || constant->getCategory() != hcx::INTEGRAL || constant->isNull()) return false;
        value = constant->getLong();
        return true;
    }
    if (PyBool_Check(element.ptr()) || !PyIndex_Check(element.ptr())) return false;
    PyObject* index = PyNumber_Index(element.ptr());
    if (index == nullptr) {
        PyErr_Clear();
        return false;
    }
    int overflow = 0;
    value = PyLong_AsLongLongAndOverflow(index, &overflow);
    Py_DECREF(index);
    if (overflow != 0 || (value == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return false;
    }
    return true;
}

namespace {

// Whether FLOAT would hold the integer `element` stands for as another number, naming both in
// `given` and `held`. A Python int past 64 bits is compared as the int it is; one past FLOAT's range
// is left to the conversion's own refusal, as is any element that is no integer.
bool floatRoundsInteger(py::handle element, std::string& given, std::string& held) {
    long long value;
    float kept;
    if (integerElement(element, value)) {
        kept = static_cast<float>(value);
        if (static_cast<long double>(kept) == static_cast<long double>(value)) return false;
        given = std::to_string(value);
    } else if (PyLong_Check(element.ptr()) && !PyBool_Check(element.ptr())) {
        const double wide = PyLong_AsDouble(element.ptr());
        if (wide == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
        kept = static_cast<float>(wide);
        if (!std::isfinite(kept)) return false;
        const py::object whole = py::reinterpret_steal<py::object>(PyLong_FromDouble(static_cast<double>(kept)));
        if (!whole) throw py::error_already_set();
        const int same = PyObject_RichCompareBool(whole.ptr(), element.ptr(), Py_EQ);
        if (same < 0) throw py::error_already_set();
        if (same == 1) return false;
        given = py::str(py::int_(py::reinterpret_borrow<py::object>(element))).cast<std::string>();
    } else {
        return false;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.0f", static_cast<double>(kept));
    held = text;
    return true;
}

}  // namespace

// The type was not asked for, and DOUBLE holds the integer: with no place to decide, the values are
// refused rather than one stored as another number.
HELPER_TYPE floatReadingOf(const FastItems& items, const VectorInfo& info, int row) {
    for (Py_ssize_t i = 0; i < items.size(); ++i) {
        std::string given, held;
        if (!floatRoundsInteger(items[i], given, held)) continue;
        if (boundForTypedPlace) return DOUBLE;
        _throw_Data_Error("The value " + given + elementPlace(row >= 0 ? row : static_cast<int>(i), info) +
                          " is no FLOAT: FLOAT, the type its float32 neighbours give the values, would hold " + held +
                          " in its place; DOUBLE holds it.");
    }
    return FLOAT;
}

HELPER_TYPE floatReadingOfRows(const FastItems& rows, const VectorInfo& info) {
    for (Py_ssize_t j = 0; j < rows.size(); ++j) {
        if (mayHoldIntegers(rows[j]) && floatReadingOf(FastItems(rows[j]), info, static_cast<int>(j)) == DOUBLE) return DOUBLE;
    }
    return FLOAT;
}

HELPER_TYPE floatReadingOfColumns(py::handle columns) {
    Py_ssize_t j = 0;
    for (py::handle column : py::reinterpret_borrow<py::iterable>(columns)) {
        VectorInfo info;
        info.kind = VectorInfo::MATRIX_LINE;
        info.index = static_cast<uint64_t>(j++);
        info.flag = true;
        if (mayHoldIntegers(column) && floatReadingOf(FastItems(column), info) == DOUBLE) return DOUBLE;
    }
    return FLOAT;
}

}  // namespace converter
