// Order-number lookup: numbers in and out of order, numbers that leave, and a table that stays the
// size of the numbers held however many pass through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "Stock/OrderNumberIndex.h"

namespace {

using hcx::MatchingEnginePlugin::OrderNumberIndex;

// The orders' slots, as a book keeps them: the index checks its entries against them.
struct Slots {
    std::unordered_map<int, long long> numbers;
    long long operator()(int slot) const { return numbers.at(slot); }
};

// An index and its slots, filed and forgotten together.
struct Indexed {
    OrderNumberIndex index;
    Slots slots;
    bool add(long long number, int slot) {
        if (!index.add(number, slot, slots)) return false;
        slots.numbers[slot] = number;
        return true;
    }
    void remove(long long number) {
        const int slot = index.find(number, slots);
        index.remove(number, slots);
        if (slot >= 0) slots.numbers.erase(slot);
    }
    int find(long long number) const { return index.find(number, slots); }
};

struct IndexCase {
    const char* name;
    std::vector<long long> numbers;  // added in this order, the i-th under slot i
    std::vector<long long> absent;
};

class OrderNumberLookup : public ::testing::TestWithParam<IndexCase> {};

TEST_P(OrderNumberLookup, FindsEveryNumberAtItsSlotAndNoOther) {
    const IndexCase& c = GetParam();
    Indexed index;
    for (std::size_t i = 0; i < c.numbers.size(); ++i) ASSERT_TRUE(index.add(c.numbers[i], static_cast<int>(i)));
    EXPECT_EQ(index.index.size(), c.numbers.size());
    for (std::size_t i = 0; i < c.numbers.size(); ++i) EXPECT_EQ(index.find(c.numbers[i]), static_cast<int>(i));
    for (long long n : c.absent) EXPECT_EQ(index.find(n), -1) << n;
    // A number already held is refused and keeps its slot.
    for (long long n : c.numbers) EXPECT_FALSE(index.add(n, 999)) << n;
    for (std::size_t i = 0; i < c.numbers.size(); ++i) EXPECT_EQ(index.find(c.numbers[i]), static_cast<int>(i));
    EXPECT_EQ(index.index.size(), c.numbers.size());
}

std::vector<long long> evenly(long long first, long long step, int count) {
    std::vector<long long> out;
    for (int i = 0; i < count; ++i) out.push_back(first + i * step);
    return out;
}

// Numbers whose hashes differ only in their low bits (k times the inverse of the hash multiplier
// hashes to k): they share an entry's part of the hash and a home, and only their own numbers tell
// them apart.
std::vector<long long> sameHashPart(int from, int count) {
    std::uint64_t inverse = 0x9E3779B97F4A7C15ULL;  // Newton's steps to the inverse modulo 2^64
    for (int step = 0; step < 6; ++step) inverse *= 2 - 0x9E3779B97F4A7C15ULL * inverse;
    std::vector<long long> out;
    for (int k = from; k < from + count; ++k) out.push_back(static_cast<long long>(inverse * static_cast<std::uint64_t>(k)));
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrderNumberLookup,
    ::testing::Values(IndexCase{"Empty", {}, {0, 1, -1}},
                      IndexCase{"Dense", evenly(1, 1, 1000), {0, 1001, -5}},
                      IndexCase{"EvenGaps", evenly(100, 37, 1000), {99, 101, 136, 138, 100 + 37 * 1000}},
                      IndexCase{"NegativeAndHuge", {LLONG_MIN, -5, 0, LLONG_MAX}, {LLONG_MIN + 1, -4, 1}},
                      IndexCase{"OutOfOrder", {10, 20, 30, 15, 5, 40, 25}, {0, 11, 35, 41}},
                      IndexCase{"SameHashPart", sameHashPart(0, 40), sameHashPart(40, 3)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OrderNumberIndex, RemovesTheRightOneOfNumbersSharingTheirHashPart) {
    const std::vector<long long> numbers = sameHashPart(1, 12);
    Indexed index;
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(index.add(numbers[i], i));
    for (int i : {5, 0, 11}) index.remove(numbers[i]);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(index.find(numbers[i]), i == 5 || i == 0 || i == 11 ? -1 : i) << i;
}

TEST(OrderNumberIndex, ARemovedNumberIsGoneAndMayComeBack) {
    Indexed index;
    for (int i = 0; i < 100; ++i) index.add(i, i);
    for (int i = 0; i < 100; i += 2) index.remove(i);
    index.remove(1000);  // never held: nothing changes
    EXPECT_EQ(index.index.size(), 50u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(index.find(i), i % 2 == 0 ? -1 : i) << i;
    EXPECT_TRUE(index.add(4, 7));
    EXPECT_EQ(index.find(4), 7);
}

TEST(OrderNumberIndex, StaysTheSizeOfTheNumbersHeld) {
    // A stream of a million orders, never more than 2,000 resting at once; an order's slot goes to
    // the next one after it leaves.
    Indexed index;
    std::size_t largest = 0;
    for (long long n = 1; n <= 1000000; ++n) {
        if (n > 2000) index.remove(n - 2000);
        ASSERT_TRUE(index.add(n, static_cast<int>(n % 2000)));
        largest = std::max(largest, index.index.capacity());
    }
    EXPECT_EQ(index.index.size(), 2000u);
    EXPECT_LT(largest, 16384u);
    EXPECT_EQ(index.find(1000000), static_cast<int>(1000000 % 2000));
}

TEST(OrderNumberIndex, AgreesWithAPlainMapThroughGrowthRemovalsAndShrinking) {
    // Numbers crowded into few homes and spread wide, added and removed at random: every removal
    // must leave each other number findable, through growing to 64 K entries and shrinking back.
    Indexed index;
    std::unordered_map<long long, int> model;
    std::mt19937_64 random(11);
    for (int step = 0; step < 400000; ++step) {
        const bool growing = step % 200000 < 120000;
        const long long n = random() % 2 == 0 ? static_cast<long long>(random() % 70000)
                                              : static_cast<long long>(random() << 20);
        if (random() % 10 < (growing ? 7u : 2u)) {
            const bool fresh = model.emplace(n, step).second;
            ASSERT_EQ(index.add(n, step), fresh) << step;
        } else {
            index.remove(n);
            model.erase(n);
            if (!model.empty() && random() % 2 == 0) {
                const long long held = model.begin()->first;
                index.remove(held);
                model.erase(held);
            }
        }
        ASSERT_EQ(index.index.size(), model.size()) << step;
        if (step % 4096 == 0) {
            for (const auto& [number, slot] : model) ASSERT_EQ(index.find(number), slot) << step;
            EXPECT_LE(index.index.capacity(), 16 + 8 * model.size()) << step;
        }
    }
}

TEST(OrderNumberIndex, ClearStartsAgain) {
    Indexed index;
    for (long long n : {5, 3, 9}) index.add(n, static_cast<int>(n));
    index.index.clear();
    index.slots.numbers.clear();
    EXPECT_EQ(index.index.size(), 0u);
    EXPECT_EQ(index.find(5), -1);
    EXPECT_TRUE(index.add(1, 0));
    EXPECT_EQ(index.find(1), 0);
}

}  // namespace
