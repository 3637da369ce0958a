#include "wrappers/EscapeUtf8.h"

namespace helper {

namespace {

bool isContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// Length of the well-shaped sequence starting at pos, or 0 when the byte there must be escaped.
std::size_t sequenceLength(const std::string& text, std::size_t pos) {
    const unsigned char lead = static_cast<unsigned char>(text[pos]);
    std::size_t length;
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) length = 2;
    else if ((lead & 0xF0) == 0xE0) length = 3;
    else if ((lead & 0xF8) == 0xF0) length = 4;
    else return 0;
    if (text.size() - pos < length) return 0;
    for (std::size_t k = 1; k < length; ++k)
        if (!isContinuation(static_cast<unsigned char>(text[pos + k]))) return 0;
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
