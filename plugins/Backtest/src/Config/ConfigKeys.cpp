// The configuration keys no backtest engine reads, and those the configured group's engine does
// not read: logged, and reported to the caller.
#include <algorithm>
#include <string>
#include <vector>

#include "backtest/BacktestConfig.h"
#include "backtest/BacktestLog.h"
#include "backtest/CallArguments.h"
#include "backtest/ConfigDomains.h"
#include "backtest/MessagePrefix.h"
#include "hcx/StringScalar.h"
#include "hcx/TextUtil.h"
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

const std::vector<ConfigKeyDataTypes>& configKeysOnSomeDataTypes() {
    // Only the stock tick engine keeps an order book of its own: its depth shapes the snapshots the
    // strategy is handed and the levels an incoming order is matched against, and only tick data
    // have tick quotes to subscribe to. Every other engine matches the levels its quotes carry.
    // The simulators match the last price by matchingRatio on snapshots only (the simulator's own
    // declaration of its keys).
    constexpr GroupSet STOCK = groupOf(Strategy::stock), CREDIT = groupOf(Strategy::securityCreditAccount);
    constexpr GroupSet CONTRACTS = groupOf(Strategy::futures) | groupOf(Strategy::option);
    constexpr GroupSet CRYPTO = groupOf(Strategy::cryptocurrency), MULTI = groupOf(Strategy::multiAsset);
    static const std::vector<ConfigKeyDataTypes> rows{
        {"depth", STOCK, {0, 5}},
        {"enableSubscriptionToTickQuotes", STOCK, {0, 5, 6}},
        // A resting order's share of a snapshot's quoted quantity, and the pieces of a snapshot time:
        // snapshot data only (tick data are called once per message or period).
        // On the stock engine's snapshots with trades (2) the interval's trades are matched, not the last price.
        {"matchingRatio", STOCK, {1}},
        {"matchingRatio", CRYPTO, {1, 2}},
        {"matchingRatio", CREDIT | CONTRACTS | MULTI, {1}},
        {"msgAsPiecesOnSnapshot", ALL_GROUPS, {1, 2}},
        // Interbank bars run under matchingMode 3: orders fill at once, with no simulator to delay them.
        {"latency", groupOf(Strategy::bond), {2}},
        {"immediateOrderConfirmation", groupOf(Strategy::bond), {2}},
    };
    return rows;
}

std::vector<int> dataTypesKeyActsOn(const std::string& key, Strategy group) {
    for (const ConfigKeyDataTypes& row : configKeysOnSomeDataTypes()) {
        if ((row.groups & groupOf(group)) != 0 && key == row.key) return row.dataTypes;
    }
    return {};
}

void warnConfigKeysUnreadOnData(const BacktestConfig& config) {
    for (const ConfigKeyDataTypes& row : configKeysOnSomeDataTypes()) {
        // A key the group does not declare is said to be unread by the group's engine already.
        if ((row.groups & groupOf(config.strategyGroup)) == 0 || !config.reads(row.key)) continue;
        if (std::find(row.dataTypes.begin(), row.dataTypes.end(), config.dataType) != row.dataTypes.end()) continue;
        ConstantSP value = config.given(row.key);
        if (value.isNull() || value->isNothing() || value->isNull()) continue;
        // A flag given false asks for nothing.
        if (value->getType() == DT_BOOL && value->isScalar() && !value->getBool()) continue;
        warnConfigKeyUnreadBy(row.key, engineOnData(engineKindName(config) + " engine", config.dataType));
    }
}

void warnSimulatorKeysUnreadUnderMode3(const BacktestConfig& config) {
    if (config.matchingMode != 3) return;
    // The keys that only shape the simulator's matching; mutualTrigger and depth also shape what the
    // engine itself takes and hands on, so they are not among them.
    static const char* const simulatorOnly[] = {"latency", "matchingRatio", "orderBookMatchingRatio",
                                                "immediateOrderConfirmation", "immediateCancel"};
    const std::string engine = engineKindName(config) + " engine under matchingMode 3";
    for (const char* key : simulatorOnly) {
        if (!config.reads(key)) continue;
        // Said already where the data leave the key unused.
        const std::vector<int> dataTypes = dataTypesKeyActsOn(key, config.strategyGroup);
        if (!dataTypes.empty() && std::find(dataTypes.begin(), dataTypes.end(), config.dataType) == dataTypes.end())
            continue;
        ConstantSP value = config.given(key);
        if (value.isNull() || value->isNothing() || value->isNull()) continue;
        if (value->getType() == DT_BOOL && value->isScalar() && !value->getBool()) continue;
        warnConfigKeyUnreadBy(key, engine);
    }
}

