// The text of a dictionary key, taken from the key itself before the dictionary is converted:
// NumPy's str and bytes drop trailing NULs from their str() and repr(), so a key is judged by its own
// content and shown as a plain str or bytes of it.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "hcx/TextUtil.h"
#include "hcx/Types.h"

namespace pybind_halcyra {

namespace py = pybind11;

struct KeyText {
    enum Kind { OTHER, TEXT, NOT_UTF8 };
    Kind kind = OTHER;
    std::string name;   // a str's UTF-8 or a bytes' content
    std::string shown;  // the repr of a plain str or bytes of that content (of the key itself when no UTF-8)
};

inline KeyText keyText(const py::handle& key) {
    KeyText text;
    if (PyUnicode_Check(key.ptr())) {
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(key.ptr(), &size);
        if (data == nullptr) {
            PyErr_Clear();
            text.kind = KeyText::NOT_UTF8;
            text.shown = py::repr(key);
            return text;
        }
        text.kind = KeyText::TEXT;
        text.name.assign(data, static_cast<std::size_t>(size));
        text.shown = py::repr(py::str(text.name));
    } else if (PyBytes_Check(key.ptr())) {
        text.name.assign(PyBytes_AS_STRING(key.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(key.ptr())));
        text.shown = py::repr(py::bytes(text.name));
        // Bytes are read as their UTF-8 text: bytes that are none are no key the engine can read.
        PyObject* decoded = PyUnicode_DecodeUTF8(text.name.data(), static_cast<Py_ssize_t>(text.name.size()), "strict");
        if (decoded == nullptr) {
            PyErr_Clear();
            text.kind = KeyText::NOT_UTF8;
        } else {
            Py_DECREF(decoded);
            text.kind = KeyText::TEXT;
        }
    }
    return text;
}

// A text key holding a NUL: kept whole by the conversion, but read as a name (d.a, a column of a
// table made of the dictionary) it would be another key. The refusal's text; empty for any other key.
// Bytes are binary data (BLOB keys), kept whole as a key as they are as a value, but for keys given
// STRING or SYMBOL (`keyType`), where they are text keys like any other.
inline std::string nulKeyRefusal(const py::handle& key, int keyType) {
    if (!PyUnicode_Check(key.ptr()) && keyType != hcx::DT_STRING && keyType != hcx::DT_SYMBOL) return std::string();
    const KeyText text = keyText(key);
    const std::string head = text.kind == KeyText::TEXT ? hcx::Util::readUpToNul(text.name, "name") : "";
    if (head.empty()) return std::string();
    // A long key is named by its ends, as other refused values are.
    return "The key " + hcx::Util::namedByEnds(text.shown) + " holds a NUL character, where a name ends: read as a name, it would be " +
           head + ".";
}

// How a refusal of a given key holding a NUL ends, after "... must not hold a NUL character: ":
// "'a\x00b' given, which would be read as a." (`place` follows "given"; `what` is the key's kind,
// "key" or "symbol", named when the NUL comes first); empty for any other key.
inline std::string nulKeyReadAs(const KeyText& text, const std::string& what, const std::string& place = "") {
    const std::string head = text.kind == KeyText::TEXT ? hcx::Util::readUpToNul(text.name, what) : "";
    if (head.empty()) return std::string();
    return hcx::Util::namedByEnds(text.shown) + " given" + place + ", which would be read as " + head + ".";
}

}  // namespace pybind_halcyra
