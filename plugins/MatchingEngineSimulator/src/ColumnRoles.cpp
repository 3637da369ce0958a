// The roles each engine looks up in its column maps, with the setting under which it does: one
// declaration for the saying of a key the engine does not read, the refusal of two roles sharing a
// column, and the guide's list. The lists follow the engines' column reads (the library's table
// indexes and the bond maps).
#include "mes/ColumnRoles.h"

#include <algorithm>

#include "hcx/Dictionary.h"
#include "hcx/Exceptions.h"
#include "hcx/Table.h"
#include "hcxplugin/IgnoredConfigKeys.h"
#include "mes/EngineCreation.h"
#include "mes/MESExtraType.h"
#include "mes/SimulatorLog.h"

namespace hcx {
namespace MatchingEnginePlugin {

namespace {

using Roles = std::vector<std::string>;
using Declared = std::vector<DeclaredColumnRole>;

bool holds(const Roles& roles, const std::string& role) {
    return std::find(roles.begin(), roles.end(), role) != roles.end();
}

// Roles read under every setting; those of `unacted` are looked up and checked by kind, never acted on.
Declared always(const Roles& roles, const Roles& unacted = {}) {
    Declared out;
    for (const std::string& role : roles) out.push_back({role, RoleSetting::ALWAYS, !holds(unacted, role)});
    return out;
}

Declared joined(Declared roles, const Declared& more) {
    roles.insert(roles.end(), more.begin(), more.end());
    return roles;
}

Declared readWith(RoleSetting setting, const Roles& roles, bool actedOn = true) {
    Declared out;
    for (const std::string& role : roles) out.push_back({role, setting, actedOn});
    return out;
}

const Roles SNAPSHOT_BOOK{"symbol",      "timestamp",     "lastPrice", "upLimitPrice", "downLimitPrice",
                          "totalBidQty", "totalOfferQty", "bidPrice",  "bidQty",       "offerPrice",
                          "offerQty"};
const Roles SNAPSHOT_EXTREMES{"highPrice", "lowPrice"};
const Roles BAR_QUOTES{"symbol", "tradeTime", "open",   "low",          "high",
                       "close",  "volume",    "amount", "upLimitPrice", "downLimitPrice"};
const Roles ORDERS{"symbol", "timestamp", "orderType", "price", "orderQty", "direction", "orderId"};
// Looked up to say a value in them once, where the engine does not act on them (UserOrderCodes).
const Roles SAID_ORDER_ROLES{"timeInForce", "stopPrice"};
// What the engines take and check by kind but never act on (the guide's Input columns).
const Roles UNACTED{"symbolSource", "amount", "timeInForce", "stopPrice"};
const Roles UNACTED_STOCK_SNAPSHOT{"symbolSource", "highPrice", "lowPrice"};

// The bond engine's quotes: prices or yields by bondPriceQuote, the trade yields also written out
// under outputYield, and the quoting parties on CFFEX.
Declared bondQuoteRoles() {
    return joined(always({"symbol", "symbolSource", "timestamp", "bidMDEntrySize", "bidSettlType", "askMDEntrySize",
                          "askSettlType", "tradeQty", "settlType"}),
                  joined(joined(readWith(RoleSetting::PRICE_QUOTES, {"bidMDEntryPx", "askMDEntryPx", "tradePrice"}),
                                readWith(RoleSetting::YIELD_QUOTES, {"bidYield", "askYield"})),
                         joined(readWith(RoleSetting::YIELDS_READ, {"yield"}),
                                readWith(RoleSetting::EXCHANGE_CFFEX, {"bidParty", "askParty"}))));
}

Declared bondOrderRoles() {
    return joined(always({"symbol", "timestamp", "orderType", "direction", "orderId", "settlType", "bidQty", "askQty",
                          "channel"}),
                  joined(readWith(RoleSetting::PRICE_QUOTES, {"bidPrice", "askPrice"}),
                         readWith(RoleSetting::YIELD_QUOTES, {"bidYield", "askYield"})));
}

Declared quoteRoles(int dataType) {
    switch (dataType) {
        case 0:
            return always({"symbol", "symbolSource", "timestamp", "sourceType", "orderType", "price",
                           "qty",    "buyNo",        "sellNo",    "direction",  "seqNum"},
                          UNACTED);
        case 1:
            // The trades are matched under mode 2 only; mode 4's second picture of the book is
            // checked as the levels are, never matched against.
            return joined(joined(always(SNAPSHOT_BOOK), always({"highPrice", "lowPrice", "symbolSource"}, UNACTED_STOCK_SNAPSHOT)),
                          joined(readWith(RoleSetting::MATCHING_MODE_TWO, {"tradePrice", "tradeQty"}),
                                 readWith(RoleSetting::MATCHING_MODE_FOUR,
                                          {"orderBookBidPrice", "orderBookBidQty", "orderBookOfferPrice", "orderBookOfferQty"},
                                          false)));
        case 3: return bondQuoteRoles();
        case 4: case 5: case 7: case 8: return always(BAR_QUOTES, UNACTED);
        case 6: return joined(always(SNAPSHOT_BOOK), always(SNAPSHOT_EXTREMES));
        // Mode 2 has neither the new-low/high step of mode 1 nor the low/high step of mode 3.
        case 13:
            return joined(joined(always(SNAPSHOT_BOOK), readWith(RoleSetting::MATCHING_MODE_ONE_OR_THREE, SNAPSHOT_EXTREMES)),
                          always({"symbolSource"}, UNACTED));
        case 14: case 15: return joined(always(BAR_QUOTES, UNACTED), always({"symbolSource"}, UNACTED));
        default: return {};
    }
}

Declared orderRoles(int dataType) {
    switch (dataType) {
        case 0: case 1: case 4: case 5: case 7: case 8: return joined(always(ORDERS), always(SAID_ORDER_ROLES, UNACTED));
        case 3: return bondOrderRoles();
        // The snapshot engines act on timeInForce; the bar engines only say a value in it.
        case 6: case 13: return joined(always(ORDERS), always({"symbolSource", "timeInForce", "stopPrice"}, {"symbolSource", "stopPrice"}));
        case 14: case 15: return joined(always(ORDERS), always({"symbolSource", "timeInForce", "stopPrice"}, UNACTED));
        default: return {};
    }
}

const DeclaredColumnRole* declaredRole(const Declared& roles, const std::string& role) {
    auto row = std::find_if(roles.begin(), roles.end(), [&](const DeclaredColumnRole& r) { return r.role == role; });
    return row == roles.end() ? nullptr : &*row;
}

const Dictionary* stringMap(const std::vector<ConstantSP>& args, size_t i) {
    if (args.size() <= i || !args[i] || args[i]->getForm() != DF_DICTIONARY) return nullptr;
    const auto* map = static_cast<const Dictionary*>(args[i].get());
    if (map->getKeyType() != DT_STRING || map->getType() != DT_STRING) return nullptr;
    return map;
}

const Table* tableAt(const std::vector<ConstantSP>& args, size_t i) {
    if (args.size() <= i || !args[i] || !args[i]->isTable()) return nullptr;
    return static_cast<const Table*>(args[i].get());
}

std::string engineName(int dataType) {
    const char* description = dataTypeDescription(dataType);
    return std::string(description ? description : "this") + " engine (data type " + std::to_string(dataType) + ")";
}

std::string flag(bool on) { return on ? "1" : "0"; }

// The matching mode as the user gave it: the creation has converted a bar or crypto engine's 2.
int givenMatchingMode(const Config& config) {
    Config given = config;
    revertConfig(given);
    return given.matchingMode;
}

// The two maps with the positions of their dummy tables and of themselves among the arguments.
struct MapArgument {
    ColumnMap map;
    size_t table;
    size_t position;
};
constexpr MapArgument MAP_ARGUMENTS[] = {{ColumnMap::QUOTES, 3, 4}, {ColumnMap::USER_ORDERS, 5, 6}};

}  // namespace

const char* columnMapName(ColumnMap map) { return map == ColumnMap::QUOTES ? "quoteColMap" : "userOrderColMap"; }

std::vector<DeclaredColumnRole> declaredColumnRoles(ColumnMap map, int dataType) {
    return map == ColumnMap::QUOTES ? quoteRoles(dataType) : orderRoles(dataType);
}

bool roleReadUnder(RoleSetting setting, const Config& config, const std::string& exchange) {
    switch (setting) {
        case RoleSetting::ALWAYS: return true;
        case RoleSetting::MATCHING_MODE_TWO: return givenMatchingMode(config) == 2;
        case RoleSetting::MATCHING_MODE_ONE_OR_THREE: return givenMatchingMode(config) == 1 || givenMatchingMode(config) == 3;
        case RoleSetting::MATCHING_MODE_FOUR: return givenMatchingMode(config) == 4;
        case RoleSetting::PRICE_QUOTES: return config.bondPriceQuote;
        case RoleSetting::YIELD_QUOTES: return !config.bondPriceQuote;
        case RoleSetting::YIELDS_READ: return !config.bondPriceQuote || config.outputYield;
        case RoleSetting::EXCHANGE_CFFEX: return exchange == "CFFEX";
    }
    return true;
}

const char* describeRoleSetting(RoleSetting setting) {
    switch (setting) {
        case RoleSetting::ALWAYS: return "always";
        case RoleSetting::MATCHING_MODE_TWO: return "matchingMode 2";
        case RoleSetting::MATCHING_MODE_ONE_OR_THREE: return "matchingMode 1 or 3";
        case RoleSetting::MATCHING_MODE_FOUR: return "matchingMode 4";
        case RoleSetting::PRICE_QUOTES: return "bondPriceQuote 1";
        case RoleSetting::YIELD_QUOTES: return "bondPriceQuote 0";
        case RoleSetting::YIELDS_READ: return "bondPriceQuote 0, or outputYield 1";
        case RoleSetting::EXCHANGE_CFFEX: return "exchange \"CFFEX\"";
    }
    return "";
}

std::string unreadUnder(RoleSetting setting, const Config& config, const std::string& exchange) {
    switch (setting) {
        case RoleSetting::ALWAYS: return {};
        case RoleSetting::MATCHING_MODE_TWO:
        case RoleSetting::MATCHING_MODE_ONE_OR_THREE:
        case RoleSetting::MATCHING_MODE_FOUR: return "with matchingMode " + std::to_string(givenMatchingMode(config));
        case RoleSetting::PRICE_QUOTES:
        case RoleSetting::YIELD_QUOTES: return "with bondPriceQuote " + flag(config.bondPriceQuote);
        case RoleSetting::YIELDS_READ:
            return "with bondPriceQuote " + flag(config.bondPriceQuote) + " and outputYield " + flag(config.outputYield);
        case RoleSetting::EXCHANGE_CFFEX: return "on exchange " + exchange;
    }
    return {};
}

std::vector<std::string> columnRolesOfEngine(ColumnMap map, int dataType) {
    Roles all;
    for (const DeclaredColumnRole& role : declaredColumnRoles(map, dataType))
        if (!holds(all, role.role)) all.push_back(role.role);
    return all;
}

const std::vector<std::string>& columnRolesOfAnyEngine(ColumnMap map) {
    static const auto rolesOf = [](ColumnMap which) {
        Roles all;
        for (int dataType : SIMULATOR_DATA_TYPES) {
            for (const std::string& role : columnRolesOfEngine(which, dataType))
                if (!holds(all, role)) all.push_back(role);
        }
        return all;
    };
    static const Roles quotes = rolesOf(ColumnMap::QUOTES);
    static const Roles orders = rolesOf(ColumnMap::USER_ORDERS);
    return map == ColumnMap::QUOTES ? quotes : orders;
}

void sayUnreadColumnRoles(const std::vector<ConstantSP>& args, const Config& config, const std::string& exchange) {
    // A plugin's own engines (a backtest's) are given maps it wrote itself.
    if (hcxplugin::InternalConfigScope::active()) return;
    const std::string engine = engineName(config.dataType);
    bool logged = false;
    for (const MapArgument& argument : MAP_ARGUMENTS) {
        const Dictionary* given = stringMap(args, argument.position);
        if (given == nullptr) continue;
        const Declared declared = declaredColumnRoles(argument.map, config.dataType);
        const Roles& known = columnRolesOfAnyEngine(argument.map);
        const std::string mapName = columnMapName(argument.map);
        const ConstantSP keys = given->keys();
        for (INDEX k = 0; k < keys->size(); ++k) {
            const std::string role = keys->getString(k);
            const DeclaredColumnRole* own = declaredRole(declared, role);
            if (own != nullptr && roleReadUnder(own->readWhen, config, exchange)) continue;
            const std::string subject = "role '" + role + "' of " + mapName;
            if (own != nullptr || holds(known, role)) {
                // The engine's own role under another setting is said with the setting that leaves
                // it unread, as a configuration key is; its column is then never looked up.
                const std::string unreadBy =
                    own != nullptr ? engine + " " + unreadUnder(own->readWhen, config, exchange) : engine;
                mesLog<severity_type::info>("Role " + role + " of " + mapName + " is not read by the " + unreadBy +
                                            " and is ignored.");
                hcxplugin::reportArgumentUnreadByEngine(subject, unreadBy);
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

std::vector<ColumnActedOn> columnsActedOn(const std::vector<ConstantSP>& args, ColumnMap map, const Config& config,
                                           const std::string& exchange) {
    const MapArgument& argument = MAP_ARGUMENTS[map == ColumnMap::QUOTES ? 0 : 1];
    const Dictionary* given = stringMap(args, argument.position);
    const Table* table = tableAt(args, argument.table);
    std::vector<ColumnActedOn> columns;
    if (given == nullptr || table == nullptr) return columns;
    for (const DeclaredColumnRole& role : declaredColumnRoles(map, config.dataType)) {
        if (!role.actedOn || !roleReadUnder(role.readWhen, config, exchange)) continue;
        // The column the role is read from: the map's, else the one of the role's own name.
        const ConstantSP mapped = given->getMember(role.role);
        const bool inMap = mapped && !mapped->isNothing() && !mapped->isNull() && !mapped->getString().empty();
        const int position = table->getColumnIndex(inMap ? mapped->getString() : role.role);
        if (position >= 0) columns.push_back({position, role.role});
    }
    return columns;
}

bool saidOnlyOrderRole(int dataType, const std::string& role) {
    const Declared declared = orderRoles(dataType);
    const DeclaredColumnRole* own = declaredRole(declared, role);
    return own != nullptr && !own->actedOn && holds(SAID_ORDER_ROLES, role);
}

void refuseSharedColumns(const std::vector<ConstantSP>& args, const Config& config, const std::string& exchange) {
    for (const MapArgument& argument : MAP_ARGUMENTS) {
        std::vector<ColumnActedOn> taken;
        for (const ColumnActedOn& column : columnsActedOn(args, argument.map, config, exchange)) {
            auto other = std::find_if(taken.begin(), taken.end(),
                                      [&](const ColumnActedOn& t) { return t.position == column.position; });
            if (other == taken.end()) {
                taken.push_back(column);
                continue;
            }
            throw IllegalArgumentException(
                "createMatchEngine", std::string(columnMapName(argument.map)) + " gives the roles " + other->role +
                                         " and " + column.role + " the same column " +
                                         tableAt(args, argument.table)->getColumnName(column.position) +
                                         ": each role the engine reads takes a column of its own.");
        }
    }
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
