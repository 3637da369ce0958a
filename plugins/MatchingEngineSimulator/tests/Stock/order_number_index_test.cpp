// Order-number lookup: increasing numbers (evenly spread, bursty, with gaps) and numbers that
// arrive out of order.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "Stock/OrderNumberIndex.h"

namespace {

using hcx::MatchingEnginePlugin::OrderNumberIndex;

struct IndexCase {
    const char* name;
    std::vector<long long> numbers;  // added in this order
    std::vector<long long> absent;
};

class OrderNumberLookup : public ::testing::TestWithParam<IndexCase> {};

TEST_P(OrderNumberLookup, FindsEveryNumberAtItsIndexAndNoOther) {
    const IndexCase& c = GetParam();
    OrderNumberIndex index;
    for (long long n : c.numbers) ASSERT_TRUE(index.add(n)) << n;
    EXPECT_EQ(index.size(), c.numbers.size());
    for (std::size_t i = 0; i < c.numbers.size(); ++i) EXPECT_EQ(index.find(c.numbers[i]), static_cast<int>(i));
    for (long long n : c.absent) EXPECT_EQ(index.find(n), -1) << n;
    // A number already taken is refused, in either form of the index.
    for (long long n : c.numbers) EXPECT_FALSE(index.add(n)) << n;
    EXPECT_EQ(index.size(), c.numbers.size());
}

std::vector<long long> evenly(long long first, long long step, int count) {
    std::vector<long long> out;
    for (int i = 0; i < count; ++i) out.push_back(first + i * step);
    return out;
}

std::vector<long long> bursty() {
    // Dense bursts far apart: interpolation guesses badly and halving must finish the search.
    std::vector<long long> out;
    for (long long burst : {1LL, 1000000LL, 1000000000000LL}) {
        for (int i = 0; i < 300; ++i) out.push_back(burst + i);
    }
    out.push_back(9000000000000000000LL);
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrderNumberLookup,
    ::testing::Values(IndexCase{"Empty", {}, {0, 1, -1}},
                      IndexCase{"Dense", evenly(1, 1, 1000), {0, 1001, -5}},
                      IndexCase{"EvenGaps", evenly(100, 37, 1000), {99, 101, 136, 138, 100 + 37 * 1000}},
                      IndexCase{"Bursty", bursty(), {0, 301, 999999, 1000300, 999999999999LL, LLONG_MAX}},
                      IndexCase{"NegativeAndHuge", {LLONG_MIN, -5, 0, LLONG_MAX}, {LLONG_MIN + 1, -4, 1}},
                      IndexCase{"OutOfOrder", {10, 20, 30, 15, 5, 40, 25}, {0, 11, 35, 41}},
                      IndexCase{"FirstOutOfOrderIsTheSmallest", {10, 20, 1}, {2, 15}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OrderNumberIndex, ClearStartsAgain) {
    OrderNumberIndex index;
    for (long long n : {5, 3, 9}) index.add(n);
    index.clear();
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.find(5), -1);
    EXPECT_TRUE(index.add(1));
    EXPECT_EQ(index.find(1), 0);
}

}  // namespace
