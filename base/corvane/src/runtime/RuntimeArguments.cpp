#include "RuntimeArguments.h"

#include "hcx/Exceptions.h"

namespace hcx {

namespace {
int parseLogLevel(const std::string& text) {
    if (text.size() != 1 || text[0] < '0' || text[0] > '3') {
        throw RuntimeException("Invalid value of -logLevel: \"" + text + "\". Expected 0, 1, 2 or 3.");
    }
    return text[0] - '0';
}
}  // namespace

RuntimeArguments parseRuntimeArguments(int argc, char** argv) {
    if (argc < 0) throw RuntimeException("Invalid runtime argument count: " + std::to_string(argc) + ".");
    if (argc > 0 && argv == nullptr) throw RuntimeException("The runtime arguments are missing.");
    RuntimeArguments result;
    for (int i = 0; i < argc; i += 2) {
        if (argv[i] == nullptr) throw RuntimeException("The runtime argument at position " + std::to_string(i) + " is null.");
        const std::string key = argv[i];
        if (key.size() < 2 || key[0] != '-') {
            throw RuntimeException("Invalid runtime argument \"" + key + "\": arguments are -key value pairs.");
        }
        if (i + 1 >= argc || argv[i + 1] == nullptr) {
            throw RuntimeException("The runtime argument \"" + key + "\" has no value.");
        }
        const std::string name = key.substr(1);
        const std::string value = argv[i + 1];
        if (name == "home") {
            if (value.empty()) throw RuntimeException("The value of -home can't be empty.");
            result.home = value;
        } else if (name == "logFile") {
            result.logFile = value;
        } else if (name == "logLevel") {
            result.logLevel = parseLogLevel(value);
        } else if (name == "alias") {
            result.alias = value;
        }
        result.pairs.emplace_back(name, value);
    }
    return result;
}

}  // namespace hcx
