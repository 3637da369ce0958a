// Order-number lookup: numbers in and out of order, numbers that leave, and a table that stays the
// size of the numbers held however many pass through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <unordered_map>
#include <vector>

#include "Stock/OrderNumberIndex.h"

namespace {

using hcx::MatchingEnginePlugin::OrderNumberIndex;

struct IndexCase {
    const char* name;
    std::vector<long long> numbers;  // added in this order, the i-th under slot i
    std::vector<long long> absent;
};

class OrderNumberLookup : public ::testing::TestWithParam<IndexCase> {};

TEST_P(OrderNumberLookup, FindsEveryNumberAtItsSlotAndNoOther) {
    const IndexCase& c = GetParam();
    OrderNumberIndex index;
    for (std::size_t i = 0; i < c.numbers.size(); ++i) ASSERT_TRUE(index.add(c.numbers[i], static_cast<int>(i)));
    EXPECT_EQ(index.size(), c.numbers.size());
    for (std::size_t i = 0; i < c.numbers.size(); ++i) EXPECT_EQ(index.find(c.numbers[i]), static_cast<int>(i));
    for (long long n : c.absent) EXPECT_EQ(index.find(n), -1) << n;
    // A number already held is refused and keeps its slot.
    for (long long n : c.numbers) EXPECT_FALSE(index.add(n, 999)) << n;
    for (std::size_t i = 0; i < c.numbers.size(); ++i) EXPECT_EQ(index.find(c.numbers[i]), static_cast<int>(i));
    EXPECT_EQ(index.size(), c.numbers.size());
}

std::vector<long long> evenly(long long first, long long step, int count) {
    std::vector<long long> out;
    for (int i = 0; i < count; ++i) out.push_back(first + i * step);
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrderNumberLookup,
    ::testing::Values(IndexCase{"Empty", {}, {0, 1, -1}},
                      IndexCase{"Dense", evenly(1, 1, 1000), {0, 1001, -5}},
                      IndexCase{"EvenGaps", evenly(100, 37, 1000), {99, 101, 136, 138, 100 + 37 * 1000}},
                      IndexCase{"NegativeAndHuge", {LLONG_MIN, -5, 0, LLONG_MAX}, {LLONG_MIN + 1, -4, 1}},
                      IndexCase{"OutOfOrder", {10, 20, 30, 15, 5, 40, 25}, {0, 11, 35, 41}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OrderNumberIndex, ARemovedNumberIsGoneAndMayComeBack) {
    OrderNumberIndex index;
    for (int i = 0; i < 100; ++i) index.add(i, i);
    for (int i = 0; i < 100; i += 2) index.remove(i);
    index.remove(1000);  // never held: nothing changes
    EXPECT_EQ(index.size(), 50u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(index.find(i), i % 2 == 0 ? -1 : i) << i;
    EXPECT_TRUE(index.add(4, 7));
    EXPECT_EQ(index.find(4), 7);
}

TEST(OrderNumberIndex, StaysTheSizeOfTheNumbersHeld) {
    // A stream of a million orders, never more than 2,000 resting at once.
    OrderNumberIndex index;
    std::size_t largest = 0;
    for (long long n = 1; n <= 1000000; ++n) {
        ASSERT_TRUE(index.add(n, static_cast<int>(n % 2000)));
        if (n > 2000) index.remove(n - 2000);
        largest = std::max(largest, index.capacity());
    }
    EXPECT_EQ(index.size(), 2000u);
    EXPECT_LT(largest, 16384u);
    EXPECT_EQ(index.find(1000000), static_cast<int>(1000000 % 2000));
}

TEST(OrderNumberIndex, AgreesWithAPlainMapThroughGrowthRemovalsAndShrinking) {
    // Numbers crowded into few homes and spread wide, added and removed at random: every removal
    // must leave each other number findable, through growing to 64 K entries and shrinking back.
    OrderNumberIndex index;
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
        ASSERT_EQ(index.size(), model.size()) << step;
        if (step % 4096 == 0) {
            for (const auto& [number, slot] : model) ASSERT_EQ(index.find(number), slot) << step;
            EXPECT_LE(index.capacity(), 16 + 8 * model.size()) << step;
        }
    }
}

TEST(OrderNumberIndex, ClearStartsAgain) {
    OrderNumberIndex index;
    for (long long n : {5, 3, 9}) index.add(n, static_cast<int>(n));
    index.clear();
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.find(5), -1);
    EXPECT_TRUE(index.add(1, 0));
    EXPECT_EQ(index.find(1), 0);
}

}  // namespace
