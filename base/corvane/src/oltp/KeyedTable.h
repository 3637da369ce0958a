// The table of the OLTP store: an in-memory table whose primary key is unique and never null.
// Appends that would repeat a key, within the new rows or against the table, are refused whole.
// The key index holds the encoded keys, not positions, so reordering rows keeps it valid; rows
// removed behind the table's back (a script's delete) are noticed by the row count and the index
// is rebuilt before the next append. Appends, snapshots and restores of one table run one at a
// time, so connections on several threads can insert into it together.
#pragma once

#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "hcx/BasicTable.h"

namespace hcx {
namespace oltp {

class KeyedTable : public BasicTable {
public:
    // keyColumns: positions of the primary key's columns; secondary: (flag, column positions).
    KeyedTable(const std::vector<ConstantSP>& cols, const std::vector<std::string>& colNames,
               std::vector<int> keyColumns, std::vector<std::pair<bool, std::vector<int>>> secondary);

    int getKeyColumnCount() const override { return static_cast<int>(keyColumns_.size()); }
    int getKeyColumnIndex(int index) const override;
    const std::vector<std::pair<bool, std::vector<int>>>& getSecondaryKeys() const { return secondary_; }

    using BasicTable::append;
    bool append(std::vector<ConstantSP>& values, INDEX& insertedRows, std::string& errMsg) override;
    bool clear() override;

    // Copies of the columns, for a transaction's snapshot.
    std::vector<ConstantSP> copyColumns() const;
    // Puts back the rows of copyColumns(), in the same column objects.
    void restoreColumns(const std::vector<ConstantSP>& copies);

private:
    // The encoded keys of rows [start, start + count), in order. False with errMsg for a null key.
    bool encodeKeys(INDEX start, INDEX count, std::vector<std::string>& keys, std::string& errMsg) const;
    void rebuildIndex();
    std::string describeKey(INDEX row) const;
    // Drops the rows from `rows` on, in every column.
    void truncateTo(INDEX rows);

    mutable std::mutex mutex_;  // appends, clear, copies and restores
    std::vector<int> keyColumns_;
    std::vector<std::pair<bool, std::vector<int>>> secondary_;
    std::unordered_set<std::string> index_;
    INDEX indexedRows_ = 0;
};

typedef ObjectPtr<KeyedTable> KeyedTableSP;

}  // namespace oltp
}  // namespace hcx
