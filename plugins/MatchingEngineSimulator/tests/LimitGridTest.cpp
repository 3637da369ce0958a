// The rule every limit an engine is given takes onto a price grid: inward, a FLOAT as the one grid
// price it holds, none taken from a FLOAT several grid prices are held as.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "hcx/simulator/LimitGrid.h"

using namespace hcx::MatchingEnginePlugin;

namespace {

struct LimitCase {
    const char* name;
    double value;
    double scale;
    bool upLimit;
    bool heldAsFloat;
    double placed;          // the price taken (the innermost held one when ambiguous)
    bool ambiguous;
};

class LimitOnGrid : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LimitOnGrid, MovesInwardAndReadsAFloatAsTheGridPricesItHolds) {
    const LimitCase& c = GetParam();
    const LimitGrid::Placed placed = LimitGrid::placeOnGrid(c.value, c.scale, c.upLimit, c.heldAsFloat);
    EXPECT_EQ(placed.ambiguous, c.ambiguous);
    // The very double of the point: every engine compares it with prices written at that point.
    EXPECT_EQ(placed.price, c.placed);
}

constexpr double NULL_LIMIT = -1.7976931348623157e+308;

INSTANTIATE_TEST_SUITE_P(
    Cases, LimitOnGrid,
    ::testing::Values(
        LimitCase{"double error kept", 20.6, 1000, true, false, 20.6, false},
        // A rounding error off a point (5720.000000000001, 7829.999999999999, 4179780.0000000005
        // steps) is that point, up or down, never the next one inward.
        LimitCase{"rounding error above up", 5.2 * 1.1, 100, true, false, 5.72, false},
        LimitCase{"rounding error above down", 5.2 * 1.1, 1000, false, false, 5.72, false},
        LimitCase{"rounding error below down", 8.7 * 0.9, 100, false, false, 7.83, false},
        LimitCase{"rounding error below up", 8.7 * 0.9, 1000, true, false, 7.83, false},
        LimitCase{"rounding error large", 3799.8 * 1.1, 1000, true, false, 4179.78, false},
        LimitCase{"rounding error five places", 0.1234 * 0.9, 100000, false, false, 0.11106, false},
        // A millionth of a step is no rounding error: inward.
        LimitCase{"a millionth of a step up", 5.720000001, 1000, true, false, 5.72, false},
        LimitCase{"a millionth of a step down", 5.720000001, 1000, false, false, 5.721, false},
        // 0 is no price of the grid: a value that close to it is below the first step.
        LimitCase{"rounding error of 0 up leaves nothing", 1e-13, 1000, true, false, 0.0, false},
        LimitCase{"rounding error of 0 down is the first step", 1e-13, 1000, false, false, 0.001, false},
        LimitCase{"tiny down is the first five-place step", 1e-15, 100000, false, false, 0.00001, false},
        LimitCase{"double up inward", 10.6006, 1000, true, false, 10.6, false},
        LimitCase{"double down inward", 10.6006, 1000, false, false, 10.601, false},
        LimitCase{"A-share up inward", 10.005, 100, true, false, 10.0, false},
        LimitCase{"A-share down inward", 9.985, 100, false, false, 9.99, false},
        LimitCase{"small down is the first step", 0.0004, 1000, false, false, 0.001, false},
        LimitCase{"small up leaves nothing", 0.0004, 1000, true, false, 0.0, false},
        // 10.01 is 10.010000228881836 as a FLOAT: only 10.01 of the grid is held as it.
        LimitCase{"float on the grid", static_cast<float>(10.01), 100, true, true, 10.01, false},
        // 70000.01 is 70000.0078125, which 70000.01 alone is held as: taken although above it.
        LimitCase{"float held above its price", static_cast<float>(70000.01), 100, true, true, 70000.01, false},
        LimitCase{"float down", static_cast<float>(70000.01), 100, false, true, 70000.01, false},
        // 10.005 is 10.00500011444: no 0.01 is held as it, so it moves inward from there.
        LimitCase{"float off the grid up", static_cast<float>(10.005), 100, true, true, 10.0, false},
        LimitCase{"float off the grid down", static_cast<float>(10.005), 100, false, true, 10.01, false},
        // 100000.0546875: between the FLOATs of 100000.05 and 100000.06.
        LimitCase{"float between two held prices", 100000.0546875, 100, true, true, 100000.05, false},
        LimitCase{"float between two held prices down", 100000.0546875, 100, false, true, 100000.06, false},
        // 150000.01 and 150000.02 are the same FLOAT, 150000.015625.
        LimitCase{"float of two prices up", static_cast<float>(150000.01), 100, true, true, 150000.01, true},
        LimitCase{"float of two prices down", static_cast<float>(150000.01), 100, false, true, 150000.02, true},
        LimitCase{"float of many five-decimal prices", static_cast<float>(3000.2), 100000, true, true, 3000.19983, true},
        LimitCase{"null", NULL_LIMIT, 1000, true, true, NULL_LIMIT, false},
        LimitCase{"zero", 0.0, 1000, false, true, 0.0, false},
        LimitCase{"no grid", 10.6006, 0, true, false, 10.6006, false},
        LimitCase{"beyond any grid", 1e300, 1000, true, true, 1e300, false}),
    [](const ::testing::TestParamInfo<LimitCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(LimitGridText, NamesEveryValueSoThatTwoLimitsNeverReadAlike) {
    EXPECT_EQ(LimitGrid::valueText(150000.005), "150000.005");
    EXPECT_EQ(LimitGrid::valueText(3000), "3000");
    EXPECT_EQ(LimitGrid::valueText(0.0004), "0.0004");
    EXPECT_EQ(LimitGrid::valueText(4e-06), "4e-06");
    EXPECT_EQ(LimitGrid::valueText(1e300), "1e+300");
    // A FLOAT as the shortest decimal it is read back from.
    EXPECT_EQ(LimitGrid::valueText(static_cast<float>(150000.01), true), "150000.02");
}

}  // namespace
