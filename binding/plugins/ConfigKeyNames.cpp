// The configuration keys of the plugins, read by the text they hold (see the header).
#include "plugins/ConfigKeyNames.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "hcx/Exceptions.h"
#include "hcx/TextUtil.h"
#include "wrappers/CorvaneConstant.h"
#include "wrappers/WrapperSupport.h"

namespace pybind_halcyra {

// The engine's own STRING scalar (cv.String) given as a key: read by its text, as a str is.
bool isEngineString(const py::handle& key) {
    if (!py::isinstance<CorvaneScalar>(key)) return false;
    const auto& scalar = key.cast<const CorvaneScalar&>();
    return scalar.holdsConstant() && scalar.getConstant()->getType() == hcx::DT_STRING;
}

// A key's text as the engine reads it: a str's, a bytes' or an engine STRING's.
KeyText keyTextOf(const py::handle& key) {
    if (!isEngineString(key)) return keyText(key);
    const std::string text = key.cast<const CorvaneScalar&>().getConstant()->getString();
    PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
    if (decoded == nullptr) {
        PyErr_Clear();
        return {KeyText::NOT_UTF8, text, std::string(py::repr(key))};
    }
    const py::str asStr = py::reinterpret_steal<py::str>(decoded);
    return {KeyText::TEXT, text, std::string(py::repr(asStr))};
}

// How a key spells its name, for the refusal of one name given twice.
const char* spellingOf(const py::handle& key) {
    return PyUnicode_Check(key.ptr()) ? "str" : PyBytes_Check(key.ptr()) ? "bytes" : "String";
}

// A key the engine would read as another name, or that names the same key as one given before, is
// refused naming it, whatever the values: the engine ends a key at a NUL, so its value would be
// taken under a key the caller never wrote, and of two spellings of one key one would be lost
// without a word.
// `what` names a key in the refusals of one key (`noun` is its kind: "symbol", "key"), `given` leads
// the refusal of a key given twice.
void refuseKeysReadOtherwise(const py::dict& config, const char* function, const std::string& what, const std::string& noun,
                             const std::string& given) {
    static const std::array<std::string, 3> SPELLINGS{"str", "bytes", "String"};
    std::unordered_map<std::string, std::string> names;  // the name -> how it was spelt first
    for (const auto& item : config) {
        const KeyText text = keyTextOf(item.first);
        if (text.kind == KeyText::NOT_UTF8)
            throw hcx::IllegalArgumentException(function, what + " must be UTF-8 text: " + hcx::Util::namedByEnds(text.shown) + " given.");
        if (text.kind != KeyText::TEXT) continue;
        if (const std::string nul = nulKeyReadAs(text, noun); !nul.empty())
            throw hcx::IllegalArgumentException(function, what + " must not hold a NUL character: " + nul);
        const std::string spelling = spellingOf(item.first);
        const auto [first, isNew] = names.emplace(text.name, spelling);
        if (isNew) continue;
        // Named in one order whichever came first: "as str and as bytes".
        const auto rank = [&](const std::string& s) { return std::find(SPELLINGS.begin(), SPELLINGS.end(), s); };
        const bool inOrder = rank(first->second) <= rank(spelling);
        throw hcx::IllegalArgumentException(function, given + text.name + " is given twice (as " +
                                                          (inOrder ? first->second : spelling) + " and as " +
                                                          (inOrder ? spelling : first->second) + ").");
    }
}

// The name the engine reads for a configuration key: a str's own text, a bytes' content or an
// engine STRING's text (the conversion takes each as a STRING); false for a key of another type.
bool nameRead(const py::handle& key, std::string& name) {
    KeyText text = keyTextOf(key);
    name = std::move(text.name);
    return text.kind == KeyText::TEXT;
}

// The key as the dictionary will hold it: a bytes or engine STRING key as the str of its text, so
// that a dictionary mixing them with str keys is one of STRING keys; a bytes key that is no UTF-8
// stays as it is.
py::object keyAsStr(const py::handle& key, const std::string& name) {
    if (!PyBytes_Check(key.ptr()) && !isEngineString(key)) return py::reinterpret_borrow<py::object>(key);
    PyObject* text = PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "strict");
    if (text == nullptr) {
        PyErr_Clear();
        return py::reinterpret_borrow<py::object>(key);
    }
    return py::reinterpret_steal<py::object>(text);
}

py::dict keysAsStr(const py::dict& dictionary) {
    py::dict read;
    for (const auto& item : dictionary) {
        std::string name;
        read[nameRead(item.first, name) ? keyAsStr(item.first, name) : py::reinterpret_borrow<py::object>(item.first)] =
            item.second;
    }
    return read;
}

}  // namespace pybind_halcyra
