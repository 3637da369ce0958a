// The rows of one kind of a tick group as the strategy gets them: the rows carried from the end of
// the previous batch first, then the group's own rows of the appended table.
#pragma once

#include "hcx/Table.h"
#include "hcx/Vector.h"

namespace hcx {
namespace BacktestPlugin {

// `rows` are row numbers of `table`; a `carried` table with rows is joined in front of them and
// `carriedUsed` set (the caller empties it after the callbacks). The result never shares its rows
// with the caller's buffers, so a strategy may keep it.
TableSP selectTickRows(const TableSP& table, const VectorSP& rows, const TableSP& carried, bool& carriedUsed);

}  // namespace BacktestPlugin
}  // namespace hcx
