// Whether bytes are UTF-8 text, and how bytes that are not are named in a refusal. STRING and
// SYMBOL hold UTF-8 text only: Python reads them back as str, which other bytes cannot be.
#pragma once

#include <cstddef>
#include <string>

#include "hcx/Types.h"

namespace hcx {

class Constant;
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

// The first element of `values` (a scalar is element 0) whose bytes are not UTF-8 text, its bytes
// into `bytes`; -1 when every one is (a null is the empty text). Read in blocks.
INDEX firstNotUtf8(const Constant& values, std::string& bytes);

// Why a name (of a column, a shared table, an engine, a subscription) whose bytes are not UTF-8 text
// is refused: "b'a\xffb' is not UTF-8 text; a name holds UTF-8 text only."; "" for a name that is.
// Kept, it would read back without those bytes, as another name, or not at all.
std::string notUtf8Name(const std::string& name);

}  // namespace Util
}  // namespace hcx
