// Test helpers: raw decimal128 integers from and to plain decimal text, so that case tables read
// as numbers and failures print as numbers.
#pragma once

#include <string>
#include <string_view>

namespace decimal_test {

inline constexpr int kScale = 8;

// "1.5" -> 150000000, "-0.00000001" -> -1, "1e22" is not accepted: write the digits out.
inline __int128 raw(std::string_view text) {
    bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    __int128 whole = 0, fraction = 0;
    int fractionDigits = 0;
    bool inFraction = false;
    for (char c : text) {
        if (c == '.') {
            inFraction = true;
            continue;
        }
        if (inFraction) {
            fraction = fraction * 10 + (c - '0');
            ++fractionDigits;
        } else {
            whole = whole * 10 + (c - '0');
        }
    }
    for (; fractionDigits < kScale; ++fractionDigits) fraction *= 10;
    __int128 scaled = 1;
    for (int i = 0; i < kScale; ++i) scaled *= 10;
    const __int128 value = whole * scaled + fraction;
    return negative ? -value : value;
}

// Decimal digits of a 128-bit integer, exactly.
inline std::string digits(__int128 value) {
    if (value == 0) return "0";
    const bool negative = value < 0;
    unsigned __int128 magnitude = negative ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(value)
                                           : static_cast<unsigned __int128>(value);
    std::string out;
    while (magnitude != 0) {
        out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    }
    return negative ? "-" + out : out;
}

// A raw value as a number with eight decimal places, e.g. "-3.50000000".
inline std::string text(__int128 rawValue) {
    std::string d = digits(rawValue);
    const bool negative = d.front() == '-';
    if (negative) d.erase(0, 1);
    if (d.size() <= static_cast<size_t>(kScale)) d.insert(0, kScale + 1 - d.size(), '0');
    d.insert(d.size() - kScale, ".");
    return negative ? "-" + d : d;
}

}  // namespace decimal_test
