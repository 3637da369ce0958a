// The price grid of an engine's scale: which limit prices lie on it, and how a refusal names the
// price and the grid.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mes/TradingRules.h"

using namespace hcx::MatchingEnginePlugin;

namespace {

struct GridCase {
    double price;
    double scale;
    bool onGrid;
};

class PriceGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(PriceGrid, HoldsDoubleAndFloatNoiseButNoPriceBetweenTwoPoints) {
    const GridCase& c = GetParam();
    EXPECT_EQ(TradingRules::onPriceGrid(c.price, c.scale), c.onGrid) << c.price << " at " << c.scale;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PriceGrid,
    ::testing::Values(
        // A double's own error: 20.6 is 20600.000000000004 thousandths.
        GridCase{20.6, 1000, true}, GridCase{3.45 + 0.007, 1000, true}, GridCase{3799.9 + 0.101, 1000, true},
        // A FLOAT column's nearest value to a point, at any size.
        GridCase{static_cast<float>(10.01), 1000, true}, GridCase{static_cast<float>(3800.001), 1000, true},
        GridCase{static_cast<float>(70000.001), 1000, true},
        // Between two points, however large the price: a tolerance relative to the price alone took
        // 4200.0005 and 70000.0004 as on the thousandths.
        GridCase{3.4567, 1000, false}, GridCase{3800.0005, 1000, false}, GridCase{3800.00049, 1000, false},
        GridCase{3800.0004, 1000, false}, GridCase{4200.0005, 1000, false}, GridCase{70000.0004, 1000, false},
        GridCase{static_cast<float>(3800.0005), 1000, false},
        // A FLOAT a whole FLOAT step (not half) from a point is no point's FLOAT: 3599.7998046875 is
        // not 3599.8's. The FLOAT after 100 is 100.00001's, on five decimals only.
        GridCase{static_cast<float>(3599.7998), 1000, false},
        GridCase{std::nextafter(100.0f, 200.0f), 1000, false}, GridCase{std::nextafter(100.0f, 200.0f), 100000, true},
        GridCase{std::nextafter(std::nextafter(100.0f, 200.0f), 200.0f), 100000, false},
        GridCase{static_cast<float>(100.01), 1e8, true}, GridCase{static_cast<float>(-2.12345), 100000, true},
        // Five decimals (universal futures, options, interbank bonds), a negative yield included.
        GridCase{3800.00001, 100000, true}, GridCase{3800.000005, 100000, false}, GridCase{-2.12345, 100000, true},
        GridCase{-2.123455, 100000, false},
        // Eight decimals (crypto): a large price's double error stays within the tolerance.
        GridCase{65000.12345678, 1e8, true}, GridCase{200000.12345678, 1e8, true}, GridCase{99.600000005, 1e8, false},
        // No grid reaches an infinite price: the range checks refuse it.
        GridCase{std::numeric_limits<double>::infinity(), 1000, true}));

TEST(PriceGrid, APriceAboveZeroHeldAsZeroIsBelowTheFirstPoint) {
    // 1e-13 is "on the grid" within the tolerance, at its point 0: no price.
    const struct {
        double price, scale;
        bool below;
    } cases[] = {{1e-13, 1000, true},  {0.0004, 1000, true},    {0.0006, 1000, false}, {0.001, 1000, false},
                 {0, 1000, false},     {-1e-13, 1000, false},   {4e-6, 100000, true},  {1e-5, 100000, false},
                 {9.5, 1000, false},   {3400.0 - 3399.999999999999, 1000, true}};
    for (const auto& c : cases)
        EXPECT_EQ(TradingRules::belowFirstPoint(c.price, c.scale), c.below) << c.price << " at " << c.scale;
}

TEST(PriceGrid, APriceOnTheGridIsItsPointAndAnyOtherStaysAsSent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double price, scale, expected;
    } cases[] = {// a double's or a FLOAT's error off a point
                 {3600.0 - static_cast<double>(0.2f), 1000, 3599.8},
                 {static_cast<double>(10.01f), 1000, 10.01},
                 {static_cast<double>(100000.01f), 1000, 100000.01},  // 100000.0078125
                 {100.0 + 1e-11, 100000, 100.0},
                 // a FLOAT is the point whose decimal reads back as it; of several (eight decimals),
                 // the one its shortest decimal names, not the one nearest its value
                 {static_cast<double>(std::nextafter(100.0f, 200.0f)), 100000, 100.00001},
                 {static_cast<double>(100.01f), 1e8, 100.01},
                 {static_cast<double>(65000.12f), 1e8, 65000.12},
                 {static_cast<double>(3599.7998f), 1000, static_cast<double>(3599.7998f)},
                 {20.6, 1000, 20.6},
                 // off the grid, held as 0, beyond the range, no price: as sent, for their own refusal
                 {3800.0005, 1000, 3800.0005},
                 {1e-13, 1000, 1e-13},
                 {0.0, 1000, 0.0},
                 {-2.0, 1000, -2.0},
                 {1e300, 1000, 1e300}};
    for (const auto& c : cases) EXPECT_EQ(TradingRules::gridPointOf(c.price, c.scale), c.expected) << c.price;
    EXPECT_TRUE(std::isnan(TradingRules::gridPointOf(nan, 1000)));
    // -0.0 is 0: one price shows one way in every matching mode.
    EXPECT_FALSE(std::signbit(TradingRules::gridPointOf(-0.0, 1000)));
}

TEST(PriceGrid, APriceTheScaleHoldsNoPointForIsKeptAsSent) {
    const struct {
        double price, scale;
        bool yield, kept;
    } cases[] = {{1e-13, 1000, false, true},  {5e-324, 100000, false, true}, {1e300, 1000, false, true},
                 {-0.01, 1000, false, true},  {0.0, 1000, false, false},    {10.01, 1000, false, false},
                 {3800.0005, 1000, false, false},  // between two points: kept by the grid rule, not this one
                 {1e-13, 100000, true, false},     // a yield of 0 is a yield
                 {-1e300, 100000, true, true}};
    for (const auto& c : cases)
        EXPECT_EQ(TradingRules::keptApartFromScale(c.price, c.scale, c.yield), c.kept) << c.price << " " << c.yield;
}

TEST(PriceGridText, NamesThePriceAsSentAndTheGridOfTheScale) {
    EXPECT_EQ(TradingRules::scaleGridText(1000), "0.001");
    EXPECT_EQ(TradingRules::scaleGridText(100000), "0.00001");
    EXPECT_EQ(TradingRules::scaleGridText(1e8), "0.00000001");
    EXPECT_EQ(TradingRules::scaleGridText(1), "1");
    EXPECT_EQ(TradingRules::offGridRefusal("RB2405", 3800.0005, TradingRules::scaleGridText(1000)),
              "The order price 3800.0005 is not on the price grid 0.001 of RB2405.");
    EXPECT_EQ(TradingRules::offThousandthsRefusal("600000", 10.0049, 10),
              "The order price 10.0049 is not on the price grid 0.01 of 600000.");
}

}  // namespace
