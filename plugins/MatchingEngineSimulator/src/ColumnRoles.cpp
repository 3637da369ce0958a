// What the plugin makes of the engines' declared column roles (hcx/simulator/ColumnRoleDeclaration.h):
// the saying of a key the engine does not read as configured, and the refusal of two roles sharing a
// column.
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

// Linear search by exact text. The role lists built below rely on it to stay free of duplicates
// while keeping their order.
bool holds(const Roles& roles, const std::string& role) {
    return std::find(roles.begin(), roles.end(), role) != roles.end();
}

// Finds the map argument at index i, or gives null when it is absent, empty, not a dictionary, or
// not text to text. Callers read null as "no map to check" and raise nothing. The pointer is
// borrowed from args and must not outlive it.
const Dictionary* stringMap(const std::vector<ConstantSP>& args, size_t i) {
    // The tests run in this order so that the index is in range and the pointer set before
    // anything is called on the argument.
    if (args.size() <= i || !args[i] || args[i]->getForm() != DF_DICTIONARY) return nullptr;
    const auto* map = static_cast<const Dictionary*>(args[i].get());
    if (map->getKeyType() != DT_STRING || map->getType() != DT_STRING) return nullptr;
    return map;
}

// Gives null for an absent argument or one that is no table. The pointer is borrowed from args, as
// with stringMap.
const Table* tableAt(const std::vector<ConstantSP>& args, size_t i) {
    if (args.size() <= i || !args[i] || !args[i]->isTable()) return nullptr;
    return static_cast<const Table*>(args[i].get());
}

// A data type without a description still gives a readable name: "this engine (data type 99)".
std::string engineName(int dataType) {
    const char* description = dataTypeDescription(dataType);
    return std::string(description ? description : "this") + " engine (data type " + std::to_string(dataType) + ")";
}

std::string flag(bool on) { return on ? "1" : "0"; }

// The two maps with the positions of their dummy tables and of themselves among the arguments.
struct MapArgument {
    // Which of the two maps this entry describes; it selects the declared roles to compare with.
    ColumnMap map;
    // Index of the dummy table whose columns the map's values name.
    size_t table;
    // Index of the map itself among the arguments.
    size_t position;
};
// Quotes must stay first and user orders second, because columnsActedOn picks its entry by index 0
// or 1.
constexpr MapArgument MAP_ARGUMENTS[] = {{ColumnMap::QUOTES, 3, 4}, {ColumnMap::USER_ORDERS, 5, 6}};

}  // namespace

const char* columnMapName(ColumnMap map) { return map == ColumnMap::QUOTES ? "quoteColMap" : "userOrderColMap"; }

// Gives the phrase that follows the engine's name in a message about an unread role. It names the
// value configured, not the one the role needs: a role read only in mode 2 gives "with
// matchingMode 3" when the mode is 3.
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
    // Reached only when the setting matches none of the cases above.
    return {};
}

// Collects the role names declared for one engine in declaration order, a repeated name once. The
// conditions under which a role is read play no part here.
std::vector<std::string> columnRolesOfEngine(ColumnMap map, int dataType) {
    Roles all;
    for (const DeclaredColumnRole& role : declaredColumnRoles(map, dataType))
        if (!holds(all, role.role)) all.push_back(role.role);
    return all;
}

// Joins the roles over all simulator data types, which lets a caller tell another engine's role
// from a misspelt one. Both lists are built on the first call, whichever map is asked for, and
// then kept, so the returned reference stays valid.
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

