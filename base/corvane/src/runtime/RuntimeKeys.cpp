#include "hcx/RuntimeKeys.h"

#include "hcx/Exceptions.h"
#include "hcx/TextUtil.h"

namespace hcx {

namespace {

std::string anyText(const std::string&) { return {}; }

std::string nonEmpty(const std::string& value) { return value.empty() ? "Expected a directory, not an empty text." : ""; }

std::string logLevel(const std::string& value) {
    return value.size() == 1 && value[0] >= '0' && value[0] <= '3' ? "" : "Expected 0, 1, 2 or 3.";
}

}  // namespace

const std::vector<RuntimeKey>& runtimeKeys() {
    static const std::vector<RuntimeKey> keys{
        {"home", "a directory (not empty)", "the working directory", false,
         "the runtime's home directory, as get_home_dir() gives it", nonEmpty},
        {"logFile", "a file path", "standard error", false,
         "the file the runtime's log lines are appended to; the start is refused when it can't be opened",
         anyText},
        {"logLevel", "0, 1, 2 or 3", "1", false,
         "the least severity written to the log: 0 debug lines and up, 1 info and errors, 2 or 3 errors only",
         logLevel},
        {"alias", "a text (empty: the default)", "none: topics name the node `<local>`", true,
         "the local node's alias, which names the node in subscription topics", anyText},
    };
    return keys;
}

const RuntimeKey* findRuntimeKey(const std::string& key) {
    for (const RuntimeKey& declared : runtimeKeys())
        if (key == declared.key) return &declared;
    return nullptr;
}

void checkRuntimeValue(const std::string& door, const std::string& key, const std::string& value) {
    // A NUL would end the text where a C reader of it stops: the key or value read would be another.
    const std::string named = (door.empty() ? std::string("-") : std::string()) + Util::nulShown(key);
    if (key.find('\0') != std::string::npos)
        throw RuntimeException(door + "Invalid key \"" + named + "\": a key can't hold a NUL character.");
    if (value.find('\0') != std::string::npos)
        throw RuntimeException(door + "Invalid value of " + named + ": \"" + Util::nulShown(value) +
                               "\". A value can't hold a NUL character.");
    const RuntimeKey* declared = findRuntimeKey(key);
    if (declared == nullptr) return;
    const std::string expected = declared->outside(value);
    if (!expected.empty())
        throw RuntimeException(door + "Invalid value of " + named + ": \"" + value + "\". " + expected);
}

std::string runtimeKeyUnread(const std::string& key, bool atStart) {
    const RuntimeKey* declared = findRuntimeKey(key);
    if (declared == nullptr) return "is not read by the runtime";
    if (!atStart && !declared->readLater) return "is read only when the runtime starts (cv_init)";
    return {};
}

}  // namespace hcx
