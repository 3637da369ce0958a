// The tables of one database path, in creation order, and the process-wide registry of paths.
// Also what a connection's session carries so that objByName finds the tables.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "KeyedTable.h"
#include "hcx/Oltp.h"

namespace hcx {
namespace oltp {

class TransactionLog;
class StoreFiles;

class Store : public Object {
public:
    static constexpr long long NO_OWNER = -1;
    // The session the database's files read their tables as: it sees the committed ones.
    static constexpr long long FILES = -2;
    Store();
    ~Store() override;
    // A table under its name. A table created or dropped by an open transaction is staged: until
    // the commit, the creation is seen by that transaction alone and the drop by everyone else.
    struct Entry {
        std::string name;
        KeyedTableSP table;
        long long createdBy = NO_OWNER;  // the session of the open transaction that created it
        long long droppedBy = NO_OWNER;  // the session of the open transaction that dropped it
        bool seenBy(long long session) const {
            return (createdBy == NO_OWNER || createdBy == session) && droppedBy != session;
        }
    };

    // The store of `path`, created empty the first time; it lives as long as the process. Paths
    // that name one directory in other words (a trailing slash, "." or "..", relative or
    // absolute) name one store; symbolic links are not followed.
    // Kept at the path (read from it the first time) when the options enable the log or
    // checkpoints; else in memory. A store first opened in memory stays there for the process.
    static StoreSP open(const std::string& path, const DBOption& option);

    // The table of that name that `session` sees; null when none.
    KeyedTableSP find(const std::string& name, long long session) const;
    // RuntimeException when `session` sees a table of that name, or another open transaction is
    // creating one. staged: created inside the session's open transaction.
    void add(const std::string& name, const KeyedTableSP& table, long long session, bool staged);
    // RuntimeException when `session` sees no table of that name, or another open transaction is
    // dropping it. staged: dropped inside the session's open transaction (kept until the commit).
    Entry remove(const std::string& name, long long session, bool staged);
    // The commit of a staged creation (the table is seen by all) or drop (the table goes).
    void publishCreated(const KeyedTable* table);
    void eraseDropped(const KeyedTable* table);
    // The rollback of a staged creation (the table goes) or drop (the table stays).
    void discardCreated(const KeyedTable* table);
    void keepDropped(const KeyedTable* table);
    // The names `session` sees, in creation order.
    std::vector<std::string> names(long long session) const;
    std::vector<Entry> entries() const;
    // Shared by the sessions of the store's connections: their scripts run one at a time.
    const Session::ExecutionLockSP& executionLock() const { return executionLock_; }

    // The files the store is kept in; null for a store kept in memory only.
    StoreFiles* files() const { return files_.get(); }

    // The transaction logs of the store's connections, for the life of each.
    void attach(TransactionLog* log);
    void detach(TransactionLog* log);
    // The log of the connection whose session is `session`; null for none.
    TransactionLog* logOf(long long session) const;
    // The journals the open work of sessions other than `reader` keeps on `table`, each with the
    // journal whose keys it leaves to (a script's journal leaves to its transaction's), held
    // unchanged while this lives. Taken under the table's lock.
    struct OtherWork {
        std::unique_lock<std::mutex> registry;
        std::vector<std::unique_lock<std::mutex>> held;
        std::vector<std::pair<const RowJournal*, const RowJournal*>> journals;
    };
    OtherWork otherWorkOn(const KeyedTable& table, long long reader) const;
    // Copies of the columns of `table` as the session `reader` may see them: with the rows the
    // open work of other connections changed as their journals keep them.
    std::vector<ConstantSP> committedColumns(const KeyedTable& table, long long reader) const;
    // What an open transaction of another session did to `table` that a change of the rows of
    // `keys` (or of the whole table, for null) by `session` would conflict with; null for nothing.
    const char* conflictOf(long long session, const KeyedTable& table, const std::vector<std::string>* keys) const;

private:
    mutable std::mutex mutex_;  // entries_; taken after a log
    std::vector<Entry> entries_;
    mutable std::mutex logsMutex_;  // logs_; taken after a table's lock, before any log
    std::vector<TransactionLog*> logs_;
    Session::ExecutionLockSP executionLock_{new std::recursive_mutex()};
    std::unique_ptr<StoreFiles> files_;
};

// The session attachment of a connection: its database's store and path, and whether it may
// change it.
class SessionLink : public Object {
public:
    static const char* const KEY;  // the attachment key
    SessionLink(StoreSP store, std::string path, bool readOnly)
        : store(std::move(store)), path(std::move(path)), readOnly(readOnly) {}
    StoreSP store;
    std::string path;
    bool readOnly;
};

}  // namespace oltp
}  // namespace hcx
