// The bytes of a name given from Python (a column, a variable, a shared table, a subscription).
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace converter {

namespace py = pybind11;

// A str's UTF-8 or a bytes' content, which the engine judges as it judges every name. A str Python
// can't give as UTF-8 (one holding a lone surrogate) is refused here in the engine's words for such
// bytes: "The column name 'a\udcffb' is not UTF-8 text; a name holds UTF-8 text only." (`what` is
// "column name"). Any other object is a TypeError naming its type.
std::string nameText(py::handle name, const std::string& what);

}  // namespace converter
