// The roles of the column maps: each key of quotationColMap and userOrderColMap names a role, and
// the roles an engine reads are declared here with the setting under which it reads each, so that a
// key the engine does not read as configured is said as a configuration key is, never taken in
// silence, and two roles it reads never share a column.
#pragma once

#include <string>
#include <vector>

#include "hcx/simulator/SimulatorRecords.h"

namespace hcx {
namespace MatchingEnginePlugin {

enum class ColumnMap { QUOTES, USER_ORDERS };

// The data types of the simulator's engine families.
inline constexpr int SIMULATOR_DATA_TYPES[] = {0, 1, 3, 4, 5, 6, 7, 8, 13, 14, 15};

// Under which configuration an engine looks a role up.
enum class RoleSetting {
    ALWAYS,
    MATCHING_MODE_TWO,          // the stock snapshot engine's trades of the interval
    MATCHING_MODE_ONE_OR_THREE,  // the crypto snapshot engine's low and high steps
    MATCHING_MODE_FOUR,          // the stock snapshot engine's second picture of the book
    PRICE_QUOTES,        // bond quotes and orders of prices (bondPriceQuote 1)
    YIELD_QUOTES,        // bond quotes and orders of yields (bondPriceQuote 0)
    YIELDS_READ,         // the bond trade yields: the trades of a yields engine, or written out (outputYield)
    EXCHANGE_CFFEX,      // the bond quoting parties
};

struct DeclaredColumnRole {
    std::string role;
    RoleSetting readWhen;
    // False for a role looked up and checked but never acted on (symbolSource where the engine does
    // not read it, a bar's amount, timeInForce or stopPrice where only a value in it is said, the
    // stock snapshot engine's second picture of the book): its column may also serve another role.
    bool actedOn;
};

// The argument's name as the user gives it ("quoteColMap", "userOrderColMap").
const char* columnMapName(ColumnMap map);

// The roles of `map` the engine of `dataType` looks up, each with the setting under which it does.
std::vector<DeclaredColumnRole> declaredColumnRoles(ColumnMap map, int dataType);

// Whether a role of `setting` is looked up under `config` (as converted at creation) on `exchange`.
bool roleReadUnder(RoleSetting setting, const Config& config, const std::string& exchange);

// The setting as the guide lists it ("matchingMode 4").
const char* describeRoleSetting(RoleSetting setting);

// What in `config` and `exchange` leaves a role of `setting` unread ("with matchingMode 1").
std::string unreadUnder(RoleSetting setting, const Config& config, const std::string& exchange);

// The roles of `map` the engine of `dataType` looks up under some configuration (matching mode,
// quote kind, exchange), whether or not its matching uses every one: its declared roles.
std::vector<std::string> columnRolesOfEngine(ColumnMap map, int dataType);

// The roles of `map` some engine reads, under some configuration.
const std::vector<std::string>& columnRolesOfAnyEngine(ColumnMap map);

// Logs and keeps for the caller each key of the two maps (arguments 4 and 6) the engine does not
// look up as configured: as unknown with the nearest known role, as not read by this engine, or as
// not read under this configuration. Maps that are not STRING -> STRING dictionaries are left to
// the reading that refuses them.
void sayUnreadColumnRoles(const std::vector<ConstantSP>& args, const Config& config, const std::string& exchange);

// A column of a dummy table that a role the engine acts on as configured reads.
struct ColumnActedOn {
    int position;
    std::string role;
};

// The columns of `map`'s dummy table (argument 3 or 5) read by the roles the engine acts on as
// configured, each by the map's column for it, else the one of the role's own name; a role whose
// column the table lacks is left out. Empty when the map is no STRING -> STRING dictionary.
std::vector<ColumnActedOn> columnsActedOn(const std::vector<ConstantSP>& args, ColumnMap map, const Config& config,
                                          const std::string& exchange);

// Whether the engine of `dataType` takes the order role (timeInForce, stopPrice) without acting on
// it, saying a value in its column instead.
bool saidOnlyOrderRole(int dataType, const std::string& role);

// Refuses two roles of one map, both looked up and acted on as configured, that read one column of
// its dummy table (the map's column, or the one of the role's own name): one would be read as the
// other.
void refuseSharedColumns(const std::vector<ConstantSP>& args, const Config& config, const std::string& exchange);

}  // namespace MatchingEnginePlugin
}  // namespace hcx
