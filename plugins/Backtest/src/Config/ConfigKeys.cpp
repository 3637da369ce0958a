// The configuration keys no backtest engine reads: logged, and reported to the caller.
#include <algorithm>
#include <string>
#include <vector>

#include "backtest/BacktestConfig.h"
#include "backtest/BacktestLog.h"
#include "backtest/ConfigDomains.h"
#include "backtest/MessagePrefix.h"
#include "hcxplugin/IgnoredConfigKeys.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// The keys some engine reads; listedOnly: only those a guide lists, the ones suggested in place of
// an unknown key.
std::vector<std::string> configKeys(bool listedOnly) {
    std::vector<std::string> names;
    for (const ConfigKeyDomain& domain : backtestConfigDomains()) {
        if (listedOnly && domain.fallback == nullptr) continue;
        if (std::find(names.begin(), names.end(), domain.key) == names.end()) names.emplace_back(domain.key);
    }
    return names;
}

}  // namespace

void warnUnknownConfigKeys(const DictionarySP& dict) {
    static const std::vector<std::string> known = configKeys(false);
    static const std::vector<std::string> listed = configKeys(true);
    ConstantSP keys = dict->keys();
    for (INDEX k = 0; k < keys->size(); ++k) {
        const std::string key = keys->getString(k);
        if (std::find(known.begin(), known.end(), key) != known.end()) continue;
        backtestLog<severity_type::info>(PREFIX, "Unknown config key ", key, " is ignored.");
        hcxplugin::reportIgnoredConfigKey(key, listed);
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
