// Tables other threads may append to while they are read (those with a lock, such as stream
// tables) are read through a copy taken under the lock: the rows present at that moment, whole.
// A table whose rows include changes of transactions not yet committed gives each reader a copy
// without them, except for the reader's own transaction.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "hcx/Mutex.h"
#include "hcx/Table.h"

namespace hcx {

// A reader of a table: the id of the session reading it, or NO_READER for a reader outside every
// session (it sees committed rows only).
constexpr long long NO_READER = -1;

// Implemented by tables that hold uncommitted rows of transactions.
class CommittedRows {
public:
    // The rows committed, plus those of the transaction of the reader's session, as a new table.
    virtual ConstantSP committedCopy(long long reader) const = 0;
    // An update or delete is about to write `rows` (positions into `columns`, copies of the table's
    // rows; null for every row), whatever the new values. Called under the table's lock.
    virtual void noteWrites(const std::vector<ConstantSP>& columns, const ConstantSP& rows) = 0;
    // Whether the table holds changes of open work of sessions other than `reader`, so that what
    // it sees (committedCopy) differs from the table's rows. Under the table's lock.
    virtual bool holdsOthersChanges(long long reader) const = 0;
    // The positions in the table of rows `rows` (positions; null for every row) of `columns`, rows
    // with this table's columns that the table holds unchanged (a row of committedCopy that no other
    // session's open work holds), found by key. Under the table's lock.
    virtual ConstantSP positionsInTable(const std::vector<ConstantSP>& columns, const ConstantSP& rows) const = 0;
    // An update wrote `rows` (positions into the table; null for every row). Under the lock.
    virtual void wroteRows(const ConstantSP& rows) = 0;
    // A delete of `rows` (positions into the table; null for every row), after noteWrites; the
    // order of the rows left is not kept. Under the table's lock.
    virtual void removeRows(const ConstantSP& rows) = 0;

    // A condition that fixes a column to one of some values (`col = v`, `col in v`).
    struct FixedColumn {
        int column;
        ConstantSP values;  // a scalar or a vector
    };
    // The positions of the rows whose key (the primary key, else a secondary key) every fixed
    // column of it matches, through the key's index; null when no key is fixed whole or the
    // values can't be looked up as the key's type (the caller then scans). Under the table's lock.
    virtual ConstantSP rowsOfKeys(const std::vector<FixedColumn>& fixed) const = 0;
    // The same rows as `reader` sees them (committedCopy's rows), as a new table; null as above.
    virtual ConstantSP seenRowsOfKeys(const std::vector<FixedColumn>& fixed, long long reader) const = 0;
    // How many rows committedCopy(reader) has, counted without a copy. Under the table's lock.
    virtual INDEX seenSize(long long reader) const = 0;
    // A mark of what `reader` sees: another one once the table's rows, or the open work of other
    // sessions on it, changed. One number (the table's) while no other session's open work holds
    // changes of it. Under the table's lock.
    using SeenMark = std::vector<unsigned long long>;
    virtual SeenMark seenMark(long long reader) const = 0;

    // The rows a reader sees, kept with the table while its mark holds (see readCopy).
    struct KeptView {
        long long reader;
        SeenMark mark;
        ConstantSP rows;
    };
    // Under the table's lock.
    std::vector<KeptView>& keptViews() const { return keptViews_; }

protected:
    ~CommittedRows() = default;

private:
    mutable std::vector<KeptView> keptViews_;
};

// Holds a table's lock (when it has one) for a statement that changes it. While a thread holds
// one, its reads of another locked table wait a bounded time and then fail: two statements that
// each change one table and read the other would otherwise wait for each other for ever.
class TableChangeGuard {
public:
    explicit TableChangeGuard(const Table& table);
    ~TableChangeGuard();
    TableChangeGuard(const TableChangeGuard&) = delete;
    TableChangeGuard& operator=(const TableChangeGuard&) = delete;

private:
    Mutex* lock_;
};

// Holds a table's lock (when it has one) to read it (see TableChangeGuard).
class TableReadGuard {
public:
    explicit TableReadGuard(const Table& table);
    ~TableReadGuard();
    // How long a thread that holds a change guard waits for another table's lock (5 seconds;
    // tests that make such statements meet shorten it).
    static void setWaitWhileChanging(std::chrono::milliseconds wait);
    TableReadGuard(const TableReadGuard&) = delete;
    TableReadGuard& operator=(const TableReadGuard&) = delete;

private:
    Mutex* lock_;
    MutexHook hookAside_ = nullptr;  // the thread's hook, set aside while the guard holds the lock
};

// The snapshots one thread's running statement keeps (see StatementSnapshots).
struct StatementScopes {
    // The rows a statement's first read of a table took, by the table's mutex.
    struct Snapshot {
        Mutex* lock;
        unsigned long long serial;  // the mutex's: another table's mutex may come where it was
        long long reader;           // the session it was taken for (a table of transactions)
        ConstantSP rows;
    };
    int depth = 0;
    std::vector<Snapshot> taken;
    std::vector<std::pair<std::string, ConstantSP>> names;  // the objects its shared names stood for

