// Powers of ten as 128-bit integers, shared by the decimal types and the converters that scale
// whole numbers into raw decimal values.
#pragma once

#include <array>

namespace hcx {

// 2^127 - 1, the greatest int128 (written out: std::numeric_limits knows __int128 only in GNU mode).
inline constexpr __int128 INT128_MAX_VALUE = (static_cast<__int128>(1) << 126) - 1 + (static_cast<__int128>(1) << 126);
// 10^38 is the largest power of ten below 2^127 - 1.
inline constexpr int MAX_POW10_INT128_EXPONENT = 38;

namespace decimal_detail {
constexpr std::array<__int128, MAX_POW10_INT128_EXPONENT + 1> makePow10Int128Table() {
    std::array<__int128, MAX_POW10_INT128_EXPONENT + 1> table{};
    __int128 power = 1;
    for (int n = 0; n <= MAX_POW10_INT128_EXPONENT; ++n) {
        table[n] = power;
        if (n < MAX_POW10_INT128_EXPONENT) power *= 10;
    }
    return table;
}
}  // namespace decimal_detail

// Entry n holds 10^n.
inline constexpr std::array<__int128, MAX_POW10_INT128_EXPONENT + 1> POW10_INT128_TABLE =
    decimal_detail::makePow10Int128Table();

// Raises IllegalArgumentException naming the exponent; out of line to keep callers small.
[[noreturn]] void throwPow10ExponentOutOfRange(int exponent);

// 10^exponent for exponent 0 to 38. Anything else is refused rather than read past the table.
inline __int128 pow10Int128(int exponent) {
    if (exponent < 0 || exponent > MAX_POW10_INT128_EXPONENT) [[unlikely]]
        throwPow10ExponentOutOfRange(exponent);
    return POW10_INT128_TABLE[exponent];
}

}  // namespace hcx
