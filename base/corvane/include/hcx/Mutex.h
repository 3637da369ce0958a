// The engine's locks: a recursive mutex, a guard that can release early or take over another
// locked mutex, and a reader-writer lock.
#pragma once

#include <mutex>
#include <shared_mutex>

namespace hcx {

class Mutex;
// Set while the running thread keeps snapshots of shared tables for its statement (TableSnapshot.h):
// its own lock of such a table's mutex may come before a write, which ends the snapshot. Null
// otherwise: other locks pay one test. One for the process (defined in the library, not inline):
// code built into other binaries (the module, the plugins) must call the same one.
using MutexHook = void (*)(Mutex*);
extern thread_local constinit MutexHook mutexTouched;
// A number no other mutex of the process has.
unsigned long long newMutexSerial();

// Recursive: the holding thread may lock again; each lock needs its own unlock.
class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() {
        m_.lock();
        if (mutexTouched != nullptr) mutexTouched(this);
    }
    void unlock() { m_.unlock(); }
    // Never waits: true when the lock was taken (or taken again by its holder).
    bool tryLock() {
        if (!m_.try_lock()) return false;
        if (mutexTouched != nullptr) mutexTouched(this);
        return true;
    }
    // Unique in the process: a mutex made where a freed one was is told apart from it.
    unsigned long long serial() const { return serial_; }

private:
    std::recursive_mutex m_;
    const unsigned long long serial_ = newMutexSerial();
};

// Holds at most one locked resource and unlocks it on destruction. T needs lock() and unlock().
template <class T>
class LockGuard {
public:
    // acquireLock false adopts a resource the caller has already locked.
    explicit LockGuard(T* res = nullptr, bool acquireLock = true) : res_(res) {
        if (res_ != nullptr && acquireLock) res_->lock();
    }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
    ~LockGuard() { unlock(); }

    // Releases early; later calls and the destructor do nothing.
    void unlock() {
        if (res_ != nullptr) {
            T* held = res_;
            res_ = nullptr;
            held->unlock();
        }
    }

    // Releases what the guard holds, then takes over res, which the caller has already locked.
    // Adopting the held resource again just drops the extra lock level the caller took.
    void adopt(T* res) {
        T* held = res_;
        res_ = res;
        if (held != nullptr) held->unlock();
    }

    T* get() const { return res_; }
    bool isLocked() const { return res_ != nullptr; }

private:
    T* res_;
};

// Many readers or one writer.
class RWLock {
public:
    RWLock() = default;
    RWLock(const RWLock&) = delete;
    RWLock& operator=(const RWLock&) = delete;

    void acquireRead() { m_.lock_shared(); }
    void releaseRead() { m_.unlock_shared(); }
    void acquireWrite() { m_.lock(); }
    void releaseWrite() { m_.unlock(); }

private:
    std::shared_mutex m_;
};

class RWLockReadGuard {
public:
    explicit RWLockReadGuard(RWLock* lock) : lock_(lock) { if (lock_ != nullptr) lock_->acquireRead(); }
    RWLockReadGuard(const RWLockReadGuard&) = delete;
    RWLockReadGuard& operator=(const RWLockReadGuard&) = delete;
    ~RWLockReadGuard() { if (lock_ != nullptr) lock_->releaseRead(); }

private:
    RWLock* lock_;
};

class RWLockWriteGuard {
public:
    explicit RWLockWriteGuard(RWLock* lock) : lock_(lock) { if (lock_ != nullptr) lock_->acquireWrite(); }
    RWLockWriteGuard(const RWLockWriteGuard&) = delete;
    RWLockWriteGuard& operator=(const RWLockWriteGuard&) = delete;
    ~RWLockWriteGuard() { if (lock_ != nullptr) lock_->releaseWrite(); }

private:
    RWLock* lock_;
};

}  // namespace hcx
