// Open-addressing hash table with 8-byte control groups: one copy of a LocklessFlatHashmap.
//
// Control byte i describes slot i: 0x00..0x7F full (the low 7 bits of the key's hash), 0x80 empty,
// 0xFE deleted (a tombstone). Byte `capacity` is the end marker 0xFF and the 7 bytes after it repeat
// bytes 0..6, so an 8-byte group read at any offset 0..capacity stays inside the array. The
// capacity is 0 or 2^k - 1 and doubles as the index mask. Not thread-safe on its own.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

#include "hcx/Alloc.h"
#include "hcx/Exceptions.h"

namespace hcx {

// Capacities are powers of two minus one, used as masks.
struct power2_hash_policy {};

template <class Key>
struct murmur_hasher;

// MurmurHash2 of the key's 8 bytes, high half first, seed 0.
template <>
struct murmur_hasher<long long> {
    std::uint64_t operator()(long long key) const noexcept {
        constexpr std::uint32_t m = 0x5bd1e995u;
        auto mix = [](std::uint32_t k) {
            k *= m;
            k ^= k >> 24;
            k *= m;
            return k;
        };
        const auto bits = static_cast<std::uint64_t>(key);
        std::uint32_t k1 = mix(static_cast<std::uint32_t>(bits >> 32));
        std::uint32_t k2 = mix(static_cast<std::uint32_t>(bits));
        std::uint32_t h = 8;
        h *= m;
        h ^= k1;
        h *= m;
        h ^= k2;
        h ^= h >> 13;
        h *= m;
        h ^= h >> 15;
        return h;
    }
};

namespace swiss {

constexpr signed char kEmpty = static_cast<signed char>(0x80);
constexpr signed char kDeleted = static_cast<signed char>(0xFE);
constexpr signed char kEnd = static_cast<signed char>(0xFF);
constexpr std::size_t kGroupWidth = 8;
constexpr std::size_t kNotFound = ~static_cast<std::size_t>(0);

// The control bytes of every table of capacity 0: lookups stop at once.
inline const signed char* EmptyGroup() {
    alignas(16) static constexpr signed char group[16] = {kEnd,   kEmpty, kEmpty, kEmpty, kEmpty, kEmpty,
                                                          kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty,
                                                          kEmpty, kEmpty, kEmpty, kEmpty};
    return group;
}

// Entries a capacity admits: a maximum load of 7/8 (1, 3, 6, 14, 28 for 1, 3, 7, 15, 31).
constexpr std::size_t growthLimit(std::size_t capacity) {
    return capacity == 7 ? 6 : capacity - capacity / 8;
}

inline bool isFull(signed char c) { return c >= 0; }

// Eight control bytes as one word, byte 0 lowest.
inline std::uint64_t loadGroup(const signed char* p) {
    std::uint64_t x;
    std::memcpy(&x, p, sizeof(x));
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    return x;
}

constexpr std::uint64_t kLsbs = 0x0101010101010101ULL;
constexpr std::uint64_t kMsbs = 0x8080808080808080ULL;

// High bit set in every byte equal to h2 (false hits possible; callers compare keys).
inline std::uint64_t matchByte(std::uint64_t x, std::uint64_t h2) {
    std::uint64_t y = x ^ (kLsbs * h2);
    return (y - kLsbs) & ~y & kMsbs;
}
inline std::uint64_t matchEmpty(std::uint64_t x) { return x & (~x << 6) & kMsbs; }
inline std::uint64_t matchEmptyOrDeleted(std::uint64_t x) { return x & (~x << 7) & kMsbs; }
inline std::size_t lowestByte(std::uint64_t mask) { return static_cast<std::size_t>(std::countr_zero(mask)) >> 3; }
inline std::size_t highestByte(std::uint64_t mask) { return static_cast<std::size_t>(63 - std::countl_zero(mask)) >> 3; }

inline std::size_t probeStart(std::uint64_t hash, const signed char* ctrl, std::size_t capacity) {
    return static_cast<std::size_t>((hash >> 7) ^ (reinterpret_cast<std::uintptr_t>(ctrl) >> 12)) & capacity;
}
inline std::size_t groupOffset(std::size_t start, std::size_t i, std::size_t capacity) {
    return (start + kGroupWidth * i * (i + 1) / 2) & capacity;
}

// Writes control byte i and its copy after the end marker (for i >= 7 that is byte i again).
inline void setControl(signed char* ctrl, std::size_t capacity, std::size_t i, signed char c) {
    ctrl[i] = c;
    ctrl[((i - (kGroupWidth - 1)) & capacity) + (capacity & (kGroupWidth - 1))] = c;
}

inline signed char* alignTo64(void* raw) {
    auto address = reinterpret_cast<std::uintptr_t>(raw);
    return reinterpret_cast<signed char*>((address + 63) & ~static_cast<std::uintptr_t>(63));
}

[[noreturn]] inline void throwProbeOverrun() {
    throw RuntimeException("SwissTableImpl: probe sequence found no free slot.");
}

}  // namespace swiss

template <class Key, class Value, class Hasher = murmur_hasher<Key>, class KeyEqual = std::equal_to<Key>>
class SwissTableImpl {
public:
    static constexpr std::size_t npos = swiss::kNotFound;