void warnMatchingModeUnreadOnData(const BacktestConfig& config) {
    // On snapshots with trades the crypto engine fills on the last price and the book alone: mode 4's
    // low and high rules have nothing to act on there, and it runs as 1 does.
    if (config.strategyGroup != Strategy::cryptocurrency || config.dataType != 2 || config.matchingMode != 4) return;
    const std::string effect = "4 runs as 1 on the " + engineOnData(engineKindName(config) + " engine", config.dataType) +
                               ": orders fill on the last price and the book, without the low and high rules.";
    backtestLog<severity_type::info>(PREFIX, "Config key matchingMode ", effect);
    hcxplugin::reportConfigKeyWarning("matchingMode", "config key 'matchingMode' " + effect);
}

void warnDepthWithoutFrequency(const BacktestConfig& config) {
    // Text messages make book snapshots only per period: without one the simulator writes none, and
    // the levels they would keep matter nowhere else.
    if (config.strategyGroup != Strategy::stock || config.dataType != 0 || config.frequency > 0) return;
    if (!config.reads("depth") || callargs::isNullValue(config.given("depth"))) return;
    warnConfigKeyUnreadBy("depth", "stock engine on text messages (dataType 0) without a frequency");
}

void warnRetentionWindowWithoutOptimize(const BacktestConfig& config) {
    if (config.enableIndicatorOptimize || !config.reads("dataRetentionWindow")) return;
    const ConstantSP window = config.given("dataRetentionWindow");
    // "None", the default, asks for nothing.
    if (callargs::isNullValue(window) || (window->isScalar() && window->getType() == DT_STRING && window->getString() == "None"))
        return;
    warnConfigKeyUnreadBy("dataRetentionWindow", engineKindName(config) + " engine without enableIndicatorOptimize");
}

void warnDirectFillWithoutPrices(const BacktestConfig& config) {
    if (config.matchingMode != 3 || config.dataType != 5 || config.strategyGroup != Strategy::stock) return;
    // Taken, not refused: such an engine still runs onTick and the record indicators, which
    // strategies use without trading. Under matchingMode 3 the records reach no book, so no period
    // snapshot is made, and a record carries no last price or limits for an order to fill at.
    const std::string effect =
        "3 lets no order fill on the stock engine on tick data without snapshots (dataType 5): "
        "its records carry no price an order could fill at and make no snapshot, so onSnapshot is never called "
        "and each order is rejected or raises that the symbol's last price is unavailable; onTick and the "
        "entrust, trade and tick indicators still run. Tick data with snapshots (dataType 6) give the prices.";
    backtestLog<severity_type::info>(PREFIX, "Config key matchingMode ", effect);
    hcxplugin::reportConfigKeyWarning("matchingMode", "config key 'matchingMode' " + effect);
}

void warnUnknownConfigKeys(const DictionarySP& dict) {
    static const std::vector<std::string> known = configKeys();
    ConstantSP keys = dict->keys();
    for (INDEX k = 0; k < keys->size(); ++k) {
        const std::string key = keys->getString(k);
        if (std::find(known.begin(), known.end(), key) != known.end()) continue;
        backtestLog<severity_type::info>(PREFIX, "Unknown config key ", Util::namedByEnds(key), " is ignored.");
        hcxplugin::reportIgnoredConfigKey(key, known);
    }
}

std::string engineKindName(const BacktestConfig& config) {
    // The universal group is the futures engine on its own exchange, and calls itself universal.
    if (config.strategyGroup == Strategy::futures && config.futuresType == "universal") return "universal";
    if (config.strategyGroup == Strategy::bond) return config.bondType == XSHG ? "XSHGBond" : "CFETSBond";
    return groupName(config.strategyGroup);
}

void warnConfigKeysUnreadByGroup(const DictionarySP& dict, const BacktestConfig& config) {
    const Strategy group = config.strategyGroup;
    static const std::vector<std::string> known = configKeys();
    // In the order the guides list the keys, whatever order the dictionary holds them in.
    for (const std::string& key : known) {
        if (!dict->contains(new String(key)) || isDeclaredFor(key, group)) continue;
        warnConfigKeyUnreadBy(key, engineKindName(config) + " engine");
    }
}

void warnConfigKeyUnreadBy(const std::string& key, const std::string& engine) {
    backtestLog<severity_type::info>(PREFIX, "Config key ", key, " is not read by the ", engine, " and is ignored.");
    hcxplugin::reportConfigKeyUnreadByEngine(key, engine);
}

void warnUnreadBy(const std::string& subject, const std::string& engine) {
    backtestLog<severity_type::info>(PREFIX, subject, " is not read by the ", engine, " and is ignored.");
    hcxplugin::reportArgumentUnreadByEngine(subject, engine);
}

std::string engineOnData(const std::string& engine, int dataType) {
    const char* data = "";
    switch (dataType) {
        case 0: case 5: case 6: data = "tick data"; break;
        case 1: data = "snapshots"; break;
        case 2: data = "snapshots with trades"; break;
        case 3: data = "minute bars"; break;
        case 4: data = "day bars"; break;
        default: data = "data"; break;
    }
    return engine + " on " + data + " (dataType " + std::to_string(dataType) + ")";
}

}  // namespace BacktestPlugin
}  // namespace hcx
