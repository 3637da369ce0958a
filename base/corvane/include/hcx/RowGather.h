// Copies of selected rows of a column: the building block of views, row filters and sorting.
#pragma once

#include <vector>

#include "hcx/Vector.h"

namespace hcx {

// A new vector of the same type holding column[rows[0]], column[rows[1]], ...; every row must lie
// in [0, column size). Fixed-width columns are copied element by element in memory; others through
// the column's ranged append.
VectorSP gatherRows(const VectorSP& columnSP, const INDEX* rows, INDEX n);

// As above with the rows given as an index vector (INT/LONG/SHORT/CHAR), each checked against
// `rowCount`; RuntimeException for a position outside or a non-integral index.
VectorSP gatherRows(const ConstantSP& column, const ConstantSP& rows, INDEX rowCount);

// The positions of an index vector as ints, each checked against [0, rowCount).
std::vector<INDEX> readRowPositions(const ConstantSP& rows, INDEX rowCount);

}  // namespace hcx
