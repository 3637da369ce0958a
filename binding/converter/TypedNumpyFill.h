// Typed NumPy arrays to engine vectors, and the typed buffer fill through which every converter
// holding raw machine values (NumPy data, pandas values, PyArrow buffers, scratch chunks) appends
// them to an engine vector. A fill callback receives a writable scratch copy (values, count),
// may rewrite it in place and appends it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include <pybind11/numpy.h>

#include "converter/Converter.h"
#include "hcx/Vector.h"

namespace converter {

// A one-dimensional array of a numeric, bool, text or datetime64 dtype to a vector of the known
// element type `type`.
hcx::ConstantSP _create_And_Append_With_ARRAYT(py::handle array, const Type& type, const VectorInfo& info);

// A STRING vector of texts read as the temporal `type` by the engine's cast; a text holding a NUL
// is refused, naming it and its place.
hcx::ConstantSP _cast_Texts_To_Temporal(const hcx::ConstantSP& strings, const Type& type, const VectorInfo& info);

// Every element through the scalar converter (ANY: each element's own type), for the element
// types no bulk fill handles; a refused element raises the element type error.
hcx::ConstantSP _create_Vector_By_Element(py::handle array, const Type& type, const VectorInfo& info);

// A column of int64, uint64 or float64 values given a decimal type, as a whole block: each value
// as integerToDecimal or floatToDecimal takes it (NaN and infinities null), a value whose
// `missing` flag is set null (`missing` may be null: none is), with no engine scalar per value;
// the first value the type cannot hold is refused by the scalar rule's text, naming its place.
hcx::ConstantSP _create_Decimals_With_NUMBERS(const py::array& values, const bool* missing, const Type& type,
                                              const VectorInfo& info);

// Bulk append of raw values, then the null flag refreshed over the appended range. Returns the
// engine's success flag.
bool _append_Values(hcx::ConstantSP& vector, const char* values, int count);
bool _append_Values(hcx::ConstantSP& vector, const short* values, int count);
bool _append_Values(hcx::ConstantSP& vector, const int* values, int count);
bool _append_Values(hcx::ConstantSP& vector, const long long* values, int count);
bool _append_Values(hcx::ConstantSP& vector, const float* values, int count);
bool _append_Values(hcx::ConstantSP& vector, const double* values, int count);

// Raw unscaled decimals of `scale` written after the vector's last element.
void _append_Decimals(hcx::ConstantSP& vector, const int* values, int count, int scale);
void _append_Decimals(hcx::ConstantSP& vector, const long long* values, int count, int scale);
void _append_Decimals(hcx::ConstantSP& vector, const __int128* values, int count, int scale);

// A block of n values of `width` bytes that a new vector can adopt, and the vector of `type`
// adopting it (the block is freed when the engine refuses it).
void* newBlock(size_t width, int64_t n);
hcx::ConstantSP adoptBlock(const Type& type, void* block, int64_t n, bool nullSeen);

// The engine null of the storage type T (char ... double).
template <typename T>
constexpr T nullOf() {
    if constexpr (std::is_same_v<T, char>) return hcx::NULL_CHAR;
    else if constexpr (std::is_same_v<T, short>) return hcx::NULL_SHORT;
    else if constexpr (std::is_same_v<T, int>) return hcx::NULL_INT;
    else if constexpr (std::is_same_v<T, long long>) return hcx::NULL_LONG;
    else if constexpr (std::is_same_v<T, float>) return hcx::NULL_FLOAT;
    else return hcx::NULL_DOUBLE;
}

constexpr int APPEND_CHUNK = 8192;

// Hands `n` source values to `callback(T* scratch, int count)` in chunks of at most 8192, each a
// scratch copy (the source is never written).
template <typename T, typename Callback>
void _append_In_Chunks(const T* source, uint64_t n, Callback& callback) {
    if (n == 0) return;
    const uint64_t chunk = std::min<uint64_t>(n, APPEND_CHUNK);
    std::unique_ptr<T[]> scratch(new T[chunk]);
    for (uint64_t offset = 0; offset < n; offset += chunk) {
        const int count = static_cast<int>(std::min<uint64_t>(chunk, n - offset));
        std::memcpy(scratch.get(), source + offset, sizeof(T) * count);
        callback(scratch.get(), count);
    }
}

}  // namespace converter
