// hcx::StreamTable: an in-memory table of the stream-table kind (table type 1). Rows are appended
// under the table's own lock, so writers on several threads see whole rows.
#pragma once

#include <string>
#include <vector>

#include "hcx/BasicTable.h"

namespace hcx {

class StreamTable : public BasicTable {
public:
    StreamTable(const std::vector<ConstantSP>& cols, const std::vector<std::string>& colNames);

    int getTableType() const override { return STREAMTBL; }
    using BasicTable::append;
    bool append(std::vector<ConstantSP>& values, INDEX& insertedRows, std::string& errMsg) override;
};

namespace OperatorImp {
// args = [INT PAIR (capacity, initial size), STRING names, INT types] (decimals packed as
// 0x80000000 | scale << 16 | code): a stream table whose initial rows are null;
// args = [table]: a stream table holding a copy of the table's columns.
ConstantSP streamTable(Heap* heap, std::vector<ConstantSP>& args);
}  // namespace OperatorImp

}  // namespace hcx
