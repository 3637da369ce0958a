#include "hcx/TableSnapshot.h"

#include <atomic>
#include <chrono>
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

ConstantSP copyIfShared(const Table& table) {
    if (table.getLock() == nullptr) return ConstantSP();
    TableReadGuard guard(table);
    return table.getValue();
}

ConstantSP columnCopy(const Table& table, const std::string& name) {
    TableReadGuard guard(table);
    return table.getColumn(name)->getValue();
}

ConstantSP readCopy(const Table& table, long long reader) {
    if (const auto* committed = dynamic_cast<const CommittedRows*>(&table)) return committed->committedCopy(reader);
    return copyIfShared(table);
}

}  // namespace hcx
