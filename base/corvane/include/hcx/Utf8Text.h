// Whether bytes are UTF-8 text, and how bytes that are not are named in a refusal. STRING and
// SYMBOL hold UTF-8 text only: Python reads them back as str, which other bytes cannot be.
#pragma once

#include <cstddef>
#include <string>

namespace hcx {
namespace Util {

// Whether `n` bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF); an ASCII run costs one compare a byte.
bool isUtf8(const char* bytes, std::size_t n);
inline bool isUtf8(const std::string& bytes) { return isUtf8(bytes.data(), bytes.size()); }

// Bytes as Python writes them (b'ab\xff'), as the Python door names them.
std::string bytesText(const std::string& bytes);

// The refusal's reason after the value and its place: " is not UTF-8 text; STRING holds UTF-8 text
// only." (`type` STRING or SYMBOL).
std::string notUtf8Reason(int type);

}  // namespace Util
}  // namespace hcx
