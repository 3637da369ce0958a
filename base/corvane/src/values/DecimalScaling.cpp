#include "hcx/DecimalScaling.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "hcx/DecimalMath.h"
#include "hcx/Exceptions.h"
#include "hcx/TextUtil.h"
#include "hcx/TypeNames.h"

namespace hcx {
namespace decimal_scaling {

namespace {

using u128 = unsigned __int128;

template <class U>
constexpr u128 maxMagnitude() {
    return static_cast<u128>(std::numeric_limits<U>::max());
}

std::string int128Text(__int128 v) {
    u128 mag = v < 0 ? static_cast<u128>(0) - static_cast<u128>(v) : static_cast<u128>(v);
    char digits[48];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + static_cast<int>(mag % 10));
        mag /= 10;
    } while (mag != 0);
    std::string out;
    if (v < 0) out.push_back('-');
    while (n > 0) out.push_back(digits[--n]);
    return out;
}

// Sign and magnitude to a raw value of width U; false past the width's largest magnitude.
template <class U>
bool fromMagnitude(bool negative, u128 mag, U& out) {
    if (mag > maxMagnitude<U>()) return false;
    __int128 v = static_cast<__int128>(mag);
    out = static_cast<U>(negative ? -v : v);
    return true;
}

}  // namespace

template <class U>
void throwScaleOutOfRange(int scale) {
    throw RuntimeException("Scale out of bound (valid range: [0, " + std::to_string(maxScale<U>()) +
                           "], but get: " + std::to_string(scale) + ")");
}

template <class U>
void throwOverflow(const std::string& what, int scale) {
    // A text of any length may be refused: name its ends, not all of it.
    throw RuntimeException("Decimal math overflow: " + Util::namedByEnds(what) + " doesn't fit " +
                           Util::getDataTypeString(typeCode<U>()) + " at scale " + std::to_string(scale));
}

template <class U>
bool fromInteger(__int128 n, int scale, U& out) {
    if (!isValidScale<U>(scale)) return false;
    __int128 r;
    if (__builtin_mul_overflow(n, POW10_INT128_TABLE[scale], &r)) return false;
    u128 mag = r < 0 ? static_cast<u128>(0) - static_cast<u128>(r) : static_cast<u128>(r);
    return fromMagnitude<U>(r < 0, mag, out);
}

namespace {

// The digits of a text being read: a fixed array for texts of up to 64 characters, a string past.
class DigitBuffer {
public:
    explicit DigitBuffer(std::size_t capacity) : onHeap_(capacity > sizeof(local_)) {
        if (onHeap_) heap_.reserve(capacity);
    }
    void push_back(char c) {
        if (onHeap_) heap_.push_back(c);
        else local_[size_++] = c;
    }
    bool empty() const { return size() == 0; }
    std::size_t size() const { return onHeap_ ? heap_.size() : size_; }
    char operator[](std::size_t k) const { return onHeap_ ? heap_[k] : local_[k]; }

private:
    bool onHeap_;
    char local_[64];
    std::size_t size_ = 0;
    std::string heap_;
};

}  // namespace

template <class U>
bool fromDouble(double x, int scale, U& out) {
    if (!std::isfinite(x)) return false;
    char buf[64];
    // The shortest digits in scientific form, as Python's repr writes them: the plain form would
    // write a large whole double's exact binary digits (9223372036854775808, not 9.223372036854776e+18).
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    if (res.ec != std::errc()) return false;
    return fromText<U>(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)), scale, out);
}

template <class U>
bool fromText(std::string_view text, int scale, U& out) {
    return readText<U>(text, scale, out) == TextRead::Read;
}

