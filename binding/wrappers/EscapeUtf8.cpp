#include "wrappers/EscapeUtf8.h"

namespace helper {

namespace {

bool inRange(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

// Length of the well-formed sequence starting at pos, or 0 when the byte there must be escaped.
// The ranges of the second byte exclude overlong forms, surrogates and code points past U+10FFFF.
std::size_t sequenceLength(const std::string& text, std::size_t pos) {
    const auto byteAt = [&](std::size_t k) { return static_cast<unsigned char>(text[pos + k]); };
    const unsigned char lead = byteAt(0);
    if (lead < 0x80) return 1;
    std::size_t length;
    unsigned char secondLow = 0x80, secondHigh = 0xBF;
    if (inRange(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (inRange(lead, 0xE0, 0xEF)) {
        length = 3;
        if (lead == 0xE0) secondLow = 0xA0;
        if (lead == 0xED) secondHigh = 0x9F;
    } else if (inRange(lead, 0xF0, 0xF4)) {
        length = 4;
        if (lead == 0xF0) secondLow = 0x90;
        if (lead == 0xF4) secondHigh = 0x8F;
    } else {
        return 0;
    }
    if (text.size() - pos < length) return 0;
    if (!inRange(byteAt(1), secondLow, secondHigh)) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (!inRange(byteAt(k), 0x80, 0xBF)) return 0;
    return length;
}

}  // namespace

std::string escapeInvalidUtf8(const std::string& text) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t length = sequenceLength(text, pos);
        if (length > 0) {
            out.append(text, pos, length);
            pos += length;
            continue;
        }
        const unsigned char byte = static_cast<unsigned char>(text[pos]);
        out += "\\x";
        out += HEX[byte >> 4];
        out += HEX[byte & 0x0F];
        ++pos;
    }
    return out;
}

}  // namespace helper
