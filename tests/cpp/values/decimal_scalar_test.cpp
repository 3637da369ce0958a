// Decimal scalars: construction, assignment from every kind of value, conversions and text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hcx/DecimalScalar.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/Void.h"

using namespace hcx;

namespace {

// C++ has no 128-bit integer literals, so large expected values are written as decimal text. The
// digits are not checked: the text must be a number whose magnitude stays below 2^127, about
// 1.7e38.
__int128 raw128(const char* digits) {
    __int128 v = 0;
    bool neg = *digits == '-';
    if (neg) ++digits;
    for (; *digits; ++digits) v = v * 10 + (*digits - '0');
    return neg ? -v : v;
}

TEST(DecimalScalar, Basics) {
    // The scale comes first, then the raw integer: 12345 at scale 2 is 123.45.
    Decimal<int> d(2, 12345);
    EXPECT_EQ(d.getType(), DT_DECIMAL32);
    EXPECT_EQ(d.getCategory(), DENARY);
    EXPECT_EQ(d.getExtraParamForType(), 2);
    EXPECT_EQ(d.getString(), "123.45");
    EXPECT_EQ(d.getInt(), 123);
    EXPECT_DOUBLE_EQ(d.getDouble(), 123.45);
    // The whole part is zero, so the sign has to come from the raw value, and zeros pad the
    // fraction to three digits.
    EXPECT_EQ(Decimal<long long>(3, -5).getString(), "-0.005");
    EXPECT_EQ(Decimal<long long>(0, -5).getString(), "-5");
    // -1.99 becomes -1: reading a decimal as an integer cuts toward zero, while assignment to a
    // decimal rounds.
    EXPECT_EQ(Decimal<int>(2, -199).getLong(), -1);
    EXPECT_EQ(Decimal<__int128>(38, raw128("12345678901234567890123456789012345678")).getString(),
              "0.12345678901234567890123456789012345678");
    EXPECT_EQ(Decimal<int>(4).getRawData(), 0);
    EXPECT_EQ(Decimal<int>(0, NULL_DECIMAL32).getString(), "");
    // The scales refused here are those at which even 1 would not fit the raw integer: 10^10 in 32
    // bits, 10^19 in 64 and 10^39 in 128.
    EXPECT_THROW(Decimal<int>(10), RuntimeException);
    EXPECT_THROW(Decimal<long long>(19), RuntimeException);
    EXPECT_THROW(Decimal<__int128>(39), RuntimeException);
    EXPECT_THROW(Decimal<int>(-1), RuntimeException);
    EXPECT_NO_THROW(Decimal<__int128>(38));
}

struct AssignCase {
    const char* name;
    // The handle keeps the scalar created in the table alive until the table goes away.
    ConstantSP value;
    int scale;
    bool ok;
    // Means something only when ok is true; a refused case is compared with the starting value
    // instead.
    long long raw;  // for DECIMAL64
};

TEST(DecimalScalar, AssignTable) {
    // Halves round away from zero: -2.5 at scale 0 gives -3. The double nearest to 1.005 lies
    // slightly below it, yet 101 is expected, so rounding must not follow its exact binary digits.
    // Texts may carry an exponent: 125E-2 is 1.25, raw 125 at scale 2. A tiny exponent rounds to
    // zero and is accepted, while a huge one is refused. Changing the scale rounds too: 1.255
    // becomes 126 at scale 2.
    const AssignCase cases[] = {
        {"int scaled", new Int(2), 2, true, 200},
        {"long scaled", new Long(-7), 3, true, -7000},
        {"bool", new Bool(1), 1, true, 10},
        {"short", new Short(5), 0, true, 5},
        {"double half up", new Double(1.005), 2, true, 101},
        {"double 0.285", new Double(0.285), 2, true, 29},
        {"double half away negative", new Double(-2.5), 0, true, -3},
        {"double exact", new Double(123.456), 3, true, 123456},
        {"float", new Float(1.5f), 1, true, 15},
        {"plain text", new String("12.345"), 2, true, 1235},
        {"negative text", new String("-0.5"), 0, true, -1},
        {"exponent text", new String("1.5e3"), 1, true, 15000},
        {"negative exponent", new String("125E-2"), 2, true, 125},
        {"leading plus", new String("+3"), 0, true, 3},
        {"point only fraction", new String(".5"), 1, true, 5},
        {"bad text", new String("12a"), 2, false, 0},
        {"blank text", new String(" 1"), 2, false, 0},
        {"lonely exponent", new String("1e"), 2, false, 0},
        {"two points", new String("1.2.3"), 2, false, 0},
        {"only sign", new String("-"), 2, false, 0},
        {"only point", new String("."), 2, false, 0},
        {"exponent without mantissa", new String("e5"), 2, false, 0},
        {"tiny exponent", new String("1e-400"), 2, true, 0},
        {"huge exponent", new String("1e99999999999"), 0, false, 0},
        {"half at the cut", new String("0.005"), 2, true, 1},
        {"just below half", new String("0.00499999"), 2, true, 0},
        {"overflow long", new Long(LLONG_MAX), 1, false, 0},
        {"overflow text", new String("1e30"), 0, false, 0},
        {"overflow double", new Double(1e300), 0, false, 0},
        {"decimal rescale up", new Decimal<int>(1, 15), 3, true, 1500},
        {"decimal rescale down", new Decimal<__int128>(3, 1255), 2, true, 126},
        {"temporal refused", new Date(5), 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from 42, a raw value that no accepted case expects, so both a write during a
        // refusal and a missing write on success would show.
        Decimal<long long> d(c.scale, 42);
        EXPECT_EQ(d.assign(c.value), c.ok);
        EXPECT_EQ(d.getRawData(), c.ok ? c.raw : 42);  // unchanged on refusal
    }
}

TEST(DecimalScalar, AssignNullAndWidths) {
    Decimal<int> a(2, 5);
    // Null is accepted, not refused, whichever form it comes in: a typed null, the untyped null or
    // an empty text.
    EXPECT_TRUE(a.assign(new Int(NULL_INT)));
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(a.assign(Expression::null_));
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(a.assign(new String("")));
    EXPECT_TRUE(a.isNull());
    EXPECT_FALSE(a.assign(new Int(30000000)));  // 3e9 raw does not fit 32 bits
    // 20000000 * 100 = 2000000000 is still below 2147483647, so this side of the limit is
    // accepted.
    EXPECT_TRUE(a.assign(new Int(20000000)));
    EXPECT_EQ(a.getRawData(), 2000000000);
    // At scale 38 the raw value of 1 is 10^38, so the whole numbers that fit are -1, 0 and 1.
    Decimal<__int128> b(38);
    EXPECT_TRUE(b.assign(new Int(1)));
    EXPECT_EQ(b.getRawData(), raw128("100000000000000000000000000000000000000"));
    EXPECT_FALSE(b.assign(new Int(2)));  // 2e38 exceeds 2^127
    // The text is refused because it is not a number, unlike the infinite double on the next line.
    EXPECT_FALSE(b.assign(new String("inf")));
    EXPECT_TRUE(b.assign(new Double(std::numeric_limits<double>::infinity())));  // a DOUBLE holds no infinity: null
    EXPECT_TRUE(b.isNull());
}

TEST(DecimalScalar, Conversions) {
    Decimal<long long> d(4, 12345);  // 1.2345
    // Reading at a smaller scale rounds: 1.2345 gives 123 at scale 2, and at scale 3 the exact
    // half 1234.5 goes up to 1235.
    EXPECT_EQ(d.getDecimal32(2), 123);
    EXPECT_EQ(d.getDecimal64(3), 1235);  // half away from zero
    // A larger scale only appends zeros: 12345 * 100 = 1234500.
    EXPECT_EQ(d.getDecimal128(6), 1234500);
    EXPECT_THROW(d.getDecimal32(12), RuntimeException);
    Decimal<long long> big(0, 10000000000LL);
    // The scale is fine, but 10000000000 does not fit 32 bits; the getter throws because it has no
    // other way to report that.
    EXPECT_THROW(big.getDecimal32(0), RuntimeException);
    // Null is translated to the null of the target width, not scaled as if it were a number.
    EXPECT_EQ(Decimal<int>(0, NULL_DECIMAL32).getDecimal128(5), NULL_DECIMAL128);
    EXPECT_TRUE(d.setDecimal128(0, 8, static_cast<__int128>(150000000)));  // 1.5 at scale 8
    EXPECT_EQ(d.getRawData(), 15000);
    const __int128 vals[2] = {1, 2};
    // Start, length, scale and values: a scalar has a single row, so a length of 2 is refused, and
    // the same call with length 1 succeeds.
    EXPECT_FALSE(d.setDecimal128(0, 2, 8, vals));
    EXPECT_TRUE(d.setDecimal128(0, 1, 8, vals));  // 1e-8 rounds to 0 at scale 4
    EXPECT_EQ(d.getRawData(), 0);
    // 2^40 does not fit 32 bits; this setter answers false, where setLong and setString below
    // throw.
    EXPECT_FALSE(Decimal<int>(0).setDecimal64(0, 0, 1LL << 40));
    Decimal<int> s(2);
    s.setString("3.14159");
    EXPECT_EQ(s.getRawData(), 314);
    EXPECT_THROW(s.setString("pi"), RuntimeException);
    // Rounds by the same rule as assign: -1.005 at scale 2 gives -101.
    s.setDouble(-1.005);
    EXPECT_EQ(s.getRawData(), -101);
    EXPECT_THROW(s.setLong(1LL << 40), RuntimeException);
    s.setInt(NULL_INT);
    EXPECT_TRUE(s.isNull());
}

TEST(DecimalScalar, CompareEqualHash) {
    // Raw 10 at scale 1 and raw 1000 at scale 3 are both the number 1. They are equal, so their
    // hashes must agree too, and a hash of the raw integer alone would break that.
    ConstantSP one(new Decimal<long long>(1, 10));
    ConstantSP oneAgain(new Decimal<long long>(3, 1000));
    EXPECT_TRUE(one->equal(oneAgain));
    EXPECT_EQ(one->hash(), oneAgain->hash());
    EXPECT_FALSE(one->equal(new Decimal<int>(1, 10)));  // another type
    EXPECT_EQ(one->compare(0, new Int(1)), 0);
    // Comparison works by numeric value across types, although equal on the line before last
    // refuses another decimal width.
    EXPECT_EQ(one->compare(0, new Double(1.5)), -1);
    EXPECT_EQ(one->compare(0, new Decimal<int>(2, 99)), 1);
    // Null sorts below any number, here below 1.
    EXPECT_EQ(Decimal<int>(0, NULL_DECIMAL32).compare(0, one), -1);
    // The decimal may also stand on the right of a comparison made by an integer: 2 is greater
    // than 1.
    EXPECT_EQ(Int(2).compare(0, one), 1);
}

}  // namespace
