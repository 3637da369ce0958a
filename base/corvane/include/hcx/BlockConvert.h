// Whole-block conversions between the element widths of vectors, with the null of each width
// mapped to the null of the other. Decimals carry a scale (>= 0); plain numbers pass -1.
// Every loop is over a plain array, so the compiler can vectorise the common cases.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "hcx/DecimalMath.h"
#include "hcx/DecimalScaling.h"
#include "hcx/Exceptions.h"
#include "hcx/Types.h"

namespace hcx {
namespace blockconv {

template <class T>
struct NullOf;
template <> struct NullOf<char> { static constexpr char value = NULL_CHAR; };
template <> struct NullOf<short> { static constexpr short value = NULL_SHORT; };
template <> struct NullOf<int> { static constexpr int value = NULL_INT; };
template <> struct NullOf<long long> { static constexpr long long value = NULL_LONG; };
template <> struct NullOf<float> { static constexpr float value = NULL_FLOAT; };
template <> struct NullOf<double> { static constexpr double value = NULL_DOUBLE; };
template <> struct NullOf<__int128> { static constexpr __int128 value = NULL_DECIMAL128; };

template <class T>
constexpr T nullOf() { return NullOf<T>::value; }

// True when any of the n values is the null of T.
template <class T>
inline bool anyNull(const T* p, long long n) {
    const T null = nullOf<T>();
    bool found = false;
    for (long long i = 0; i < n; ++i) found |= (p[i] == null);
    return found;
}

// |v| <= limit, without negating the most negative value.
template <class T>
inline bool withinMagnitude(T v, T limit) { return v <= limit && v >= -limit; }

// A floating value fits integer type I when it lies strictly inside I's range; the null of I is
// never a valid value, so the bottom is excluded too.
template <class I, class F>
inline bool floatFits(F v) {
    constexpr long double lo = static_cast<long double>(std::numeric_limits<I>::min());
    constexpr long double hi = static_cast<long double>(std::numeric_limits<I>::max());
    const long double x = v;
    return x > lo && x < hi + 1.0L;
}

// Plain number to plain number. Integer narrowing keeps the low bits (as a cast does); a floating
// value outside the integer's or FLOAT's range, NaN or infinity becomes null.
template <class From, class To>
inline void plain(const From* src, long long n, To* dst) {
    if constexpr (std::is_same_v<From, To>) {
        if (src != dst) std::memmove(dst, src, static_cast<std::size_t>(n) * sizeof(To));
    } else if constexpr (std::is_floating_point_v<From> && std::is_integral_v<To>) {
        for (long long i = 0; i < n; ++i) {
            const From v = src[i];
            dst[i] = (v == nullOf<From>() || !floatFits<To>(v)) ? nullOf<To>() : static_cast<To>(v);
        }
    } else if constexpr (std::is_same_v<From, double> && std::is_same_v<To, float>) {
        // Past FLOAT's range (or NaN, an infinity, the null) is null, as for a single value: kept,
        // it would be an infinity some readers take for a value and others for the null.
        constexpr double greatest = static_cast<double>(std::numeric_limits<float>::max());
        for (long long i = 0; i < n; ++i) {
            const double v = src[i];
            dst[i] = std::fabs(v) <= greatest ? static_cast<float>(v) : nullOf<float>();
        }
    } else {
        for (long long i = 0; i < n; ++i) {
            const From v = src[i];
            dst[i] = v == nullOf<From>() ? nullOf<To>() : static_cast<To>(v);
        }
    }
}

// Plain number to BOOL: null stays null, anything else is 1 or 0.
template <class From>
inline void toBool(const From* src, long long n, char* dst) {
    for (long long i = 0; i < n; ++i) {
        const From v = src[i];
        dst[i] = v == nullOf<From>() ? NULL_BOOL : static_cast<char>(v != 0);
    }
}

// Raw decimal of `scale` to a plain number: the integer part, or the value for floats.
template <class From, class To>
inline void fromDecimal(const From* src, long long n, int scale, To* dst) {
    if constexpr (std::is_floating_point_v<To>) {
        // Each the nearest float to the decimal, rounded once: 0.1 at scale 30 is the double 0.1.
        for (long long i = 0; i < n; ++i) {
            const From v = src[i];
            if (v == nullOf<From>()) dst[i] = nullOf<To>();
            else if constexpr (std::is_same_v<To, float>) dst[i] = decimal_scaling::toFloat(v, scale);
            else dst[i] = static_cast<To>(decimal_scaling::toDouble(v, scale));
        }
    } else {
        const From divisor = static_cast<From>(pow10Int128(scale));
        for (long long i = 0; i < n; ++i) {
            const From v = src[i];
            dst[i] = v == nullOf<From>() ? nullOf<To>() : static_cast<To>(v / divisor);
        }
    }
}

// Rounds half away from zero, as decimals do when they take floating values.
inline long double roundHalfAway(long double x) { return x < 0 ? -std::floor(-x + 0.5L) : std::floor(x + 0.5L); }

// DOUBLE block to a raw decimal of scale <= 22, where 10^scale is a double exactly: the product
// is read on doubles, without the long double's rounding-mode switches per value. A double is the
// number its shortest text writes (1.555, not 1.55499...), as a DOUBLE scalar given a decimal type
// takes it. False when a value does not fit To.
template <class To>
inline bool doublesToDecimal(const double* src, long long n, int scale, To* dst) {
    const double factor = static_cast<double>(pow10Int128(scale));
    const To limit = std::numeric_limits<To>::max();
    for (long long i = 0; i < n; ++i) {
        const double v = src[i];
        // The double product lies within 2^-53 (relative) of the exact one, so a value whose
        // double product is farther than 1.25 x 2^-50 from a half rounds to the same integer as
        // its shortest text does; every other value (a few more than need it) takes the text road.
        // From 2^51 on the error is past a half anyway; the null (-DBL_MAX), NaN and the
        // infinities fail that bound too, and are told apart after it.
        const double magnitude = std::fabs(v * factor);
        if (magnitude < 0x1p51) {
            // Adding and taking back 2^52 rounds to the nearest whole number, which is the
            // half-away rounding for anything not within the bound of a half.
            const double nearest = (magnitude + 0x1p52) - 0x1p52;
            const double fromHalf = 0.5 - std::fabs(magnitude - nearest);
            if (fromHalf > magnitude * 0x1.4p-50) {
                const long long r = static_cast<long long>(nearest);
                // A narrower decimal refuses what it cannot hold, never wraps into another value.
                if constexpr (sizeof(To) < sizeof(long long)) {
                    if (r > static_cast<long long>(limit)) return false;
                }
                dst[i] = static_cast<To>(v < 0 ? -r : r);
                continue;
            }
        }
        if (v == nullOf<double>()) {
            dst[i] = nullOf<To>();
        } else if (!decimal_scaling::fromDouble<To>(v, scale, dst[i])) {
            return false;
        }
    }
    return true;
}

// Plain number to raw decimal of `scale`; false when a value does not fit To.
template <class From, class To>
inline bool toDecimal(const From* src, long long n, int scale, To* dst) {
    if constexpr (std::is_same_v<From, float>) {
        // A FLOAT is taken as the DOUBLE it widens to, as a FLOAT scalar given a decimal type is.
        constexpr long long CHUNK = 1024;
        double wide[CHUNK];
        for (long long start = 0; start < n; start += CHUNK) {
            const long long count = std::min(CHUNK, n - start);
            for (long long k = 0; k < count; ++k)
                wide[k] = src[start + k] == nullOf<float>() ? nullOf<double>() : static_cast<double>(src[start + k]);
            if (!toDecimal<double, To>(wide, count, scale, dst + start)) return false;
        }
        return true;
    }
    const __int128 factor = pow10Int128(scale);
    const To limit = std::numeric_limits<To>::max();
    if constexpr (std::is_floating_point_v<From>) {
        const long double f = static_cast<long double>(factor);
        // 2^(bits-1): a whole value strictly inside +-bound fits To and is not its null marker
        // (the width's largest value, 2^127 - 1, has no long double of its own).
        const long double bound = std::ldexp(1.0L, static_cast<int>(sizeof(To) * 8 - 1));
        // Below 2^63 the rounding is the hardware's 64-bit truncation of the same sum (floor and
        // truncation agree on non-negative values), far faster than floor and the library's
        // 128-bit conversion.
        constexpr long double wide = 9.2e18L;
        constexpr bool decimalWidth = std::is_same_v<To, int> || std::is_same_v<To, long long> ||
                                      std::is_same_v<To, __int128>;
        if constexpr (std::is_same_v<From, double> && decimalWidth) {
            if (scale <= 22) return doublesToDecimal(src, n, scale, dst);
        }
        for (long long i = 0; i < n; ++i) {
            const From v = src[i];
            if (v == nullOf<From>()) { dst[i] = nullOf<To>(); continue; }
            const long double scaled = static_cast<long double>(v) * f;
            if constexpr (std::is_same_v<From, double> && decimalWidth) {
                // A double is the number its shortest text writes (1.555, not 1.55499...), as a
                // DOUBLE scalar given a decimal type takes it. The binary product rounds the same
                // way unless it lies within the double's own error of a half: only those take the
                // text road.
                const long double magnitude = scaled < 0 ? -scaled : scaled;
                const long double half = magnitude - std::floor(magnitude) - 0.5L;
                if (!(half > magnitude * 0x1p-50L || half < -magnitude * 0x1p-50L)) {
                    if (!decimal_scaling::fromDouble<To>(v, scale, dst[i])) return false;
                    continue;
                }
            }
            if (scaled < wide && scaled > -wide) {
                const long long r = scaled < 0 ? -static_cast<long long>(-scaled + 0.5L)
                                               : static_cast<long long>(scaled + 0.5L);
                // A narrower decimal refuses what it cannot hold, never wraps into another value or null.
                if constexpr (sizeof(To) < sizeof(long long)) {
                    if (r > static_cast<long long>(limit) || r < -static_cast<long long>(limit)) return false;
                }
                dst[i] = static_cast<To>(r);
                continue;
            }
            const long double x = roundHalfAway(scaled);
            if (!(x < bound && x > -bound)) return false;
            dst[i] = static_cast<To>(static_cast<__int128>(x));
        }
    } else {
        const __int128 bound = static_cast<__int128>(limit) / factor;
        for (long long i = 0; i < n; ++i) {
            const From v = src[i];
            if (v == nullOf<From>()) { dst[i] = nullOf<To>(); continue; }
            const __int128 w = static_cast<__int128>(v);
            if (!withinMagnitude<__int128>(w, bound)) return false;
            dst[i] = static_cast<To>(w * factor);
        }
    }
    return true;
}

// Raw decimal of fromScale to raw decimal of toScale. Scaling down rounds half away from zero.
// False when a value does not fit To.
template <class From, class To>
inline bool rescale(const From* src, long long n, int fromScale, int toScale, To* dst) {
    if (fromScale == toScale) {
        if constexpr (std::is_same_v<From, To>) {
            if (src != dst) std::memmove(dst, src, static_cast<std::size_t>(n) * sizeof(To));
            return true;
        } else {
            const __int128 limit = std::numeric_limits<To>::max();
            for (long long i = 0; i < n; ++i) {
                const From v = src[i];
                if (v == nullOf<From>()) { dst[i] = nullOf<To>(); continue; }
                if (!withinMagnitude<__int128>(v, limit)) return false;
                dst[i] = static_cast<To>(v);
            }
            return true;
        }
    }
    const __int128 limit = std::numeric_limits<To>::max();
    if (toScale > fromScale) {
        const __int128 factor = pow10Int128(toScale - fromScale);
        const __int128 bound = limit / factor;
        for (long long i = 0; i < n; ++i) {
            const From v = src[i];
            if (v == nullOf<From>()) { dst[i] = nullOf<To>(); continue; }
            if (!withinMagnitude<__int128>(v, bound)) return false;
            dst[i] = static_cast<To>(static_cast<__int128>(v) * factor);
        }
    } else {
        const __int128 divisor = pow10Int128(fromScale - toScale);
        const __int128 half = divisor / 2;
        for (long long i = 0; i < n; ++i) {
            const From v = src[i];
            if (v == nullOf<From>()) { dst[i] = nullOf<To>(); continue; }
            __int128 w = static_cast<__int128>(v) / divisor;
            const __int128 r = static_cast<__int128>(v) % divisor;
            if (r >= half && half > 0) ++w;
            else if (-r >= half && half > 0) --w;
            if (!withinMagnitude<__int128>(w, limit)) return false;
            dst[i] = static_cast<To>(w);
        }
    }
    return true;
}

// Any number (decimal when its scale is >= 0) to any number. False on decimal overflow.
template <class From, class To>
inline bool convert(const From* src, long long n, int fromScale, To* dst, int toScale) {
    if (fromScale < 0 && toScale < 0) {
        plain(src, n, dst);
        return true;
    }
    if (toScale < 0) {
        if constexpr (std::is_floating_point_v<From>) {
            plain(src, n, dst);
        } else {
            fromDecimal(src, n, fromScale, dst);
        }
        return true;
    }
    if constexpr (std::is_floating_point_v<To>) {
        return false;  // a decimal target is always an integer width
    } else {
        if (fromScale < 0) return toDecimal(src, n, toScale, dst);
        if constexpr (std::is_floating_point_v<From>) {
            return false;
        } else {
            return rescale(src, n, fromScale, toScale, dst);
        }
    }
}

// Copies n values of one width and tells whether any is null, in one pass. Floating values that
// are NaN or infinite are stored as null.
template <class T>
inline bool copyNotingNulls(const T* src, long long n, T* dst) {
    const T null = nullOf<T>();
    bool found = false;
    if constexpr (std::is_floating_point_v<T>) {
        for (long long i = 0; i < n; ++i) {
            T v = src[i];
            v = (v - v == 0) ? v : null;
            dst[i] = v;
            found |= (v == null);
        }
    } else {
        for (long long i = 0; i < n; ++i) {
            const T v = src[i];
            dst[i] = v;
            found |= (v == null);
        }
    }
    return found;
}

// NaN and infinities are not values of the engine: they become null when written to a float.
template <class F>
inline void nanToNull(F* p, long long n) {
    for (long long i = 0; i < n; ++i) {
        const F v = p[i];
        if (!(v - v == 0)) p[i] = nullOf<F>();
    }
}

}  // namespace blockconv
}  // namespace hcx