    // Result of find_first_non_full: the slot and how many groups were passed before it.
    struct FreeSlot {
        std::size_t slot;
        std::size_t probeLength;
    };

    SwissTableImpl() noexcept : ctrl_(const_cast<signed char*>(swiss::EmptyGroup())) {}
    SwissTableImpl(const SwissTableImpl&) = delete;
    SwissTableImpl& operator=(const SwissTableImpl&) = delete;
    ~SwissTableImpl() {
        destroyEntries(ctrl_, keys_, values_, capacity_);
        freeArrays(ctrlRaw_, keysRaw_, valuesRaw_);
    }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    int growthLeft() const { return growthLeft_; }
    int endPosition() const { return endPos_; }
    signed char controlAt(std::size_t slot) const { return ctrl_[slot]; }
    const Key& keyAt(std::size_t slot) const { return keys_[slot]; }
    const Value& valueAt(std::size_t slot) const { return values_[slot]; }

    // The slot holding key, or npos.
    std::size_t find(const Key& key) const {
        const std::uint64_t hash = hasher_(key);
        const auto h2 = static_cast<signed char>(hash & 0x7F);
        const std::size_t start = swiss::probeStart(hash, ctrl_, capacity_);
        for (std::size_t i = 0;; ++i) {
            const std::size_t offset = swiss::groupOffset(start, i, capacity_);
            const std::uint64_t group = swiss::loadGroup(ctrl_ + offset);
            for (std::uint64_t m = swiss::matchByte(group, static_cast<std::uint64_t>(h2)); m != 0; m &= m - 1) {
                const std::size_t slot = (offset + swiss::lowestByte(m)) & capacity_;
                if (ctrl_[slot] == h2 && equal_(keys_[slot], key)) return slot;
            }
            if (swiss::matchEmpty(group) != 0) return npos;
            if (i > capacity_) swiss::throwProbeOverrun();
        }
    }

    // Starts loading the first group that a look-up of key probes, so that a later find does not
    // wait on memory.
    void prefetch(const Key& key) const {
        const std::size_t start = swiss::probeStart(hasher_(key), ctrl_, capacity_);
        __builtin_prefetch(ctrl_ + start);
        __builtin_prefetch(keys_ + start);
        __builtin_prefetch(values_ + start);
    }

    // 0 when the entry was added, 2 when the key was present (its value is left unchanged).
    int insert(const Key& key, const Value& value) {
        if (find(key) != npos) return 2;
        const std::uint64_t hash = hasher_(key);
        std::size_t target = find_first_non_full(ctrl_, hash, capacity_).slot;
        if (growthLeft_ == 0 && ctrl_[target] != swiss::kDeleted) {
            if (capacity_ == 0) {
                resize(1);
            } else if (size_ > swiss::growthLimit(capacity_) / 2) {
                resize(capacity_ * 2 + 1);
            } else {
                drop_deletes_without_resize();
            }
            target = find_first_non_full(ctrl_, hash, capacity_).slot;
        }
        ::new (static_cast<void*>(values_ + target)) Value(value);
        try {
            ::new (static_cast<void*>(keys_ + target)) Key(key);
        } catch (...) {
            values_[target].~Value();
            throw;
        }
        ++size_;
        if (ctrl_[target] == swiss::kEmpty) --growthLeft_;
        swiss::setControl(ctrl_, capacity_, target, static_cast<signed char>(hash & 0x7F));
        return 0;
    }

