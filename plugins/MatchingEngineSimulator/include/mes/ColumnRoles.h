// The roles of the column maps: each key of quotationColMap and userOrderColMap names a role. From
// the roles each engine declares it reads (hcx/simulator/ColumnRoleDeclaration.h), a key the engine
// does not read as configured is said as a configuration key is, never taken in silence, and two
// roles it reads never share a column.
#pragma once

#include <string>
#include <vector>

#include "hcx/simulator/ColumnRoleDeclaration.h"

namespace hcx {
namespace MatchingEnginePlugin {

// The argument's name as the user gives it ("quoteColMap", "userOrderColMap").
const char* columnMapName(ColumnMap map);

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

// Refuses two roles of one map, both looked up and acted on as configured, that read one column of
// its dummy table (the map's column, or the one of the role's own name): one would be read as the
// other.
void refuseSharedColumns(const std::vector<ConstantSP>& args, const Config& config, const std::string& exchange);

}  // namespace MatchingEnginePlugin
}  // namespace hcx
