// The roles of the column maps: each key of quotationColMap and userOrderColMap names a role, and
// the roles an engine reads are declared here, so that a key the engine does not have is said as
// an unknown configuration key is, never taken in silence.
#pragma once

#include <string>
#include <vector>

#include "hcx/simulator/SimulatorRecords.h"

namespace hcx {
namespace MatchingEnginePlugin {

enum class ColumnMap { QUOTES, USER_ORDERS };

// The argument's name as the user gives it ("quoteColMap", "userOrderColMap").
const char* columnMapName(ColumnMap map);

// The roles of `map` the engine of `dataType` looks up under some configuration (matching mode,
// quote kind, exchange), whether or not its matching uses every one: its declared roles.
std::vector<std::string> columnRolesOfEngine(ColumnMap map, int dataType);

// The roles of `map` some engine reads, under some configuration.
const std::vector<std::string>& columnRolesOfAnyEngine(ColumnMap map);

// Logs and keeps for the caller each key of the two maps (arguments 4 and 6) that is none of the
// engine's declared roles: as unknown with the nearest known role, or as not read by this
// engine. Maps that are not STRING -> STRING dictionaries are left to the reading that refuses them.
void sayUnreadColumnRoles(const std::vector<ConstantSP>& args, int dataType);

}  // namespace MatchingEnginePlugin
}  // namespace hcx