    // 1 when an entry was removed, 0 when the key was absent.
    int erase(const Key& key) {
        const std::size_t slot = find(key);
        if (slot == npos) return 0;
        values_[slot].~Value();
        keys_[slot].~Key();
        --size_;
        // A slot may become empty again only if no probe sequence can have passed it through a
        // full group; otherwise lookups that went past it still need to go on.
        const std::uint64_t after = swiss::matchEmpty(swiss::loadGroup(ctrl_ + slot));
        const std::uint64_t before =
            swiss::matchEmpty(swiss::loadGroup(ctrl_ + ((slot - swiss::kGroupWidth) & capacity_)));
        const bool neverPassed = after != 0 && before != 0 &&
                                 swiss::lowestByte(after) + (swiss::kGroupWidth - 1 - swiss::highestByte(before)) <
                                     swiss::kGroupWidth;
        if (neverPassed) {
            swiss::setControl(ctrl_, capacity_, slot, swiss::kEmpty);
            ++growthLeft_;
        } else {
            swiss::setControl(ctrl_, capacity_, slot, swiss::kDeleted);
        }
        return 1;
    }

    // The first empty or deleted slot on the probe sequence of hash.
    FreeSlot find_first_non_full(signed char* ctrl, unsigned long hash, unsigned long capacity) const {
        const std::size_t start = swiss::probeStart(hash, ctrl, capacity);
        for (std::size_t i = 0;; ++i) {
            const std::size_t offset = swiss::groupOffset(start, i, capacity);
            const std::uint64_t m = swiss::matchEmptyOrDeleted(swiss::loadGroup(ctrl + offset));
            if (m != 0) return {(offset + swiss::lowestByte(m)) & capacity, i};
            if (i > capacity) swiss::throwProbeOverrun();
        }
    }

    // Moves every entry into new arrays of capacity newCapacity (2^k - 1). On failure the table is
    // as it was.
    void resize(unsigned long newCapacity) {
        const std::size_t n = newCapacity;
        void* ctrlRaw = myAlloc(n + 71);
        void* keysRaw = myAlloc(sizeof(Key) * (n + 8) + 63);
        void* valuesRaw = myAlloc(sizeof(Value) * (n + 8) + 63);
        if (ctrlRaw == nullptr || keysRaw == nullptr || valuesRaw == nullptr) {
            freeArrays(ctrlRaw, keysRaw, valuesRaw);
            throw MemoryException("Out of memory");
        }
        signed char* ctrl = swiss::alignTo64(ctrlRaw);
        Key* keys = reinterpret_cast<Key*>(swiss::alignTo64(keysRaw));
        Value* values = reinterpret_cast<Value*>(swiss::alignTo64(valuesRaw));
        std::memset(ctrl, static_cast<unsigned char>(swiss::kEmpty), n + swiss::kGroupWidth);
        ctrl[n] = swiss::kEnd;

        if (capacity_ != 0) {
            try {
                for (std::size_t i = 0; i < capacity_; ++i) {
                    if (!swiss::isFull(ctrl_[i])) continue;
                    const std::uint64_t hash = hasher_(keys_[i]);
                    const std::size_t t = find_first_non_full(ctrl, hash, n).slot;
                    ::new (static_cast<void*>(values + t)) Value(values_[i]);
                    try {
                        ::new (static_cast<void*>(keys + t)) Key(keys_[i]);
                    } catch (...) {
                        values[t].~Value();
                        throw;
                    }
                    swiss::setControl(ctrl, n, t, static_cast<signed char>(hash & 0x7F));
                }
            } catch (...) {
                destroyEntries(ctrl, keys, values, n);
                freeArrays(ctrlRaw, keysRaw, valuesRaw);
                throw;
            }
            destroyEntries(ctrl_, keys_, values_, capacity_);
            freeArrays(ctrlRaw_, keysRaw_, valuesRaw_);
        }
        ctrlRaw_ = ctrlRaw;
        keysRaw_ = keysRaw;
        valuesRaw_ = valuesRaw;
        ctrl_ = ctrl;
        keys_ = keys;
        values_ = values;
        capacity_ = n;
        endPos_ = static_cast<int>(n);
        growthLeft_ = static_cast<int>(swiss::growthLimit(n) - size_);
    }

