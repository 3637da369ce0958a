/*
 * Turns the argument array into a RuntimeArguments value, one key and value pair at a time. The
 * first bad pair throws, so the caller gets a complete result or none.
 */
#include "RuntimeArguments.h"

#include <set>

#include "hcx/Exceptions.h"
#include "hcx/RuntimeKeys.h"

namespace hcx {

RuntimeArguments parseRuntimeArguments(int argc, char** argv) {
    if (argc < 0) throw RuntimeException("Invalid runtime argument count: " + std::to_string(argc) + ".");
    if (argc > 0 && argv == nullptr) throw RuntimeException("The runtime arguments are missing.");
    RuntimeArguments result;
    // Names without the dash, seen so far.
    std::set<std::string> given;
    // Keys stand at even positions. With argc 3 the key at position 2 has no partner and is
    // refused below.
    for (int i = 0; i < argc; i += 2) {
        if (argv[i] == nullptr) throw RuntimeException("The runtime argument at position " + std::to_string(i) + " is null.");
        const std::string key = argv[i];
        // Text is checked before the key is quoted in any message.
        checkRuntimeArgumentText(static_cast<size_t>(i), key);
        if (i + 1 < argc && argv[i + 1] != nullptr) checkRuntimeArgumentText(static_cast<size_t>(i) + 1, argv[i + 1]);
        // A lone "-" is refused as well, as it would leave an empty name.
        if (key.size() < 2 || key[0] != '-') {
            throw RuntimeException("Invalid runtime argument \"" + key + "\": arguments are -key value pairs.");
        }
        if (i + 1 >= argc || argv[i + 1] == nullptr) {
            throw RuntimeException("The runtime argument \"" + key + "\" has no value.");
        }
        const std::string name = key.substr(1);
        const std::string value = argv[i + 1];
        // Of a key given twice one value would be dropped, whichever it is.
        if (!given.insert(name).second) throw RuntimeException("The runtime argument \"" + key + "\" is given twice.");
        checkRuntimeValue("", name, value);
        if (name == "home") {
            result.home = value;
        } else if (name == "logFile") {
            result.logFile = value;
        } else if (name == "logLevel") {
            // checkRuntimeValue has let through only a single digit from 0 to 3, so '2' becomes 2.
            result.logLevel = value[0] - '0';
        } else if (name == "alias") {
            result.alias = value;
        }
        // Names that match no field above are kept too, so they still reach the configuration.
        result.pairs.emplace_back(name, value);
    }
    return result;
}

}  // namespace hcx
