// Exact decimals for the crypto tests: written as text, compared as raw integers at eight places.
#pragma once

#include <exception>
#include <functional>
#include <ostream>
#include <string>

#include "hcx/Decimal128.h"

namespace hcx {
// Prints a decimal as its text at eight places, so failures read as numbers.
inline std::string decimalText(decimal128 v) {
    if (v.isNull()) return "null";
    __int128 raw = v.raw();
    const bool negative = raw < 0;
    unsigned __int128 m = negative ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(raw)
                                   : static_cast<unsigned __int128>(raw);
    char buffer[48];
    int pos = 47;
    buffer[pos] = '\0';
    for (int i = 0; i < 9 || m != 0; ++i) {
        if (i == 8) buffer[--pos] = '.';
        buffer[--pos] = static_cast<char>('0' + static_cast<int>(m % 10));
        m /= 10;
    }
    if (negative) buffer[--pos] = '-';
    return std::string(buffer + pos);
}
inline void PrintTo(decimal128 v, std::ostream* os) { *os << decimalText(v); }
}  // namespace hcx

namespace crypto_test {

// "-12.5" -> raw -1250000000; at most eight decimals.
inline hcx::decimal128 dec(const std::string& text) {
    __int128 raw = 0;
    int decimals = -1;
    bool negative = false;
    for (char c : text) {
        if (c == '-') {
            negative = true;
        } else if (c == '.') {
            decimals = 0;
        } else {
            raw = raw * 10 + (c - '0');
            if (decimals >= 0) ++decimals;
        }
    }
    for (int i = decimals < 0 ? 0 : decimals; i < 8; ++i) raw *= 10;
    return hcx::decimal128(negative ? -raw : raw);
}

// The message of the exception f throws, or "no error".
inline std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace crypto_test
