// Finds a resting book order's slot by its exchange order number. Only orders still in the book are
// held: an order that leaves is removed, so the index stays the size of the book however long the
// stream (a hash table, which also serves streams that number out of order).
//
// Open addressing with linear probing, at most half full: a number's entry is almost always in the
// cache line its hash names. A removal shifts the entries behind it back instead of leaving a
// marker, so a table under steady adds and removals never fills up with markers nor rehashes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "mes/MESUtil.h"

namespace hcx {
namespace MatchingEnginePlugin {

class OrderNumberIndex {
public:
    OrderNumberIndex() = default;
    OrderNumberIndex(const OrderNumberIndex&) = delete;
    OrderNumberIndex& operator=(const OrderNumberIndex&) = delete;

    // Slot of the order with that number, or -1.
    int find(long long orderNo) const {
        for (std::size_t i = home(orderNo);; i = (i + 1) & mask_) {
            const Entry& e = entries_[i];
            if (e.slot < 0 || e.orderNo == orderNo) return e.slot;
        }
    }
    // Starts loading what a find of that number reads.
    void prefetch(long long orderNo) const { MESUtil::prefetchLine(entries_ + home(orderNo)); }
    // The table's memory (none while empty).
    const void* storage() const { return owned_.get(); }
    std::size_t storageBytes() const { return owned_ ? capacity() * sizeof(Entry) : 0; }
    // Files the number under `slot` (not negative). False, changing nothing, when the number is
    // already held. Throws only std::bad_alloc, leaving the index as it was.
    bool add(long long orderNo, int slot) {
        if (find(orderNo) >= 0) return false;
        if (2 * (size_ + 1) > capacity() && !rebuild(capacity() < MIN_CAPACITY ? MIN_CAPACITY : 2 * capacity()))
            throw std::bad_alloc();
        place(orderNo, slot);
        ++size_;
        return true;
    }
    // Forgets the number of an order that left the book.
    void remove(long long orderNo);
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return mask_ + 1; }
    // Gives the table's memory back.
    void clear() {
        owned_.reset();
        entries_ = &EMPTY;
        mask_ = 0;
        shift_ = 63;
        size_ = 0;
    }

private:
    struct Entry {
        long long orderNo;
        int slot;  // -1: free
    };
    static constexpr std::size_t MIN_CAPACITY = 16;
    static inline const Entry EMPTY{0, -1};

    // Fibonacci hashing: the top bits of the number times 2^64 / phi spread consecutive numbers
    // over the whole table.
    std::size_t home(long long orderNo) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(orderNo) * 0x9E3779B97F4A7C15ULL) >> shift_) & mask_;
    }
    void place(long long orderNo, int slot) {
        std::size_t i = home(orderNo);
        while (owned_[i].slot >= 0) i = (i + 1) & mask_;
        owned_[i] = Entry{orderNo, slot};
    }
    // Moves the entries to a table of that capacity; false, changing nothing, without the memory.
    bool rebuild(std::size_t capacity);

    std::unique_ptr<Entry[]> owned_;
    const Entry* entries_ = &EMPTY;  // owned_, or the one free entry of an empty table
    std::size_t mask_ = 0;           // capacity - 1, a power of two less one
    int shift_ = 63;                 // 64 - log2(capacity), at most 63
    std::size_t size_ = 0;
};

inline bool OrderNumberIndex::rebuild(std::size_t capacity) {
    std::unique_ptr<Entry[]> fresh(new (std::nothrow) Entry[capacity]);
    if (!fresh) return false;
    for (std::size_t i = 0; i < capacity; ++i) fresh[i].slot = -1;
    const std::unique_ptr<Entry[]> old = std::move(owned_);
    const std::size_t oldCapacity = this->capacity();
    owned_ = std::move(fresh);
    entries_ = owned_.get();
    mask_ = capacity - 1;
    int bits = 0;
    while ((std::size_t(1) << bits) < capacity) ++bits;
    shift_ = bits == 0 ? 63 : 64 - bits;
    if (old) {
        for (std::size_t i = 0; i < oldCapacity; ++i)
            if (old[i].slot >= 0) place(old[i].orderNo, old[i].slot);
    }
    return true;
}

inline void OrderNumberIndex::remove(long long orderNo) {
    if (size_ == 0) return;
    std::size_t hole = home(orderNo);
    for (;; hole = (hole + 1) & mask_) {
        if (owned_[hole].slot < 0) return;
        if (owned_[hole].orderNo == orderNo) break;
    }
    // Entries after the hole whose home is not between the hole and themselves move back into it.
    for (std::size_t next = (hole + 1) & mask_;; next = (next + 1) & mask_) {
        const Entry& e = owned_[next];
        if (e.slot < 0) break;
        const std::size_t h = home(e.orderNo);
        const bool stays = hole <= next ? (hole < h && h <= next) : (hole < h || h <= next);
        if (stays) continue;
        owned_[hole] = e;
        hole = next;
    }
    owned_[hole].slot = -1;
    --size_;
    // A book that emptied out gives most of its table back (when memory allows the move).
    if (capacity() > MIN_CAPACITY && 8 * size_ < capacity()) rebuild(capacity() / 2);
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
