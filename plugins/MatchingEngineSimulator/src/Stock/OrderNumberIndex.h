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

    // An entry holds a slot and part of its number's hash, not the number: `numberOf(slot)` gives
    // the number of the order in a slot the index holds, checked when the hashes agree. Half the
    // size of an entry with the number, so that twice as many fit in the caches.

    // Slot of the order with that number, or -1.
    template <class NumberOf>
    int find(long long orderNo, const NumberOf& numberOf) const {
        const std::uint64_t h = hash(orderNo);
        const std::uint32_t tag = tagOf(h);
        for (std::size_t i = home(h);; i = (i + 1) & mask_) {
            const Entry& e = entries_[i];
            if (e.slot < 0) return -1;
            if (e.tag == tag && numberOf(e.slot) == orderNo) return e.slot;
        }
    }
    // The slot find would most likely give, or -1, without reading any order: for fetching the
    // order ahead, where a wrong slot costs only the fetch.
    int guess(long long orderNo) const {
        const std::uint64_t h = hash(orderNo);
        const std::uint32_t tag = tagOf(h);
        for (std::size_t i = home(h);; i = (i + 1) & mask_) {
            const Entry& e = entries_[i];
            if (e.slot < 0 || e.tag == tag) return e.slot;
        }
    }
    // Starts loading what a find of that number reads in the table.
    void prefetch(long long orderNo) const { MESUtil::prefetchLine(entries_ + home(hash(orderNo))); }
    // The table's memory (none while empty).
    const void* storage() const { return owned_.get(); }
    std::size_t storageBytes() const { return owned_ ? capacity() * sizeof(Entry) : 0; }
    // Files the number under `slot` (not negative, held by no other number). False, changing
    // nothing, when the number is already held. Throws only std::bad_alloc, leaving the index as it was.
    template <class NumberOf>
    bool add(long long orderNo, int slot, const NumberOf& numberOf) {
        if (find(orderNo, numberOf) >= 0) return false;
        if (2 * (size_ + 1) > capacity() && !rebuild(capacity() < MIN_CAPACITY ? MIN_CAPACITY : 2 * capacity()))
            throw std::bad_alloc();
        place(tagOf(hash(orderNo)), slot);
        ++size_;
        return true;
    }
    // Forgets the number of an order that left the book (its slot still holding that number).
    template <class NumberOf>
    void remove(long long orderNo, const NumberOf& numberOf);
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
        std::uint32_t tag;  // the top half of the number's hash
        int slot;           // -1: free
    };
    static constexpr std::size_t MIN_CAPACITY = 16;
    static inline const Entry EMPTY{0, -1};

    // Fibonacci hashing: the top bits of the number times 2^64 / phi spread consecutive numbers
    // over the whole table. The table has at most 2^32 entries (slots are ints, at most half of
    // them used), so a home is a prefix of the tag, and an entry's home follows from its tag.
    static std::uint64_t hash(long long orderNo) { return static_cast<std::uint64_t>(orderNo) * 0x9E3779B97F4A7C15ULL; }
    static std::uint32_t tagOf(std::uint64_t h) { return static_cast<std::uint32_t>(h >> 32); }
    std::size_t home(std::uint64_t h) const { return static_cast<std::size_t>(h >> shift_) & mask_; }
    std::size_t homeOfTag(std::uint32_t tag) const { return home(static_cast<std::uint64_t>(tag) << 32); }
    void place(std::uint32_t tag, int slot) {
        std::size_t i = homeOfTag(tag);
        while (owned_[i].slot >= 0) i = (i + 1) & mask_;
        owned_[i] = Entry{tag, slot};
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
            if (old[i].slot >= 0) place(old[i].tag, old[i].slot);
    }
    return true;
}

template <class NumberOf>
void OrderNumberIndex::remove(long long orderNo, const NumberOf& numberOf) {
    if (size_ == 0) return;
    const std::uint64_t h = hash(orderNo);
    const std::uint32_t tag = tagOf(h);
    std::size_t hole = home(h);
    for (;; hole = (hole + 1) & mask_) {
        if (owned_[hole].slot < 0) return;
        if (owned_[hole].tag == tag && numberOf(owned_[hole].slot) == orderNo) break;
    }
    // Entries after the hole whose home is not between the hole and themselves move back into it.
    for (std::size_t next = (hole + 1) & mask_;; next = (next + 1) & mask_) {
        const Entry& e = owned_[next];
        if (e.slot < 0) break;
        const std::size_t h2 = homeOfTag(e.tag);
        const bool stays = hole <= next ? (hole < h2 && h2 <= next) : (hole < h2 || h2 <= next);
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