template <class U>
TextRead readText(std::string_view text, int scale, U& out) {
    if (!isValidScale<U>(scale)) return TextRead::NotANumber;
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Mantissa digits without leading zeros: on the stack for any text a double writes (this
    // runs once per value of a DOUBLE block given a decimal type), on the heap past that.
    DigitBuffer digits(text.size());
    long long fracDigits = 0;
    bool anyDigit = false, seenPoint = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            anyDigit = true;
            if (seenPoint) ++fracDigits;
            if (!digits.empty() || c != '0') digits.push_back(c);
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
    }
    if (!anyDigit) return TextRead::NotANumber;
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
        bool expDigit = false;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            expDigit = true;
            // Saturated far past any shift a text's own digits can offset, so a huge exponent
            // stays huge: past every range when positive, 0 when negative.
            constexpr long long saturated = 1'000'000'000'000'000'000LL;
            exponent = exponent < saturated / 10 ? exponent * 10 + (text[i] - '0') : saturated;
        }
        if (!expDigit) return TextRead::NotANumber;
        if (expNegative) exponent = -exponent;
    }
    if (i != text.size()) return TextRead::NotANumber;
    if (digits.empty()) {
        out = 0;
        return TextRead::Read;
    }
    // value = digits x 10^shift at the target scale
    const long long shift = exponent - fracDigits + scale;
    const long long keep = static_cast<long long>(digits.size()) + shift;
    if (keep > 40) return TextRead::Overflow;
    u128 mag = 0;
    const u128 limit = maxMagnitude<U>();
    // mag * 10 + d stays within limit = 10 q + m unless mag > q, or mag == q and d > m: the
    // 128-bit division is made once, not per digit.
    const u128 limitTens = limit / 10;
    const unsigned limitUnits = static_cast<unsigned>(limit % 10);
    for (long long k = 0; k < keep; ++k) {
        const unsigned d = k < static_cast<long long>(digits.size()) ? digits[static_cast<std::size_t>(k)] - '0' : 0;
        if (mag > limitTens || (mag == limitTens && d > limitUnits)) return TextRead::Overflow;
        mag = mag * 10 + static_cast<u128>(d);
    }
    if (keep >= 0 && keep < static_cast<long long>(digits.size())) {
        if (digits[static_cast<std::size_t>(keep)] >= '5') {
            if (mag == limit) return TextRead::Overflow;
            ++mag;
        }
    }
    return fromMagnitude<U>(negative, mag, out) ? TextRead::Read : TextRead::Overflow;
}

template <class U>
bool rescale(__int128 raw, int from, int to, U& out) {
    if (!isValidScale<U>(to) || from < 0 || from > MAX_POW10_INT128_EXPONENT) return false;
    if (to >= from) {
        __int128 r;
        if (__builtin_mul_overflow(raw, POW10_INT128_TABLE[to - from], &r)) return false;
        u128 mag = r < 0 ? static_cast<u128>(0) - static_cast<u128>(r) : static_cast<u128>(r);
        return fromMagnitude<U>(r < 0, mag, out);
    }
    const u128 p = static_cast<u128>(POW10_INT128_TABLE[from - to]);
    const bool negative = raw < 0;
    u128 mag = negative ? static_cast<u128>(0) - static_cast<u128>(raw) : static_cast<u128>(raw);
    u128 q = mag / p, rem = mag % p;
    if (rem >= p - rem) ++q;  // half away from zero
    return fromMagnitude<U>(negative, q, out);
}

__int128 toInteger(__int128 raw, int scale) {
    if (scale <= 0) return raw;
    return raw / POW10_INT128_TABLE[scale > MAX_POW10_INT128_EXPONENT ? MAX_POW10_INT128_EXPONENT : scale];
}

long double toLongDouble(__int128 raw, int scale) {
    if (scale <= 0) return static_cast<long double>(raw);
    // Split so that the integer and fraction parts each keep their precision.
    const __int128 p = POW10_INT128_TABLE[scale > MAX_POW10_INT128_EXPONENT ? MAX_POW10_INT128_EXPONENT : scale];
    return static_cast<long double>(raw / p) + static_cast<long double>(raw % p) / static_cast<long double>(p);
}

