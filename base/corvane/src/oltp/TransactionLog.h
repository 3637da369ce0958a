// A connection's transaction: what it changed, so that a rollback takes back exactly that.
//
// Scripts of the connections of one store run one at a time, so what a store's tables became
// during one script of a connection is that connection's doing: the log copies the rows when a
// script of its session starts and keeps, when it ends, the keys the script added and the rows it
// removed or rewrote as they were. Tables created and dropped through the connection are logged
// too. A rollback takes the steps back last first, under the execution lock: rows of keys other
// connections wrote meanwhile are left as they are, so their commits are never lost.
#pragma once

#include <mutex>
#include <vector>

#include "Store.h"

namespace hcx {
namespace oltp {

class TransactionLog : public Session::ExecutionObserver {
public:
    TransactionLog(StoreSP store, bool readOnly) : store_(std::move(store)), readOnly_(readOnly) {}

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

private:
    struct Step {
        Store::Entry entry;
        enum Kind { ROWS, CREATED, DROPPED } kind;
        KeyedTable::Changes rows;
        std::size_t position = 0;
    };
    struct Before {
        KeyedTableSP table;
        std::vector<ConstantSP> columns;
    };

    StoreSP store_;
    const bool readOnly_;
    mutable std::mutex mutex_;  // everything below
    bool active_ = false;
    std::vector<Step> steps_;
    int depth_ = 0;  // scripts of the session running (nested calls back into it count)
    std::vector<Before> before_;
};

typedef ObjectPtr<TransactionLog> TransactionLogSP;

}  // namespace oltp
}  // namespace hcx
