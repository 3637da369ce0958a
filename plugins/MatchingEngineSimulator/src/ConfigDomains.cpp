// The configuration keys the simulator engines read, one row per key with what it takes; the
// checker of a creation's configuration; and the log line of a key no engine reads.
#include "mes/ConfigDomains.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>

#include "hcx/Dictionary.h"
#include "hcx/Exceptions.h"
#include "hcx/simulator/SimulatorRecords.h"
#include "hcxplugin/AskedNames.h"
#include "hcxplugin/IgnoredConfigKeys.h"
#include "mes/EngineCreation.h"
#include "mes/MESExtraType.h"
#include "mes/SimulatorLog.h"

namespace hcx {
namespace MatchingEnginePlugin {

namespace {

constexpr double INT_HIGH = static_cast<double>(INT_MAX);
constexpr double INT_LOW = static_cast<double>(INT_MIN + 1);

const char* const NULL_GIVEN = "null (NaN, None or an infinity)";

EngineSet engines(std::initializer_list<int> dataTypes) {
    EngineSet set = NO_ENGINE;
    for (int dataType : dataTypes) set |= 1u << dataType;
    return set;
}

SimulatorKeyDomain flag(const char* key, const char* fallback, EngineSet acts = ALL_ENGINES) {
    return {key, true, 0, 1, false, fallback, acts};
}
SimulatorKeyDomain whole(const char* key, double low, double high, const char* fallback, EngineSet acts = ALL_ENGINES) {
    return {key, true, low, high, false, fallback, acts};
}

// A value exactly as held: a whole one in all its digits (a bound of 2^62 printed to 15 digits
// would be a value the domain refuses), another in the fewest digits that read back as it.
std::string shown(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    if (value == 0) return "0";
    std::ostringstream text;
    if (value == std::trunc(value) && std::fabs(value) < 1e19) {
        text << std::fixed << std::setprecision(0) << value;
        return text.str();
    }
    for (int digits = 15;; ++digits) {
        text.str("");
        text << std::setprecision(digits) << value;
        const std::string shownText = text.str();
        if (digits >= std::numeric_limits<double>::max_digits10 || std::strtod(shownText.c_str(), nullptr) == value)
            return shownText;
    }
}

}  // namespace

std::string describeSimulatorDomain(const SimulatorKeyDomain& d) {
    if (d.whole && d.low == 0 && d.high == 1) return "0 or 1";
    const std::string what = d.whole ? "a whole number" : "a finite number";
    if (d.lowOpen) return what + " above " + shown(d.low) + " and at most " + shown(d.high);
    return what + " from " + shown(d.low) + " to " + shown(d.high);
}

namespace {

bool takes(const SimulatorKeyDomain& d, double value) {
    if (!std::isfinite(value) || value > d.high) return false;
    if (d.lowOpen ? value <= d.low : value < d.low) return false;
    return !d.whole || value == std::trunc(value);
}

const Dictionary* stringToDouble(const ConstantSP& config) {
    if (!config || config->getForm() != DF_DICTIONARY) return nullptr;
    const auto* dict = static_cast<const Dictionary*>(config.get());
    if (dict->getKeyType() != DT_STRING || dict->getType() != DT_DOUBLE) return nullptr;
    return dict;
}

}  // namespace

const std::vector<SimulatorKeyDomain>& simulatorConfigDomains() {
    const EngineSet bond = engines({3});
    static const std::vector<SimulatorKeyDomain> rows{
        // the matching configuration
        whole("dataType", INT_LOW, INT_HIGH, "0"),  // the families' table names the ones built
        whole("latency", -1, INT_HIGH, "0"),  // -1: no latency
        whole("matchingMode", INT_LOW, INT_HIGH, "1"),
        // 0 would let nothing of a level fill, above 1 more than the level holds
        {"orderBookMatchingRatio", false, 0, 1, true, "1.0"},
        // 0: nothing fills on the last price alone, the levels still match
        {"matchingRatio", false, 0, 1, false, "1.0", engines({1, 6, 13})},
        // the book snapshots only the tick engines write
        whole("depth", 0, MAX_CONFIG_DEPTH, "10", engines({0})),
        whole("outputInterval", 1, static_cast<double>(std::numeric_limits<long long>::max() / 2), "1000", engines({0})),
        whole("outputQueuePosition", INT_LOW, INT_HIGH, "0"),
        flag("outputOrderBook", "0", engines({0})), flag("outputComposite", "0", engines({1, 3, 6, 7, 8, 13, 14, 15})),
        flag("outputTimeInfo", "0"), flag("registerByName", "1"),
        flag("outputAcknowledgement", "1", engines({0, 1, 3, 4, 5})), flag("outputRejectDetails", "0"),
        flag("outputYield", "1", bond), flag("outputOrderTradeFlag", "0"), flag("outputUserOrderId", "0"),
        flag("bondPriceQuote", "1", bond),
        // the extra options and the bond options
        flag("outputSeqNum", "0"), flag("mutualTrigger", "0", engines({0, 1})),
        flag("immediateOrderConfirmation", "0", engines({0, 1, 3})), flag("immediateCancel", "0", bond),
        flag("tradeInLots", "1", bond),
        // sent by the backtest engines to every engine; no matching rule depends on it
        flag("detectionInList", "0", NO_ENGINE),
    };
    return rows;
}

const SimulatorKeyDomain* declaredSimulatorKey(const std::string& key) {
    const std::vector<SimulatorKeyDomain>& rows = simulatorConfigDomains();
    auto row = std::find_if(rows.begin(), rows.end(), [&](const SimulatorKeyDomain& d) { return key == d.key; });
    return row == rows.end() ? nullptr : &*row;
}

namespace {

struct SimulatorKeysTag {};
using AskedKeys = hcxplugin::AskedNames<SimulatorKeysTag>;

}  // namespace

ConstantSP declaredConfigValue(const Dictionary& config, const std::string& key) {
    if (declaredSimulatorKey(key) == nullptr)
        throw RuntimeException("The simulator reads config key " + key + ", which its key table does not declare.");
    AskedKeys::record(key);
    ConstantSP value = config.getMember(key);
    if (!value || value->isNothing() || value->isNull()) return ConstantSP();
    return value;
}

std::vector<std::string> takeAskedSimulatorKeys() { return AskedKeys::take(); }

std::string describeEngines(EngineSet set) {
    if (set == ALL_ENGINES) return "all";
    if (set == NO_ENGINE) return "none";
    std::vector<int> dataTypes;
    for (int dataType = 0; dataType < 32; ++dataType) {
        if (set & (1u << dataType)) dataTypes.push_back(dataType);
    }
    std::string text;
    for (size_t i = 0; i < dataTypes.size(); ++i) {
        if (i > 0) text += i + 1 == dataTypes.size() ? " and " : ", ";
        text += std::to_string(dataTypes[i]);
    }
    return text;
}

void checkConfigDomains(const ConstantSP& config) {
    const Dictionary* dict = stringToDouble(config);
    if (dict == nullptr) return;
    // The given keys are walked once (a configuration names a few of the keys); of several values
    // out of range the one refused is the first in the table's order, as a walk of the table would.
    const std::vector<SimulatorKeyDomain>& domains = simulatorConfigDomains();
    const ConstantSP keys = dict->keys();
    const ConstantSP values = dict->values();
    size_t refused = domains.size();
    INDEX refusedAt = 0;
    for (INDEX k = 0; k < keys->size(); ++k) {
        const std::string key = keys->getString(k);
        const auto domain = std::find_if(domains.begin(), domains.end(),
                                         [&](const SimulatorKeyDomain& d) { return key == d.key; });
        const size_t position = static_cast<size_t>(domain - domains.begin());
        if (position >= refused) continue;
        if (!values->isNull(k) && takes(*domain, values->getDouble(k))) continue;
        refused = position;
        refusedAt = k;
    }
    if (refused == domains.size()) return;
    const SimulatorKeyDomain& domain = domains[refused];
    // The engine holds NaN, None and the infinities given from Python alike as its null double.
    const std::string given = values->isNull(refusedAt) ? NULL_GIVEN : shown(values->getDouble(refusedAt));
    throw IllegalArgumentException("createMatchEngine", "The value of config " + std::string(domain.key) +
                                                            " is out of range: " + given + " given, " +
                                                            describeSimulatorDomain(domain) + " taken.");
}

void logUnknownConfigKeys(const ConstantSP& config, int dataType) {
    if (!config || config->getForm() != DF_DICTIONARY) return;
    // Only the keys the guide lists are suggested in place of an unknown one.
    static const std::vector<std::string> listed = [] {
        std::vector<std::string> names;
        for (const SimulatorKeyDomain& domain : simulatorConfigDomains()) {
            if (domain.fallback != nullptr) names.emplace_back(domain.key);
        }
        return names;
    }();
    // A plugin's own configuration (a backtest's) sends its keys to every engine on purpose.
    const bool known = dataType >= 0 && dataType < 32 && !hcxplugin::InternalConfigScope::active();
    const char* description = known ? dataTypeDescription(dataType) : nullptr;
    const std::string engine = std::string(description ? description : "this") + " engine (data type " +
                               std::to_string(dataType) + ")";
    ConstantSP keys = static_cast<const Dictionary&>(*config).keys();
    bool logged = false;
    for (INDEX k = 0; k < keys->size(); ++k) {
        const std::string key = keys->getString(k);
        const SimulatorKeyDomain* domain = declaredSimulatorKey(key);
        if (domain == nullptr) {
            mesLog<severity_type::info>("Unknown config key " + key + " is ignored.");
            hcxplugin::reportIgnoredConfigKey(key, listed);
            logged = true;
        } else if (known && description != nullptr && (domain->acts & (1u << dataType)) == 0) {
            mesLog<severity_type::info>("Config key " + key + " is not read by the " + engine + " and is ignored.");
            hcxplugin::reportConfigKeyUnreadByEngine(key, engine);
            logged = true;
        }
    }
    // Written out now, so that the line comes before any error the ignored key leads to.
    if (logged) Logger::flush();
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