    // Clears the tombstones at the same capacity.
    void drop_deletes_without_resize() {
        if constexpr (std::is_nothrow_move_constructible_v<Key> && std::is_nothrow_move_constructible_v<Value> &&
                      std::is_nothrow_swappable_v<Key> && std::is_nothrow_swappable_v<Value>) {
            dropDeletesInPlace();
        } else {
            // Moving such entries could fail half-way; a rebuild at the same capacity cannot lose any.
            resize(capacity_);
        }
    }

    // fn(key, value) for every entry, in slot order.
    template <class Fn>
    void forEach(Fn&& fn) const {
        for (std::size_t i = 0; i < capacity_; ++i) {
            if (swiss::isFull(ctrl_[i])) fn(keys_[i], values_[i]);
        }
    }

private:
    static void destroyEntries(signed char* ctrl, Key* keys, Value* values, std::size_t capacity) noexcept {
        for (std::size_t i = 0; i < capacity; ++i) {
            if (swiss::isFull(ctrl[i])) {
                values[i].~Value();
                keys[i].~Key();
            }
        }
    }
    static void freeArrays(void* ctrlRaw, void* keysRaw, void* valuesRaw) noexcept {
        if (ctrlRaw != nullptr) myFree(ctrlRaw);
        if (keysRaw != nullptr) myFree(keysRaw);
        if (valuesRaw != nullptr) myFree(valuesRaw);
    }

    void refreshEndAndCopies() {
        ctrl_[capacity_] = swiss::kEnd;
        for (std::size_t j = 0; j < swiss::kGroupWidth - 1; ++j) {
            ctrl_[capacity_ + 1 + j] = j < capacity_ ? ctrl_[j] : swiss::kEmpty;
        }
    }

    void dropDeletesInPlace() noexcept {
        // Full becomes deleted (still to be placed), empty and deleted become empty.
        for (std::size_t pos = 0; pos <= capacity_; pos += swiss::kGroupWidth) {
            std::uint64_t x = swiss::loadGroup(ctrl_ + pos) & swiss::kMsbs;
            std::uint64_t converted = (~x + (x >> 7)) & ~swiss::kLsbs;
            if constexpr (std::endian::native == std::endian::big) converted = __builtin_bswap64(converted);
            std::memcpy(ctrl_ + pos, &converted, sizeof(converted));
        }
        refreshEndAndCopies();

        for (std::size_t i = 0; i < capacity_; ++i) {
            if (ctrl_[i] != swiss::kDeleted) continue;
            const std::uint64_t hash = hasher_(keys_[i]);
            const auto h2 = static_cast<signed char>(hash & 0x7F);
            const std::size_t start = swiss::probeStart(hash, ctrl_, capacity_);
            const std::size_t t = find_first_non_full(ctrl_, hash, capacity_).slot;
            auto probeIndex = [&](std::size_t pos) { return ((pos - start) & capacity_) / swiss::kGroupWidth; };
            if (probeIndex(t) == probeIndex(i)) {
                swiss::setControl(ctrl_, capacity_, i, h2);
                continue;
            }
            if (ctrl_[t] == swiss::kEmpty) {
                ::new (static_cast<void*>(keys_ + t)) Key(std::move(keys_[i]));
                ::new (static_cast<void*>(values_ + t)) Value(std::move(values_[i]));
                keys_[i].~Key();
                values_[i].~Value();
                swiss::setControl(ctrl_, capacity_, t, h2);
                swiss::setControl(ctrl_, capacity_, i, swiss::kEmpty);
            } else {
                // Slot t holds an entry not placed yet: trade places and look at slot i again.
                using std::swap;
                swap(keys_[i], keys_[t]);
                swap(values_[i], values_[t]);
                swiss::setControl(ctrl_, capacity_, t, h2);
                --i;
            }
        }
        growthLeft_ = static_cast<int>(swiss::growthLimit(capacity_) - size_);
    }

    int endPos_ = 0;
    void* ctrlRaw_ = nullptr;
    void* keysRaw_ = nullptr;
    void* valuesRaw_ = nullptr;
    signed char* ctrl_;
    Key* keys_ = nullptr;
    Value* values_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    int growthLeft_ = 0;
    [[no_unique_address]] Hasher hasher_;
    [[no_unique_address]] KeyEqual equal_;
};

}  // namespace hcx
