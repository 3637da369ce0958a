// The values some INT keys take on some data types only, declared once per group and data: the
// matching modes each engine runs, and the delays, periods and snapshot bars the data have a use for.
// Refusals are written from the row in effect, so a value they print is always taken there.
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "backtest/ConfigDomains.h"
#include "backtest/MessagePrefix.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

constexpr GroupSet STOCK = groupOf(Strategy::stock);
constexpr GroupSet CREDIT = groupOf(Strategy::securityCreditAccount);
constexpr GroupSet CONTRACTS = groupOf(Strategy::futures) | groupOf(Strategy::option);
constexpr GroupSet BOND = groupOf(Strategy::bond);
constexpr GroupSet CRYPTO = groupOf(Strategy::cryptocurrency);
constexpr GroupSet MULTI = groupOf(Strategy::multiAsset);

const char* const BARS = "bars (dataType 3 or 4)";
const char* const TICKS = "tick data (dataType 0, 5 or 6)";
const char* const SNAPSHOTS = "snapshots (dataType 1)";
const char* const SNAPSHOTS_AND_TRADES = "snapshots (dataType 1 or 2)";
const char* const TEXT_MESSAGES = "text messages (dataType 0)";
const char* const TICKS_ALONE = "tick data without snapshots (dataType 5)";
const char* const TICKS_WITH_SNAPSHOTS = "tick data with snapshots (dataType 6)";
const char* const QUOTES = "quotes (dataType 2)";
constexpr long long MILLIS_PER_DAY = 86400000;
const char* const CFETS_QUOTES = "CFETSBond quotes (dataType 2)";
const char* const XSHG_QUOTES = "XSHGBond quotes (dataType 2)";

std::string alternatives(const std::vector<int>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += i + 1 == values.size() ? " or " : ", ";
        text += std::to_string(values[i]);
    }
    return text;
}

