// A DataFrame handed straight to a plugin (quotes, orders): a column of Python texts (dtype object,
// what pandas 2 makes of texts) is converted without a type, which ends each text at a NUL; the
// plugins test their symbols for a NUL and must see it, as they do in a typed text column.
#pragma once

#include <pybind11/pybind11.h>

#include "hcx/Constant.h"

namespace pybind_halcyra {

// The frame converted with each object column that holds a text with a NUL given STRING, which
// keeps every text whole; a dictionary with each frame among its values so converted (the quotes of
// several asset classes); any other value converted as given.
hcx::ConstantSP keepingNulTextsWhole(const pybind11::handle& value);

}  // namespace pybind_halcyra
