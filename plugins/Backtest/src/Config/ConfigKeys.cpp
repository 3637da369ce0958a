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

const std::vector<std::string>& knownConfigKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> names;
        for (const ConfigKeyDomain& domain : backtestConfigDomains()) {
            if (std::find(names.begin(), names.end(), domain.key) == names.end()) names.emplace_back(domain.key);
        }
        return names;
    }();
    return keys;
}

}  // namespace

void warnUnknownConfigKeys(const DictionarySP& dict) {
    const std::vector<std::string>& known = knownConfigKeys();
    ConstantSP keys = dict->keys();
    for (INDEX k = 0; k < keys->size(); ++k) {
        const std::string key = keys->getString(k);
        if (std::find(known.begin(), known.end(), key) != known.end()) continue;
        backtestLog<severity_type::info>(PREFIX, "Unknown config key ", key, " is ignored.");
        hcxplugin::reportIgnoredConfigKey(key, known);
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
