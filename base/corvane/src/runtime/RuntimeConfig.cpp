/*
 * Keeps the process-wide settings as text in one table, with a mutex taken by every operation. The
 * table is created on first use, and clear empties it without destroying it.
 */
#include "hcx/RuntimeConfig.h"

#include <mutex>
#include <unordered_map>

namespace hcx {

namespace {
struct ConfigTable {
    std::mutex mutex;
    std::unordered_map<std::string, std::string> values;
};

// Never destroyed: finalizeRuntime may empty it from an exit handler.
ConfigTable& table() {
    static ConfigTable* instance = new ConfigTable();
    return *instance;
}
}  // namespace

void RuntimeConfig::set(const std::string& key, const std::string& value) {
    ConfigTable& config = table();
    std::lock_guard<std::mutex> lock(config.mutex);
    // A later value for the same key replaces the earlier one.
    config.values[key] = value;
}

bool RuntimeConfig::contains(const std::string& key) {
    ConfigTable& config = table();
    std::lock_guard<std::mutex> lock(config.mutex);
    return config.values.count(key) != 0;
}

// Returns a copy made under the lock, so a later set or clear can't affect it. The default serves
// only for an absent key; a key stored with an empty value gives the empty text.
std::string RuntimeConfig::get(const std::string& key, const std::string& defaultValue) {
    ConfigTable& config = table();
    std::lock_guard<std::mutex> lock(config.mutex);
    auto it = config.values.find(key);
    return it == config.values.end() ? defaultValue : it->second;
}

void RuntimeConfig::clear() {
    ConfigTable& config = table();
    std::lock_guard<std::mutex> lock(config.mutex);
    config.values.clear();
}

}  // namespace hcx
