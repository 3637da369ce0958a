// Engine texts may hold any bytes; Python strings must be valid UTF-8. Bytes that do not belong to
// a well-formed UTF-8 sequence are written as "\xHH".
#pragma once

#include <string>

namespace helper {

// Well-formed sequences are copied unchanged. Overlong forms, surrogates and values above
// U+10FFFF are escaped byte by byte too: Python's decoder refuses them, and str() must not fail.
std::string escapeInvalidUtf8(const std::string& text);

}  // namespace helper
