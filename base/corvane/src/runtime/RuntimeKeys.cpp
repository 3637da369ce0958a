/*
 * Declares the settings the runtime reads and checks names and values against that declaration.
 * Each entry carries a function that returns an empty text for an accepted value and otherwise a
 * sentence saying what was expected. The check functions turn a refusal into a RuntimeException,
 * while runtimeKeyUnread only returns wording for its caller to use.
 */
#include "hcx/RuntimeKeys.h"

#include "hcx/Exceptions.h"
#include "hcx/TextUtil.h"
#include "hcx/Utf8Text.h"

namespace hcx {

namespace {

// For settings where any text will do; an empty answer means accepted.
std::string anyText(const std::string&) { return {}; }

std::string nonEmpty(const std::string& value) { return value.empty() ? "Expected a directory, not an empty text." : ""; }

// Exactly one character is allowed, so "" and "03" are refused. parseRuntimeArguments relies on
// this when it converts the first character alone.
std::string logLevel(const std::string& value) {
    return value.size() == 1 && value[0] >= '0' && value[0] <= '3' ? "" : "Expected 0, 1, 2 or 3.";
}

}  // namespace

// Built once and never changed, so the pointers findRuntimeKey returns into it stay valid. The
// flag in each entry is readLater, set for alias alone.
const std::vector<RuntimeKey>& runtimeKeys() {
    static const std::vector<RuntimeKey> keys{
        {"home", "a path, not empty (whether it names a directory is not checked)", "the working directory", false,
         "the runtime's home directory, as get_home_dir() gives it", nonEmpty},
        {"logFile", "a file path (empty: the default)", "standard error", false,
         "the file the runtime's log lines are appended to; the start is refused when it can't be opened",
         anyText},
        {"logLevel", "0, 1, 2 or 3", "1", false,
         "the least severity written to the log: 0 debug lines and up, 1 info and errors, 2 or 3 errors only",
         logLevel},
        {"alias", "a text (empty: the default)", "none: topics name the node `<local>`", true,
         "the local node's alias, which names the node in subscription topics; set_dynamic_config refuses to change "
         "it while a subscription exists", anyText},
    };
    return keys;
}

// Gives null for an undeclared key, which callers treat as a key the runtime doesn't read rather
// than as an error.
const RuntimeKey* findRuntimeKey(const std::string& key) {
    for (const RuntimeKey& declared : runtimeKeys())
        if (key == declared.key) return &declared;
    return nullptr;
}

// The door is a prefix for the messages and also decides how the key is shown: an empty door means
// a start argument, so "home" appears as "-home", while with a door it appears as "home".
void checkRuntimeValue(const std::string& door, const std::string& key, const std::string& value) {
    // A NUL would end the text where a C reader of it stops: the key or value read would be another.
    const std::string named = (door.empty() ? std::string("-") : std::string()) + Util::nulShown(key);
    // The UTF-8 test further down wouldn't catch this, because NUL is a valid UTF-8 character.
    if (key.find('\0') != std::string::npos)
        throw RuntimeException(door + "Invalid key \"" + named + "\": a key can't hold a NUL character.");
    if (value.find('\0') != std::string::npos)
        throw RuntimeException(door + "Invalid value of " + named + ": \"" + Util::nulShown(value) +
                               "\". A value can't hold a NUL character.");
    // Keys and values are read back as text (topics, directories, warnings): other bytes can't be.
    if (!Util::isUtf8(key))
        throw RuntimeException(door + "Invalid key " + Util::bytesText(key) + ": a key holds UTF-8 text only.");
    // The value is shown through bytesText here, since it can't be quoted as text.
    if (!Util::isUtf8(value))
        throw RuntimeException(door + "Invalid value of " + named + ": " + Util::bytesText(value) +
                               ". A value holds UTF-8 text only.");
    const RuntimeKey* declared = findRuntimeKey(key);
    // An undeclared key is accepted once its text and its value's text are valid; there is no rule
    // for its content.
    if (declared == nullptr) return;
    const std::string expected = declared->outside(value);
    if (!expected.empty())
        throw RuntimeException(door + "Invalid value of " + named + ": \"" + value + "\". " + expected);
}

// Keys and values are both checked here before being parsed, so the message can name only the
// position in the argument array and the bytes.
void checkRuntimeArgumentText(size_t position, const std::string& argument) {
    if (!Util::isUtf8(argument))
        throw RuntimeException("The runtime argument " + Util::bytesText(argument) + " at position " +
                               std::to_string(position) + " is not UTF-8 text; the runtime reads its arguments as text.");
}

// Returns a phrase to follow the key's name, or an empty text when the setting takes effect. After
// the start, "home" gets the second phrase and "alias" gets none; an unknown key gets the first
// phrase at any time.
std::string runtimeKeyUnread(const std::string& key, bool atStart) {
    const RuntimeKey* declared = findRuntimeKey(key);
    if (declared == nullptr) return "is not read by the runtime";
    if (!atStart && !declared->readLater) return "is read only when the runtime starts (cv_init)";
    return {};
}

}  // namespace hcx
