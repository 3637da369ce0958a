// The transactional (OLTP) store: in-memory databases kept process-wide by path, and connections
// that create, drop and list keyed tables, run scripts against them and bracket changes in
// transactions.
//
// A database path names one store for the life of the process: every DB opened on the same path
// sees the same tables. A DB opened read-only refuses every change made through it (its scripts
// see copies of the committed rows that refuse inserts, updates and deletes). A transaction logs
// what its own scripts and calls change; rollback takes exactly that back (rows its scripts added
// go, rows they removed or rewrote return as they were, tables it created go, tables it dropped
// return); commit forgets the log. A script that fails inside a transaction changes nothing.
// Tables created or dropped inside a transaction are staged: until the commit, the creation is
// seen by its connection alone and the drop by the other connections alone. A transaction left
// open when its connection ends is rolled back. Scripts of the connections of one store run one at
// a time (they share their sessions' execution lock); every change of a table happens under the
// table's lock, under which readers on other threads copy its rows.
//
// Writes conflict: a row (or table) an open transaction changed belongs to it until it ends. A
// script of another connection that changes it fails, naming the table, and what that script
// changed is taken back; inside a transaction, that transaction's commit is refused then and rolls
// it back whole. Dropping a table whose rows an open transaction of another connection changed
// is refused likewise.
//
// Readers see committed rows: a query, a conversion or a dump of a table reads a copy without what
// the open transactions of other connections changed in it (inserts, updates, deletes); a query in
// a connection's session also sees that connection's own open transaction. A reader outside every
// session (a dump in the engine) sees committed rows only.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hcx/Session.h"

namespace hcx {

// One column of a new table. type is an engine type code; scale is a decimal type's scale, or
// INT_MIN for a type without one.
struct ColumnDesc {
    std::string name;
    std::string comment;
    int type;
    int scale;
};

namespace oltp {

struct DBOption {
    bool readOnly = false;
    bool enableWAL = true;
    bool syncOnTxnCommit = false;
    bool enableCheckpoint = true;
    unsigned long long checkpointThreshold = 100;
    unsigned long long checkpointInterval = 31536000;
};

class Store;
typedef ObjectPtr<Store> StoreSP;
class TransactionLog;

// A handle on the store of a path, with the options it was opened with. The store outlives it.
class DB {
public:
    // IllegalArgumentException for an empty path or one holding a NUL (pathFault's words).
    DB(const std::string& path, const DBOption& option);
    // Why a path names no database, "" where it may: its files are opened by C strings, so read up to
    // a NUL it would name another.
    static std::string pathFault(const std::string& path);
    ~DB();
    DB(const DB&) = delete;
    DB& operator=(const DB&) = delete;

    const std::string& getPath() const { return path_; }
    const DBOption& getOption() const { return option_; }
    bool isReadOnly() const { return option_.readOnly; }
    const StoreSP& getStore() const { return store_; }
    // Why the store's last checkpoint failed (its commit stands; it is tried again at the next
    // commit); empty when it succeeded.
    std::string checkpointFailure() const;

private:
    std::string path_;
    DBOption option_;
    StoreSP store_;
};

// One user's connection to a database, with a session of its own in which objByName(`name)
// finds the database's tables. The DB must outlive the connection.
class Connection {
public:
    explicit Connection(DB& db);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    SessionSP getCurrentSession() const { return session_; }

    // RuntimeException for a begin inside a transaction, or a commit or rollback outside one, and
    // for the commit of a transaction that met a write conflict (rolled back then).
    void beginTransaction();
    bool isInActiveTransactionContext() const;
    void commit();
    void rollback();

    // A new empty table with a unique primary key over `primaryKey` (one column or more) and the
    // secondary indexes given as (flag, columns); the flag is kept as given. RuntimeException for
    // a read-only database, a name already taken or not made of letters, digits and underscores
    // (starting with a letter or an underscore), no columns, repeated column names, an empty or
    // unknown key column, or a type no column can have; nothing changes then.
    void createTable(const std::string& name, const std::vector<ColumnDesc>& columns,
                     const std::vector<std::string>& primaryKey,
                     const std::vector<std::pair<bool, std::vector<std::string>>>& secondaryKeys);
    // RuntimeException for a read-only database, an unknown table, or one another open transaction
    // dropped or changed rows of.
    void dropTable(const std::string& name);
    // The names of the tables the connection sees, in creation order.
    std::vector<std::string> listAllTable() const;
    // Runs script text in the connection's session.
    ConstantSP execute(const std::string& script);

private:
    DB& db_;
    SessionSP session_;
    ObjectPtr<TransactionLog> transaction_;
};

}  // namespace oltp
}  // namespace hcx
