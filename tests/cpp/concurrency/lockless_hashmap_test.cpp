/*
 * Checks a hash map that keeps two copies of its table, one of them in use for reads while writes
 * bring both up to date. The tests look at each copy through tableCopy and at the choice between
 * them through tableIndex, since find alone would not show a copy that lags behind.
 * Single-threaded tests cover growth, duplicates, erasing and release of values. Others use a
 * value type whose copy constructor runs a hook, to act in the middle of a read or write or to
 * make a write fail halfway. The last two run real threads: a writer held up by a slow reader, and
 * readers alongside busy writers.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hcx/Exceptions.h"
#include "hcx/LocklessFlatHashmap.h"

namespace {

using NameMap = hcx::LocklessFlatHashmap<long long, std::string>;

// Both copies must hold exactly the expected keys with the expected values.
void expectCopiesHold(const NameMap& map, const std::vector<std::pair<long long, std::string>>& expected) {
    for (int c = 0; c < 2; ++c) {
        const auto& table = map.tableCopy(c);
        // With distinct expected keys, equal sizes and a hit for every key leave no room for an
        // extra entry. Two keys found in a table of size 2 means there is no third.
        EXPECT_EQ(table.size(), expected.size()) << "copy " << c;
        for (const auto& [k, v] : expected) {
            const std::size_t slot = table.find(k);
            // ASSERT_NE returns from this helper only, before valueAt is called with npos; the
            // calling test goes on.
            ASSERT_NE(slot, NameMap::table_type::npos) << "copy " << c << " key " << k;
            EXPECT_EQ(table.valueAt(slot), v) << "copy " << c << " key " << k;
        }
    }
}

TEST(LocklessFlatHashmap, FreshMapHoldsThreeAndGrowsBothCopiesAtTheSamePoints) {
    NameMap map;
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(map.tableCopy(c).capacity(), 3u);
        EXPECT_EQ(map.tableCopy(c).growthLeft(), 3);
    }
    struct Point {
        long long inserts;
        std::size_t capacity;
    };
    // Each pair is a number of inserts and the capacity expected after it. Capacity 3 takes 3
    // entries, 7 takes 6 and 15 takes 14; one more entry makes the table grow, so the 4th, 7th and
    // 15th inserts lead to 7, 15 and 31.
    const Point points[] = {{3, 3}, {4, 7}, {6, 7}, {7, 15}, {14, 15}, {15, 31}};
    long long inserted = 0;
    for (const Point& p : points) {
        // The count carries over between points, so each one adds only the difference: 3 inserts,
        // then 1, 2, 1, 7 and 1, 15 in all.
        for (; inserted < p.inserts; ++inserted) ASSERT_TRUE(map.insert(inserted, "e" + std::to_string(inserted)));
        for (int c = 0; c < 2; ++c) EXPECT_EQ(map.tableCopy(c).capacity(), p.capacity) << inserted << " copy " << c;
    }
    std::vector<std::pair<long long, std::string>> expected;
    for (long long k = 0; k < inserted; ++k) expected.emplace_back(k, "e" + std::to_string(k));
    expectCopiesHold(map, expected);
}

TEST(LocklessFlatHashmap, DuplicateInsertKeepsTheOldValueInBothCopies) {
    NameMap map;
    EXPECT_TRUE(map.insert(1, "one"));
    EXPECT_FALSE(map.insert(1, "uno"));
    std::string value;
    ASSERT_TRUE(map.find(1, value));
    EXPECT_EQ(value, "one");
    expectCopiesHold(map, {{1, "one"}});
}

TEST(LocklessFlatHashmap, EraseOfAnAbsentKeyReturnsFalseAndChangesNothing) {
    NameMap map;
    map.insert(1, "one");
    map.insert(2, "two");
    const int index = map.tableIndex();
    EXPECT_FALSE(map.erase(3));
    // An erase that finds nothing must not switch the copy in use.
    EXPECT_EQ(map.tableIndex(), index);
    expectCopiesHold(map, {{1, "one"}, {2, "two"}});
    EXPECT_TRUE(map.erase(1));
    EXPECT_FALSE(map.erase(1));
    // The preset text shows that a failed find leaves the caller's value alone.
    std::string value = "untouched";
    EXPECT_FALSE(map.find(1, value));
    EXPECT_EQ(value, "untouched");
    expectCopiesHold(map, {{2, "two"}});
}

TEST(LocklessFlatHashmap, GetEntriesAppendsEveryEntryOfTheCopyInUse) {
    NameMap map;
    for (long long k = 0; k < 20; ++k) map.insert(k * 3, std::to_string(k));
    map.erase(9);
    // The entry already in the vector must survive, as getEntries appends. Of the 20 keys
    // inserted, 9 was erased, so 19 are appended and the size becomes 20.
    std::vector<std::pair<long long, std::string>> entries{{-1, "already there"}};
    map.getEntries(entries);
    ASSERT_EQ(entries.size(), 20u);
    EXPECT_EQ(entries[0].first, -1);
    std::vector<std::pair<long long, std::string>> inSlotOrder;
    map.tableCopy(map.tableIndex()).forEach([&](long long k, const std::string& v) { inSlotOrder.emplace_back(k, v); });
    // The appended part must match a walk over the copy in use, in the same slot order.
    EXPECT_TRUE(std::equal(entries.begin() + 1, entries.end(), inSlotOrder.begin(), inSlotOrder.end()));
}

TEST(LocklessFlatHashmap, ChurnAtConstantSizeDoesNotGrow) {
    NameMap map;
    for (long long k = 0; k < 7; ++k) map.insert(k, "v");
    // Each round erases the oldest key and adds a new one, so there are never more than 7 entries.
    // The 7th insert already made the capacity 15; after 2993 rounds it must still be 15, which
    // needs the slots of erased keys to be used again.
    for (long long k = 7; k < 3000; ++k) {
        ASSERT_TRUE(map.erase(k - 7));
        ASSERT_TRUE(map.insert(k, "v"));
    }
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(map.tableCopy(c).capacity(), 15u);
        EXPECT_EQ(map.tableCopy(c).size(), 7u);
    }
    std::string v;
    for (long long k = 2993; k < 3000; ++k) EXPECT_TRUE(map.find(k, v)) << k;
}

TEST(LocklessFlatHashmap, ErasedValuesAreReleasedAndReadersKeepTheirCopy) {
    auto engine = std::make_shared<int>(7);
    hcx::LocklessFlatHashmap<long long, std::shared_ptr<int>> map;
    map.insert(1, engine);
    EXPECT_EQ(engine.use_count(), 3);  // one per copy
    std::shared_ptr<int> held;
    ASSERT_TRUE(map.find(1, held));
    EXPECT_TRUE(map.erase(1));
    // The two references left are engine and held. Both copies of the map have let go of theirs,
    // although the reader's value lives on.
    EXPECT_EQ(engine.use_count(), 2);
    EXPECT_EQ(*held, 7);
}

// A value whose copy runs a hook: lets a test act from inside the map's own read or write.
struct Hooked {
    // The hook is shared by all values of this type and fires once: whoever needs it again must
    // set it again.
    static inline std::function<void()> onCopy;
    int v = 0;
    explicit Hooked(int value) : v(value) {}
    // Declaring this constructor leaves the type without an implicit move constructor, so
    // constructing from a temporary that isn't elided also runs the hook.
    Hooked(const Hooked& o) : v(o.v) {
        if (onCopy) {
            // The hook is taken out and cleared before it runs. Copies made inside it therefore
            // don't call it again, and it can set a new hook that isn't wiped afterwards.
            auto hook = std::move(onCopy);
            onCopy = nullptr;
            hook();
        }
    }
    Hooked& operator=(const Hooked&) = default;
};

TEST(LocklessFlatHashmap, WriteFromInsideAReadRaisesInsteadOfDeadlocking) {
    hcx::LocklessFlatHashmap<long long, Hooked> map;
    map.insert(1, Hooked(10));
    bool raised = false;
    // The hook runs while find copies the value, so the thread is still a reader. A write that
    // waited for all readers to leave would wait for its own thread.
    Hooked::onCopy = [&] {
        try {
            map.insert(2, Hooked(20));
        } catch (const hcx::RuntimeException& e) {
            raised = true;
            EXPECT_STREQ(e.what(), "LocklessFlatHashmap: a thread cannot write to the map while it is reading it.");
        }
    };
    Hooked out(0);
    ASSERT_TRUE(map.find(1, out));
    EXPECT_TRUE(raised);
    EXPECT_EQ(out.v, 10);

    // The read ended cleanly: writes and reads go on.
    EXPECT_TRUE(map.insert(2, Hooked(20)));
    ASSERT_TRUE(map.find(2, out));
    EXPECT_EQ(out.v, 20);
}

TEST(LocklessFlatHashmap, WriteFromInsideAWriteRaisesAndLeavesTheMapUnchanged) {
    hcx::LocklessFlatHashmap<long long, Hooked> map;
    map.insert(1, Hooked(10));
    // Unlike in the test before, the hook doesn't catch the exception. It passes through the outer
    // insert, which must then take back its own half-done work.
    Hooked::onCopy = [&] { map.erase(1); };
    EXPECT_THROW(map.insert(2, Hooked(20)), hcx::RuntimeException);
    Hooked out(0);
    EXPECT_FALSE(map.find(2, out));
    ASSERT_TRUE(map.find(1, out));
    EXPECT_EQ(out.v, 10);
    for (int c = 0; c < 2; ++c) EXPECT_EQ(map.tableCopy(c).size(), 1u);
    EXPECT_TRUE(map.insert(2, Hooked(20)));  // the writer mutex was released
}

TEST(LocklessFlatHashmap, ReadsOfOtherMapsMayWrite) {
    NameMap other;
    hcx::LocklessFlatHashmap<long long, Hooked> map;
    map.insert(1, Hooked(10));
    // The ban on writing during a read holds per map: the thread reads one map here and writes to
    // another.
    Hooked::onCopy = [&] { other.insert(5, "five"); };
    Hooked out(0);
    ASSERT_TRUE(map.find(1, out));
    std::string v;
    EXPECT_TRUE(other.find(5, v));
}

// Fails the copy made into the second copy of the map: the insert must be undone in both.
TEST(LocklessFlatHashmap, FailedSecondCopyUndoesTheInsertInBoth) {
    hcx::LocklessFlatHashmap<long long, Hooked> map;
    map.insert(1, Hooked(10));
    int copies = 0;
    std::function<void()> failSecond = [&] {
        // The first copy sets the hook again and succeeds, the second throws. The throw comes
        // before the hook is set again, so undoing the insert runs without one.
        if (++copies == 2) throw std::runtime_error("copy failed");
        // The hook refers to failSecond and copies by reference, so every copy of the function
        // counts on the same counter.
        Hooked::onCopy = failSecond;
    };
    Hooked::onCopy = failSecond;
    EXPECT_THROW(map.insert(2, Hooked(20)), std::runtime_error);
    Hooked::onCopy = nullptr;
    Hooked out(0);
    EXPECT_FALSE(map.find(2, out));
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(map.tableCopy(c).size(), 1u);
        EXPECT_EQ(map.tableCopy(c).find(2), decltype(map)::table_type::npos);
    }
    EXPECT_TRUE(map.insert(2, Hooked(20)));
}

// Gives the processor time used by one thread, not the time passed, so sleeping or blocked time
// doesn't count. The thread must not have been joined yet. 1 s and 500000000 ns give 1.5.
double threadCpuSeconds(pthread_t thread) {
    clockid_t clock;
    pthread_getcpuclockid(thread, &clock);
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

TEST(LocklessFlatHashmap, WriterWaitingForASlowReaderDoesNotBurnACore) {
    hcx::LocklessFlatHashmap<long long, Hooked> map;
    map.insert(1, Hooked(10));
    std::atomic<int> readerInside{0};
    std::atomic<bool> releaseReader{false};
    Hooked::onCopy = [&] {
        readerInside = 1;
        readerInside.notify_all();
        while (!releaseReader.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    std::thread reader([&] {
        Hooked out(0);
        map.find(1, out);
    });
    // Waits until the value is no longer 0. The writer starts only once the reader is inside its
    // copy, and by then the hook has been taken, so the writer's own copies don't run it.
    readerInside.wait(0);

    std::atomic<bool> written{false};
    std::thread writer([&] {
        map.insert(2, Hooked(20));
        written = true;
    });
    const double cpuBefore = threadCpuSeconds(writer.native_handle());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const double cpuUsed = threadCpuSeconds(writer.native_handle()) - cpuBefore;
    EXPECT_FALSE(written.load());  // it waits for the reader
    // The reader must be released before the join, or the join would never return.
    releaseReader = true;
    reader.join();
    writer.join();
    EXPECT_TRUE(written.load());
    // A writer spinning for the whole 0.4 s would use about 0.4 s of processor time. The limit of
    // half that tells it apart from one that sleeps or blocks.
    EXPECT_LT(cpuUsed, 0.2) << "writer used " << cpuUsed << " s of CPU in 0.4 s";
}

// Readers look up keys that are never erased and check their values while writers churn other
// keys; every reader must find every stable key with its own value.
TEST(LocklessFlatHashmap, ReadersSeeConsistentEntriesWhileWritersChurn) {
    NameMap map;
    constexpr long long kStable = 64;
    for (long long k = 0; k < kStable; ++k) map.insert(k, "stable" + std::to_string(k));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    std::atomic<bool> stop{false};
    std::atomic<long long> failures{0};
    std::atomic<long long> reads{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < 6; ++r) {
        readers.emplace_back([&, r] {
            std::string value;
            std::vector<std::pair<long long, std::string>> entries;
            long long n = 0;
            while (!stop.load()) {
                // 7 and 64 have no common factor, so 64 rounds in a row visit all stable keys.
                // Reader 1 starts with 1, 8, 15.
                const long long k = (n * 7 + r) % kStable;
                if (!map.find(k, value) || value != "stable" + std::to_string(k)) ++failures;
                const long long churned = 1000 + n % 200;
                // A churned key may be absent at any moment, so a miss is fine; only a wrong value
                // counts as a failure.
                if (map.find(churned, value) && value != "churn" + std::to_string(churned)) ++failures;
                if (n % 64 == 0) {
                    entries.clear();
                    map.getEntries(entries);
                    long long stableSeen = 0;
                    for (const auto& [ek, ev] : entries) {
                        if (ek < kStable) {
                            ++stableSeen;
                            if (ev != "stable" + std::to_string(ek)) ++failures;
                        } else if (ev != "churn" + std::to_string(ek)) {
                            ++failures;
                        }
                    }
                    // Every snapshot must hold all 64 stable keys, even when it is taken while
                    // writers are at work.
                    if (stableSeen != kStable) ++failures;
                }
                ++n;
            }
            reads += n;
        });
    }
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&, w] {
            long long n = 0;
            while (std::chrono::steady_clock::now() < deadline) {
                // Writer 0 gets the even keys from 1000 to 1198 and writer 1 the odd ones up to
                // 1199. A key comes round every 100 steps, which is no multiple of 3, so it is
                // both inserted and erased in turn: 1000 is inserted at n = 0 and 100 and erased
                // at n = 200.
                const long long k = 1000 + (n * 2 + w) % 200;
                if (n % 3 == 2) {
                    map.erase(k);
                } else {
                    map.insert(k, "churn" + std::to_string(k));
                }
                ++n;
            }
        });
    }
    // The writers end at the deadline and are joined first, so readers keep checking until the
    // last write is done.
    for (auto& t : writers) t.join();
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(reads.load(), 0);

    std::vector<std::pair<long long, std::string>> a, b;
    map.tableCopy(0).forEach([&](long long k, const std::string& v) { a.emplace_back(k, v); });
    map.tableCopy(1).forEach([&](long long k, const std::string& v) { b.emplace_back(k, v); });
    // Sorting makes the comparison independent of the slot order, which may differ between the
    // copies.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);  // both copies agree once the writers are done
}

}  // namespace
