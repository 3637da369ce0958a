// A hash map whose readers never lock: any number of threads look keys up while one writer at a
// time inserts or erases. It keeps two complete copies (left-right): the writer changes the copy no
// reader uses, switches readers to it, waits until every reader has left the other copy, then
// repeats the change there. Suits rare writes and frequent reads.
//
// Readers announce themselves in one of 32 counters (by thread id), in one of two counter blocks, so
// that the writer can wait for exactly the readers that may still see the old copy. A thread must not
// write to a map from inside a read of the same map (say, from a value's copy constructor): that
// raises RuntimeException instead of waiting for itself forever.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "hcx/Alloc.h"
#include "hcx/Exceptions.h"
#include "hcx/Mutex.h"
#include "hcx/SwissTableImpl.h"

namespace hcx {

namespace lockless {

// A read in progress on the calling thread, linked to the reads it is nested in.
struct ReadFrame {
    const void* map;
    ReadFrame* outer;
};

// Per-thread reader state: the thread id (fetched once) and the reads in progress.
struct ReaderThreadState {
    long long threadId;
    ReadFrame* reads;
};
ReaderThreadState& readerThreadState();

bool isReading(const void* map);

// Waits a little longer each round: spins first, then yields, then sleeps, so that a writer held
// up by a slow reader does not burn a core.
void backOff(unsigned round);

constexpr int kCounters = 32;
constexpr std::size_t kCounterStride = 64;
constexpr std::size_t kCounterBlockBytes = 2111;

}  // namespace lockless

template <class Key, class Value, class HashPolicy = power2_hash_policy, class Hasher = murmur_hasher<Key>,
          class KeyEqual = std::equal_to<Key>>
class LocklessFlatHashmap {
public:
    using table_type = SwissTableImpl<Key, Value, Hasher, KeyEqual>;

    LocklessFlatHashmap() {
        try {
            for (int c = 0; c < 2; ++c) {
                tables_[c] = new table_type();
                tables_[c]->resize(3);
            }
            for (int b = 0; b < 2; ++b) allocateCounterBlock(b);
        } catch (...) {
            release();
            throw;
        }
    }
    LocklessFlatHashmap(const LocklessFlatHashmap&) = delete;
    LocklessFlatHashmap& operator=(const LocklessFlatHashmap&) = delete;
    // No reader or writer may be active.
    ~LocklessFlatHashmap() { release(); }

    // True when the entry was added; false when the key was present, whose value stays unchanged.
    bool insert(const Key& key, const Value& value) {
        WriteSection section(*this);
        const int w = tableIndex_.load();
        table_type& spare = *tables_[1 - w];
        // Both copies hold the same keys between writes: a present key needs no switch.
        if (spare.insert(key, value) == 2) return false;
        publish(1 - w);
        try {
            tables_[w]->insert(key, value);
        } catch (...) {
            // Take the key out of both copies again before passing the failure on.
            tables_[w]->erase(key);
            publish(w);
            tables_[1 - w]->erase(key);
            throw;
        }
        return true;
    }

    // True when the key was present and removed.
    bool erase(const Key& key) {
        WriteSection section(*this);
        const int w = tableIndex_.load();
        if (tables_[1 - w]->erase(key) == 0) return false;
        publish(1 - w);
        tables_[w]->erase(key);
        return true;
    }

    // Copies the value of key into out; false when the key is absent.
    bool find(const Key& key, Value& out) const {
        std::optional<Value> found;
        {
            ReadSection section(*this);
            const table_type& table = section.table();
            const std::size_t slot = table.find(key);
            if (slot == table_type::npos) return false;
            found.emplace(table.valueAt(slot));
        }
        // Assigned outside the read: dropping out's old value may run arbitrary code.
        out = std::move(*found);
        return true;
    }

    // Appends a copy of every entry of the copy in use, in its slot order.
    void getEntries(std::vector<std::pair<Key, Value>>& out) const {
        ReadSection section(*this);
        section.table().forEach([&out](const Key& k, const Value& v) { out.emplace_back(k, v); });
    }

