/*
 * Finds text that is not UTF-8 and words the messages that refuse it. A scan over a scalar or
 * vector reports the first bad element with its bytes, which can be shown as a printable ASCII
 * literal. In the name check, an empty message means the name is valid.
 */
#include "hcx/Utf8Text.h"

#include <algorithm>

#include "hcx/Constant.h"
#include "hcx/TypeNames.h"

namespace hcx {
namespace Util {

// ASCII bytes skip the sequence check. Otherwise a length of 0 marks a malformed sequence and ends
// the scan; an empty text is valid.
bool isUtf8(const char* bytes, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = utf8SequenceLength(bytes, n, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// Written like a Python bytes literal: double quotes are used only when the bytes hold a single
// quote and no double one. With both present, single quotes enclose the text and the inner ones
// are escaped.
std::string bytesText(const std::string& bytes) {
    const bool single = bytes.find('\'') == std::string::npos || bytes.find('"') != std::string::npos;
    const char quote = single ? '\'' : '"';
    static const char digits[] = "0123456789abcdef";
    std::string out = "b";
    out += quote;
    for (const unsigned char c : bytes) {
        if (c == static_cast<unsigned char>(quote) || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c < 0x20 || c >= 0x7F) {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += quote;
    return out;
}

std::string notUtf8Reason(int type) {
    return " is not UTF-8 text; " + getDataTypeString(type) + " holds UTF-8 text only.";
}

// Returns the index of the first bad element, or -1; bytes is set only when one is found. A null
// scalar passes.
INDEX firstNotUtf8(const Constant& values, std::string& bytes) {
    if (values.isScalar()) {
        if (values.isNull()) return -1;
        std::string text = values.getString();
        if (isUtf8(text)) return -1;
        bytes = std::move(text);
        return 0;
    }
    const INDEX n = values.size();
    constexpr int BLOCK = 1024;
    std::string* texts[BLOCK];
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        // When the block read is refused, each element of the block is fetched by its own call.
        const bool block = values.getString(start, count, texts);
        for (int k = 0; k < count; ++k) {
            // Keeps a singly fetched string alive while the reference below points at it.
            const std::string one = block ? std::string() : values.getString(start + k);
            const std::string& text = block ? *texts[k] : one;
            if (isUtf8(text)) continue;
            bytes = text;
            return start + k;
        }
    }
    return -1;
}

std::string notUtf8Name(const std::string& name) {
    if (isUtf8(name)) return std::string();
    return bytesText(name) + " is not UTF-8 text; a name holds UTF-8 text only.";
}

}  // namespace Util
}  // namespace hcx
