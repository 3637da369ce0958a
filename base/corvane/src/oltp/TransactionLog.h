// A connection's transaction: what it changed, so that a rollback takes back exactly that.
//
// Scripts of the connections of one store run one at a time, so what a store's tables became
// during one script of a connection is that connection's doing: the log copies the rows when a
// script of its session starts and keeps, when it ends, the keys the script added and the rows it
// removed or rewrote as they were. Tables created and dropped through the connection are logged
// too. A rollback takes the steps back last first, under the execution lock: rows of keys other
// connections wrote meanwhile are left as they are, so their commits are never lost.
//
// Readers on other connections must not see what an open transaction changed: they take the same
// steps back on their copy of a table (see Store::committedColumns). A step is added or taken back
// holding the table's lock and the log, so a reader sees it either in the table and in the log, or
// in neither.
#pragma once

#include <memory>
#include <mutex>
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
    void commit();
    void rollback();

    // Only logged inside a transaction.
    void tableCreated(const Store::Entry& entry);
    void tableDropped(const Store::Entry& entry, std::size_t position);

    void started() override;
    void finished() noexcept override;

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

private:
    struct Step {
        Store::Entry entry;
        enum Kind { ROWS, CREATED, DROPPED } kind;
        std::shared_ptr<const KeyedTable::Changes> rows;
        std::size_t position = 0;
        unsigned long long order = 0;
    };
    struct Before {
        KeyedTableSP table;
        std::vector<ConstantSP> columns;
    };
    std::vector<Before> copyTables() const;

    StoreSP store_;
    const bool readOnly_;
    const long long owner_;
    mutable std::mutex mutex_;  // everything below
    bool active_ = false;
    bool rollingBack_ = false;
    std::vector<Step> steps_;
    int depth_ = 0;  // scripts of the session running (nested calls back into it count)
    std::vector<Before> before_;
};

typedef ObjectPtr<TransactionLog> TransactionLogSP;

}  // namespace oltp
}  // namespace hcx