bool holds(const std::vector<int>& values, long long value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

const std::vector<ConfigKeyValuesOnData>& configKeyValuesOnData() {
    static const std::vector<ConfigKeyValuesOnData> rows{
        // Snapshots and the stock tick engine match in the simulator (1) or fill at once (3): the
        // simulator's stock tick engine has no mode 2, and its snapshot engines none the backtest runs.
        {"matchingMode", STOCK, {0, 5, 6}, {1, 3}, TICKS},
        {"matchingMode", STOCK, {1, 2}, {1, 3}, SNAPSHOTS_AND_TRADES},
        {"matchingMode", CREDIT | CONTRACTS, {1}, {1, 3}, SNAPSHOTS},
        {"matchingMode", MULTI, {1}, {1}, SNAPSHOTS},
        // The exchange-traded bond engine matches its quotes in the simulator only.
        {"matchingMode", BOND, {2}, {1, 3}, CFETS_QUOTES, BondEngine::cfets},
        {"matchingMode", BOND, {2}, {1}, XSHG_QUOTES, BondEngine::xshg},
        {"matchingMode", CRYPTO, {1, 2}, {1, 4}, SNAPSHOTS_AND_TRADES},
        {"matchingMode", STOCK | CREDIT | CONTRACTS, {3, 4}, {1, 2, 3}, BARS},
        {"matchingMode", BOND, {3, 4}, {3}, BARS},
        {"matchingMode", CRYPTO | MULTI, {3, 4}, {1, 2}, BARS},
        // Orders meet whole bars: no delay applies (the bond engine warns of any, as it reads none there).
        {"latency", ALL_GROUPS & ~BOND, {3, 4}, {0}, BARS},
        // Periods group tick data and cut the bars of callbackForSnapshot: engines that build no such
        // bars have no use for one.
        {"frequency", ALL_GROUPS & ~CRYPTO, {3, 4}, {0}, BARS},
        // Stock tick data without snapshots are cut into periods, so they need one; with snapshots they
        // come whole. Snapshots take a period for the bars of callbackForSnapshot, which the day's end
        // closes: one of more than a day would still cover one day.
        {"frequency", STOCK, {0}, {}, TEXT_MESSAGES, BondEngine::both, 0, INT_MAX},
        {"frequency", STOCK, {5}, {}, TICKS_ALONE, BondEngine::both, 1, INT_MAX},
        {"frequency", STOCK, {6}, {0}, TICKS_WITH_SNAPSHOTS},
        {"frequency", STOCK, {1, 2}, {}, SNAPSHOTS_AND_TRADES, BondEngine::both, 0, MILLIS_PER_DAY},
        {"frequency", CONTRACTS, {1}, {}, SNAPSHOTS, BondEngine::both, 0, MILLIS_PER_DAY},
        {"frequency", CREDIT | MULTI, {1}, {0}, SNAPSHOTS},
        {"frequency", BOND, {2}, {0}, QUOTES},
        {"callbackForSnapshot", STOCK, {1, 2}, {0, 1, 2}, SNAPSHOTS_AND_TRADES},
        {"callbackForSnapshot", CONTRACTS, {1}, {0, 1, 2}, SNAPSHOTS},
        {"callbackForSnapshot", CREDIT, {1}, {0}, SNAPSHOTS},
        {"callbackForSnapshot", BOND, {2}, {0}, QUOTES},
        {"callbackForSnapshot", STOCK, {0, 5, 6}, {0}, TICKS},
        {"callbackForSnapshot", STOCK | CREDIT | CONTRACTS | BOND, {3, 4}, {0}, BARS},
    };
    return rows;
}

const ConfigKeyValuesOnData* valuesOnData(const std::string& key, Strategy group, int dataType, bool xshgBond) {
    const BondEngine other = xshgBond ? BondEngine::cfets : BondEngine::xshg;
    for (const ConfigKeyValuesOnData& row : configKeyValuesOnData()) {
        if (group == Strategy::bond && row.bondEngine == other) continue;
        if (key == row.key && (row.groups & groupOf(group)) != 0 && holds(row.dataTypes, dataType)) return &row;
    }
    return nullptr;
}

std::string describeValuesOnData(const ConfigKeyValuesOnData& row) {
    if (row.values.empty()) {
        return "a whole number from " + std::to_string(row.low) + " to " + std::to_string(row.high) + " on " + row.data;
    }
    return alternatives(row.values) + " on " + row.data;
}

bool takesValue(const ConfigKeyValuesOnData& row, long long value) {
    return row.values.empty() ? value >= row.low && value <= row.high : holds(row.values, value);
}

std::string describeDomainIn(const ConfigKeyDomain& domain, Strategy group) {
    std::vector<std::string> parts;
    bool rowHolds = false;
    // The bond group's engines each, where their rows differ.
    for (bool xshgBond : {false, true}) {
        if (xshgBond && group != Strategy::bond) break;
        for (int dataType : dataTypesOfGroup(group)) {
            if (xshgBond && dataType != 2) continue;  // the exchange-traded engine's one data type
            const ConfigKeyValuesOnData* row = valuesOnData(domain.key, group, dataType, xshgBond);
            if (row == nullptr) {
                rowHolds = true;
                continue;
            }
            const std::string part = describeValuesOnData(*row);
            if (std::find(parts.begin(), parts.end(), part) == parts.end()) parts.push_back(part);
        }
    }
    if (parts.empty()) return "";
    std::string text;
    const std::string own = rowHolds ? describeDomain(domain) : "";
    // A row without bounds ("a whole number") says nothing the type does not.
    if (rowHolds && (std::isfinite(domain.range.low) || std::isfinite(domain.range.high))) text = own;
    for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
    return text;
}

void checkValueOnData(const char* key, long long given, Strategy group, int dataType, bool xshgBond) {
    const ConfigKeyValuesOnData* row = valuesOnData(key, group, dataType, xshgBond);
    if (row == nullptr || takesValue(*row, given)) return;
    throw IllegalArgumentException("setConfig", PREFIX + "Invalid config: " + key + " must be " +
                                                    describeValuesOnData(*row) + ", not " + std::to_string(given) + ".");
}

}  // namespace BacktestPlugin
}  // namespace hcx
