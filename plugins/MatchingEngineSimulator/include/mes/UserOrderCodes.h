// The code columns of a user order (orderType, direction) are read as INT by every engine. A pandas
// int64 column or a list of Python ints converts to LONG, so a LONG, SHORT or CHAR column is narrowed
// to INT once, before any row runs, and every engine takes the same tables.
#pragma once

#include <initializer_list>

#include "hcx/Table.h"

namespace hcx {
namespace MatchingEnginePlugin {

// `table` with its LONG, SHORT and CHAR columns at `positions` (a negative position is a column not
// given) converted to INT; `table` itself when none needs it, else a new table sharing the other
// columns. A LONG value an INT cannot hold is refused, naming the column, the row and the value.
// Other types are left to the engines' own checks.
TableSP withIntOrderCodes(const TableSP& table, std::initializer_list<int> positions);

}  // namespace MatchingEnginePlugin
}  // namespace hcx
