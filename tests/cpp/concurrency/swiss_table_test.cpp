/*
 * Exercises a hash table that keeps one control byte per slot, from its hash function up to
 * recovery from a failed resize. Most tests insert and erase through the public calls, then check
 * capacity, remaining growth and control bytes, because these show whether the table grew, reused
 * a slot or cleaned up in place. Insert answers 0 for a new key and 2 for one already present, and
 * erase answers 1 or 0. The last tests use values that count their copies, to show that entries
 * are neither leaked nor released twice.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hcx/SwissTableImpl.h"

namespace {

using Table = hcx::SwissTableImpl<long long, std::string>;
using hcx::swiss::kDeleted;
using hcx::swiss::kEmpty;

TEST(MurmurHasher, MatchesTheReferenceMixing) {
    // Reference: the key's 8 bytes hashed high half first, seed 0, as a plain 32-bit MurmurHash2.
    auto reference = [](long long key) {
        const std::uint32_t m = 0x5bd1e995u;
        // The seed 0 is combined with the key length of 8 bytes.
        std::uint32_t h = 0 ^ 8;
        const auto bits = static_cast<std::uint64_t>(key);
        for (std::uint32_t k : {static_cast<std::uint32_t>(bits >> 32), static_cast<std::uint32_t>(bits)}) {
            k *= m;
            k ^= k >> 24;
            k *= m;
            h *= m;
            h ^= k;
        }
        h ^= h >> 13;
        h *= m;
        h ^= h >> 15;
        return static_cast<std::uint64_t>(h);
    };
    hcx::murmur_hasher<long long> hasher;
    // The keys exercise both halves: 1LL << 40 has a zero low half, while 1 and 42 have a zero
    // high half.
    for (long long key : {0LL, 1LL, -1LL, 42LL, 1LL << 40, LLONG_MIN, LLONG_MAX}) {
        EXPECT_EQ(hasher(key), reference(key)) << key;
        EXPECT_LE(hasher(key), 0xFFFFFFFFULL);
    }
    EXPECT_NE(hasher(1), hasher(2));
}

TEST(SwissTable, EmptyTableFindsNothingThroughTheSharedEmptyGroup) {
    Table table;
    EXPECT_EQ(table.capacity(), 0u);
    EXPECT_EQ(table.growthLeft(), 0);
    EXPECT_EQ(table.find(7), Table::npos);
    EXPECT_EQ(table.erase(7), 0);
    // With no capacity at all, the first insert has to allocate, which gives a single slot.
    EXPECT_EQ(table.insert(7, "seven"), 0);
    EXPECT_EQ(table.capacity(), 1u);
    EXPECT_EQ(table.valueAt(table.find(7)), "seven");
}

TEST(SwissTable, GrowsAtSevenEighthsLoad) {
    // `inserts` is the running total after the step, not the number added by it.
    struct Step {
        long long inserts;
        std::size_t capacity;
        int growthLeft;
    };
    // capacity: 1, 3, 7, 15, 31 admit 1, 3, 6, 14, 28 entries.
    const Step steps[] = {{1, 1, 0},  {2, 3, 1},  {3, 3, 0},   {4, 7, 2},   {6, 7, 0},
                          {7, 15, 7}, {14, 15, 0}, {15, 31, 13}, {28, 31, 0}, {29, 63, 27}};
    Table table;
    long long inserted = 0;
    for (const Step& step : steps) {
        // Tops the table up to the step's total. At 15 entries the capacity is 31, which admits
        // 28, so 13 are left; at 29 it is 63, which admits 56, so 27 are left.
        while (inserted < step.inserts) {
            ASSERT_EQ(table.insert(inserted, std::to_string(inserted)), 0);
            ++inserted;
        }
        EXPECT_EQ(table.capacity(), step.capacity) << inserted;
        EXPECT_EQ(table.endPosition(), static_cast<int>(step.capacity));
        EXPECT_EQ(table.growthLeft(), step.growthLeft) << inserted;
        EXPECT_EQ(table.size(), static_cast<std::size_t>(inserted));
    }
    for (long long k = 0; k < inserted; ++k) EXPECT_EQ(table.valueAt(table.find(k)), std::to_string(k));
    EXPECT_EQ(table.find(inserted), Table::npos);
}

TEST(SwissTable, DuplicateInsertKeepsTheOldValueAndEraseReportsAbsence) {
    Table table;
    table.resize(3);
    EXPECT_EQ(table.insert(5, "old"), 0);
    EXPECT_EQ(table.insert(5, "new"), 2);
    EXPECT_EQ(table.valueAt(table.find(5)), "old");
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.erase(6), 0);
    EXPECT_EQ(table.erase(5), 1);
    EXPECT_EQ(table.erase(5), 0);
    EXPECT_EQ(table.size(), 0u);
}

TEST(SwissTable, ControlBytesAfterTheEndMarkerMirrorTheFirstSlots) {
    Table table;
    for (long long k = 0; k < 12; ++k) table.insert(k * 7919, "v");
    // Erases four of the twelve keys, so the mirrored bytes have to follow erases as well as
    // inserts.
    for (long long k = 0; k < 12; k += 3) table.erase(k * 7919);
    const std::size_t cap = table.capacity();
    ASSERT_EQ(cap, 15u);
    EXPECT_EQ(table.controlAt(cap), hcx::swiss::kEnd);
    // Groups are 8 bytes wide, so one starting at the end marker, position 15, reads up to
    // position 22. The seven copies let it see slots 0 to 6 without wrapping.
    for (std::size_t j = 0; j < 7; ++j) EXPECT_EQ(table.controlAt(cap + 1 + j), table.controlAt(j)) << j;
}

TEST(SwissTable, EraseLeavesATombstoneOnlyInsideAFullRun) {
    // Sparse table: every group has room, so erased slots become empty and give growth back.
    Table sparse;
    sparse.resize(63);
    sparse.insert(1, "a");
    sparse.insert(2, "b");
    // 63 slots admit 56 entries, so two inserts leave 54, and the erase brings this to 55.
    const int before = sparse.growthLeft();
    const std::size_t slot = sparse.find(1);
    EXPECT_EQ(sparse.erase(1), 1);
    EXPECT_EQ(sparse.controlAt(slot), kEmpty);
    EXPECT_EQ(sparse.growthLeft(), before + 1);

    // Nearly full table: with one empty slot out of 15, the group at any other slot and the group
    // before it (16 positions with the end marker) cannot both hold an empty byte, so erasing
    // must leave a tombstone and give no growth back.
    Table dense;
    for (long long k = 0; k < 14; ++k) dense.insert(k, "x");
    ASSERT_EQ(dense.capacity(), 15u);
    ASSERT_EQ(dense.growthLeft(), 0);
    std::size_t emptySlot = 0;
    for (std::size_t i = 0; i < 15; ++i) {
        if (dense.controlAt(i) == kEmpty) emptySlot = i;
    }
    // Picks the slot half a turn away on the ring of 16 positions. Position 15 is the end marker
    // and holds no key, so the choice steps back by one: an empty slot 3 gives 11, while 7 would
    // give 15 and so gives 14.
    const std::size_t far = (emptySlot + 8) % 16 == 15 ? (emptySlot + 7) % 16 : (emptySlot + 8) % 16;
    const long long key = dense.keyAt(far);
    EXPECT_EQ(dense.erase(key), 1);
    EXPECT_EQ(dense.controlAt(far), kDeleted);
    EXPECT_EQ(dense.growthLeft(), 0);
    // A lookup must not take the tombstone for a match.
    EXPECT_EQ(dense.find(key), Table::npos);
    // Reusing the tombstone costs no growth.
    EXPECT_EQ(dense.insert(key, "again"), 0);
    EXPECT_EQ(dense.capacity(), 15u);
    EXPECT_EQ(dense.valueAt(dense.find(key)), "again");
}

TEST(SwissTable, ChurnAtConstantSizePurgesTombstonesInsteadOfGrowing) {
    Table table;
    constexpr long long kLive = 7;  // 7 <= 14 / 2, so a full table of tombstones is cleaned in place
    for (long long k = 0; k < kLive; ++k) table.insert(k, std::to_string(k));
    ASSERT_EQ(table.capacity(), 15u);
    // Shows that the churn really used up the growth; without it the constant capacity could hold
    // simply because no cleanup was ever needed.
    bool sawNoGrowthLeft = false;
    for (long long k = kLive; k < 5000; ++k) {
        ASSERT_EQ(table.erase(k - kLive), 1);
        ASSERT_EQ(table.insert(k, std::to_string(k)), 0);
        if (table.growthLeft() == 0) sawNoGrowthLeft = true;
        ASSERT_EQ(table.capacity(), 15u) << k;
        ASSERT_EQ(table.size(), static_cast<std::size_t>(kLive));
        // The live keys are a sliding window of seven: after the round for k = 7, key 0 is gone
        // and 1 to 7 remain.
        for (long long live = k - kLive + 1; live <= k; ++live) {
            const std::size_t slot = table.find(live);
            ASSERT_NE(slot, Table::npos) << live;
            ASSERT_EQ(table.valueAt(slot), std::to_string(live));
        }
        ASSERT_EQ(table.find(k - kLive), Table::npos);
    }
    EXPECT_TRUE(sawNoGrowthLeft);
}

TEST(SwissTable, DropDeletesKeepsEveryEntryAndRestoresGrowth) {
    Table table;
    for (long long k = 0; k < 14; ++k) table.insert(k * 31, std::to_string(k));
    // Removes the seven even multipliers, leaving seven live entries, hence the expected growth of
    // 14 - 7.
    for (long long k = 0; k < 14; k += 2) table.erase(k * 31);
    table.drop_deletes_without_resize();
    EXPECT_EQ(table.capacity(), 15u);
    EXPECT_EQ(table.growthLeft(), 14 - 7);
    int deleted = 0;
    for (std::size_t i = 0; i < 15; ++i) deleted += table.controlAt(i) == kDeleted;
    EXPECT_EQ(deleted, 0);
    // Cleanup may move entries to other slots, so the survivors are looked up again by key.
    for (long long k = 1; k < 14; k += 2) EXPECT_EQ(table.valueAt(table.find(k * 31)), std::to_string(k));
}

TEST(SwissTable, ForEachVisitsEveryEntryOnceInSlotOrder) {
    Table table;
    for (long long k = 0; k < 40; ++k) table.insert(k, "v");
    for (long long k = 0; k < 40; k += 5) table.erase(k);
    std::vector<long long> seen;
    table.forEach([&](long long k, const std::string&) { seen.push_back(k); });
    ASSERT_EQ(seen.size(), table.size());
    std::size_t prevSlot = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const std::size_t slot = table.find(seen[i]);
        if (i > 0) {
            EXPECT_GT(slot, prevSlot);
        }
        prevSlot = slot;
    }
    EXPECT_EQ(std::set<long long>(seen.begin(), seen.end()).size(), seen.size());
}

// Values that release a shared count when destroyed: copies, erases and teardown must balance.
TEST(SwissTable, ValuesAreReleasedExactlyOnce) {
    auto token = std::make_shared<int>(0);
    {
        hcx::SwissTableImpl<long long, std::shared_ptr<int>> table;
        for (long long k = 0; k < 100; ++k) table.insert(k, token);
        // One hundred stored copies plus the local `token`.
        EXPECT_EQ(token.use_count(), 101);
        for (long long k = 0; k < 100; k += 2) table.erase(k);
        // Erase destroys the value at once instead of leaving it in the slot, so fifty copies and
        // `token` remain.
        EXPECT_EQ(token.use_count(), 51);
        table.drop_deletes_without_resize();
        EXPECT_EQ(token.use_count(), 51);
    }
    EXPECT_EQ(token.use_count(), 1);
}

// A value whose copy fails on demand.
struct Fragile {
    static inline int copiesUntilFailure = -1;  // -1: never fail
    static inline int alive = 0;
    int v = 0;
    explicit Fragile(int value) : v(value) { ++alive; }
    // Declaring this copy constructor suppresses the implicit move constructor, so moving a
    // Fragile also copies it and can fail.
    Fragile(const Fragile& o) : v(o.v) {
        // Throws before `alive` is raised, since no destructor runs for an object whose
        // constructor threw.
        if (copiesUntilFailure == 0) throw std::runtime_error("copy failed");
        if (copiesUntilFailure > 0) --copiesUntilFailure;
        ++alive;
    }
    Fragile& operator=(const Fragile&) = default;
    ~Fragile() { --alive; }
};

TEST(SwissTable, FailedResizeLeavesTheTableAsItWas) {
    {
        hcx::SwissTableImpl<long long, Fragile> table;
        // Six entries are the limit for capacity 7, so the next new key forces a resize.
        for (long long k = 0; k < 6; ++k) table.insert(k, Fragile(static_cast<int>(k)));
        ASSERT_EQ(table.capacity(), 7u);
        const int aliveBefore = Fragile::alive;
        // Three copies succeed and the fourth throws.
        Fragile::copiesUntilFailure = 3;  // fails while moving entries to the grown arrays
        EXPECT_THROW(table.insert(6, Fragile(6)), std::runtime_error);
        Fragile::copiesUntilFailure = -1;
        // The copies made before the failure must have been destroyed, along with the temporary
        // argument.
        EXPECT_EQ(Fragile::alive, aliveBefore);
        EXPECT_EQ(table.capacity(), 7u);
        EXPECT_EQ(table.size(), 6u);
        EXPECT_EQ(table.find(6), Table::npos);
        for (long long k = 0; k < 6; ++k) EXPECT_EQ(table.valueAt(table.find(k)).v, k);
        // The same insert works once copying does, so the failure left the table usable.
        EXPECT_EQ(table.insert(6, Fragile(6)), 0);
        EXPECT_EQ(table.capacity(), 15u);
    }
    // Checked outside the block, after the table has destroyed its entries.
    EXPECT_EQ(Fragile::alive, 0);
}

}  // namespace
