// The warmer that fetches a book's storage over the run before the book's own: every line of each
// range counted once, from the line holding its first byte to the one holding its last, and the
// fetching stopping where the ranges end.
#include <gtest/gtest.h>

#include <cstddef>

#include "Stock/StorageWarmer.h"

namespace {

using hcx::MatchingEnginePlugin::StorageWarmer;

alignas(64) char memory[64 * 64];

TEST(StorageWarmer, CountsEveryLineARangeTouches) {
    struct Case {
        std::size_t offset, bytes, lines;
    };
    for (const Case& c : {Case{0, 64, 1}, Case{0, 65, 2}, Case{63, 2, 2}, Case{10, 54, 1}, Case{10, 55, 2},
                          Case{1, 64 * 10, 11}, Case{5, 0, 0}}) {
        StorageWarmer warmer;
        warmer.add(memory + c.offset, c.bytes);
        EXPECT_EQ(warmer.lines(), c.lines) << "offset " << c.offset << " bytes " << c.bytes;
    }
}

TEST(StorageWarmer, StepsThroughTheRangesAndStopsAtTheirEnd) {
    StorageWarmer warmer;
    warmer.add(memory, 64 * 3);
    warmer.add(memory + 64 * 10, 1);
    warmer.add(memory + 64 * 20, 64 * 2);
    ASSERT_EQ(warmer.lines(), 6u);
    warmer.step(2);
    EXPECT_EQ(warmer.lines(), 4u);
    warmer.step(3);  // the first range's last line, the second range, the third's first line
    EXPECT_EQ(warmer.lines(), 1u);
    warmer.step(10);
    EXPECT_EQ(warmer.lines(), 0u);
    warmer.step(1);  // nothing left: no line past the ranges
    EXPECT_EQ(warmer.lines(), 0u);
    warmer.clear();
    warmer.add(memory, 64);
    EXPECT_EQ(warmer.lines(), 1u);
}

TEST(StorageWarmer, LeavesOutRangesBeyondItsRoom) {
    StorageWarmer warmer;
    for (int r = 0; r < 40; ++r) warmer.add(memory + 64 * r, 64);
    EXPECT_EQ(warmer.lines(), 16u);
    warmer.step(100);
    EXPECT_EQ(warmer.lines(), 0u);
}

}  // namespace
