// Chunked fills of text, BLOB and decimal vectors from arrays of Python objects: texts are handed
// to the engine 1024 at a time, decimals are computed into chunks of up to 65535 raw values.
#pragma once

#include <functional>

#include "converter/Converter.h"

namespace converter {

// Appends up to `count` elements of `array` (any iterable) as SYMBOL, STRING, UUID, IPADDR or
// INT128 texts; missing values become the type's null.
void _append_Strings_With_ARRAY(hcx::ConstantSP& vector, py::handle array, int count, const VectorInfo& info);
// Stores element i of `array` at position i of a BLOB vector already sized to the element count.
void _set_Blobs_With_ARRAY(hcx::ConstantSP& vector, py::handle array, const VectorInfo& info);

template <typename T>
using DecimalAppender = std::function<void(T* values, int count)>;

// Converts elements [start, end) of a one-dimensional object array to unscaled decimals at the
// type pair's scale and hands them to `appender` in chunks. True when an element was missing.
bool _append_Decimal32_With_OBJECT_ARRAY(py::handle array, int end, int start, const Type& type,
                                         const DecimalAppender<int>& appender, const VectorInfo& info);
bool _append_Decimal64_With_OBJECT_ARRAY(py::handle array, int end, int start, const Type& type,
                                         const DecimalAppender<long long>& appender, const VectorInfo& info);
bool _append_Decimal128_With_OBJECT_ARRAY(py::handle array, int end, int start, const Type& type,
                                          const DecimalAppender<__int128>& appender, const VectorInfo& info);

}  // namespace converter
