// Python texts holding a NUL, found before the conversion (which keeps them whole) hands them where
// they may be read as names: a text given alone, in a list, a tuple or a dict (its keys and values),
// in an array or Series of Python objects (nested too), or as a 0-d array's value. Typed text arrays,
// bytes and the engine's own values are found by keptTextWithNul, for the places that read only names.
#pragma once

#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "converter/NestingGuard.h"
#include "converter/ObjectsInPlace.h"
#include "converter/PyObjs.h"
#include "converter/TypeModelSupport.h"
#include "errors/BindExceptions.h"
#include "hcx/Exceptions.h"
#include "hcx/TextColumnNul.h"
#include "hcx/TextUtil.h"
#include "wrappers/CorvaneConstant.h"

namespace pybind_halcyra {

namespace py = pybind11;

// A Python str's UTF-8 when it holds a NUL. Read in place: a column of texts is walked text by
// text, and a refusal is composed only for the one that holds a NUL. A str without UTF-8 (a lone
// surrogate) is left to the conversion, which refuses it in its own words.
inline bool unicodeHoldsNul(PyObject* text) {
    // Looked for in the str's own code units: a str that is not ASCII is not made to build (and
    // keep) its UTF-8 just to be searched.
    if (PyUnicode_READY(text) != 0) {
        PyErr_Clear();
        return false;
    }
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
    const void* data = PyUnicode_DATA(text);
    switch (PyUnicode_KIND(text)) {
        case PyUnicode_1BYTE_KIND: return std::memchr(data, 0, static_cast<std::size_t>(length)) != nullptr;
        case PyUnicode_2BYTE_KIND: {
            const auto* units = static_cast<const Py_UCS2*>(data);
            return std::find(units, units + length, Py_UCS2{0}) != units + length;
        }
        default: {
            const auto* units = static_cast<const Py_UCS4*>(data);
            return std::find(units, units + length, Py_UCS4{0}) != units + length;
        }
    }
}

inline std::optional<std::string_view> textWithNul(PyObject* text) {
    if (!unicodeHoldsNul(text)) return std::nullopt;
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (data == nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    if (std::memchr(data, 0, static_cast<std::size_t>(size)) == nullptr) return std::nullopt;
    return std::string_view(data, static_cast<std::size_t>(size));
}

// One level of a walk into a container: one holding itself raises RecursionError, and one nested
// past the converter's depth the DataError its conversion would give, however high Python's
// recursion limit is raised (the C stack would run out first).
struct NulWalkDepth {
    converter::NestingGuard level{" while reading texts for a NUL"};
};

// A text the walk below leaves to the conversion, unless told otherwise, which keeps it whole: an engine STRING, SYMBOL or
// BLOB value (a scalar or a vector), bytes, or a NumPy str or bytes array. A call's argument or a
// script's variable of these reaches the engine whole (a function reading it as a name refuses it
// itself); where every argument is a name, it is refused as a Python str is. Its first text holding a
// NUL; none when it holds none or is no such value.
inline std::optional<std::string> keptTextWithNul(const py::handle& value) {
    const auto holdsNul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
    if (PyBytes_Check(value.ptr())) {
        std::string text(PyBytes_AS_STRING(value.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(value.ptr())));
        return holdsNul(text) ? std::optional<std::string>(std::move(text)) : std::nullopt;
    }
    if (py::isinstance<CorvaneConstant>(value)) {
        const auto& wrapper = value.cast<const CorvaneConstant&>();
        if (!wrapper.holdsConstant()) return std::nullopt;
        hcx::Util::TextHoldingNul found = hcx::Util::firstTextHoldingNul(wrapper.getConstant());
        if (found.row < 0) return std::nullopt;
        return std::move(found.text);
    }
    if (!py::isinstance<py::array>(value)) return std::nullopt;
    const py::array array = py::reinterpret_borrow<py::array>(value);
    const char kind = array.dtype().kind();
    if (kind != 'U' && kind != 'S') return std::nullopt;
    // NumPy pads each element with NULs, and drops them when it gives one: a NUL inside is one with
    // something other than a NUL after it. Read in place, element by element, the array made flat.
    const py::array flat = py::reinterpret_borrow<py::array>(py::object(array.attr("ravel")()));
    const auto* base = static_cast<const char*>(flat.data());
    const py::ssize_t count = flat.size(), stride = flat.ndim() > 0 ? flat.strides(0) : 0, width = flat.itemsize();
    for (py::ssize_t i = 0; i < count; ++i) {
        const char* element = base + i * stride;
        if (kind == 'S') {
            const py::ssize_t end = static_cast<py::ssize_t>(std::string_view(element, static_cast<std::size_t>(width)).find_last_not_of('\0')) + 1;
            const std::string text(element, static_cast<std::size_t>(end));
            if (holdsNul(text)) return text;
            continue;
        }
        std::u32string units(reinterpret_cast<const char32_t*>(element), static_cast<std::size_t>(width / 4));
        units.erase(units.find_last_not_of(U'\0') + 1);
        if (units.find(U'\0') == std::u32string::npos) continue;
        const py::object text = py::reinterpret_steal<py::object>(
            PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, units.data(), static_cast<Py_ssize_t>(units.size())));
        if (!text) throw py::error_already_set();
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
        if (utf8 == nullptr) {
            PyErr_Clear();  // a lone surrogate: left to the conversion's refusal
            continue;
        }
        return std::string(utf8, static_cast<std::size_t>(size));
    }
    return std::nullopt;
}

// The same, given alone or within a list, a tuple, or an array or Series of objects (nested too):
// where each element of such a container is read as a name, bytes or an engine text in it is one as
// a str is. Dicts and tables are not looked into: their texts are values, not names.
inline std::optional<std::string> keptTextWithNulWithin(const py::handle& value) {
    if (auto kept = keptTextWithNul(value)) return kept;
    PyObject* const object = value.ptr();
    if (object == Py_None || PyUnicode_Check(object) || PyBytes_Check(object) || PyLong_Check(object) ||
        PyFloat_Check(object) || PyDict_Check(object) || py::isinstance<CorvaneConstant>(value))
        return std::nullopt;
    const bool sequence = PyList_Check(object) || PyTuple_Check(object);
    if (!sequence && !converter::holdsPythonObjects(value)) return std::nullopt;
    const py::object elements = sequence ? py::reinterpret_borrow<py::object>(value) : value.attr("tolist")();
    // A container holding itself raises RecursionError, as its conversion would.
    const NulWalkDepth depth;
    if (!PyList_Check(elements.ptr()) && !PyTuple_Check(elements.ptr())) {
        // A 0-d array's value; one giving back its own kind holds no text.
        if (Py_TYPE(elements.ptr()) == Py_TYPE(object)) return std::nullopt;
        return keptTextWithNulWithin(elements);
    }
    for (const auto& element : py::reinterpret_borrow<py::sequence>(elements))
        if (auto kept = keptTextWithNulWithin(element)) return kept;
    return std::nullopt;
}

// Calls refuse(why) for the first text holding a NUL; refuse is expected to throw. `why` is in
// Util::nulWhereNameEnds's words ("'a\x00b' holds a NUL character, where a name ends: read as a name,
// it would be a."), or, where the engine refuses such a text in words of its own (`what`: "name"
// for a name, "text" for a filter's value), in those ("'a\x00b' holds a NUL character: a name ends
// at it, and would be read as a."). `strArrays`: NumPy str arrays are looked at too, wherever a str
// would be (bytes are binary data, a BLOB's, and stay whole).
inline void refuseTextsHoldingNul(const py::handle& value, const std::function<void(const std::string&)>& refuse,
                                  const std::string& what = "", bool strArrays = false) {
    const auto refuseText = [&](const std::string& text) {
        refuse(what.empty() ? hcx::Util::nulWhereNameEnds(text) : hcx::Util::nulInText(text, what));
    };
    if (PyUnicode_Check(value.ptr())) {
        if (const auto text = textWithNul(value.ptr())) refuseText(std::string(*text));
        return;
    }
    PyObject* const object = value.ptr();
    if (strArrays && py::isinstance<py::array>(value) && py::reinterpret_borrow<py::array>(value).dtype().kind() == 'U') {
        if (const auto text = keptTextWithNul(value)) refuseText(*text);
        return;
    }
    // Numbers, None and bytes hold no text; the cheapest tests come first, as a column of objects
    // is walked element by element.
    if (object == Py_None || PyLong_Check(object) || PyFloat_Check(object) || PyBytes_Check(object)) return;
    if (PyList_Check(object) || PyTuple_Check(object)) {
        // A list holding itself raises RecursionError, as its conversion would.
        const NulWalkDepth depth;
        for (const auto& element : py::reinterpret_borrow<py::sequence>(value))
            refuseTextsHoldingNul(element, refuse, what, strArrays);
        return;
    }
    // Engine values hold their texts as converted: not looked into (an engine table's attribute
    // lookup would read a column per call).
    if (py::isinstance<CorvaneConstant>(value)) return;
    if (converter::isInstance(value, converter::pyObjs().pd_DataFrame)) {
        // Its columns are converted as Series are (its labels keep a NUL whole).
        const NulWalkDepth depth;
        for (const auto& item : value.attr("items")())
            refuseTextsHoldingNul(py::reinterpret_borrow<py::tuple>(item)[1], refuse, what, strArrays);
        return;
    }
    if (PyDict_Check(object)) {
        // A dict's values are converted as a list's are; its keys too (d[`k] reads them by name).
        const NulWalkDepth depth;
        for (const auto& item : py::reinterpret_borrow<py::dict>(value)) {
            refuseTextsHoldingNul(item.first, refuse, what, strArrays);
            refuseTextsHoldingNul(item.second, refuse, what, strArrays);
        }
        return;
    }
    const bool zeroDimensional = py::hasattr(value, "ndim") && py::hasattr(value, "tolist") &&
                                 py::int_(py::getattr(value, "ndim")).cast<long long>() == 0;
    if (!zeroDimensional && converter::holdsPythonObjects(value)) {
        const NulWalkDepth depth;
        // Only what can hold a text is looked into: a Decimal, a date or a NumPy number is passed by
        // without asking it for attributes.
        const auto walked = stopAtObjectInPlace(value, [&](PyObject* element) {
            if (PyUnicode_Check(element) || PyList_Check(element) || PyTuple_Check(element) || PyDict_Check(element) ||
                py::isinstance<py::array>(element))
                refuseTextsHoldingNul(py::handle(element), refuse, what, strArrays);
            return false;
        });
        if (walked) return;
    }
    // A 2-d array's tolist gives lists: they are walked as given ones.
    const py::object values = converter::holdsPythonObjects(value) || zeroDimensional ? value.attr("tolist")()
                                                                           : py::reinterpret_borrow<py::object>(value);
    // A NumPy scalar with no Python counterpart (a long double) gives back its own kind from
    // tolist: it holds no text, and reading it again would never end.
    const bool sameKind = Py_TYPE(values.ptr()) == Py_TYPE(value.ptr());
    const bool sequence = PyList_Check(values.ptr()) || PyTuple_Check(values.ptr());
    if (values.is(value) ? !sequence : sameKind) return;
    // A list holding itself raises RecursionError, as its conversion would.
    const NulWalkDepth depth;
    if (!sequence) return refuseTextsHoldingNul(values, refuse, what, strArrays);  // a 0-d array's value
    for (const auto& element : py::reinterpret_borrow<py::sequence>(values))
        refuseTextsHoldingNul(element, refuse, what, strArrays);
}

// A call's arguments, each walked as above: a text holding a NUL, read as a name by the function,
// would name another object (dropStreamEngine of "ts\0x" would drop ts, dropColumns! of ["a\0x"]
// would drop a), so the call is refused naming the argument, a refused conversion as any other
// (DataError). A text is one whether Python holds it as a str or a NumPy str array; bytes are
// binary data (a BLOB) and, as an engine value, are handed to the function as they are.
// One argument, at its place in the call (counted from 1).
inline void refuseArgumentHoldingNul(const std::string& function, std::size_t position, const py::handle& argument) {
    refuseTextsHoldingNul(
        argument,
        [&](const std::string& why) {
            // A function made without a name (def (a) {...}) has none to put before its words.
            const std::string head = function.empty() ? "The argument " : function + ": the argument ";
            throw BindDataException(head + std::to_string(position) + " " + why);
        },
        "", true);
}

inline void refuseArgumentsHoldingNul(const std::string& function, const py::handle& arguments) {
    std::size_t position = 0;
    for (const py::handle argument : arguments) refuseArgumentHoldingNul(function, ++position, argument);
}

// The same, the argument at a call's place p named at `place(p)`: where it stands in `function`
// (a partial application's arguments fill its open slots).
template <class Place>
void refuseArgumentsHoldingNul(const std::string& function, const py::handle& arguments, const Place& place) {
    std::size_t position = 0;
    for (const py::handle argument : arguments) refuseArgumentHoldingNul(function, place(++position), argument);
}

// A script's variables, each value walked as above: a script reads a variable's text as a name as
// readily as an argument's, so the variable is refused, named (DataError, as a call's argument).
inline void refuseVariablesHoldingNul(const py::handle& variables) {
    if (!PyDict_Check(variables.ptr())) return;  // the conversion of the variables refuses it
    for (const auto& item : py::reinterpret_borrow<py::dict>(variables)) {
        refuseTextsHoldingNul(item.second, [&](const std::string& why) {
            const std::string name = PyUnicode_Check(item.first.ptr()) ? item.first.cast<std::string>()
                                                                       : py::repr(item.first).cast<std::string>();
            throw BindDataException("The variable " + hcx::Util::nulShown(name) + " " + why);
        });
    }
}

}  // namespace pybind_halcyra
