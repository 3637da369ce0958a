// Helpers shared by the converter's source files (not part of the converter's public surface):
// decimal scale bounds, isinstance against cached types, and Python texts used in messages.
#pragma once

#include <string>

#include "converter/Converter.h"
#include "converter/PyObjs.h"
#include "errors/BindExceptions.h"
#include "hcx/TextUtil.h"

namespace converter {

// The (type, scale) of an engine constant; never carries the no-scale marker.
Type typeOfConstant(const hcx::ConstantSP& obj);

// Where an element stands, for messages: " (column "c", row 3)", " (key 'b')", " (at index 3)" and
// so on. Within an element being converted under an OuterPlace, a list's index is that element's
// place: a value nested in a column's row or a dictionary's value (a list, a dictionary or a set there)
// is named by the row or the key.
std::string elementPlace(int position, const VectorInfo& info);

// While it lives, the element at `position` of the container `info` describes is the place of what
// is converted within it, when no outer element is one already.
class OuterPlace {
public:
    OuterPlace(int position, const VectorInfo& info);
    ~OuterPlace();
    OuterPlace(const OuterPlace&) = delete;
    OuterPlace& operator=(const OuterPlace&) = delete;

private:
    bool holds_;
};

// The largest scale of a decimal (or decimal array) type; -1 for any other type.
int maxDecimalScale(int type);
// DataError when `scale` (not the no-scale marker) lies outside 0..max of a decimal type.
void checkDecimalScale(int type, int scale);

// isinstance(obj, type); a failing test raises the pending Python error.
inline bool isInstance(py::handle obj, const py::handle& type) {
    const int r = PyObject_IsInstance(obj.ptr(), type.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// A NumPy scalar or array: the only values read by their dtype. Other objects carry a dtype too
// (pandas's extension arrays, whose dtype may be no NumPy dtype at all) and are no one value.
inline bool isNumpyValue(py::handle obj) {
    const PyObjs& c = pyObjs();
    return isInstance(obj, c.np_generic) || isInstance(obj, c.np_ndarray);
}

// str(obj), or a placeholder when str() itself fails (messages must still be raised).
inline std::string pyStr(py::handle obj) {
    PyObject* s = PyObject_Str(obj.ptr());
    if (!s && PyLong_Check(obj.ptr())) {
        // An int past Python's limit on decimal digits has no str: its hexadecimal form has no limit.
        PyErr_Clear();
        s = PyNumber_ToBase(obj.ptr(), 16);
    }
    if (!s) {
        PyErr_Clear();
        return "<unprintable object>";
    }
    Py_ssize_t n = 0;
    const char* text = PyUnicode_AsUTF8AndSize(s, &n);
    std::string out = text ? std::string(text, static_cast<size_t>(n)) : std::string("<unprintable object>");
    if (!text) PyErr_Clear();
    Py_DECREF(s);
    return out;
}

// The kind letter of a value's NumPy dtype ("O", "U", "M", ...); "" for a value without one.
inline std::string dtypeKind(py::handle value) {
    const py::object dtype = py::getattr(value, "dtype", py::none());
    if (dtype.is_none()) return std::string();
    return py::str(py::getattr(dtype, "kind", py::str(""))).cast<std::string>();
}

// A NumPy array (0-d too) or a pandas Series or Index of Python objects, whose values the conversion
// takes one by one, as tolist() gives them.
inline bool holdsPythonObjects(py::handle value) { return py::hasattr(value, "tolist") && dtypeKind(value) == "O"; }

// str(type(obj)): "<class 'list'>".
inline std::string typeText(py::handle obj) { return pyStr(reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr()))); }

// Rich equality of two Python objects (dtype comparisons); errors propagate.
inline bool pyEquals(py::handle a, py::handle b) {
    if (!b) return false;
    const int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// Runs an engine operation on converted values; the engine's refusal of them (a cast it will not
// make, columns of unequal length) is a refused conversion like any other: a DataError, same text.
template <class EngineCall>
auto refusalsAsDataError(EngineCall&& call) -> decltype(call()) {
    try {
        return call();
    } catch (const pybind_halcyra::BindBaseException&) {
        throw;
    } catch (const hcx::RuntimeException& e) {
        throw pybind_halcyra::BindDataException(e.what());
    } catch (const hcx::IncompatibleTypeException& e) {
        throw pybind_halcyra::BindDataException(e.what());
    }
}

}  // namespace converter
