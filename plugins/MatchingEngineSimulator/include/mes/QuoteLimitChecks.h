// The check of a quote table's own limit columns before any row is read: a FLOAT limit that
// several points of its symbol's price grid are held as cannot be put on the grid (LimitGrid's
// rule), and the whole table is refused, as the limit table is.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "hcx/Table.h"
#include "mes/QuoteChecks.h"

namespace hcx {
namespace MatchingEnginePlugin {

// `positions`: the limit columns (negative: not given), `upLimit` whether they are up limits.
// `finestScale`: the steps per unit of the finest grid any symbol's limits go on; a FLOAT that no
// two points of it are held as is read alike on every coarser grid, so only such a value asks
// `gridScaleOf` for its own symbol's grid.
void checkQuoteFloatLimits(const TableSP& table, int symbol, std::initializer_list<std::pair<int, bool>> positions,
                           double finestScale, const std::function<double(const std::string&)>& gridScaleOf,
                           const std::string& prefix = kQuotePrefix);

}  // namespace MatchingEnginePlugin
}  // namespace hcx
