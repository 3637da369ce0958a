/*
 * Checks decimal128 arithmetic at scale 8, with tables of raw 128-bit integers as input. Each row
 * runs through apply, which wraps the raws and uses the real operator. expectResults compares the
 * outcome with an expected raw, while expectFailures demands a RuntimeException with an exact
 * message. Values are compared as decimal text, so a mismatch prints as readable numbers. A final
 * randomized test compares division with plain 128-bit arithmetic.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "decimal/DecimalText.h"
#include "hcx/Decimal128.h"
#include "hcx/Exceptions.h"

namespace {

using decimal_test::raw;
using decimal_test::text;
using hcx::decimal128;

// Valid raws run from -MAX to MAX. The one remaining pattern, -2^127, is the null, so a result
// that lands on it must count as overflow.
constexpr __int128 MAX = decimal128::MAX_RAW;
constexpr __int128 NUL = decimal128::NULL_RAW;
// The largest raw magnitude that may be multiplied by 1 (raw 10^8) without overflow.
constexpr __int128 MUL_LIMIT_BY_ONE = MAX / 100000000;

enum class Op { Add, Sub, Mul, Div };

const char* opName(Op op) {
    switch (op) {
        case Op::Add: return "+";
        case Op::Sub: return "-";
        case Op::Mul: return "*";
        case Op::Div: return "/";
    }
    // Reached only by a value outside the four enumerators.
    return "?";
}

// Exceptions from the operators pass straight through, and the two expect functions depend on that
// to tell a result from a refusal.
decimal128 apply(Op op, __int128 lhs, __int128 rhs) {
    const decimal128 a(lhs), b(rhs);
    switch (op) {
        case Op::Add: return a + b;
        case Op::Sub: return a - b;
        case Op::Mul: return a * b;
        case Op::Div: return a / b;
    }
    return decimal128();
}

// Labels a failing row, e.g. "1.50000000 * 0.50000000".
std::string describe(Op op, __int128 lhs, __int128 rhs) {
    return text(lhs) + " " + opName(op) + " " + text(rhs);
}

// All three numbers are raw units of 0.00000001. A bare 1 in a table is therefore the smallest
// step, while raw("1") is the number one, or 100000000 units.
struct ResultCase {
    __int128 lhs;
    Op op;
    __int128 rhs;
    __int128 expected;
};

struct FailureCase {
    __int128 lhs;
    Op op;
    __int128 rhs;
    std::string message;
};

// These texts are compared in full, so any change of wording in the operators' messages has to be
// repeated here.
const std::string kNull = "[PLUGIN::BACKTEST] null value in decimal128 operations";
const std::string kDivZero = "[PLUGIN::BACKTEST] decimal128 division by zero";
const std::string kAddOverflow = "[PLUGIN::BACKTEST] Decimal add overflow.";
const std::string kSubOverflow = "[PLUGIN::BACKTEST] Decimal sub overflow.";
const std::string kMulOverflow = "[PLUGIN::BACKTEST] Decimal mul overflow.";
const std::string kDivOverflow = "[PLUGIN::BACKTEST] Decimal div overflow.";

void expectResults(const std::vector<ResultCase>& cases) {
    for (const ResultCase& c : cases) {
        // Catching inside the loop turns an unexpected exception into one reported failure, and
        // the remaining rows still run.
        try {
            EXPECT_EQ(text(apply(c.op, c.lhs, c.rhs).raw()), text(c.expected)) << describe(c.op, c.lhs, c.rhs);
        } catch (const std::exception& e) {
            ADD_FAILURE() << describe(c.op, c.lhs, c.rhs) << " raised " << e.what();
        }
    }
}

void expectFailures(const std::vector<FailureCase>& cases) {
    for (const FailureCase& c : cases) {
        try {
            const decimal128 result = apply(c.op, c.lhs, c.rhs);
            // Without this line a row that returned a value instead of throwing would pass
            // unnoticed.
            ADD_FAILURE() << describe(c.op, c.lhs, c.rhs) << " gave " << text(result.raw()) << ", expected "
                          << c.message;
        } catch (const hcx::RuntimeException& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << describe(c.op, c.lhs, c.rhs);
        }
    }
}

}  // namespace

TEST(Decimal128, ValueBasics) {
    EXPECT_EQ(text(decimal128().raw()), "0.00000000");
    EXPECT_TRUE(decimal128::null().isNull());
    EXPECT_FALSE(decimal128(-MAX).isNull());
    // The shift is done on an unsigned value because 2^127 does not fit in a signed 128-bit
    // integer; the cast then gives -2^127.
    EXPECT_EQ(decimal128::null().raw(), static_cast<__int128>(static_cast<unsigned __int128>(1) << 127));
    EXPECT_EQ(decimal128::SCALE, 8);
    EXPECT_LT(decimal128(raw("-1")), decimal128(raw("0.5")));
    // The one-argument constructor takes a raw, so 225000000 means 2.25.
    EXPECT_EQ(decimal128(raw("2.25")), decimal128(225000000));
}

// The raws are multiplied first and the product is then divided by 10^8: 150000000 * 150000000 /
// 10^8 = 225000000, which is 2.25. For 3 units times 0.5 the exact result is 1.5 units, cut to 1.
// The negative twin must give -1, where rounding down would give -2.
TEST(Decimal128, MultiplicationScalesAndTruncatesTowardZero) {
    expectResults({
        {raw("1.5"), Op::Mul, raw("1.5"), raw("2.25")},
        {raw("-1.5"), Op::Mul, raw("1.5"), raw("-2.25")},
        {raw("-1.5"), Op::Mul, raw("-1.5"), raw("2.25")},
        {raw("0.00000001"), Op::Mul, raw("0.5"), 0},
        {raw("-0.00000001"), Op::Mul, raw("0.5"), 0},
        {raw("0.00000003"), Op::Mul, raw("0.5"), raw("0.00000001")},
        {raw("-0.00000003"), Op::Mul, raw("0.5"), raw("-0.00000001")},
        {0, Op::Mul, MAX, 0},
        {-MAX, Op::Mul, 0, 0},
        {raw("100000000000"), Op::Mul, raw("100000000000"), raw("10000000000000000000000")},
        // The exact limit of the unscaled product, both signs.
        {MUL_LIMIT_BY_ONE, Op::Mul, raw("1"), MUL_LIMIT_BY_ONE},
        {-MUL_LIMIT_BY_ONE, Op::Mul, raw("1"), -MUL_LIMIT_BY_ONE},
        {raw("1"), Op::Mul, -MUL_LIMIT_BY_ONE, -MUL_LIMIT_BY_ONE},
        // The extremes times the smallest step: no magnitude of -2^127 is ever taken.
        {MAX, Op::Mul, 1, MAX / 100000000},
        {-MAX, Op::Mul, 1, -(MAX / 100000000)},
        {1, Op::Mul, -MAX, -(MAX / 100000000)},
    });
}

// The quotient is A * 10^8 / B in raw units, so 1 / 3 gives 33333333 units with the rest dropped.
// Larger dividends need reducing first: 10^23 has raw 10^31, and times 10^8 that is 10^39, past
// the 128-bit maximum of about 1.7 * 10^38. Divisor 10 has raw 10^9 and shares the factor 10^8
// with the scale, which leaves 10^31 / 10 = 10^30, the raw of 10^22.
TEST(Decimal128, DivisionTruncatesTowardZero) {
    expectResults({
        {raw("1"), Op::Div, raw("3"), raw("0.33333333")},
        {raw("-1"), Op::Div, raw("3"), raw("-0.33333333")},
        {raw("1"), Op::Div, raw("-3"), raw("-0.33333333")},
        {raw("-1"), Op::Div, raw("-3"), raw("0.33333333")},
        {raw("2"), Op::Div, raw("3"), raw("0.66666666")},
        {raw("-7"), Op::Div, raw("2"), raw("-3.5")},
        {raw("7"), Op::Div, raw("-2"), raw("-3.5")},
        {raw("0"), Op::Div, raw("5"), 0},
        {raw("0"), Op::Div, raw("-0.00000001"), 0},
        {raw("0"), Op::Div, -MAX, 0},
        {raw("0.00000001"), Op::Div, raw("0.00000001"), raw("1")},
        {raw("0.00000001"), Op::Div, raw("3"), 0},
        {raw("10000000000000000000000"), Op::Div, raw("0.00000001"),
         raw("1000000000000000000000000000000")},
        // Common divisors let dividends through whose plain A x 10^8 would not fit.
        {raw("100000000000000000000000"), Op::Div, raw("10"), raw("10000000000000000000000")},
        {MAX, Op::Div, MAX, raw("1")},
        {-MAX, Op::Div, MAX, raw("-1")},
        // Dividing by one never overflows, even at the extremes.
        {MAX, Op::Div, raw("1"), MAX},
        {-MAX, Op::Div, raw("1"), -MAX},
        {MAX, Op::Div, raw("-1"), -MAX},
        {-MAX, Op::Div, raw("-1"), MAX},
        {MAX, Op::Div, raw("2"), MAX / 2},
    });
}

// Results that land exactly on MAX or -MAX are valid. The overflow checks must not be one unit too
// strict, e.g. MAX - 1 plus 1 has to succeed.
TEST(Decimal128, AdditionAndSubtractionReachBothEndsOfTheRange) {
    expectResults({
        {raw("1.5"), Op::Add, raw("-2.25"), raw("-0.75")},
        {MAX, Op::Add, 0, MAX},
        {MAX - 1, Op::Add, 1, MAX},
        {MAX, Op::Add, -1, MAX - 1},
        {-MAX + 1, Op::Add, -1, -MAX},
        {-MAX, Op::Add, 0, -MAX},
        {MAX, Op::Add, -MAX, 0},
        {raw("1.5"), Op::Sub, raw("2.25"), raw("-0.75")},
        {-MAX, Op::Sub, 0, -MAX},
        {-MAX + 1, Op::Sub, 1, -MAX},
        {0, Op::Sub, MAX, -MAX},
        {0, Op::Sub, -MAX, MAX},
        {MAX - 1, Op::Sub, -1, MAX},
        {MAX, Op::Sub, MAX, 0},
    });
}

// Most rows go just past a limit that the tests above show to be reachable. For multiplication the
// limit applies before scaling down: 10^12 and 10^11 have raws 10^20 and 10^19, whose product
// 10^39 does not fit. In the last row the divisor is one raw unit, so the quotient would be MAX *
// 10^8.
TEST(Decimal128, OverflowIsRefusedAtTheBoundary) {
    expectFailures({
        {MAX, Op::Add, 1, kAddOverflow},
        {1, Op::Add, MAX, kAddOverflow},
        {MAX, Op::Add, MAX, kAddOverflow},
        // A sum of exactly -2^127 would be the null pattern.
        {-MAX, Op::Add, -1, kAddOverflow},
        {-1, Op::Add, -MAX, kAddOverflow},
        {-MAX, Op::Add, -MAX, kAddOverflow},
        {-MAX, Op::Sub, 1, kSubOverflow},
        {-1, Op::Sub, MAX, kSubOverflow},
        {MAX, Op::Sub, -1, kSubOverflow},
        {MAX, Op::Sub, -MAX, kSubOverflow},
        {-MAX, Op::Sub, MAX, kSubOverflow},
        // 10^23 is representable, but the unscaled product of 10^12 and 10^11 is not.
        {raw("1000000000000"), Op::Mul, raw("100000000000"), kMulOverflow},
        {raw("-1000000000000"), Op::Mul, raw("100000000000"), kMulOverflow},
        {MUL_LIMIT_BY_ONE + 1, Op::Mul, raw("1"), kMulOverflow},
        {-MUL_LIMIT_BY_ONE - 1, Op::Mul, raw("1"), kMulOverflow},
        {raw("1"), Op::Mul, -MUL_LIMIT_BY_ONE - 1, kMulOverflow},
        {MAX, Op::Mul, 2, kMulOverflow},
        {-MAX, Op::Mul, -MAX, kMulOverflow},
        {raw("100000000000000000000000"), Op::Div, raw("0.00000001"), kDivOverflow},
        {MAX, Op::Div, raw("0.5"), kDivOverflow},
        {-MAX, Op::Div, raw("-0.5"), kDivOverflow},
        {MAX, Op::Div, 1, kDivOverflow},
    });
}

TEST(Decimal128, NullOnEitherSideIsRefused) {
    std::vector<FailureCase> cases;
    for (Op op : {Op::Add, Op::Sub, Op::Mul, Op::Div}) {
        cases.push_back({NUL, op, raw("1"), kNull});
        cases.push_back({raw("1"), op, NUL, kNull});
        cases.push_back({NUL, op, NUL, kNull});
        // A zero on the left must not shortcut past the null check on the right.
        cases.push_back({0, op, NUL, kNull});
    }
    // Cases where the left operand's raw -2^127 would otherwise slip through as a number.
    for (Op op : {Op::Add, Op::Sub, Op::Mul, Op::Div}) {
        cases.push_back({NUL, op, raw("-1"), kNull});
        cases.push_back({NUL, op, raw("0.00000001"), kNull});
    }
    // Division is left out of the zero right operands because null / 0 reports the zero divisor
    // instead, as the next test pins.
    cases.push_back({NUL, Op::Add, 0, kNull});
    cases.push_back({NUL, Op::Sub, 0, kNull});
    cases.push_back({NUL, Op::Mul, 0, kNull});
    expectFailures(cases);
}

// The last row fixes the order of the checks: with a null dividend and a zero divisor, the
// division message wins over the null one.
TEST(Decimal128, ZeroDivisorIsTestedBeforeNull) {
    expectFailures({
        {raw("1"), Op::Div, 0, kDivZero},
        {0, Op::Div, 0, kDivZero},
        {-MAX, Op::Div, 0, kDivZero},
        {NUL, Op::Div, 0, kDivZero},
    });
}

// Whenever A x 10^8 fits in 128 bits, the reductions must give exactly the plain quotient.
TEST(Decimal128, DivisionAgreesWithThePlainQuotientWhereItFits) {
    // The fixed seed gives the same sequence of inputs on each run, so a failure can be repeated.
    std::mt19937_64 rng(20240101);
    auto randomRaw = [&](int maxBits) {
        // Picking the bit width first spreads the magnitudes over all sizes. Plain random bits
        // would nearly always give values close to the largest width.
        const int bits = static_cast<int>(rng() % static_cast<unsigned>(maxBits)) + 1;
        unsigned __int128 u = (static_cast<unsigned __int128>(rng()) << 64) | rng();
        u &= (static_cast<unsigned __int128>(1) << bits) - 1;
        __int128 v = static_cast<__int128>(u);
        return (rng() & 1) ? -v : v;
    };
    const __int128 scale = 100000000;
    for (int i = 0; i < 20000; ++i) {
        __int128 a = randomRaw(100);  // |a| < 2^100, so a x 10^8 < 2^127
        __int128 b = randomRaw(126);
        // Such divisors often share factors with 10^8, which is what exercises the reductions.
        if (i % 4 == 0) b = randomRaw(30) * (rng() % 2 ? scale : 1);  // small and round divisors
        // Whole-number dividends stay below 2^87, so multiplying by 10^8 once more still fits.
        if (i % 7 == 0) a = randomRaw(60) * scale;
        // The masked bits can all be zero, and the plain division below would then be undefined.
        if (b == 0) continue;
        // Built-in integer division also truncates toward zero, so it serves as the reference for
        // both signs.
        const __int128 expected = a * scale / b;
        EXPECT_EQ(text((decimal128(a) / decimal128(b)).raw()), text(expected))
            << text(a) << " / " << text(b);
    }
}