    bool holdsAny() const { return !taken.empty() || !names.empty(); }
    // Ends every snapshot (the outermost statement ended, or a loop's next round begins).
    void end();
};

// The running thread's scopes. An evaluator that runs many statements looks them up once: a
// thread-local look-up from a shared library costs a call, which a loop of scalar statements feels.
StatementScopes& threadStatementScopes();

// Keeps, for one statement, the rows of each shared table its first read took, so that every
// later read of that table in the statement sees the same moment (`st.b + st.a` gets columns of
// one length). Scopes nest: the outermost one ends the snapshots. A change of the table by this
// thread (any lock of it) ends its snapshot, and reads under a change guard never use one.
// Snapshots belong to one thread; another table whose mutex comes where a freed one was is not
// taken for it. A statement that reads no shared table pays a count and a test.
class StatementSnapshots {
public:
    StatementSnapshots() : StatementSnapshots(threadStatementScopes()) {}
    // `scopes` must be the running thread's.
    explicit StatementSnapshots(StatementScopes& scopes) : scopes_(scopes) { ++scopes_.depth; }
    ~StatementSnapshots() {
        if (--scopes_.depth == 0 && scopes_.holdsAny()) scopes_.end();
    }
    StatementSnapshots(const StatementSnapshots&) = delete;
    StatementSnapshots& operator=(const StatementSnapshots&) = delete;
    // A loop's next round reads afresh: a loop that waits for other threads' rows must see them.
    static void forget() { forget(threadStatementScopes()); }
    static void forget(StatementScopes& scopes) {
        if (scopes.holdsAny()) scopes.end();
    }

private:
    StatementScopes& scopes_;
};

// Sets the snapshots of the thread's running statement aside while code that is not part of it runs
// on the thread (a Python callable the statement calls, a script given from outside the engine):
// that code reads shared tables afresh and its statements take snapshots of their own, dropped when
// it ends. Its changes of a table still end the statement's snapshot of it.
class OutsideStatement {
public:
    OutsideStatement();
    ~OutsideStatement();
    OutsideStatement(const OutsideStatement&) = delete;
    OutsideStatement& operator=(const OutsideStatement&) = delete;
};

// The object a shared name stood for when the running statement first used it: a statement that
// names a shared table twice reads one table even while another thread shares another under the
// name. Null outside a statement and for a name the statement has not used yet.
ConstantSP statementSharedName(const std::string& name);
// Keeps what the statement found under a shared name (nothing outside a statement).
void keepStatementSharedName(const std::string& name, const ConstantSP& object);
// This thread shared or unshared the name: its statements find the name afresh.
void forgetStatementSharedName(const std::string& name);

// The rows the running statement sees of a table with a lock: the snapshot its first read took
// (taken now when none). Only read it: hand out copies. Null outside a statement, under a change
// guard, or for a table without a lock. A table of transactions shows the session running on the
// thread (none: committed rows only) what it sees of it, outside a statement and under a change
// guard too: the rows the table keeps for that session (see readCopy). A statement that changes one reads it in place while that is
// what its session sees (null then); while other sessions' open work changed it, the statement's
// reads of it, the rows it selects included, see the session's rows, taken once per change guard.
ConstantSP statementSnapshot(const Table& table);

// A column as a value of its own (taken under the table's lock when it has one): appending to or
// writing it leaves the table as it is. Throws as Table::getColumn does for an unknown name.
ConstantSP columnCopy(const Table& table, const std::string& name);

// A copy of the rows of a table that has a lock, taken under it; null for a table without one.
// Uncommitted rows are in the copy: for the target of a change, whose positions must be the table's.
ConstantSP copyIfShared(const Table& table);
// The same for reading: other transactions' uncommitted changes are left out of the copy. The rows
// a reader sees of a table of transactions are put together once and kept with the table until the
// table or other sessions' open work on it changes: a loop of reads takes copies of them (number
// columns share their blocks until either is written), and the statement snapshots of a loop's
// rounds are those rows themselves.
ConstantSP readCopy(const Table& table, long long reader);
// How many rows `reader` sees of a table of transactions (readCopy's size), counted without a
// copy; for another table, its size, read under its lock.
INDEX seenSize(const Table& table, long long reader);
// The rows `reader` sees of a table of transactions, read-only: the rows kept with the table (see
// readCopy). Only read them: hand out copies. For another table, readCopy's.
ConstantSP seenRows(const Table& table, long long reader);
// A column of the rows `reader` sees, as a value of its own, copied from the rows kept with a table
// of transactions; for another table, columnCopy's.
ConstantSP seenColumn(const Table& table, long long reader, const std::string& name);
// A value to read outside the lock: a table with one gives a copy of the rows the statement sees
// of it (statementSnapshot), any other value itself (built-ins that read a table's columns whole:
// unionAll, join, copy, streamTable(t)).
ConstantSP rowsToRead(const ConstantSP& value);

}  // namespace hcx
