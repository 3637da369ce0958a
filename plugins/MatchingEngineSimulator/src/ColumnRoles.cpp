// The roles each engine looks up in its column maps, and the saying of a map key that is none of
// them. The lists follow the engines' column reads (the library's table indexes and the bond maps).
#include "mes/ColumnRoles.h"

#include <algorithm>

#include "hcx/Dictionary.h"
#include "hcxplugin/IgnoredConfigKeys.h"
#include "mes/EngineCreation.h"
#include "mes/SimulatorLog.h"

namespace hcx {
namespace MatchingEnginePlugin {

namespace {

using Roles = std::vector<std::string>;

Roles joined(Roles roles, const Roles& more) {
    roles.insert(roles.end(), more.begin(), more.end());
    return roles;
}

const Roles SNAPSHOT_QUOTES{"symbol",      "timestamp",     "lastPrice", "upLimitPrice", "downLimitPrice",
                            "totalBidQty", "totalOfferQty", "bidPrice",  "bidQty",       "offerPrice",
                            "offerQty",    "highPrice",     "lowPrice"};
const Roles BAR_QUOTES{"symbol", "tradeTime", "open",   "low",          "high",
                       "close",  "volume",    "amount", "upLimitPrice", "downLimitPrice"};
const Roles ORDERS{"symbol", "timestamp", "orderType", "price", "orderQty", "direction", "orderId"};
// Looked up to say a value in them once, where the engine does not act on them (UserOrderCodes).
const Roles SAID_ORDER_ROLES{"timeInForce", "stopPrice"};

Roles bondQuoteRoles(const Config& config, const std::string& exchange) {
    const bool price = config.bondPriceQuote;
    Roles roles{"symbol",         "symbolSource", "timestamp", price ? "bidMDEntryPx" : "bidYield",
                "bidMDEntrySize", "bidSettlType", price ? "askMDEntryPx" : "askYield",
                "askMDEntrySize", "askSettlType", price ? "tradePrice" : "yield",
                "tradeQty",       "settlType"};
    if (config.outputYield) roles.emplace_back("yield");
    if (exchange == "CFFEX") roles.insert(roles.end(), {"bidParty", "askParty"});
    return roles;
}

Roles bondOrderRoles(const Config& config) {
    const bool price = config.bondPriceQuote;
    return {"symbol", "timestamp", "orderType", "direction", "orderId", "settlType", price ? "bidPrice" : "bidYield",
            "bidQty", price ? "askPrice" : "askYield", "askQty", "channel"};
}

Roles quoteRoles(int dataType, const Config& config, const std::string& exchange) {
    switch (dataType) {
        case 0:
            return {"symbol", "symbolSource", "timestamp", "sourceType", "orderType", "price",
                    "qty",    "buyNo",        "sellNo",    "direction",  "seqNum"};
        case 1: {
            Roles roles = joined(SNAPSHOT_QUOTES, {"symbolSource", "tradePrice", "tradeQty"});
            if (config.matchingMode == 4)
                roles = joined(roles, {"orderBookBidPrice", "orderBookBidQty", "orderBookOfferPrice", "orderBookOfferQty"});
            return roles;
        }
        case 3: return bondQuoteRoles(config, exchange);
        case 4: case 5: case 7: case 8: return BAR_QUOTES;
        case 6: return SNAPSHOT_QUOTES;
        case 13: return joined(SNAPSHOT_QUOTES, {"symbolSource"});
        case 14: case 15: return joined(BAR_QUOTES, {"symbolSource"});
        default: return {};
    }
}

Roles orderRoles(int dataType, const Config& config) {
    switch (dataType) {
        case 0: case 1: case 4: case 5: case 7: case 8: return joined(ORDERS, SAID_ORDER_ROLES);
        case 3: return bondOrderRoles(config);
        case 6: case 13: case 14: case 15: return joined(ORDERS, {"symbolSource", "timeInForce", "stopPrice"});
        default: return {};
    }
}

bool holds(const Roles& roles, const std::string& role) {
    return std::find(roles.begin(), roles.end(), role) != roles.end();
}

// The roles of `map` the engine looks up under `config` (matchingMode as converted) on `exchange`.
Roles columnRolesRead(ColumnMap map, int dataType, const Config& config, const std::string& exchange) {
    return map == ColumnMap::QUOTES ? quoteRoles(dataType, config, exchange) : orderRoles(dataType, config);
}

const Dictionary* stringMap(const std::vector<ConstantSP>& args, size_t i) {
    if (args.size() <= i || !args[i] || args[i]->getForm() != DF_DICTIONARY) return nullptr;
    const auto* map = static_cast<const Dictionary*>(args[i].get());
    if (map->getKeyType() != DT_STRING || map->getType() != DT_STRING) return nullptr;
    return map;
}

}  // namespace

const char* columnMapName(ColumnMap map) { return map == ColumnMap::QUOTES ? "quoteColMap" : "userOrderColMap"; }

std::vector<std::string> columnRolesOfEngine(ColumnMap map, int dataType) {
    // Under each configuration that changes what the engine looks up: a role is the engine's, as a
    // configuration key is, whatever its matching mode or quote kind.
    Config plain, modeFour, bondYields;
    modeFour.matchingMode = 4;
    plain.bondPriceQuote = true;
    bondYields.bondPriceQuote = false;
    bondYields.outputYield = true;
    Roles all;
    for (const Config* config : {&plain, &modeFour, &bondYields}) {
        for (const std::string& role : columnRolesRead(map, dataType, *config, "CFFEX"))
            if (!holds(all, role)) all.push_back(role);
    }
    return all;
}

const std::vector<std::string>& columnRolesOfAnyEngine(ColumnMap map) {
    static const auto rolesOf = [](ColumnMap which) {
        Roles all;
        for (int dataType : {0, 1, 3, 4, 5, 6, 7, 8, 13, 14, 15}) {
            for (const std::string& role : columnRolesOfEngine(which, dataType))
                if (!holds(all, role)) all.push_back(role);
        }
        return all;
    };
    static const Roles quotes = rolesOf(ColumnMap::QUOTES);
    static const Roles orders = rolesOf(ColumnMap::USER_ORDERS);
    return map == ColumnMap::QUOTES ? quotes : orders;
}

void sayUnreadColumnRoles(const std::vector<ConstantSP>& args, int dataType) {
    // A plugin's own engines (a backtest's) are given maps it wrote itself.
    if (hcxplugin::InternalConfigScope::active()) return;
    const char* description = dataTypeDescription(dataType);
    const std::string engine = std::string(description ? description : "this") + " engine (data type " +
                               std::to_string(dataType) + ")";
    bool logged = false;
    for (const auto& [map, position] : {std::pair{ColumnMap::QUOTES, size_t{4}}, std::pair{ColumnMap::USER_ORDERS, size_t{6}}}) {
        const Dictionary* given = stringMap(args, position);
        if (given == nullptr) continue;
        const Roles read = columnRolesOfEngine(map, dataType);
        const Roles& known = columnRolesOfAnyEngine(map);
        const std::string mapName = columnMapName(map);
        const ConstantSP keys = given->keys();
        for (INDEX k = 0; k < keys->size(); ++k) {
            const std::string role = keys->getString(k);
            if (holds(read, role)) continue;
            const std::string subject = "role '" + role + "' of " + mapName;
            if (holds(known, role)) {
                mesLog<severity_type::info>("Role " + role + " of " + mapName + " is not read by the " + engine +
                                            " and is ignored.");
                hcxplugin::reportArgumentUnreadByEngine(subject, engine);
            } else {
                mesLog<severity_type::info>("Unknown role " + role + " of " + mapName + " is ignored.");
                // Said with the nearest of the known roles, as an unknown configuration key is.
                hcxplugin::ignoredConfigKeysOfThisThread().push_back({role, known, {}, {}, subject});
            }
            logged = true;
        }
    }
    // Written out now, so that the line comes before any refusal the misspelt role leads to.
    if (logged) Logger::flush();
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
