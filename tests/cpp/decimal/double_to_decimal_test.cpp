// A DOUBLE block given a decimal type rounds on doubles for nearly every value and takes the text
// road only near a half; both must give what the text road gives for each value alone.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "hcx/BlockConvert.h"
#include "hcx/DecimalScaling.h"

using namespace hcx;

namespace {

// Doubles that stress the block road at one scale: random magnitudes on both sides of where the
// double product stops being trusted (2^51) and of the width's range, values a few steps from a
// half at the scale, and the special values.
std::vector<double> doublesFor(int scale, std::mt19937_64& rng) {
    std::vector<double> out{0.0, -0.0, 0.5, -0.5, 1.5, 2.5, -2.5, 1e-300, -1e-300, 4.9e-324,
                            std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::max(), 1.555, 2.675, 0.145, -1.005};
    const double factor = std::pow(10.0, scale);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> exponent(-20, 66);
    std::uniform_int_distribution<int> steps(-4, 4);
    auto sign = [&](double v) { return rng() & 1 ? -v : v; };
    for (int i = 0; i < 1500; ++i) {
        // Products spread from far below one unit of the scale to past 2^64.
        out.push_back(sign(std::ldexp(1.0 + unit(rng), exponent(rng)) / factor));
    }
    for (int i = 0; i < 1500; ++i) {
        // A whole number and a half at the scale, then moved a few representable steps either way.
        const double whole = std::floor(std::ldexp(unit(rng), exponent(rng) % 56 + 1));
        double v = (whole + 0.5) / factor;
        for (int s = steps(rng); s != 0; s += s > 0 ? -1 : 1) v = std::nextafter(v, s > 0 ? INFINITY : -INFINITY);
        out.push_back(sign(v));
    }
    // Around the edges: 2^51, 2^31 and 2^63 units of the scale.
    for (double edge : {0x1p51, 0x1p31, 0x1p63, 0x1p52}) {
        double v = edge / factor;
        for (int s = 0; s < 8; ++s) {
            out.push_back(sign(v));
            v = std::nextafter(v, s % 2 ? INFINITY : -INFINITY);
            v = std::nextafter(v, INFINITY);
        }
    }
    return out;
}

template <class To>
void blockMatchesTextRoad(const char* width) {
    std::mt19937_64 rng(20261214);
    for (int scale = 0; scale <= 22; ++scale) {
        if (!decimal_scaling::isValidScale<To>(scale)) continue;
        const std::vector<double> values = doublesFor(scale, rng);
        std::vector<double> accepted;
        std::vector<To> expected;
        for (double v : values) {
            To want{};
            const bool isNull = v == NULL_DOUBLE;
            const bool ok = isNull || decimal_scaling::fromDouble<To>(v, scale, want);
            if (isNull) want = blockconv::nullOf<To>();
            To got{};
            const bool blockOk = blockconv::toDecimal<double, To>(&v, 1, scale, &got);
            ASSERT_EQ(blockOk, ok) << width << " scale " << scale << " value " << v;
            if (!ok) continue;
            ASSERT_TRUE(got == want) << width << " scale " << scale << " value " << v;
            accepted.push_back(v);
            expected.push_back(want);
        }
        // The same values as one block.
        std::vector<To> block(accepted.size());
        const long long n = static_cast<long long>(accepted.size());
        ASSERT_TRUE((blockconv::toDecimal<double, To>(accepted.data(), n, scale, block.data())));
        for (std::size_t i = 0; i < block.size(); ++i) {
            ASSERT_TRUE(block[i] == expected[i]) << width << " scale " << scale << " value " << accepted[i];
        }
    }
}

}  // namespace

TEST(DoubleToDecimal, BlockRoundsAsTheShortestTextForEveryWidthAndScale) {
    blockMatchesTextRoad<int>("decimal32");
    blockMatchesTextRoad<long long>("decimal64");
    blockMatchesTextRoad<__int128>("decimal128");
}
