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

// The first read in the metric `code` that indexes one of `arrayColumns` otherwise than by one
// position in the metric itself (bidPrice[0]), shown as written ("bidPrice[0][0]",
// "firstLevel(bidPrice)"); "" when there is none. Such a read takes a whole row's array by row
// position: the first row kept, not the book being computed. Read: an index of an index of the
// column, and a script function of `heap`'s session handed the whole column that indexes it (or
// hands it on to one that does).
std::string rowPositionReadIn(const ConstantSP& code, const std::vector<std::string>& arrayColumns, Heap* heap);

// Level `position` of every row of the array vector `arrays`: a vector of its element type, null
// where a row has no such level. A negative position is refused.
ConstantSP levelOfRows(const ConstantSP& arrays, long long position);

}  // namespace script
}  // namespace hcx
