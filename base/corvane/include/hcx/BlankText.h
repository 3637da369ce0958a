// Whether a text is blank: what a reader would take for nothing, so no row or order can be told to
// name it. Read as UTF-8: the characters Python's str.isspace() takes (C's white space, the
// separators \x1c to \x1f, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000) and the invisible U+200B to U+200D, U+2060 and U+FEFF. The empty text is blank.
#pragma once

#include <cstddef>
#include <string_view>

namespace hcx {
namespace Util {

// The length of the blank character starting at `at`, or 0 when another (or broken UTF-8) is there.
inline size_t blankCharacterLength(std::string_view text, size_t at) {
    const auto byte = [&](size_t k) { return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0u; };
    const unsigned first = byte(0);
    if (first == ' ' || (first >= 0x09 && first <= 0x0D) || (first >= 0x1C && first <= 0x1F)) return 1;
    if (first == 0xC2) return byte(1) == 0x85 || byte(1) == 0xA0 ? 2 : 0;
    if (first < 0xE1) return 0;
    const unsigned second = byte(1), third = byte(2);
    if (first == 0xE1) return second == 0x9A && third == 0x80 ? 3 : 0;  // U+1680
    if (first == 0xE2 && second == 0x80) {
        const bool blank = third <= 0x8D || third == 0xA8 || third == 0xA9 || third == 0xAF;  // U+2000-200D, 2028, 2029, 202F
        return blank && third >= 0x80 ? 3 : 0;
    }
    if (first == 0xE2 && second == 0x81) return third == 0x9F || third == 0xA0 ? 3 : 0;  // U+205F, U+2060
    if (first == 0xE3) return second == 0x80 && third == 0x80 ? 3 : 0;                   // U+3000
    if (first == 0xEF) return second == 0xBB && third == 0xBF ? 3 : 0;                   // U+FEFF
    return 0;
}

inline bool isBlankText(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const size_t length = blankCharacterLength(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

}  // namespace Util
}  // namespace hcx
