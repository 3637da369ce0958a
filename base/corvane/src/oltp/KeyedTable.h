// The table of the OLTP store: an in-memory table whose primary key is unique and never null.
// Appends that would repeat a key, within the new rows or against the table, are refused whole.
// The key index holds the encoded keys, not positions, so reordering rows keeps it valid; rows
// removed behind the table's back (a script's delete) are noticed by the row count and the index
// is rebuilt before the next append. Changes, copies and undos of one table run one at a time under
// the table's lock, which readers on other threads take too (they read a copy of the rows, without
// the changes of other connections' open transactions).
#pragma once

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "hcx/BasicTable.h"
#include "hcx/TableSnapshot.h"

namespace hcx {
namespace oltp {

class Store;

class KeyedTable : public BasicTable, public CommittedRows {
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
    // The keys and the committed copies rely on the table's columns.
    bool drop(std::vector<int>& columns) override { return false; }

    // What a script did to the rows since `before` (copyColumns() then): the keys of the rows it
    // added, and the rows it removed or rewrote as they were, with their keys.
    struct Changes {
        std::vector<std::string> addedKeys;
        std::vector<std::string> savedKeys;
        std::vector<ConstantSP> savedRows;  // one column per table column, one element per saved key
        bool empty() const { return addedKeys.empty() && savedKeys.empty(); }
    };

    // Copies of the columns, taken under the table's lock.
    std::vector<ConstantSP> copyColumns() const;
    Changes changesSince(const std::vector<ConstantSP>& before) const;
    // What changed from `before` to `now`, two sets of columns of this table.
    Changes changesBetween(const std::vector<ConstantSP>& before, const std::vector<ConstantSP>& now) const;
    // Takes back changes: the rows of the added keys still present go, the saved rows return (over
    // the row of their key, or appended when their key is gone). Rows of other keys stay as they are.
    void undo(const Changes& changes);
    // The same on `columns`, copies of this table's columns.
    void undoOn(const std::vector<ConstantSP>& columns, const Changes& changes) const;

    // The store whose open transactions readers must not see; stores live as long as the process.
    void setStore(const Store* store) { store_ = store; }
    ConstantSP committedCopy(long long reader) const override;

    // The keys of the rows updates and deletes write, whatever the values, from trackWrites() to
    // takeWrites(): a row another open transaction changed is a conflict even when a change leaves
    // it as it was or finds it gone. Both under the table's lock.
    void trackWrites();
    std::unordered_set<std::string> takeWrites();
    void noteWrites(const std::vector<ConstantSP>& columns, const ConstantSP& rows) override;
    bool wantsSeenWrites(long long writer) const override;

private:
    // The encoded keys of rows [start, start + count), in order. False with errMsg for a null key.
    bool encodeKeys(INDEX start, INDEX count, std::vector<std::string>& keys, std::string& errMsg) const;
    std::vector<ConstantSP> liveColumns() const;
    void rebuildIndex();
    std::string describeKey(INDEX row) const;
    // Drops the rows from `rows` on, in every column.
    void truncateTo(INDEX rows);

    std::vector<int> keyColumns_;
    std::vector<std::pair<bool, std::vector<int>>> secondary_;
    std::unordered_set<std::string> index_;
    INDEX indexedRows_ = 0;
    const Store* store_ = nullptr;
    bool trackingWrites_ = false;
    std::unordered_set<std::string> written_;
};

typedef ObjectPtr<KeyedTable> KeyedTableSP;

}  // namespace oltp
}  // namespace hcx