// Sorts each given role three ways: read as configured (nothing said), known but unread, or
// unknown. The last two are logged and also reported through hcxplugin; nothing is refused here.
void sayUnreadColumnRoles(const std::vector<ConstantSP>& args, const Config& config, const std::string& exchange) {
    // A plugin's own engines (a backtest's) are given maps it wrote itself.
    if (hcxplugin::InternalConfigScope::active()) return;
    const std::string engine = engineName(config.dataType);
    bool logged = false;
    for (const MapArgument& argument : MAP_ARGUMENTS) {
        const Dictionary* given = stringMap(args, argument.position);
        if (given == nullptr) continue;
        const Roles& known = columnRolesOfAnyEngine(argument.map);
        const std::string mapName = columnMapName(argument.map);
        const ConstantSP keys = given->keys();
        for (INDEX k = 0; k < keys->size(); ++k) {
            const std::string role = keys->getString(k);
            // Empty when this engine does not declare the role at all, even if another engine
            // does.
            const std::optional<DeclaredColumnRole> own = declaredColumnRole(argument.map, config.dataType, role);
            if (own && roleReadUnder(own->readWhen, config, exchange)) continue;
            const std::string subject = "role '" + role + "' of " + mapName;
            if (own || holds(known, role)) {
                // The engine's own role under another setting is said with the setting that leaves
                // it unread, as a configuration key is; its column is then never looked up.
                const std::string unreadBy =
                    own ? engine + " " + unreadUnder(own->readWhen, config, exchange) : engine;
                mesLog<severity_type::info>("Role " + role + " of " + mapName + " is not read by the " + unreadBy +
                                            " and is ignored.");
                hcxplugin::reportArgumentUnreadByEngine(subject, unreadBy);
            } else {
                mesLog<severity_type::info>("Unknown role " + role + " of " + mapName + " is ignored.");
                // Said with the nearest of the known roles, as an unknown configuration key is.
                hcxplugin::ignoredConfigKeysOfThisThread().push_back({role, known, {}, {}, subject});
            }
            // Reached for unread and unknown roles alike; a role that is read has already left
            // through the continue.
            logged = true;
        }
    }
    // Written out now, so that the line comes before any refusal the misspelt role leads to.
    if (logged) Logger::flush();
}

// Resolves the roles the engine acts on under this configuration to column positions, in
// declaration order. The result is empty when the map or its table is missing, so
// refuseSharedColumns then has nothing to compare.
std::vector<ColumnActedOn> columnsActedOn(const std::vector<ConstantSP>& args, ColumnMap map, const Config& config,
                                           const std::string& exchange) {
    const MapArgument& argument = MAP_ARGUMENTS[map == ColumnMap::QUOTES ? 0 : 1];
    const Dictionary* given = stringMap(args, argument.position);
    const Table* table = tableAt(args, argument.table);
    std::vector<ColumnActedOn> columns;
    if (given == nullptr || table == nullptr) return columns;
    for (const DeclaredColumnRole& role : declaredColumnRoles(map, config.dataType)) {
        // A role that is not acted on, or not read under these settings, may share a column with
        // another role.
        if (!role.actedOn || !roleReadUnder(role.readWhen, config, exchange)) continue;
        // The column the role is read from: the map's, else the one of the role's own name.
        const ConstantSP mapped = given->getMember(role.role);
        // A role mapped to null or to an empty name counts as unmapped and falls back to the
        // column of its own name.
        const bool inMap = mapped && !mapped->isNothing() && !mapped->isNull() && !mapped->getString().empty();
        const int position = table->getColumnIndex(inMap ? mapped->getString() : role.role);
        // A column the table lacks is left out here without an error.
        if (position >= 0) columns.push_back({position, role.role});
    }
    return columns;
}

// Throws at the first pair of roles that resolve to one column, quotes before user orders. The
// fallback to a role's own name counts too: if role a is mapped to column b and role b is
// unmapped, both resolve to b and are refused.
void refuseSharedColumns(const std::vector<ConstantSP>& args, const Config& config, const std::string& exchange) {
    for (const MapArgument& argument : MAP_ARGUMENTS) {
        // Fresh for each map, since equal positions in the two tables are different columns.
        std::vector<ColumnActedOn> taken;
        for (const ColumnActedOn& column : columnsActedOn(args, argument.map, config, exchange)) {
            auto other = std::find_if(taken.begin(), taken.end(),
                                      [&](const ColumnActedOn& t) { return t.position == column.position; });
            if (other == taken.end()) {
                taken.push_back(column);
                continue;
            }
            // The table cannot be null here, because columnsActedOn returns columns only when it
            // found one.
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
