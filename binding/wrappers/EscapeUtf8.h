// Engine texts may hold any bytes; Python strings must be valid UTF-8. Bytes that do not form a
// well-shaped UTF-8 sequence are written as "\xHH".
#pragma once

#include <string>

namespace helper {

// Copies well-shaped sequences (lead byte with the right number of continuation bytes) unchanged;
// only the shape is checked, so overlong forms and surrogates pass.
std::string escapeInvalidUtf8(const std::string& text);

}  // namespace helper
