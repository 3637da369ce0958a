// Conversions between plain numbers, decimal text and the raw integers of DECIMAL32/64/128 values
// (raw = number x 10^scale). Every conversion reports overflow instead of wrapping; rounding, where a
// conversion drops digits, is half away from zero.
#pragma once

#include <string>
#include <string_view>

#include "hcx/Types.h"

namespace hcx {
namespace decimal_scaling {

// The largest scale of each raw width: 9 for int, 18 for long long, 38 for __int128.
template <class U> constexpr int maxScale();
template <> constexpr int maxScale<int>() { return 9; }
template <> constexpr int maxScale<long long>() { return 18; }
template <> constexpr int maxScale<__int128>() { return 38; }

template <class U> constexpr U nullRaw();
template <> constexpr int nullRaw<int>() { return NULL_DECIMAL32; }
template <> constexpr long long nullRaw<long long>() { return NULL_DECIMAL64; }
template <> constexpr __int128 nullRaw<__int128>() { return NULL_DECIMAL128; }

template <class U> constexpr DATA_TYPE typeCode();
template <> constexpr DATA_TYPE typeCode<int>() { return DT_DECIMAL32; }
template <> constexpr DATA_TYPE typeCode<long long>() { return DT_DECIMAL64; }
template <> constexpr DATA_TYPE typeCode<__int128>() { return DT_DECIMAL128; }

template <class U> constexpr bool isValidScale(int scale) { return scale >= 0 && scale <= maxScale<U>(); }

// RuntimeException "Scale out of bound (valid range: [0, 9], but get: 12)".
template <class U> [[noreturn]] void throwScaleOutOfRange(int scale);
// RuntimeException "Decimal math overflow: <what> doesn't fit DECIMAL64 at scale 4".
template <class U> [[noreturn]] void throwOverflow(const std::string& what, int scale);

// n x 10^scale; false when it leaves the width (its null counts as outside). Scale must be valid.
template <class U> bool fromInteger(__int128 n, int scale, U& out);
// A finite double, taken at its shortest round-trip text (so 0.285 is 0.285, not 0.28499...),
// rounded to the scale; false for NaN, infinities and overflow.
template <class U> bool fromDouble(double x, int scale, U& out);
// Plain ("-12.5") or exponent ("1.25e1") text, rounded to the scale; false for anything else
// (blanks included) and for overflow.
template <class U> bool fromText(std::string_view text, int scale, U& out);
// A raw value at scale `from` (0..38) to scale `to` of width U; false on overflow.
template <class U> bool rescale(__int128 raw, int from, int to, U& out);

// Raw value to number, truncated toward zero for the integer form.
__int128 toInteger(__int128 raw, int scale);
long double toLongDouble(__int128 raw, int scale);
// Raw value to the nearest DOUBLE or FLOAT, rounded once (0.1 at any scale is the double 0.1).
double toDouble(__int128 raw, int scale);
float toFloat(__int128 raw, int scale);
// "123.45", "-0.05", "7" (scale 0); the caller handles null.
std::string toText(__int128 raw, int scale);

}  // namespace decimal_scaling
}  // namespace hcx
