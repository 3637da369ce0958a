// A row handed to the simulator as a tuple or a list of values is converted value by value, and a
// datetime.datetime or pandas.Timestamp alone becomes TIMESTAMP, cut to the millisecond. The row's
// times between two milliseconds are converted at their full precision instead, so the engine
// refuses such an instant as it does when it comes as a datetime64 or in a column. Likewise a text
// holding a NUL is kept whole, so the engine refuses its symbol as it does in a text column.
#pragma once

#include <pybind11/pybind11.h>

#include "hcx/Constant.h"

namespace pybind_halcyra {

// The message as the engine is to read it: a tuple or list converted with its finer times and its
// texts holding a NUL kept (each alone or within a list or tuple); a frame with its texts whole;
// anything else converted as given.
hcx::ConstantSP rowMessageOf(const pybind11::object& msg);

}  // namespace pybind_halcyra
