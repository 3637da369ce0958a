// Whether bytes are UTF-8 text, and how bytes that are not are named in a refusal. STRING and
// SYMBOL hold UTF-8 text only: Python reads them back as str, which other bytes cannot be.
#pragma once

#include <cstddef>
#include <string>

#include "hcx/Types.h"

namespace hcx {

class Constant;
namespace Util {

// The length of the well-formed UTF-8 sequence starting at `at` of `n` bytes, or 0 when the byte
// there begins none: the ranges of the second byte leave out overlong forms, surrogates and code
// points past U+10FFFF.
inline std::size_t utf8SequenceLength(const char* bytes, std::size_t n, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes) + at;
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        else if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        else if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (n - at < len || p[1] < lo || p[1] > hi) return 0;
    for (std::size_t k = 2; k < len; ++k)
        if (p[k] < 0x80 || p[k] > 0xBF) return 0;
    return len;
}

// Whether `n` bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF); an ASCII run costs one compare a byte.
bool isUtf8(const char* bytes, std::size_t n);
inline bool isUtf8(const std::string& bytes) { return isUtf8(bytes.data(), bytes.size()); }

// Bytes as Python writes them (b'ab\xff'), as the Python door names them.
std::string bytesText(const std::string& bytes);

// The refusal's reason after the value and its place: " is not UTF-8 text; STRING holds UTF-8 text
// only." (`type` STRING or SYMBOL).
std::string notUtf8Reason(int type);

// The first element of `values` (a scalar is element 0) whose bytes are not UTF-8 text, its bytes
// into `bytes`; -1 when every one is (a null is the empty text). Read in blocks.
INDEX firstNotUtf8(const Constant& values, std::string& bytes);

// Why a name (of a column, a shared table, an engine, a subscription) whose bytes are not UTF-8 text
// is refused: "b'a\xffb' is not UTF-8 text; a name holds UTF-8 text only."; "" for a name that is.
// Kept, it would read back without those bytes, as another name, or not at all.
std::string notUtf8Name(const std::string& name);

}  // namespace Util
}  // namespace hcx
