// Process-wide configuration values: the runtime's `-key value` arguments and values set later
// through setDynamicConfig.
#pragma once

#include <string>

namespace hcx {

class RuntimeConfig {
public:
    static void set(const std::string& key, const std::string& value);
    static bool contains(const std::string& key);
    // defaultValue when the key is not set.
    static std::string get(const std::string& key, const std::string& defaultValue = std::string());
    static void clear();
};

}  // namespace hcx
