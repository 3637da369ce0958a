// Decimals read as a DOUBLE or FLOAT are their nearest value, rounded once whatever the width of their
// raw: checked against the decimal's text rounded by from_chars, on values chosen to sit exactly on,
// or one raw unit beside, a midpoint between two doubles or two floats. Decimals read from texts of
// any length.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>

#include "hcx/DecimalScaling.h"
#include "hcx/Exceptions.h"

using namespace hcx::decimal_scaling;

namespace {

template <class R>
R byText(__int128 raw, int scale) {
    const std::string text = toText(raw, scale);
    R value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

__int128 pow10(int n) {
    __int128 p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

__int128 pow5(int n) {
    __int128 p = 1;
    while (n-- > 0) p *= 5;
    return p;
}

// v = N / 2^k with N odd of bits + 1 significant bits: exactly halfway between two numbers of `bits`
// bits. At scale s >= k its raw is N x 5^s x 2^(s-k); one raw unit either side is no midpoint.
template <class R>
void expectMidpointsRoundOnce(int bits, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    const __int128 limit = pow10(38);
    int checked = 0;
    while (checked < 20000) {
        const int scale = 1 + static_cast<int>(random() % 38);
        const int k = 1 + static_cast<int>(random() % scale);
        const int spare = static_cast<int>(random() % 40);  // bits of N past a midpoint's: a larger exponent
        const int width = bits + 1;
        __int128 n = (static_cast<__int128>(random()) << 64 | random()) & ((static_cast<__int128>(1) << width) - 1);
        n |= (static_cast<__int128>(1) << (width - 1)) | 1;  // width bits, odd
        const __int128 factor = pow5(scale) << (scale - k);
        if (n > limit / factor) continue;
        __int128 raw0 = n * factor;
        if (spare > 0 && raw0 <= limit >> spare) raw0 <<= spare;  // the same midpoint pattern, 2^spare larger
        for (const int delta : {0, 1, -1}) {
            for (const int sign : {1, -1}) {
                const __int128 raw = sign * (raw0 + delta);
                if (raw >= limit || raw <= -limit) continue;
                if constexpr (std::is_same_v<R, double>) {
                    ASSERT_EQ(toDouble(raw, scale), byText<double>(raw, scale)) << toText(raw, scale);
                } else {
                    ASSERT_EQ(toFloat(raw, scale), byText<float>(raw, scale)) << toText(raw, scale);
                }
            }
        }
        ++checked;
    }
}

TEST(DecimalToFloat, WideMidpointsOfDoublesRoundOnce) { expectMidpointsRoundOnce<double>(53, 20261216); }

TEST(DecimalToFloat, WideMidpointsOfFloatsRoundOnce) { expectMidpointsRoundOnce<float>(24, 20261217); }

TEST(DecimalToFloat, NamedWideMidpoints) {
    // Exact midpoints whose value x 2^scale passes 64 bits, and whole values past 64 bits; every raw
    // within the 128-bit range.
    const __int128 two52 = static_cast<__int128>(1) << 52, two60 = static_cast<__int128>(1) << 60;
    struct Case {
        __int128 raw;
        int scale;
    } cases[] = {
        {(two60 + 128) * 10 + 5, 1},
        {(two52 + 1) * pow10(18) + pow10(18) / 2, 18},     // 2^52 + 1.5: a double midpoint
        {-((two52 + 1) * pow10(18) + pow10(18) / 2), 18},
        {(two60 + 64) * pow10(15) + pow10(15) / 2, 15},
        {(static_cast<__int128>(1) << 100) * 1000 + 500, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toDouble(c.raw, c.scale), byText<double>(c.raw, c.scale)) << toText(c.raw, c.scale);
        EXPECT_EQ(toFloat(c.raw, c.scale), byText<float>(c.raw, c.scale)) << toText(c.raw, c.scale);
    }
}

}  // namespace

namespace {

// A text's exponent is kept however long: digits offsetting a huge exponent never bring it back in.
TEST(DecimalText, HugeExponentsStayHuge) {
    const std::string zeros(200000, '0');
    long long out = 0;
    EXPECT_FALSE(fromText<long long>("0." + zeros + "1e1000005", 2, out));  // 1E+800004
    EXPECT_FALSE(fromText<long long>("1e99999999999999999999999", 2, out));
    ASSERT_TRUE(fromText<long long>("1" + zeros + "e-1000005", 2, out));     // 1E-800005
    EXPECT_EQ(out, 0);
    ASSERT_TRUE(fromText<long long>("1e-99999999999999999999999", 2, out));
    EXPECT_EQ(out, 0);
    ASSERT_TRUE(fromText<long long>("15e-1", 2, out));
    EXPECT_EQ(out, 150);
}

// A refused text is named by its ends, whatever its length.
TEST(DecimalText, OverflowNamesALongTextByItsEnds) {
    try {
        throwOverflow<long long>(std::string(100000, '9'), 2);
        FAIL() << "no refusal";
    } catch (const hcx::RuntimeException& e) {
        EXPECT_LT(std::string(e.what()).size(), 300u);
        EXPECT_NE(std::string(e.what()).find("..."), std::string::npos);
    }
}

}  // namespace
