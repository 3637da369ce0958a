// Small text helpers of the engine's Util family.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace hcx {
namespace Util {

// ASCII upper case; other bytes unchanged.
std::string upper(const std::string& text);
bool endWith(const std::string& text, const std::string& suffix);
// The pieces between separators: n separators give n + 1 pieces, empty ones included, so the
// result always has at least one piece.
std::vector<std::string> split(const std::string& text, char separator);
// Lower-case hexadecimal of `length` bytes read as a little-endian number: the last byte is
// written first, so 16 INT128 bytes give their 32-digit text.
std::string toHex(const unsigned char* bytes, int length);
// A variable name: an ASCII letter, then letters, digits or '_'. The empty name is not one.
bool isVariableCandidate(const std::string& name);
// The first `count` UTF-8 characters of a text (all of it when shorter), never half a character.
std::string firstCharacters(const std::string& text, std::size_t count);
// A value named in a message: whole up to 200 characters, else its first and last 64 characters
// around "...", so a refusal of a text of any length stays readable; a cut never splits a UTF-8
// character.
std::string namedByEnds(const std::string& value);
// A text with each NUL shown as \x00: a message ends at a raw NUL, and would hide what follows it.
std::string nulShown(std::string text);
// What a text holding a NUL is read as, named in a refusal: its bytes before the first NUL, by their
// ends, or "an empty <what>" when the NUL comes first. "" for a text without one.
std::string readUpToNul(const std::string& text, const std::string& what);
// Why a text holding a NUL is refused where it names something (`what`: "name", "text"): "'a\x00b'
// holds a NUL character: a name ends at it, and would be read as a."; kept, it would be found by no
// lookup, or read as another. "" for a text without one.
std::string nulInText(const std::string& text, const std::string& what);
// Why a text holding a NUL is refused where it may be read as a name though it is kept whole itself
// (a key, an operand, a called function's argument given from Python): "'a\x00b' holds a NUL
// character, where a name ends: read as a name, it would be a." "" for a text without one.
std::string nulWhereNameEnds(const std::string& text);

}  // namespace Util
}  // namespace hcx
