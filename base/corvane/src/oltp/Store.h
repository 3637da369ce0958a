// The tables of one database path, in creation order, and the process-wide registry of paths.
// Also what a connection's session carries so that objByName finds the tables.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "KeyedTable.h"
#include "hcx/Oltp.h"

namespace hcx {
namespace oltp {

class TransactionLog;

class Store : public Object {
public:
    struct Entry {
        std::string name;
        KeyedTableSP table;
    };

    // The store of `path`, created empty the first time; it lives as long as the process.
    static StoreSP open(const std::string& path);

    // Null when there is no table of that name.
    KeyedTableSP find(const std::string& name) const;
    // RuntimeException when the name is taken.
    void add(const std::string& name, const KeyedTableSP& table);
    // RuntimeException when there is no table of that name. Returns the table's entry and the
    // position it had in creation order.
    std::pair<Entry, std::size_t> remove(const std::string& name);
    // Takes back an add: the entry goes if it is still there (the same table under its name).
    void removeIfPresent(const Entry& entry);
    // Takes back a remove: the entry returns at `position` (or last) unless its name is taken.
    void restore(const Entry& entry, std::size_t position);
    std::vector<std::string> names() const;
    std::vector<Entry> entries() const;
    // Shared by the sessions of the store's connections: their scripts run one at a time.
    const Session::ExecutionLockSP& executionLock() const { return executionLock_; }

    // The transaction logs of the store's connections, for the life of each.
    void attach(TransactionLog* log);
    void detach(TransactionLog* log);
    // Numbers the steps of every log of the store in the order they happen.
    unsigned long long nextStep() { return ++steps_; }
    // Copies of the columns of `table` as the session `reader` may see them: without what the open
    // transactions of other connections changed (their steps taken back on the copy, latest first).
    std::vector<ConstantSP> committedColumns(const KeyedTable& table, long long reader) const;

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    mutable std::mutex logsMutex_;  // logs_; taken after a table's lock, before any log
    std::vector<TransactionLog*> logs_;
    std::atomic<unsigned long long> steps_{0};
    Session::ExecutionLockSP executionLock_{new std::recursive_mutex()};
};

// The session attachment of a connection: its database's store and whether it may change it.
class SessionLink : public Object {
public:
    static const char* const KEY;  // the attachment key
    SessionLink(StoreSP store, bool readOnly) : store(std::move(store)), readOnly(readOnly) {}
    StoreSP store;
    bool readOnly;
};

}  // namespace oltp
}  // namespace hcx
