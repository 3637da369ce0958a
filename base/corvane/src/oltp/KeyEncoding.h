// Keys of the OLTP tables as byte strings: each column's value with its length, so that keys of
// several columns can't run into each other, and -0.0 and 0.0 are one key.
#pragma once

#include <string>
#include <vector>

#include "hcx/Constant.h"

namespace hcx {
namespace oltp {

// keys[0..count) = the encoding of rows [start, start + count) of the columns at `positions`.
void encodeRows(const std::vector<ConstantSP>& columns, const std::vector<int>& positions, INDEX start, INDEX count,
                std::vector<std::string>& keys);
// The encoding of the rows `rows` (any positions) of the columns at `positions`.
std::vector<std::string> encodeRowsAt(const std::vector<ConstantSP>& columns, const std::vector<int>& positions,
                                      const std::vector<INDEX>& rows);
bool hasNull(const Constant& column, INDEX start, INDEX count);
// The keys to look up for a key over the columns at `positions` whose columns are fixed to
// `values` (a scalar or a vector each): every combination; a null scalar (`=`) matches no row, a
// null in a vector (`in`) the null rows. False when a value's type would not find what comparing
// it with the column finds (the caller then scans).
bool encodeLookups(const std::vector<ConstantSP>& columns, const std::vector<int>& positions,
                   const std::vector<ConstantSP>& values, std::vector<std::string>& keys);

}  // namespace oltp
}  // namespace hcx
