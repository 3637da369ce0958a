// A stream engine's metric is evaluated over a table of rows, each column standing for its rows'
// values. An array column there holds one array per row (a book's levels): indexed by one
// position (bidPrice[0]) it gives that level of every row, null where a row is shorter, as a
// plain column would give one value per row. Read by row position, it would give one row's whole
// array whatever row the metric is computed for.
#pragma once

#include <string>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/Heap.h"
#include "hcx/Table.h"

namespace hcx {
namespace script {

// Marks `rows` as the table the metrics evaluated in this scope read their columns from.
class RowLevelScope {
public:
    explicit RowLevelScope(const Table& rows);
    ~RowLevelScope();
    RowLevelScope(const RowLevelScope&) = delete;
    RowLevelScope& operator=(const RowLevelScope&) = delete;

private:
    const Table* outer_;
};

// Whether `name` is an array column of the table a metric is evaluated over now.
bool isRowLevelColumn(const std::string& name);

// The first read in the metric `code` of one of `arrayColumns` otherwise than as one level: the
// column indexed by one position in the metric itself, a constant integer 0 or more however written
// (bidPrice[0], bidPrice[1 + 0]), or the column alone as the whole metric. Shown as written
// ("bidPrice[0][0]", "first(bidPrice)", "bidPrice[0:2]"); "" when there is none. Any other read takes
// a whole row's array by row position, or every row's arrays, never the book being computed. The
// position is worked out on `heap`; without one only a literal position is one level.
std::string readOtherThanLevelIn(const ConstantSP& code, const std::vector<std::string>& arrayColumns, Heap* heap);

// Level `position` of every row of the array vector `arrays`: a vector of its element type, null
// where a row has no such level. A negative position is refused.
ConstantSP levelOfRows(const ConstantSP& arrays, long long position);

}  // namespace script
}  // namespace hcx
