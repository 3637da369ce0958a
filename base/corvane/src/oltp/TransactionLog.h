// A connection's transaction: what it changed, so that a rollback takes back exactly that.
//
// Scripts of the connections of one store run one at a time, so what a store's tables became
// during one script of a connection is that connection's doing: the log copies the rows when a
// script of its session starts and keeps, when it ends, the keys the script added and the rows it
// removed or rewrote as they were. A script that fails inside a transaction is taken back whole.
// Tables created and dropped through the connection are logged too; the store keeps them staged
// until the commit. A rollback takes the steps back last first, under the execution lock.
//
// Rows are changed in place, so a row an open transaction changed belongs to it until it commits
// or rolls back: a script of another connection that changes the same row (or a table that open
// transaction created or dropped, or that rows of it changed for a drop) is a write conflict. Its
// changes, on every table, are taken back at once and it fails; inside a transaction, that
// transaction can only roll back (its commit is refused and rolls it back). Outside transactions a
// script is copied and checked only while other open transactions work on tables, so with none
// open it costs nothing.
//
// Readers on other connections must not see what an open transaction changed: they take the same
// steps back on their copy of a table (see Store::committedColumns). A step is added or taken back
// holding the table's lock and the log, so a reader sees it either in the table and in the log, or
// in neither.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "Store.h"

namespace hcx {
namespace oltp {

class TransactionLog : public Session::ExecutionObserver {
public:
    // owner: the id of the session of the connection whose transactions it logs.
    TransactionLog(StoreSP store, bool readOnly, long long owner);
    ~TransactionLog() override;

    // RuntimeException for a begin inside a transaction, or a commit or rollback outside one.
    void begin();
    bool active() const;
    // RuntimeException naming the table when the transaction met a write conflict: it is rolled
    // back then.
    void commit();
    void rollback();

    // Only logged inside a transaction.
    void tableCreated(const Store::Entry& entry);
    void tableDropped(const Store::Entry& entry);

    void started() override;
    void finished(bool succeeded) override;

    // What a reader takes back on its copy of a table not to see this transaction: a logged step
    // (changes), or the rows as they were when the running script started (before).
    struct Uncommitted {
        unsigned long long order;  // steps are taken back latest first across the store's logs
        std::shared_ptr<const KeyedTable::Changes> changes;
        std::vector<ConstantSP> before;
    };
    long long owner() const { return owner_; }
    // Holding the log: no step is added or taken back until the lock goes. The caller holds the
    // lock of the table it reads first.
    std::unique_lock<std::mutex> holdForReaders() const { return std::unique_lock<std::mutex>(mutex_); }
    // Under holdForReaders(): the transaction's uncommitted work on `table`, added to `out`.
    void uncommittedOn(const KeyedTable& table, std::vector<Uncommitted>& out) const;
    // Under holdForReaders(): the tables of the open transaction's steps, added to `out`.
    void tablesInOpenWork(std::vector<KeyedTableSP>& out) const;
    // Under holdForReaders(): what of the open transaction's work on `table` a change of the rows of
    // `keys` (null: the whole table) conflicts with, as a text; null for nothing.
    const char* openWorkOn(const KeyedTable& table, const std::unordered_set<std::string>* keys) const;

private:
    struct Step {
        Store::Entry entry;
        enum Kind { ROWS, CREATED, DROPPED } kind;
        std::shared_ptr<const KeyedTable::Changes> rows;
        unsigned long long order = 0;
    };
    struct Before {
        KeyedTableSP table;
        std::vector<ConstantSP> columns;
        // The rows as they are now; the table records the rows written from now on.
        static Before of(const KeyedTableSP& table);
    };
    std::vector<Before> copyTables() const;
    // The running script's changes move to steps, or are taken back (a failed script of a
    // transaction, or one in conflict with another open transaction). Throws for a conflict of a
    // script that succeeded.
    void settle(const std::vector<Before>& before, bool succeeded, bool inTransaction);

    StoreSP store_;
    const bool readOnly_;
    const long long owner_;
    mutable std::mutex mutex_;  // everything below
    bool active_ = false;
    bool rollingBack_ = false;
    std::string conflictTable_;  // the table of the transaction's write conflict; empty for none
    std::vector<Step> steps_;
    int depth_ = 0;  // scripts of the session running (nested calls back into it count)
    std::vector<Before> before_;
};

typedef ObjectPtr<TransactionLog> TransactionLogSP;

}  // namespace oltp
}  // namespace hcx
