// Engine values to plain Python objects: the shared pieces the element-wise conversions and the
// NumPy conversion both use (text decoding, decimal building). The conversions themselves are the
// engine -> Python members of converter::Converter (Converter.h).
#pragma once

#include <cstddef>
#include <vector>

#include <pybind11/pybind11.h>

#include "converter/Converter.h"

namespace converter {

// A Python str of engine text bytes. Invalid UTF-8 never raises: the bad bytes are dropped and one
// error line is written to the engine log.
py::object _decode_UTF8_String(const char* bytes, size_t length);

// Appends the decimal digits of value, most significant first; nothing for a value <= 0.
void _get_Decimal_Digits(long long value, std::vector<int>& digits);
void _get_Decimal_Digits(__int128 value, std::vector<int>& digits);

// decimal.Decimal(DecimalTuple(sign, digits, -scale)) of an unscaled value.
py::object makePythonDecimal(__int128 unscaled, int scale);

}  // namespace converter