    // Inspection for tests; only meaningful while no writer is active.
    const table_type& tableCopy(int index) const { return *tables_[index]; }
    int tableIndex() const { return tableIndex_.load(); }

private:
    class ReadSection {
    public:
        explicit ReadSection(const LocklessFlatHashmap& map) : map_(map) {
            lockless::ReaderThreadState& state = lockless::readerThreadState();
            const int block = map.arrivalIndex_.load();
            counter_ = &map.counter(block, static_cast<int>(state.threadId & (lockless::kCounters - 1)));
            counter_->fetch_add(1);
            frame_ = {&map, state.reads};
            state.reads = &frame_;
            state_ = &state;
        }
        ReadSection(const ReadSection&) = delete;
        ReadSection& operator=(const ReadSection&) = delete;
        ~ReadSection() {
            state_->reads = frame_.outer;
            counter_->fetch_sub(1);
        }
        const table_type& table() const { return *map_.tables_[map_.tableIndex_.load()]; }

    private:
        const LocklessFlatHashmap& map_;
        std::atomic<long long>* counter_;
        lockless::ReadFrame frame_;
        lockless::ReaderThreadState* state_;
    };

    class WriteSection {
    public:
        explicit WriteSection(LocklessFlatHashmap& map) : map_(map) {
            if (lockless::isReading(&map)) {
                throw RuntimeException("LocklessFlatHashmap: a thread cannot write to the map while it is reading it.");
            }
            map_.writerMutex_.lock();
            if (map_.writing_) {
                map_.writerMutex_.unlock();
                throw RuntimeException("LocklessFlatHashmap: a thread cannot write to the map while it is writing it.");
            }
            map_.writing_ = true;
        }
        WriteSection(const WriteSection&) = delete;
        WriteSection& operator=(const WriteSection&) = delete;
        ~WriteSection() {
            map_.writing_ = false;
            map_.writerMutex_.unlock();
        }

    private:
        LocklessFlatHashmap& map_;
    };

    // Makes copy `current` the one readers read, then waits until no reader can still be in the other.
    void publish(int current) {
        tableIndex_.store(current);
        const int a = arrivalIndex_.load();
        waitForReaders(1 - a);
        arrivalIndex_.store(1 - a);
        waitForReaders(a);
    }

    void waitForReaders(int block) const {
        for (unsigned round = 0;; ++round) {
            long long inside = 0;
            for (int j = 0; j < lockless::kCounters; ++j) inside += counter(block, j).load();
            if (inside == 0) return;
            lockless::backOff(round);
        }
    }

    std::atomic<long long>& counter(int block, int j) const {
        return *reinterpret_cast<std::atomic<long long>*>(counters_[block] + lockless::kCounterStride * j);
    }

    void allocateCounterBlock(int b) {
        void* raw = myAlloc(lockless::kCounterBlockBytes);
        if (raw == nullptr) throw MemoryException("Out of memory");
        std::memset(raw, 0, lockless::kCounterBlockBytes);
        countersRaw_[b] = raw;
        counters_[b] = reinterpret_cast<char*>(swiss::alignTo64(raw));
        for (int j = 0; j < lockless::kCounters; ++j) {
            ::new (static_cast<void*>(counters_[b] + lockless::kCounterStride * j)) std::atomic<long long>(0);
        }
    }

    void release() noexcept {
        for (int b = 0; b < 2; ++b) {
            if (countersRaw_[b] != nullptr) myFree(countersRaw_[b]);
            countersRaw_[b] = nullptr;
            counters_[b] = nullptr;
        }
        for (int c = 1; c >= 0; --c) {
            delete tables_[c];
            tables_[c] = nullptr;
        }
    }

    Mutex writerMutex_;
    bool writing_ = false;   // guarded by writerMutex_: catches a write nested in a write
    table_type* tables_[2] = {nullptr, nullptr};
    std::atomic<int> arrivalIndex_{0};
    std::atomic<int> tableIndex_{0};
    char* counters_[2] = {nullptr, nullptr};
    void* countersRaw_[2] = {nullptr, nullptr};
};

}  // namespace hcx
