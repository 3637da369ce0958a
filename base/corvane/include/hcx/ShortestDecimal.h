#pragma once

#include <charconv>
#include <cmath>

namespace hcx {

// A finite double as the decimal its shortest round-trip text writes (0.1 is 0.1, not 0.1000000000000000055...):
// d == digits x 10^-scale, at most 17 digits; the scale is below 0 for a whole number written with an
// exponent (1e20 is 1 x 10^20). False for an infinity or NaN.
inline bool shortestDecimalOf(double d, __int128& digits, int& scale) {
    if (!std::isfinite(d)) return false;
    char text[64];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, d, std::chars_format::scientific);
    if (written.ec != std::errc()) return false;
    const char* p = text;
    const bool negative = *p == '-';
    if (negative) ++p;
    __int128 read = 0;
    int places = 0;
    bool afterPoint = false;
    for (; p < written.ptr && *p != 'e'; ++p) {
        if (*p == '.') {
            afterPoint = true;
            continue;
        }
        read = read * 10 + (*p - '0');
        if (afterPoint) ++places;
    }
    // The exponent ends where the text does: to_chars writes no terminator.
    int exponent = 0;
    bool negativeExponent = false;
    for (++p; p < written.ptr; ++p) {
        if (*p == '-') negativeExponent = true;
        else if (*p != '+') exponent = exponent * 10 + (*p - '0');
    }
    digits = negative ? -read : read;
    scale = places - (negativeExponent ? -exponent : exponent);
    return true;
}

}  // namespace hcx
