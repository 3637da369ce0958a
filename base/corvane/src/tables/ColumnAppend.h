// Appending rows to a table's column vectors: one value per column, each a column of rows, a
// single-value vector or a scalar. A plain vector for an array column is one row's array when the
// values are a row, and one one-element row per value when they are columns of as many rows. Values are checked against the column types first (numbers
// convert among themselves, texts among themselves, other types must match), then appended; a
// failure part way restores every column to its previous length.
#pragma once

#include <string>
#include <vector>

#include "hcx/Constant.h"

namespace hcx {

class Table;

// Replaces a one-element list holding a table by that table's columns. False, with a reason, when
// its column count differs from `columnCount`.
bool expandTableArgument(std::vector<ConstantSP>& values, INDEX columnCount, std::string& errMsg);

// Appends `values` (one per column) to `columns`, named by `names`. On success insertedRows is the
// number of rows added; on refusal the columns are as before and errMsg says why.
bool appendToColumns(std::vector<ConstantSP>& columns, const std::vector<std::string>& names,
                     std::vector<ConstantSP>& values, INDEX& insertedRows, std::string& errMsg);

}  // namespace hcx
