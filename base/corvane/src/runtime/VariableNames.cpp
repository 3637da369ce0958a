/*
 * Explains why a text can't serve as a script variable name, and returns an empty string when it
 * can. The checks go from empty name to spelling to reserved word, and the first one that fails
 * supplies the message.
 */
#include "hcx/VariableNames.h"

#include <algorithm>

#include "hcx/TextUtil.h"
#include "hcx/Utf8Text.h"

namespace hcx {

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameStart(char c) { return isAsciiLetter(c) || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

std::string whyNoVariableName(const std::string& name, std::size_t position) {
    const std::string at = " at position " + std::to_string(position);
    if (name.empty()) return "The variable name" + at + " is empty.";
    // front() relies on the empty check above. _x1 passes, while 1x fails on its first character
    // and a-b on its second.
    const bool identifier = isNameStart(name.front()) && std::all_of(name.begin(), name.end(), isNameChar);
    // Named as given, bytes that are not UTF-8 as Python writes bytes, so the message stays text.
    const std::string named = Util::isUtf8(name) ? "\"" + Util::nulShown(Util::namedByEnds(name)) + "\""
                                                 : Util::bytesText(name);
    if (!identifier)
        return "The variable name " + named + at +
               " is not a name a script can read: a letter or _, then letters, digits or _.";
    if (isReservedWord(name)) return "The variable name " + named + at + " is a reserved word.";
    return "";
}

}  // namespace hcx
