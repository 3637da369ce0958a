/*
 * Walks a byte string once, copying each well-formed UTF-8 sequence whole and spelling out every
 * other byte as text.
 */
#include "wrappers/EscapeUtf8.h"

#include "hcx/Utf8Text.h"

namespace helper {

std::string escapeInvalidUtf8(const std::string& text) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t length = hcx::Util::utf8SequenceLength(text.data(), text.size(), pos);
        if (length > 0) {
            out.append(text, pos, length);
            pos += length;
            continue;
        }
        // Unsigned keeps both indexes within 0 to 15: 0xFF becomes F and F, where a negative char
        // would index before HEX.
        const unsigned char byte = static_cast<unsigned char>(text[pos]);
        out += "\\x";
        out += HEX[byte >> 4];
        out += HEX[byte & 0x0F];
        ++pos;
    }
    return out;
}

}  // namespace helper
