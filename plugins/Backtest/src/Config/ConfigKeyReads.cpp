// Reading a configuration key through its declaration: the engines ask BacktestConfig::given, which
// answers only for keys declared for the configured group and records every key asked.
#include <mutex>

#include "backtest/BacktestConfig.h"
#include "backtest/ConfigDomains.h"
#include "hcx/StringScalar.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

struct AskedKeys {
    std::mutex mutex;
    std::map<Strategy, std::set<std::string>> byGroup;
};

AskedKeys& askedKeys() {
    static AskedKeys* keys = new AskedKeys();
    return *keys;
}

}  // namespace

void recordConfigKeyAsked(Strategy group, const std::string& key) {
    AskedKeys& keys = askedKeys();
    std::lock_guard<std::mutex> lock(keys.mutex);
    keys.byGroup[group].insert(key);
}

std::map<Strategy, std::set<std::string>> takeConfigKeysAsked() {
    AskedKeys& keys = askedKeys();
    std::lock_guard<std::mutex> lock(keys.mutex);
    std::map<Strategy, std::set<std::string>> taken;
    taken.swap(keys.byGroup);
    return taken;
}

bool isDeclaredFor(const std::string& key, Strategy group) {
    for (const ConfigKeyDomain& domain : backtestConfigDomains()) {
        if ((domain.readBy & groupOf(group)) != 0 && key == domain.key) return true;
    }
    return false;
}

bool BacktestConfig::reads(const std::string& key) const { return groupKnown && isDeclaredFor(key, declaredGroup); }

ConstantSP BacktestConfig::given(const std::string& key) const {
    // The keys read before the group is known are those every group declares.
    if (groupKnown) {
        recordConfigKeyAsked(declaredGroup, key);
        if (!isDeclaredFor(key, declaredGroup)) return ConstantSP();
    } else {
        keysAskedBeforeGroup.push_back(key);
    }
    if (configDict.isNull() || !configDict->contains(new String(key))) return ConstantSP();
    return configDict->getMember(key);
}

}  // namespace BacktestPlugin
}  // namespace hcx
