// Scalar kernels of the arithmetic operators, one per compute width. Each returns the null of its
// width for a division by zero; the block loops add the null of null operands.
#pragma once

#include <cmath>
#include <limits>
#include <string>

#include "ElementwiseCore.h"
#include "hcx/DecimalMath.h"
#include "hcx/DecimalScaling.h"

namespace hcx {
namespace ops {

// Floor division: the quotient rounded toward negative infinity.
template <class T>
inline T floorDiv(T a, T b) {
    if (b == 0) return nullOf<T>();
    if (b == -1) return wrapSub<T>(0, a);
    T q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The remainder with the divisor's sign.
template <class T>
inline T floorMod(T a, T b) {
    if (b == 0) return nullOf<T>();
    if (b == -1) return 0;
    T r = a % b;
    if (r != 0 && ((r < 0) != (b < 0))) r += b;
    return r;
}

inline double floorModDouble(double a, double b) {
    if (b == 0) return nullOf<double>();
    double r = std::fmod(a, b);
    if (r != 0 && ((r < 0) != (b < 0))) r += b;
    return r;
}

inline double plainDivide(double a, double b) { return b == 0 ? nullOf<double>() : a / b; }

// Integer power by squaring, exact in LONG: a value beyond LONG is null rather than a wrapped
// one. A negative exponent truncates the fraction toward zero (so only 1 and -1 keep a value), and
// 0 to a negative power is a division by zero.
inline long long integerPower(long long base, long long exponent) {
    if (exponent < 0) {
        if (base == 1) return 1;
        if (base == -1) return (exponent & 1) ? -1 : 1;
        if (base == 0) return nullOf<long long>();
        return 0;
    }
    long long result = 1;
    while (exponent != 0) {
        if ((exponent & 1) && __builtin_mul_overflow(result, base, &result)) return nullOf<long long>();
        exponent >>= 1;
        // A square past LONG with exponent bits left makes the result larger still.
        if (exponent != 0 && __builtin_mul_overflow(base, base, &base)) return nullOf<long long>();
    }
    return result;
}

// A 32-bit temporal computed in 64 bits: values outside the 32-bit range become null.
inline int narrowToInt(long long v) {
    return (v > std::numeric_limits<int>::max() || v <= std::numeric_limits<int>::min()) ? nullOf<int>()
                                                                                            : static_cast<int>(v);
}

// ---- decimals: raw 128-bit values at the result scale, narrowed to the result width ----

template <class R>
[[noreturn]] inline void decimalOverflow(const char* opName, int scale) {
    decimal_scaling::throwOverflow<R>(std::string("the result of ") + opName, scale);
}

template <class R>
inline R narrowDecimal(__int128 v, const char* opName, int scale) {
    if constexpr (std::is_same_v<R, __int128>) {
        if (v == nullOf<__int128>()) decimalOverflow<R>(opName, scale);
        return v;
    } else {
        if (v > std::numeric_limits<R>::max() || v <= std::numeric_limits<R>::min()) decimalOverflow<R>(opName, scale);
        return static_cast<R>(v);
    }
}

template <class R>
inline R decimalAdd(__int128 a, __int128 b, int scale) {
    __int128 r;
    if (__builtin_add_overflow(a, b, &r)) decimalOverflow<R>("add", scale);
    return narrowDecimal<R>(r, "add", scale);
}

template <class R>
inline R decimalSub(__int128 a, __int128 b, int scale) {
    __int128 r;
    if (__builtin_sub_overflow(a, b, &r)) decimalOverflow<R>("sub", scale);
    return narrowDecimal<R>(r, "sub", scale);
}

template <class R>
inline R decimalMul(__int128 a, __int128 b, int scale) {
    __int128 r;
    if (__builtin_mul_overflow(a, b, &r)) decimalOverflow<R>("multiply", scale);
    return narrowDecimal<R>(r, "multiply", scale);
}

// a / b at one scale, truncated toward zero.
template <class R>
inline R decimalDivide(__int128 a, __int128 b, int scale) {
    if (b == 0) return nullOf<R>();
    __int128 numerator;
    if (__builtin_mul_overflow(a, POW10_INT128_TABLE[scale], &numerator)) decimalOverflow<R>("divide", scale);
    return narrowDecimal<R>(numerator / b, "divide", scale);
}

template <class R>
inline R decimalMod(__int128 a, __int128 b, int scale) {
    if (b == 0) return nullOf<R>();
    __int128 r = b == -1 ? 0 : a % b;
    if (r != 0 && ((r < 0) != (b < 0))) r += b;
    return narrowDecimal<R>(r, "mod", scale);
}

}  // namespace ops
}  // namespace hcx
