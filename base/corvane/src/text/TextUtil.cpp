// Small text helpers of the Util family (see TextUtil.h).
#include "hcx/TextUtil.h"

#include "HexDigits.h"

namespace hcx {
namespace Util {

namespace {
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// Only the ASCII letters a to z change, so the bytes of a multi-byte character pass through as
// they are.
std::string upper(const std::string& text) {
    std::string s = text;
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The size test comes first because the unsigned subtraction would wrap for a suffix longer than
// the text. An empty suffix matches any text.
bool endWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Empty pieces are kept, so n separators give n + 1 pieces: "a,,b" gives "a", "" and "b", and an
// empty text gives one empty piece.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            pieces.emplace_back(text, start);
            return pieces;
        }
        pieces.emplace_back(text, start, end - start);
        start = end + 1;
    }
}

// The bytes are written from last to first, as a little-endian number reads: 0x01 0x02 becomes
// 0201.
std::string toHex(const unsigned char* bytes, int length) {
    if (length <= 0) return {};
    std::string s(static_cast<std::size_t>(length) * 2, '0');
    for (int i = 0; i < length; ++i) {
        unsigned char b = bytes[length - 1 - i];
        s[2 * i] = text::HEX_DIGITS[b >> 4];
        s[2 * i + 1] = text::HEX_DIGITS[b & 0x0F];
    }
    return s;
}

bool isVariableCandidate(const std::string& name) {
    if (name.empty() || !isAsciiLetter(name[0])) return false;
    for (char c : name)
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_') return false;
    return true;
}

namespace {
constexpr std::size_t LONGEST_CHARACTER = 4;

// Continuation bytes have 10 as their top two bits, which no ASCII or lead byte has.
bool continuesCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte after the first `count` characters: a lead byte and up to three continuation bytes are
// one character, a stray continuation byte one of its own (text that is no UTF-8 is still cut).
std::size_t afterCharacters(const std::string& text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; seen < count && at < text.size(); ++seen) {
        const std::size_t start = at++;
        if (continuesCharacter(text[start])) continue;
        while (at < text.size() && at - start < LONGEST_CHARACTER && continuesCharacter(text[at])) ++at;
    }
    return at;
}

// The byte where the last `count` characters begin.
std::size_t lastCharacters(const std::string& text, std::size_t count) {
    std::size_t at = text.size();
    for (std::size_t seen = 0; seen < count && at > 0; ++seen) {
        std::size_t start = at - 1;
        while (start > 0 && at - start < LONGEST_CHARACTER && continuesCharacter(text[start])) --start;
        // Four continuation bytes in a row have no lead byte within reach, so the last one is
        // counted alone, as a stray.
        if (continuesCharacter(text[start])) start = at - 1;
        at = start;
    }
    return at;
}
}  // namespace

std::string firstCharacters(const std::string& text, std::size_t count) { return text.substr(0, afterCharacters(text, count)); }

// A text of up to 200 bytes can't hold more than 200 characters, so the count is made only for
// longer ones. Cuts fall between characters: 201 ASCII letters become 64, three dots and 64.
std::string namedByEnds(const std::string& value) {
    constexpr std::size_t whole = 200, end = 64;
    if (value.size() <= whole || afterCharacters(value, whole) == value.size()) return value;
    return firstCharacters(value, end) + "..." + value.substr(lastCharacters(value, end));
}

std::string nulShown(std::string text) {
    // The search resumes four bytes on, past the escape just written in place of the single NUL
    // byte.
    for (size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', at + 4)) text.replace(at, 1, "\\x00");
    return text;
}

// An empty result means there is no NUL. A NUL at the very start therefore gets a wording of its
// own, so callers can tell the two cases apart.
std::string readUpToNul(const std::string& text, const std::string& what) {
    const size_t nul = text.find('\0');
    if (nul == std::string::npos) return "";
    return nul == 0 ? "an empty " + what : namedByEnds(text.substr(0, nul));
}

// Returns an empty text when there is no NUL, otherwise the message. The value is shortened before
// its NULs are escaped, so the cut can't split an escape.
std::string nulInText(const std::string& text, const std::string& what) {
    const std::string head = readUpToNul(text, what);
    if (head.empty()) return "";
    return "'" + nulShown(namedByEnds(text)) + "' holds a NUL character: a " + what + " ends at it, and would be read as " + head + ".";
}

std::string nulWhereNameEnds(const std::string& text) {
    const std::string head = readUpToNul(text, "name");
    if (head.empty()) return "";
    return "'" + nulShown(namedByEnds(text)) + "' holds a NUL character, where a name ends: read as a name, it would be " +
           head + ".";
}

}  // namespace Util
}  // namespace hcx
