#include "hcx/TableSnapshot.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <utility>
#include <vector>
#include <thread>

#include "hcx/Mutex.h"

namespace hcx {

namespace {
// Change guards this thread holds.
thread_local int changesHeld = 0;
// How long a thread that changes one table waits for another's lock before it gives up.
std::atomic<long long> readWaitWhileChangingMs{5000};
}  // namespace

TableChangeGuard::TableChangeGuard(const Table& table) : lock_(table.getLock()) {
    if (lock_ == nullptr) return;
    lock_->lock();
    ++changesHeld;
}

TableChangeGuard::~TableChangeGuard() {
    if (lock_ == nullptr) return;
    --changesHeld;
    lock_->unlock();
}

TableReadGuard::TableReadGuard(const Table& table) : lock_(table.getLock()) {
    if (lock_ == nullptr) return;
    if (changesHeld == 0) {
        lock_->lock();
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(readWaitWhileChangingMs.load());
    while (!lock_->tryLock()) {
        if (std::chrono::steady_clock::now() > deadline) {
            lock_ = nullptr;
            throw RuntimeException("A statement that changes a shared table waited too long to read the table " +
                                   table.getName() + ", which another statement holds.");
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void TableReadGuard::setWaitWhileChanging(std::chrono::milliseconds wait) { readWaitWhileChangingMs = wait.count(); }

TableReadGuard::~TableReadGuard() {
    if (lock_ != nullptr) lock_->unlock();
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

// The snapshots of the running thread's statement, by the table's mutex.
struct Snapshots {
    int depth = 0;
    std::vector<std::pair<Mutex*, ConstantSP>> rows;
};
thread_local Snapshots statementRows;

void endSnapshotOf(Mutex* lock) {
    auto& rows = statementRows.rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].first != lock) continue;
        // Freed after the entry is gone: freeing may lock (and so call back) again.
        ConstantSP ended = std::move(rows[i].second);
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
        if (rows.empty()) mutexTouched = nullptr;
        return;
    }
}

void endSnapshots() {
    mutexTouched = nullptr;
    std::vector<std::pair<Mutex*, ConstantSP>> ended;
    ended.swap(statementRows.rows);
}

// The table's rows now, taken under its lock, with ANY elements of their own.
ConstantSP copyUnderLock(const Table& table) {
    TableReadGuard guard(table);
    ConstantSP copy = table.getValue();
    for (INDEX i = 0; i < copy->columns(); ++i) ownElements(static_cast<Table&>(*copy).getColumn(i));
    return copy;
}

}  // namespace

StatementSnapshots::StatementSnapshots() { ++statementRows.depth; }

StatementSnapshots::~StatementSnapshots() {
    if (--statementRows.depth == 0 && !statementRows.rows.empty()) endSnapshots();
}

ConstantSP statementSnapshot(const Table& table) {
    Mutex* lock = table.getLock();
    if (lock == nullptr || statementRows.depth == 0 || changesHeld != 0) return ConstantSP();
    for (const auto& [held, rows] : statementRows.rows) {
        if (held == lock) return rows;
    }
    ConstantSP rows = copyUnderLock(table);
    statementRows.rows.emplace_back(lock, rows);
    mutexTouched = endSnapshotOf;
    return rows;
}

void StatementSnapshots::forget() {
    if (!statementRows.rows.empty()) endSnapshots();
}

ConstantSP copyIfShared(const Table& table) {
    if (table.getLock() == nullptr) return ConstantSP();
    const ConstantSP seen = statementSnapshot(table);
    if (!seen) return copyUnderLock(table);
    ConstantSP copy = seen->getValue();
    for (INDEX i = 0; i < copy->columns(); ++i) ownElements(static_cast<Table&>(*copy).getColumn(i));
    return copy;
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
    ConstantSP copy = copyIfShared(static_cast<const Table&>(*value));
    return copy ? copy : value;
}

ConstantSP readCopy(const Table& table, long long reader) {
    if (const auto* committed = dynamic_cast<const CommittedRows*>(&table)) return committed->committedCopy(reader);
    return copyIfShared(table);
}

}  // namespace hcx
