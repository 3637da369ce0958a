// How the plugins' configuration dictionaries read their keys: by the text a key holds, whether it
// is given as a str, as bytes or as the engine's own STRING (cv.String), so these may mix. One name
// given twice in two spellings, or a key the engine would read as another name, is refused naming it.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "converter/KeyText.h"

namespace pybind_halcyra {

namespace py = pybind11;

// The engine's own STRING scalar (cv.String) given as a key.
bool isEngineString(const py::handle& key);
// A key's text as the engine reads it: a str's, a bytes' or an engine STRING's.
KeyText keyTextOf(const py::handle& key);
// A key the engine would read as another name (one holding a NUL, or no UTF-8), or that names the
// same key as one given before, is refused naming it, whatever the values: the engine ends a key at
// a NUL, so its value would be taken under a key the caller never wrote, and of two spellings of
// one key one would be lost without a word. `what` names a key in the refusals of one key (`noun` is
// its kind: "symbol", "key"), `given` leads the refusal of a key given twice.
void refuseKeysReadOtherwise(const py::dict& config, const char* function, const std::string& what, const std::string& noun,
                             const std::string& given);
// The name the engine reads for a configuration key: a str's own text, a bytes' content or an
// engine STRING's text (the conversion takes each as a STRING); false for a key of another type.
bool nameRead(const py::handle& key, std::string& name);
// The key as the dictionary will hold it: a bytes or engine STRING key as the str of its text, so
// that a dictionary mixing them with str keys is one of STRING keys; a bytes key that is no UTF-8
// stays as it is.
py::object keyAsStr(const py::handle& key, const std::string& name);
// The dictionary with each key read as its text (keyAsStr), in the same order.
py::dict keysAsStr(const py::dict& dictionary);

}  // namespace pybind_halcyra
