#include "converter/Float32Neighbours.h"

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

// Lines of floats alone (a float32 array, an engine FLOAT vector) hold no integer and are not walked.
bool mayHoldIntegers(py::handle line) {
    hcx::ConstantSP constant;
    if (_try_Get_Constant(line, constant)) return constant->getCategory() == hcx::INTEGRAL;
    return !(isInstance(line, pyObjs().np_ndarray) && py::reinterpret_borrow<py::array>(line).dtype().kind() == 'f');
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

// The type was not asked for, and DOUBLE holds the integer: with no place to decide, the values are
// refused rather than one stored as another number.
HELPER_TYPE floatReadingOf(const FastItems& items, const VectorInfo& info, int row) {
    for (Py_ssize_t i = 0; i < items.size(); ++i) {
        long long value;
        if (!integerElement(items[i], value)) continue;
        const float held = static_cast<float>(value);
        if (static_cast<long double>(held) == static_cast<long double>(value)) continue;
        if (boundForTypedPlace) return DOUBLE;
        char heldText[48];
        std::snprintf(heldText, sizeof heldText, "%.0f", static_cast<double>(held));
        _throw_Data_Error("The value " + std::to_string(value) + elementPlace(row >= 0 ? row : static_cast<int>(i), info) +
                          " is no FLOAT: FLOAT, the type its float32 neighbours give the values, would hold " +
                          heldText + " in its place; DOUBLE holds it.");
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
