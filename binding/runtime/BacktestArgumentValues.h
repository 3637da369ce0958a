// The values given to the backtest, read alike through every door: NumPy long doubles as the numbers
// they are (the conversion has no type for them), and texts holding a NUL whole (the conversion reads a
// text up to it, which for a symbol would name another instrument; the engine refuses such a symbol).
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace pybind_halcyra {

// The value with every long double and every text holding a NUL in it (itself, in a dictionary, list
// or tuple at any depth the conversion takes, or a long double array) replaced: a long double by a
// number, a whole one within LONG by its integer (judged by its own digits, not a double's), any other
// by the nearest double (an array by its doubles); a text by the engine's string of all its bytes. The
// value itself when it holds none.
py::object backtestValues(py::handle value);

}  // namespace pybind_halcyra
