// The configuration keys no backtest engine reads, and those the configured group's engine does
// not read: logged, and reported to the caller.
#include <algorithm>
#include <string>
#include <vector>

#include "backtest/BacktestConfig.h"
#include "backtest/BacktestLog.h"
#include "backtest/ConfigDomains.h"
#include "backtest/MessagePrefix.h"
#include "hcx/StringScalar.h"
#include "hcxplugin/IgnoredConfigKeys.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// The keys some engine reads, each listed by a guide: the ones suggested in place of an unknown key.
std::vector<std::string> configKeys() {
    std::vector<std::string> names;
    for (const ConfigKeyDomain& domain : backtestConfigDomains()) {
        if (std::find(names.begin(), names.end(), domain.key) == names.end()) names.emplace_back(domain.key);
    }
    return names;
}

}  // namespace

void warnUnknownConfigKeys(const DictionarySP& dict) {
    static const std::vector<std::string> known = configKeys();
    ConstantSP keys = dict->keys();
    for (INDEX k = 0; k < keys->size(); ++k) {
        const std::string key = keys->getString(k);
        if (std::find(known.begin(), known.end(), key) != known.end()) continue;
        backtestLog<severity_type::info>(PREFIX, "Unknown config key ", key, " is ignored.");
        hcxplugin::reportIgnoredConfigKey(key, known);
    }
}

void warnConfigKeysUnreadByGroup(const DictionarySP& dict, Strategy group) {
    static const std::vector<std::string> known = configKeys();
    // In the order the guides list the keys, whatever order the dictionary holds them in.
    for (const std::string& key : known) {
        if (!dict->contains(new String(key)) || isDeclaredFor(key, group)) continue;
        backtestLog<severity_type::info>(PREFIX, "Config key ", key, " is not read by the ", groupName(group),
                                         " engine and is ignored.");
        hcxplugin::reportConfigKeyUnreadByEngine(key, std::string(groupName(group)) + " engine");
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
