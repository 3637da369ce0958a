/*
 * Checks that a mutex admits its holder again but keeps other threads out, that its scoped guards
 * release what they hold, that readers share a lock which a writer holds alone, and that thread
 * ids match the operating system's. Because the holder can re-enter, asking from the same thread
 * proves nothing, so the mutex and guard tests probe from a second thread. The contention tests
 * update plain variables under a lock and compare totals after joining the threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

#include "hcx/Mutex.h"
#include "hcx/Thread.h"

namespace {

// tryLock from another thread: the answer it gets while this thread holds `m`.
bool tryLockElsewhere(hcx::Mutex& m) {
    bool got = false;
    // The join comes before the return, so `got` needs no atomic and is final when read.
    std::thread([&] {
        got = m.tryLock();
        // A successful probe gives its level back on the thread that took it, leaving `m` as it
        // was found.
        if (got) m.unlock();
    }).join();
    return got;
}

TEST(Mutex, HolderMayLockAgainAndOthersWaitForTheLastUnlock) {
    hcx::Mutex m;
    m.lock();
    m.lock();
    EXPECT_TRUE(m.tryLock());  // re-entry through tryLock too
    EXPECT_FALSE(tryLockElsewhere(m));
    m.unlock();
    m.unlock();
    // Three levels were taken and two released, so one still keeps other threads out.
    EXPECT_FALSE(tryLockElsewhere(m));
    m.unlock();
    EXPECT_TRUE(tryLockElsewhere(m));
}

TEST(Mutex, SerialisesWriters) {
    hcx::Mutex m;
    // Deliberately not atomic: only the mutex keeps the 8 * 10000 increments from losing updates.
    long long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                hcx::LockGuard<hcx::Mutex> guard(&m);
                ++counter;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, 80000);
}

TEST(LockGuard, LocksReleasesEarlyAndOnDestruction) {
    hcx::Mutex m;
    {
        hcx::LockGuard<hcx::Mutex> guard(&m);
        EXPECT_TRUE(guard.isLocked());
        EXPECT_FALSE(tryLockElsewhere(m));
        guard.unlock();
        EXPECT_FALSE(guard.isLocked());
        EXPECT_TRUE(tryLockElsewhere(m));
        guard.unlock();  // a second release does nothing
    }
    EXPECT_TRUE(tryLockElsewhere(m));
    {
        hcx::LockGuard<hcx::Mutex> empty;
        EXPECT_EQ(empty.get(), nullptr);
    }
}

TEST(LockGuard, AdoptsAnAlreadyLockedMutex) {
    hcx::Mutex m;
    m.lock();
    {
        // With false the guard takes no level of its own. Had it locked, the count would be 2, its
        // destructor would leave 1, and the probe below would fail.
        hcx::LockGuard<hcx::Mutex> guard(&m, false);
        EXPECT_EQ(guard.get(), &m);
    }
    EXPECT_TRUE(tryLockElsewhere(m));
}

TEST(LockGuard, AdoptReleasesWhatItHeld) {
    hcx::Mutex first, second;
    hcx::LockGuard<hcx::Mutex> guard(&first);
    ASSERT_TRUE(second.tryLock());
    guard.adopt(&second);
    EXPECT_EQ(guard.get(), &second);
    EXPECT_TRUE(tryLockElsewhere(first));
    EXPECT_FALSE(tryLockElsewhere(second));

    // Taking the held mutex again and adopting it leaves exactly one level to the guard.
    ASSERT_TRUE(second.tryLock());
    // The level count of `second` goes from 1 to 2 by tryLock, back to 1 as adopt releases the
    // guard's old level, then to 0 by unlock.
    guard.adopt(&second);
    EXPECT_FALSE(tryLockElsewhere(second));
    guard.unlock();
    EXPECT_TRUE(tryLockElsewhere(second));
}

TEST(RWLock, ReadersShareWritersExclude) {
    hcx::RWLock lock;
    {
        hcx::RWLockReadGuard held(&lock);
        bool entered = false;
        // `held` stays alive across the join, so if readers excluded each other this would hang
        // rather than fail an expectation.
        std::thread([&] {
            hcx::RWLockReadGuard second(&lock);
            entered = true;
        }).join();
        EXPECT_TRUE(entered);
    }
    std::atomic<int> readersInside{0};
    std::atomic<bool> writerSawReaders{false};
    long long value = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                hcx::RWLockReadGuard guard(&lock);
                ++readersInside;
                --readersInside;
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
            hcx::RWLockWriteGuard guard(&lock);
            // Readers raise and lower the count inside their guard, so a non-zero value here means
            // a reader overlapped the writer.
            if (readersInside.load() != 0) writerSawReaders = true;
            ++value;
        }
    });
    for (auto& th : threads) th.join();
    EXPECT_FALSE(writerSawReaders.load());
    EXPECT_EQ(value, 2000);
}

TEST(Thread, GetIdIsTheOsThreadIdAndDiffersBetweenThreads) {
    EXPECT_EQ(hcx::Thread::getID(), static_cast<long long>(::gettid()));
    EXPECT_EQ(hcx::Thread::getID(), hcx::Thread::getID());
    std::set<long long> ids{hcx::Thread::getID()};
    // Sized up front, so each thread writes its own element and nothing reallocates.
    std::vector<long long> seen(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back([&seen, t] { seen[t] = hcx::Thread::getID(); });
    for (auto& th : threads) th.join();
    ids.insert(seen.begin(), seen.end());
    EXPECT_EQ(ids.size(), 5u);
}

}  // namespace
