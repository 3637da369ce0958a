#include "hcx/TableSnapshot.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <string>
#include <utility>
#include <vector>
#include <thread>

#include "hcx/Mutex.h"
#include "hcx/Session.h"

namespace hcx {

namespace {
// The locks of the change guards this thread holds (a lock once per guard).
thread_local std::vector<const Mutex*> changesHeld;
// How long a thread that changes one table waits for another's lock before it gives up.
std::atomic<long long> readWaitWhileChangingMs{5000};
// A change of the table may begin or end: its statements' views of it are taken anew.
void dropChangeViews(const Mutex* lock);
}  // namespace

TableChangeGuard::TableChangeGuard(const Table& table) : lock_(table.getLock()) {
    if (lock_ == nullptr) return;
    lock_->lock();
    changesHeld.push_back(lock_);
    dropChangeViews(lock_);
}

TableChangeGuard::~TableChangeGuard() {
    if (lock_ == nullptr) return;
    dropChangeViews(lock_);
    // Not listed when another thread ends the guard: that thread's own guards stay.
    const auto held = std::find(changesHeld.rbegin(), changesHeld.rend(), lock_);
    if (held != changesHeld.rend()) changesHeld.erase(std::next(held).base());
    lock_->unlock();
}

TableReadGuard::TableReadGuard(const Table& table) : lock_(table.getLock()) {
    if (lock_ == nullptr) return;
    // A read is no change: neither its lock nor the table's own locks while it is read under the
    // guard (a stream table's getValue locks again) end a statement's snapshot of the table, nor
    // one that code set aside for a Python function keeps.
    hookAside_ = std::exchange(mutexTouched, nullptr);
    if (changesHeld.empty()) {
        lock_->lock();
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(readWaitWhileChangingMs.load());
    while (!lock_->tryLock()) {
        if (std::chrono::steady_clock::now() > deadline) {
            lock_ = nullptr;
            mutexTouched = hookAside_;
            throw RuntimeException("A statement that changes a shared table waited too long to read the table " +
                                   table.getName() + ", which another statement holds.");
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void TableReadGuard::setWaitWhileChanging(std::chrono::milliseconds wait) { readWaitWhileChangingMs = wait.count(); }

TableReadGuard::~TableReadGuard() {
    if (lock_ == nullptr) return;
    lock_->unlock();
    mutexTouched = hookAside_;
}

namespace {

// A copy of an ANY column shares its elements (vectors, dictionaries) with the column. Taken from a
// table other threads change, it gets elements of its own: a holder that appended to one would
// change the table's row, while other threads read it, outside the table's lock.
ConstantSP ownElements(const ConstantSP& column) {
    if (!column->isVector() || column->getType() != DT_ANY) return column;
    for (INDEX i = 0; i < column->size(); ++i) {
        ConstantSP element = column->get(i);
        if (!element->isScalar()) column->set(i, element->getValue());
    }
    return column;
}

using Snapshot = StatementScopes::Snapshot;
using Snapshots = StatementScopes;

// The snapshots of the running thread's statement, and the objects its shared names stood for.
thread_local Snapshots statementRows;
// The statements whose snapshots are set aside while code outside them runs on this thread.
thread_local std::vector<Snapshots> setAside;

bool anySnapshotKept() {
    if (!statementRows.taken.empty()) return true;
    for (const Snapshots& frame : setAside) {
        if (!frame.taken.empty()) return true;
    }
    return false;
}

// Moves the entries `matches` picks out of `entries`, keeping the others in order; what each held
// (its `object`) goes to `ended`, for the caller to free last, as freeing may lock.
template <class Entry, class Matches>
void moveOutMatching(std::vector<Entry>& entries, Matches matches, ConstantSP Entry::*object,
                     std::vector<ConstantSP>& ended) {
    for (std::size_t i = 0; i < entries.size();) {
        if (!matches(entries[i])) {
            ++i;
            continue;
        }
        ended.push_back(std::move(entries[i].*object));
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// Moves the snapshots of `lock` out of `frame` into `ended`.
void takeOut(Snapshots& frame, Mutex* lock, std::vector<ConstantSP>& ended) {
    moveOutMatching(frame.taken, [lock](const Snapshot& kept) { return kept.lock == lock; }, &Snapshot::rows, ended);
}

// This thread locked `lock`, maybe to change its table: every statement on the thread, the running
// one and those set aside, reads the table afresh.
void endSnapshotOf(Mutex* lock) {
    std::vector<ConstantSP> ended;
    takeOut(statementRows, lock, ended);
    for (Snapshots& frame : setAside) takeOut(frame, lock, ended);
    if (!anySnapshotKept()) mutexTouched = nullptr;
    // `ended` is freed last: freeing may lock (and so call back) again.
}


// Gives each column of a copied table ANY elements of its own.
ConstantSP withOwnElements(ConstantSP copy) {
    for (INDEX i = 0; i < copy->columns(); ++i) ownElements(static_cast<Table&>(*copy).getColumn(i));
    return copy;
}

// A copy of the table (a snapshot too), with ANY elements of its own, for a holder that may change it.
ConstantSP ownedCopy(const Constant& table) { return withOwnElements(table.getValue()); }

// The table's rows now, taken under its lock, with ANY elements of their own.
ConstantSP copyUnderLock(const Table& table) {
    TableReadGuard guard(table);
    return ownedCopy(table);
}

// The statement's snapshot of a locked table, else its rows now, as a copy of its own.
ConstantSP snapshotCopy(const Table& table) {
    const ConstantSP seen = statementSnapshot(table);
    return seen ? ownedCopy(*seen) : copyUnderLock(table);
}

// The session whose script runs on this thread, as a reader of tables of transactions.
long long runningReader() {
    const Session* running = Session::runningOnThisThread();
    return running == nullptr ? NO_READER : running->getSessionId();
}

using KeptView = CommittedRows::KeptView;

// The rows `reader` sees of a table of transactions now, as a new table: committed ones and its
// own transaction's. Under the table's lock.
ConstantSP seenCopy(const CommittedRows& ofTransactions, long long reader) {
    return withOwnElements(ofTransactions.committedCopy(reader));
}

// Under the table's lock: the rows `reader` sees, put together once and kept with the table until
// the table or another session's open work on it changes, so that a loop of reads copies once. Only
// read them. (The table lets them go as its change begins: number columns they share with it are
// then its own again, and its write copies none.)
ConstantSP keptRows(const CommittedRows& ofTransactions, long long reader) {
    CommittedRows::SeenMark mark = ofTransactions.seenMark(reader);
    std::vector<KeptView>& kept = ofTransactions.keptViews();
    for (const KeptView& view : kept) {
        if (view.reader == reader && view.mark == mark) return view.rows;
    }
    // Views whose mark moved go (plain tables: freeing them takes no lock).
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [&](const KeptView& view) { return ofTransactions.seenMark(view.reader) != view.mark; }),
               kept.end());
    ConstantSP rows = seenCopy(ofTransactions, reader);
    // Readers may get them in place of the table: a change made through them would be lost.
    static_cast<Table&>(*rows).setReadOnly(true);
    kept.push_back(KeptView{reader, std::move(mark), rows});
    return rows;
}

// The rows `reader` sees of a table of transactions, to read only. Taken under the read guard, so
// that reading ends no snapshot of the table.
ConstantSP seenView(const Table& table, const CommittedRows& ofTransactions, long long reader) {
    TableReadGuard guard(table);
    return keptRows(ofTransactions, reader);
}

// The same rows as a table of the caller's own.
ConstantSP seenOnce(const Table& table, const CommittedRows& ofTransactions, long long reader) {
    TableReadGuard guard(table);
    return ownedCopy(*keptRows(ofTransactions, reader));
}

// What a change of a table of transactions reads of it (the session's rows; null: the table's
// own), decided once per change guard: while the guard holds the lock, no other session's work
// on the table changes.
struct ChangeView {
    const Mutex* lock;
    long long reader;
    ConstantSP rows;
};
thread_local std::vector<ChangeView> changeViews;

void dropChangeViews(const Mutex* lock) {
    if (changeViews.empty()) return;
    std::vector<ConstantSP> ended;  // freed last
    moveOutMatching(changeViews, [lock](const ChangeView& view) { return view.lock == lock; }, &ChangeView::rows, ended);
}

// The rows a statement that holds the change guard of a table of transactions reads of it: the
// table's own (null) while they are what `reader` sees, else the rows `reader` sees.
ConstantSP changeView(const Table& table, const CommittedRows& ofTransactions, long long reader) {
    const Mutex* lock = table.getLock();
    for (const ChangeView& view : changeViews) {
        if (view.lock == lock && view.reader == reader) return view.rows;
    }
    ConstantSP rows;
    if (ofTransactions.holdsOthersChanges(reader)) rows = seenView(table, ofTransactions, reader);
    changeViews.push_back(ChangeView{lock, reader, rows});
    return rows;
}

}  // namespace

StatementScopes& threadStatementScopes() { return statementRows; }

void StatementScopes::end() {
    std::vector<Snapshot> ended;
    ended.swap(taken);
    std::vector<std::pair<std::string, ConstantSP>> endedNames;
    endedNames.swap(names);
    if (!anySnapshotKept()) mutexTouched = nullptr;
}

ConstantSP statementSharedName(const std::string& name) {
    for (const auto& kept : statementRows.names) {
        if (kept.first == name) return kept.second;
    }
    return ConstantSP();
}

void keepStatementSharedName(const std::string& name, const ConstantSP& object) {
    if (statementRows.depth == 0 || object.isNull()) return;
    statementRows.names.emplace_back(name, object);
}

void forgetStatementSharedName(const std::string& name) {
    using SharedName = std::pair<std::string, ConstantSP>;
    std::vector<ConstantSP> ended;  // freed last: a table's destructor may lock
    auto drop = [&](Snapshots& frame) {
        moveOutMatching(frame.names, [&name](const SharedName& kept) { return kept.first == name; },
                        &SharedName::second, ended);
    };
    drop(statementRows);
    for (Snapshots& frame : setAside) drop(frame);
}

OutsideStatement::OutsideStatement() {
    setAside.push_back(std::move(statementRows));
    statementRows = Snapshots();
}

OutsideStatement::~OutsideStatement() {
    Snapshots ended = std::move(statementRows);
    statementRows = std::move(setAside.back());
    setAside.pop_back();
    if (!anySnapshotKept()) mutexTouched = nullptr;
}

ConstantSP statementSnapshot(const Table& table) {
    Mutex* lock = table.getLock();
    if (lock == nullptr) return ConstantSP();
    const auto* ofTransactions = dynamic_cast<const CommittedRows*>(&table);
    long long reader = NO_READER;
    if (ofTransactions != nullptr) {
        reader = runningReader();
        if (std::find(changesHeld.begin(), changesHeld.end(), lock) != changesHeld.end()) {
            return changeView(table, *ofTransactions, reader);
        }
        if (statementRows.depth == 0 || !changesHeld.empty()) return seenView(table, *ofTransactions, reader);
    } else if (statementRows.depth == 0 || !changesHeld.empty()) {
        return ConstantSP();
    }
    auto& taken = statementRows.taken;
    for (std::size_t i = 0; i < taken.size(); ++i) {
        if (taken[i].lock != lock || taken[i].reader != reader) continue;
        if (taken[i].serial == lock->serial()) return taken[i].rows;
        // The table it was taken of is gone, and this one's mutex came in its place.
        ConstantSP ended = std::move(taken[i].rows);
        taken.erase(taken.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    ConstantSP rows = ofTransactions != nullptr ? seenView(table, *ofTransactions, reader) : copyUnderLock(table);
    // Readers get it in place of the table: a change made through it would be lost.
    static_cast<Table&>(*rows).setReadOnly(true);
    taken.push_back(Snapshot{lock, lock->serial(), reader, rows});
    mutexTouched = endSnapshotOf;
    return rows;
}

ConstantSP copyIfShared(const Table& table) {
    if (table.getLock() == nullptr) return ConstantSP();
    // A table of transactions is copied for a change: its own rows, whatever its readers see of them.
    if (dynamic_cast<const CommittedRows*>(&table) != nullptr) return copyUnderLock(table);
    return snapshotCopy(table);
}

ConstantSP columnCopy(const Table& table, const std::string& name) {
    if (table.getLock() != nullptr) {
        const ConstantSP seen = statementSnapshot(table);
        if (seen) return ownElements(static_cast<const Table&>(*seen).getColumn(name)->getValue());
    }
    TableReadGuard guard(table);
    ConstantSP copy = table.getColumn(name)->getValue();
    return table.getLock() == nullptr ? copy : ownElements(copy);
}

ConstantSP rowsToRead(const ConstantSP& value) {
    if (value.isNull() || !value->isTable()) return value;
    const Table& table = static_cast<const Table&>(*value);
    if (table.getLock() == nullptr) return value;
    return snapshotCopy(table);
}

INDEX seenSize(const Table& table, long long reader) {
    TableReadGuard guard(table);
    const auto* ofTransactions = dynamic_cast<const CommittedRows*>(&table);
    if (ofTransactions == nullptr) return table.size();
    const CommittedRows::SeenMark mark = ofTransactions->seenMark(reader);
    for (const KeptView& view : ofTransactions->keptViews()) {
        if (view.reader == reader && view.mark == mark) return view.rows->size();
    }
    return ofTransactions->seenSize(reader);
}

ConstantSP seenRows(const Table& table, long long reader) {
    if (const auto* ofTransactions = dynamic_cast<const CommittedRows*>(&table)) return seenView(table, *ofTransactions, reader);
    return copyIfShared(table);
}

ConstantSP seenColumn(const Table& table, long long reader, const std::string& name) {
    const auto* ofTransactions = dynamic_cast<const CommittedRows*>(&table);
    if (ofTransactions == nullptr) return columnCopy(table, name);
    TableReadGuard guard(table);
    return ownElements(static_cast<const Table&>(*keptRows(*ofTransactions, reader)).getColumn(name)->getValue());
}

ConstantSP readCopy(const Table& table, long long reader) {
    if (const auto* committed = dynamic_cast<const CommittedRows*>(&table)) return seenOnce(table, *committed, reader);
    return copyIfShared(table);
}

}  // namespace hcx
