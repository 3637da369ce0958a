// The table of the OLTP store: an in-memory table whose primary key is unique and never null.
// Appends that would repeat a key, within the new rows or against the table, are refused whole.
//
// The primary index maps each encoded key to its row, so a statement that fixes the key finds its
// rows without a scan; secondary keys get an index of their own, built on their first use. Rows
// have no fixed order: a delete moves the last row into the hole.
//
// Every change goes through the table (appends, the rows a statement is about to write, row
// removal) under the table's lock, and is first journaled by the writer's transaction log: the
// rows as they were, by key. A row another open transaction holds is a write conflict. Readers of
// other connections read the table with the rows open transactions changed taken from the
// journals instead.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "RowJournal.h"
#include "hcx/BasicTable.h"
#include "hcx/TableSnapshot.h"

namespace hcx {
namespace oltp {

class Store;
class TransactionLog;

class KeyedTable : public BasicTable, public CommittedRows {
public:
    // keyColumns: positions of the primary key's columns; secondary: (flag, column positions).
    KeyedTable(const std::vector<ConstantSP>& cols, const std::vector<std::string>& colNames,
               std::vector<int> keyColumns, std::vector<std::pair<bool, std::vector<int>>> secondary);

    int getKeyColumnCount() const override { return static_cast<int>(keyColumns_.size()); }
    int getKeyColumnIndex(int index) const override;
    const std::vector<int>& keyColumns() const { return keyColumns_; }
    const std::vector<std::pair<bool, std::vector<int>>>& getSecondaryKeys() const { return secondary_; }

    using BasicTable::append;
    bool append(std::vector<ConstantSP>& values, INDEX& insertedRows, std::string& errMsg) override;
    bool clear() override;
    // The keys and the journals rely on the table's columns.
    bool drop(std::vector<int>& columns) override { return false; }
    void sortBy(Heap* heap, const ObjectPtr<Object>& sortExpr, const ConstantSP& sortOrder) override;

    // The store whose connections may change the table; stores live as long as the process.
    void setStore(const Store* store) { store_ = store; }
    const Store* store() const { return store_; }

    // CommittedRows
    ConstantSP committedCopy(long long reader) const override;
    void noteWrites(const std::vector<ConstantSP>& columns, const ConstantSP& rows) override;
    bool holdsOthersChanges(long long reader) const override;
    ConstantSP positionsInTable(const std::vector<ConstantSP>& columns, const ConstantSP& rows) const override;
    void wroteRows(const ConstantSP& rows) override;
    void removeRows(const ConstantSP& rows) override;
    ConstantSP rowsOfKeys(const std::vector<FixedColumn>& fixed) const override;
    ConstantSP seenRowsOfKeys(const std::vector<FixedColumn>& fixed, long long reader) const override;
    INDEX seenSize(long long reader) const override;
    SeenMark seenMark(long long reader) const override;

    void setColumnName(int index, const std::string& name) override;

    // Under the table's lock. The encoded keys of rows `rows` of `columns` (columns of this
    // table's layout).
    std::vector<std::string> keysOf(const std::vector<ConstantSP>& columns, const std::vector<INDEX>& rows) const;
    // The row of a key; -1 for none.
    INDEX rowOf(const std::string& key) const;
    // Whether the key's row is as the journal's entry keeps it (both without a row, or alike).
    bool holdsAsSaved(const std::string& key, const RowJournal& journal, const RowJournal::Entry& entry) const;
    // Puts back what a journal saved: rows of keys that had none go, saved rows return (over the
    // row of their key, or appended).
    void restore(const RowJournal& journal);
    // The same on copies of the columns taken under the lock with the table's rows (the index
    // holds for them); removed rows are marked in `gone`.
    void restoreOn(std::vector<ConstantSP>& columns, const RowJournal& journal, std::vector<char>& gone,
                   const RowJournal* except = nullptr) const;
    // The table's own columns.
    std::vector<ConstantSP> liveColumns() const;
    // Copies of the columns.
    std::vector<ConstantSP> copyColumns() const;
    // Replaces every row (a reopened database's rows).
    void load(const std::vector<ConstantSP>& columns);
    // A logged commit read back: `rows` (one column per table column) replace the rows of their
    // keys or are added; the rows of the keys in `removedKeys` (one column per key column) go.
    void replay(const std::vector<ConstantSP>& rows, const std::vector<ConstantSP>& removedKeys);

private:
    // The journaling log of the session running on this thread; refuses a change from elsewhere.
    TransactionLog& writer() const;
    // Takes rows `rows` of `columns` (the table's rows, or a copy) into the writer's journals,
    // refusing keys another open transaction holds.
    void journalRows(TransactionLog& log, const std::vector<ConstantSP>& columns, const std::vector<INDEX>& rows);
    bool encodeNewKeys(INDEX start, INDEX count, std::vector<std::string>& keys, std::string& errMsg) const;
    void rebuildIndex();
    std::string describeKey(INDEX row) const;
    void truncateTo(INDEX rows);
    // Removes rows (positions, any order) moving the last rows into the holes; keeps the indexes.
    void removeAt(std::vector<INDEX> rows);
    void appendRows(const std::vector<ConstantSP>& from, const std::vector<INDEX>& rows);
    // Secondary indexes: built on first use, then kept with every change.
    void buildSecondary() const;
    void unindexSecondary(INDEX row) const;
    void indexSecondary(INDEX row) const;
    std::vector<std::string> lookupKeys(const std::vector<FixedColumn>& fixed, const std::vector<int>*& key) const;

    // Every change of the rows (or the column names) moves the table's mark, under its lock, and
    // lets the rows kept for readers go before the table is written: its blocks are its own again.
    void touch() {
        changeStamp_ = newChangeStamp();
        keptViews().clear();
    }

    unsigned long long changeStamp_ = newChangeStamp();
    std::vector<int> keyColumns_;
    std::vector<std::pair<bool, std::vector<int>>> secondary_;
    std::unordered_map<std::string, INDEX> index_;
    mutable std::vector<std::unordered_map<std::string, std::vector<INDEX>>> secondaryIndex_;
    // Per secondary key, the key each row is indexed under: a row is taken out of the index by
    // what it was indexed as, whatever its values became since (an update writes before it tells).
    mutable std::vector<std::vector<std::string>> indexedAs_;
    mutable bool secondaryBuilt_ = false;
    const Store* store_ = nullptr;
};

typedef ObjectPtr<KeyedTable> KeyedTableSP;

}  // namespace oltp
}  // namespace hcx
