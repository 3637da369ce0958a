// Hexadecimal digit reading and writing shared by the 16-byte text forms.
#pragma once

namespace hcx {
namespace text {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

// Value of a hexadecimal digit of either case, or -1.
inline int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One byte from two hexadecimal digits; false if either is not one.
inline bool hexByte(char high, char low, unsigned char& out) {
    int h = hexValue(high), l = hexValue(low);
    if (h < 0 || l < 0) return false;
    out = static_cast<unsigned char>(h * 16 + l);
    return true;
}

}  // namespace text
}  // namespace hcx
