// The prices and quantities of a cryptocurrency engine's orders, given as Python numbers, as the
// decimal amounts they stand for.
#pragma once

#include <cstddef>

#include <pybind11/pybind11.h>

#include "hcx/Constant.h"

namespace py = pybind11;

namespace pybind_halcyra {

using OrderConversion = hcx::ConstantSP (*)(std::size_t position, py::handle argument);

// `orders` (one order as a tuple or list of its fields, or a DataFrame of them)
// converted by `convert`, except that the numbers of its decimal fields (price, lowerLimit,
// upperLimit, orderQty, slippage) are each the engine decimal of their own value: a Decimal of any
// places, a positive exponent made whole, several scales in one column, an integer past LONG, a NumPy
// unsigned integer of any size, a double as the shortest decimal that reads back as it where that
// has eight places at most. A number past
// what any of the engine's decimals of eight places holds goes on as one past it, whatever its places,
// so the engine refuses it as it refuses such a float. A Decimal within that range of more places, or
// digits, than DECIMAL128 holds is left to the conversion, which refuses it in its own words.
hcx::ConstantSP convertCryptoOrders(std::size_t position, py::handle orders, OrderConversion convert);

}  // namespace pybind_halcyra
