// The runtime's `-key value` arguments, checked before anything is started.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace hcx {

struct RuntimeArguments {
    std::string home;     // empty: the working directory
    std::string logFile;  // empty: stderr
    int logLevel = 1;
    std::string alias;
    std::vector<std::pair<std::string, std::string>> pairs;  // every pair, keys without '-', in order
};

// RuntimeException naming the offending text for a missing value, a text that is not a key, or a
// log level outside 0 to 3.
RuntimeArguments parseRuntimeArguments(int argc, char** argv);

}  // namespace hcx
