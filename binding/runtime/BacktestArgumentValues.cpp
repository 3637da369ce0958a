#include "runtime/BacktestArgumentValues.h"

#include <string>

#include "hcx/StringScalar.h"
#include "wrappers/CorvaneConstant.h"

#include "converter/NestingGuard.h"
#include "converter/TextsHoldingNul.h"
#include "converter/TypeModelSupport.h"

namespace pybind_halcyra {

namespace {

struct NumpyTypes {
    py::object longDouble, array, float64, isfinite;
};

// nullptr where NumPy is not loaded (then no value holds a long double) or where a long double is a
// double, which the conversion takes already.
const NumpyTypes* numpyTypes() {
    PyObject* numpy = PyDict_GetItemString(PyImport_GetModuleDict(), "numpy");
    if (numpy == nullptr) return nullptr;
    static const NumpyTypes* types = [numpy]() -> const NumpyTypes* {
        py::object module = py::reinterpret_borrow<py::object>(numpy);
        auto* read = new NumpyTypes{module.attr("longdouble"), module.attr("ndarray"), module.attr("float64"),
                                    module.attr("isfinite")};
        return read->longDouble.is(read->float64) ? nullptr : read;
    }();
    return types;
}

py::object numberOf(const NumpyTypes& numpy, py::handle value) {
    const bool whole = py::cast<bool>(numpy.isfinite(value)) && py::cast<bool>(value.attr("is_integer")());
    if (whole) {
        py::object integer = py::reinterpret_steal<py::object>(PyNumber_Long(value.ptr()));
        if (!integer) throw py::error_already_set();
        // Past LONG it is read as the double a float64 of it is, as a DOUBLE key reads one.
        int overflow = 0;
        PyLong_AsLongLongAndOverflow(integer.ptr(), &overflow);
        if (overflow == 0) return integer;
    }
    py::object number = py::reinterpret_steal<py::object>(PyNumber_Float(value.ptr()));
    if (!number) throw py::error_already_set();
    return number;
}

// nullptr when the text holds no NUL.
py::object wholeText(py::handle value) {
    // A text without UTF-8 is left to the conversion's refusal.
    const auto text = textWithNul(value.ptr());
    if (!text) return py::object();
    return CorvaneConstant::wrap(new hcx::String(std::string(*text), false));
}

py::object replaced(const NumpyTypes* numpy, py::handle value, int depth);

// An array, Series or Index of Python objects holding a text with a NUL: a copy with each such
// text whole, in the form the conversion takes as it takes the given one (an array stays an array
// of that shape, a Series or Index becomes the list of its values); nullptr when it holds none.
py::object objectsWithTextsWhole(const NumpyTypes* numpy, py::handle value, int depth) {
    // A value of dtype "O" has NumPy loaded, whatever its long double is.
    const bool array = py::isinstance(value, py::module_::import("numpy").attr("ndarray"));
    if (array && py::cast<int>(value.attr("ndim")) == 0) return replaced(numpy, value[py::tuple()], depth);
    // Looked through where the objects lie first: a copy is made only of one holding such a text.
    const auto found =
        stopAtObjectInPlace(value, [](PyObject* item) { return PyUnicode_Check(item) && unicodeHoldsNul(item); });
    if (found && !*found) return py::object();
    py::list values = array ? py::list(value.attr("ravel")()) : py::list(value.attr("tolist")());
    bool changed = false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        py::object whole = PyUnicode_Check(values[i].ptr()) ? wholeText(values[i]) : py::object();
        if (whole) {
            values[i] = whole;
            changed = true;
        }
    }
    if (!changed) return py::object();
    if (!array) return std::move(values);
    py::object copy = value.attr("copy")();
    py::object flat = copy.attr("reshape")(-1);
    for (std::size_t i = 0; i < values.size(); ++i) flat[py::int_(i)] = values[i];
    return copy;
}

// nullptr when the value holds nothing to replace.
py::object replaced(const NumpyTypes* numpy, py::handle value, int depth) {
    // Deeper than the conversion goes the value is left to its refusal.
    if (depth > converter::NestingGuard::MAX_DEPTH) return py::object();
    if (PyUnicode_Check(value.ptr())) return wholeText(value);
    // An engine value (a quote table each append) is taken as it is; looking for its attributes
    // would read a column per call.
    if (py::isinstance<CorvaneConstant>(value)) return py::object();
    if (converter::holdsPythonObjects(value)) return objectsWithTextsWhole(numpy, value, depth + 1);
    if (numpy != nullptr && py::isinstance(value, numpy->longDouble)) return numberOf(*numpy, value);
    if (numpy != nullptr && py::isinstance(value, numpy->array)) {
        const NumpyTypes& types = *numpy;
        if (!py::object(value.attr("dtype").attr("type")).is(types.longDouble)) return py::object();
        if (py::cast<int>(value.attr("ndim")) == 0) return numberOf(types, value[py::tuple()]);
        return value.attr("astype")(types.float64);
    }
    if (PyDict_Check(value.ptr())) {
        py::dict copy;
        bool changed = false;
        for (const auto& [key, item] : py::reinterpret_borrow<py::dict>(value)) {
            py::object number = replaced(numpy, item, depth + 1);
            changed = changed || number;
            copy[key] = number ? number : py::reinterpret_borrow<py::object>(item);
        }
        return changed ? py::object(copy) : py::object();
    }
    if (PyList_Check(value.ptr()) || PyTuple_Check(value.ptr())) {
        py::list copy;
        bool changed = false;
        for (const auto& item : py::reinterpret_borrow<py::sequence>(value)) {
            py::object number = replaced(numpy, item, depth + 1);
            changed = changed || number;
            copy.append(number ? number : py::reinterpret_borrow<py::object>(item));
        }
        if (!changed) return py::object();
        return PyTuple_Check(value.ptr()) ? py::object(py::tuple(copy)) : py::object(copy);
    }
    return py::object();
}

}  // namespace

py::object backtestValues(py::handle value) {
    py::object read = replaced(numpyTypes(), value, 0);
    return read ? read : py::reinterpret_borrow<py::object>(value);
}

}  // namespace pybind_halcyra