namespace {

// 5^n for n up to 38 (below 2^89).
constexpr std::array<__int128, MAX_POW10_INT128_EXPONENT + 1> makePow5Table() {
    std::array<__int128, MAX_POW10_INT128_EXPONENT + 1> table{};
    __int128 power = 1;
    for (int n = 0; n <= MAX_POW10_INT128_EXPONENT; ++n) {
        table[n] = power;
        power *= 5;
    }
    return table;
}
constexpr std::array<__int128, MAX_POW10_INT128_EXPONENT + 1> POW5 = makePow5Table();

// The decimal's nearest value, rounded once. A whole value that fits 64 bits converts once; a
// binary fraction (rest / 10^scale is (rest / 5^scale) / 2^scale when 5^scale divides the rest, as
// at every midpoint) is a whole number over 2^scale: exact in a long double when it fits 64 bits,
// else converted once from 128 bits (correctly rounded) and scaled by a power of two, which is exact;
// any other value goes by its text, which from_chars rounds once. Values of 64-bit raws take 64-bit
// arithmetic: this runs for every value near a midpoint, which whole amounts often are.
template <class R>
R nearestOfText(__int128 raw, int scale) {
    constexpr __int128 fits = static_cast<__int128>(1) << 63;
    __int128 whole, rest;
    if (raw < fits && raw >= -fits && scale <= 18) {
        const long long p = static_cast<long long>(POW10_INT128_TABLE[scale]);
        whole = static_cast<long long>(raw) / p;
        rest = static_cast<long long>(raw) % p;
    } else {
        whole = raw / POW10_INT128_TABLE[scale];
        rest = raw - whole * POW10_INT128_TABLE[scale];
    }
    if (rest == 0 && whole < fits && whole >= -fits) return static_cast<R>(static_cast<long long>(whole));
    if (rest % POW5[scale] == 0) {
        // value x 2^scale = whole x 2^scale + rest / 5^scale, a whole number; |rest / 5^scale| < 2^scale
        constexpr __int128 wide = static_cast<__int128>(1) << 125;
        const __int128 limit = wide >> scale;
        if (whole < limit && whole > -limit) {
            const __int128 scaled = whole * (static_cast<__int128>(1) << scale) + rest / POW5[scale];
            if (scaled < fits && scaled > -fits)
                return static_cast<R>(std::ldexp(static_cast<long double>(static_cast<long long>(scaled)), -scale));
            return std::ldexp(static_cast<R>(scaled), -scale);
        }
    }
    const std::string text = toText(raw, scale);
    R value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

double nearestDoubleOfText(__int128 raw, int scale) { return nearestOfText<double>(raw, scale); }

float nearestFloatOfText(__int128 raw, int scale) { return nearestOfText<float>(raw, scale); }

std::string toText(__int128 raw, int scale) {
    if (scale <= 0) return int128Text(raw);
    std::string digits = int128Text(raw);
    bool negative = false;
    if (digits[0] == '-') {
        negative = true;
        digits.erase(0, 1);
    }
    if (digits.size() <= static_cast<std::size_t>(scale))
        digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<std::size_t>(scale), 1, '.');
    return negative ? "-" + digits : digits;
}

#define HCX_DECIMAL_SCALING_INSTANTIATE(U)                                                       \
    template void throwScaleOutOfRange<U>(int);                                                 \
    template void throwOverflow<U>(const std::string&, int);                                    \
    template bool fromInteger<U>(__int128, int, U&);                                            \
    template bool fromDouble<U>(double, int, U&);                                               \
    template bool fromText<U>(std::string_view, int, U&);                                       \
    template TextRead readText<U>(std::string_view, int, U&);                                   \
    template bool rescale<U>(__int128, int, int, U&);

HCX_DECIMAL_SCALING_INSTANTIATE(int)
HCX_DECIMAL_SCALING_INSTANTIATE(long long)
HCX_DECIMAL_SCALING_INSTANTIATE(__int128)
#undef HCX_DECIMAL_SCALING_INSTANTIATE

}  // namespace decimal_scaling
}  // namespace hcx
