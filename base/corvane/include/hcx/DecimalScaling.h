// Conversions between plain numbers, decimal text and the raw integers of DECIMAL32/64/128 values
// (raw = number x 10^scale). Every conversion reports overflow instead of wrapping; rounding, where a
// conversion drops digits, is half away from zero.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "hcx/DecimalMath.h"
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
// fromText telling why a text was not taken: no number of those forms, or a number the width
// cannot hold at the scale.
enum class TextRead { Read, NotANumber, Overflow };
template <class U> TextRead readText(std::string_view text, int scale, U& out);
// A raw value at scale `from` (0..38) to scale `to` of width U; false on overflow.
template <class U> bool rescale(__int128 raw, int from, int to, U& out);

// Raw value to number, truncated toward zero for the integer form.
__int128 toInteger(__int128 raw, int scale);
long double toLongDouble(__int128 raw, int scale);
// The nearest DOUBLE or FLOAT to the decimal, rounded once: the road of toDouble and toFloat below
// near a midpoint (a value a binary fraction holds exactly, as every midpoint is, by integers; any
// other by its text).
double nearestDoubleOfText(__int128 raw, int scale);
float nearestFloatOfText(__int128 raw, int scale);

namespace detail {

constexpr std::array<long double, MAX_POW10_INT128_EXPONENT + 1> makePow10LongDoubleTable() {
    std::array<long double, MAX_POW10_INT128_EXPONENT + 1> table{};
    for (int n = 0; n <= MAX_POW10_INT128_EXPONENT; ++n) table[n] = static_cast<long double>(POW10_INT128_TABLE[n]);
    return table;
}
inline constexpr std::array<long double, MAX_POW10_INT128_EXPONENT + 1> POW10_LONG_DOUBLE = makePow10LongDoubleTable();

// The significand bits of an 80-bit long double below `keep` bits: how far the value lies from the
// nearest number of that width, in units of the long double's last place; half is the midpoint.
inline bool nearMidpoint(long double q, int keep) {
    std::uint64_t significand;
    std::memcpy(&significand, &q, sizeof significand);
    const int dropped = 64 - keep;
    const std::uint64_t rest = significand & ((std::uint64_t{1} << dropped) - 1);
    const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
    // The quotient lies within a few last places of the decimal's value.
    constexpr std::uint64_t margin = 16;
    return rest + margin >= half && rest <= half + margin;
}

inline constexpr bool EXTENDED_LONG_DOUBLE = std::numeric_limits<long double>::digits == 64;

}  // namespace detail

// Raw value to the nearest DOUBLE, rounded once (0.1 at any scale is the double 0.1). Whole
// operands a double holds divide exactly; otherwise an 80-bit quotient rounds to the same double
// unless it lies near a midpoint, which the text decides.
inline double toDouble(__int128 raw, int scale) {
    if (scale <= 0) return static_cast<double>(raw);
    constexpr __int128 exact = static_cast<__int128>(1) << 53;
    if (scale <= 22 && raw <= exact && raw >= -exact)
        return static_cast<double>(raw) / static_cast<double>(detail::POW10_LONG_DOUBLE[scale]);
    if constexpr (detail::EXTENDED_LONG_DOUBLE) {
        const long double q = static_cast<long double>(raw) / detail::POW10_LONG_DOUBLE[scale];
        if (!detail::nearMidpoint(q, 53)) return static_cast<double>(q);
    }
    return nearestDoubleOfText(raw, scale);
}

// Raw value to the nearest FLOAT, rounded once, as toDouble; a double quotient (itself rounded
// once) serves where it lies away from a float midpoint.
inline float toFloat(__int128 raw, int scale) {
    if (scale <= 0) return static_cast<float>(raw);
    constexpr __int128 exact = static_cast<__int128>(1) << 24;
    if (scale <= 10 && raw <= exact && raw >= -exact)
        return static_cast<float>(raw) / static_cast<float>(detail::POW10_LONG_DOUBLE[scale]);
    constexpr __int128 exactDouble = static_cast<__int128>(1) << 53;
    if (scale <= 22 && raw <= exactDouble && raw >= -exactDouble) {
        const double d = static_cast<double>(raw) / static_cast<double>(detail::POW10_LONG_DOUBLE[scale]);
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        // The 29 fraction bits a float drops, within a unit of half: too near to trust d's rounding.
        const std::uint64_t rest = bits & ((std::uint64_t{1} << 29) - 1), half = std::uint64_t{1} << 28;
        if (rest + 2 < half || rest > half + 2) return static_cast<float>(d);
        // Near it, d is still the decimal itself when d x 10^scale is raw exactly (a midpoint, a
        // whole amount): then one conversion rounds it.
        const double p = static_cast<double>(detail::POW10_LONG_DOUBLE[scale]);
        if (std::fma(d, p, -static_cast<double>(raw)) == 0.0) return static_cast<float>(d);
    }
    if constexpr (detail::EXTENDED_LONG_DOUBLE) {
        const long double q = static_cast<long double>(raw) / detail::POW10_LONG_DOUBLE[scale];
        if (!detail::nearMidpoint(q, 24)) return static_cast<float>(q);
    }
    return nearestFloatOfText(raw, scale);
}
// "123.45", "-0.05", "7" (scale 0); the caller handles null.
std::string toText(__int128 raw, int scale);

}  // namespace decimal_scaling
}  // namespace hcx
