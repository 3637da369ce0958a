// Arithmetic operators over scalars, vectors and matrices: promotion, nulls, the division rules,
// temporal and decimal arithmetic, text concatenation and the refusals.
#include <gtest/gtest.h>

#include <functional>

#include "OperatorTestValues.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"
#include "hcx/OperatorImp.h"
#include "hcx/Table.h"

using namespace hcx;
using namespace optest;

namespace {

using BinaryOp = ConstantSP (*)(Heap*, const ConstantSP&, const ConstantSP&);

// Operands are held as builders rather than values, so constructing them happens inside the try
// block of runCases and a constructor that throws is reported against its own case. The tables
// further down that store ConstantSP directly build their operands before their loop starts.
struct Case {
    const char* what;
    BinaryOp op;
    // Left operand. The order matters: several rules are tested with the operands swapped, such as
    // DATE + INT beside INT + DATE.
    std::function<ConstantSP()> a;
    std::function<ConstantSP()> b;
    // Text that describe must return: element type, form, then the value. A null prints as
    // nothing, so a null INT is "INT SCALAR: " with its trailing space, and a null inside a vector
    // is an empty slot between commas.
    const char* expected;
};

// Failures are recorded without leaving the loop, so one broken case does not hide the ones after
// it.
void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Lives until the end of the iteration and adds the case's name to a failure reported
        // meanwhile. Without it a mismatch would point at the shared comparison below with no hint
        // of which row failed.
        SCOPED_TRACE(c.what);
        ConstantSP r;
        try {
            // The order in which a and b are built is unspecified, so the two builders of a case
            // must not depend on each other.
            r = c.op(nullptr, c.a(), c.b());
        } catch (const std::exception& e) {
            // The comparison is skipped after this, since r was never assigned. An exception not
            // derived from std::exception is not caught here and would end the remaining cases.
            ADD_FAILURE() << "threw: " << e.what();
            continue;
        }
        EXPECT_EQ(describe(r), c.expected);
    }
}

using namespace OperatorImp;

TEST(Arithmetic, ScalarWithScalarAndPromotion) {
    // The result type follows the operands' types, not the size of the value: BOOL, CHAR and SHORT
    // widen to INT, a LONG makes the result LONG, and a floating operand makes it DOUBLE, even
    // FLOAT with INT. For two INTs, ratio and power leave this rule: 7 / 2 is the DOUBLE 3.5, and
    // 2 ** 10 is a LONG. An untyped null takes the other operand's type. 1e308 * 10 is past
    // DOUBLE's range and comes out null, not infinity.
    runCases({
        {"INT+INT", add, [] { return I(2); }, [] { return I(3); }, "INT SCALAR: 5"},
        {"SHORT+CHAR is INT", add, [] { return Sh(2); }, [] { return Ch(3); }, "INT SCALAR: 5"},
        {"BOOL+BOOL is INT", add, [] { return B(1); }, [] { return B(1); }, "INT SCALAR: 2"},
        {"INT+LONG is LONG", add, [] { return I(2); }, [] { return L(3); }, "LONG SCALAR: 5"},
        {"INT+DOUBLE is DOUBLE", add, [] { return I(2); }, [] { return D(0.5); }, "DOUBLE SCALAR: 2.5"},
        {"FLOAT*INT is DOUBLE", multiply, [] { return F(1.5f); }, [] { return I(2); }, "DOUBLE SCALAR: 3"},
        {"LONG-INT", sub, [] { return L(10); }, [] { return I(3); }, "LONG SCALAR: 7"},
        {"INT overflow wraps", add, [] { return I(2147483647); }, [] { return I(-2147483647); }, "INT SCALAR: 0"},
        {"ratio of INTs is DOUBLE", ratio, [] { return I(7); }, [] { return I(2); }, "DOUBLE SCALAR: 3.5"},
        {"power of INTs is LONG", power, [] { return I(2); }, [] { return I(10); }, "LONG SCALAR: 1024"},
        {"power with DOUBLE", power, [] { return I(4); }, [] { return D(0.5); }, "DOUBLE SCALAR: 2"},
        {"null operand gives null", add, [] { return I(NI); }, [] { return I(3); }, "INT SCALAR: "},
        {"VOID beside INT is a null INT", add, [] { return Nul(); }, [] { return I(3); }, "INT SCALAR: "},
        {"DOUBLE overflow to infinity is null", multiply, [] { return D(1e308); }, [] { return D(10); }, "DOUBLE SCALAR: "},
        {"STRING+STRING concatenates", add, [] { return S("ab"); }, [] { return S("cd"); }, "STRING SCALAR: abcd"},
        {"SYMBOL+STRING concatenates", add, [] { return Sym("ab"); }, [] { return S("c"); }, "STRING SCALAR: abc"},
    });
}

// A power of integers is exact in LONG, whatever the operands' width; past LONG it is null, never a
// wrapped value.
TEST(Arithmetic, IntegerPowerIsExactInLong) {
    // Pairs of cases sit on either side of LONG's maximum, 9223372036854775807: 10 ** 18 fits and
    // 10 ** 19 does not; 2 ** 62 fits and 2 ** 63 is one too large. With exponents near 9e18 the
    // answer cannot come from one multiplication per step: 1 stays 1, and -1 goes by parity, so
    // the odd exponent gives -1. Negative exponents drop the fraction, so 2 ** -1 is 0.5 and
    // becomes 0, while 0 ** -1 would divide by zero and is null.
    runCases({
        {"2 ** 31 beyond INT", power, [] { return I(2); }, [] { return I(31); }, "LONG SCALAR: 2147483648"},
        {"2 ** 40", power, [] { return I(2); }, [] { return I(40); }, "LONG SCALAR: 1099511627776"},
        {"3 ** 21", power, [] { return I(3); }, [] { return I(21); }, "LONG SCALAR: 10460353203"},
        {"2 ** 62", power, [] { return I(2); }, [] { return I(62); }, "LONG SCALAR: 4611686018427387904"},
        {"2 ** 63 beyond LONG", power, [] { return I(2); }, [] { return I(63); }, "LONG SCALAR: "},
        {"2 ** 64 is not a wrapped 0", power, [] { return I(2); }, [] { return I(64); }, "LONG SCALAR: "},
        {"3 ** 40 beyond LONG", power, [] { return I(3); }, [] { return I(40); }, "LONG SCALAR: "},
        {"10 ** 18", power, [] { return L(10); }, [] { return I(18); }, "LONG SCALAR: 1000000000000000000"},
        {"10 ** 19 beyond LONG", power, [] { return L(10); }, [] { return I(19); }, "LONG SCALAR: "},
        {"-3 ** 3 is negative", power, [] { return I(-3); }, [] { return I(3); }, "LONG SCALAR: -27"},
        {"-2 ** 62", power, [] { return I(-2); }, [] { return I(62); }, "LONG SCALAR: 4611686018427387904"},
        {"-3 ** 39", power, [] { return I(-3); }, [] { return I(39); }, "LONG SCALAR: -4052555153018976267"},
        {"-3 ** 41 beyond LONG", power, [] { return I(-3); }, [] { return I(41); }, "LONG SCALAR: "},
        {"0 ** 0", power, [] { return I(0); }, [] { return I(0); }, "LONG SCALAR: 1"},
        {"7 ** 0", power, [] { return I(7); }, [] { return I(0); }, "LONG SCALAR: 1"},
        {"0 ** 5", power, [] { return I(0); }, [] { return I(5); }, "LONG SCALAR: 0"},
        {"1 ** a huge exponent", power, [] { return I(1); }, [] { return L(9000000000000000000LL); }, "LONG SCALAR: 1"},
        {"-1 ** an odd huge exponent", power, [] { return I(-1); }, [] { return L(9000000000000000001LL); }, "LONG SCALAR: -1"},
        {"2 ** a huge exponent", power, [] { return I(2); }, [] { return L(9000000000000000000LL); }, "LONG SCALAR: "},
        {"negative exponent truncates", power, [] { return I(2); }, [] { return I(-1); }, "LONG SCALAR: 0"},
        {"1 ** -5", power, [] { return I(1); }, [] { return I(-5); }, "LONG SCALAR: 1"},
        {"-1 ** -3", power, [] { return I(-1); }, [] { return I(-3); }, "LONG SCALAR: -1"},
        {"-1 ** -4", power, [] { return I(-1); }, [] { return I(-4); }, "LONG SCALAR: 1"},
        {"0 to a negative power is null", power, [] { return I(0); }, [] { return I(-1); }, "LONG SCALAR: "},
        {"SHORT ** CHAR", power, [] { return Sh(10); }, [] { return Ch(10); }, "LONG SCALAR: 10000000000"},
        {"null base", power, [] { return I(NI); }, [] { return I(2); }, "LONG SCALAR: "},
        {"null exponent", power, [] { return I(2); }, [] { return L(NL); }, "LONG SCALAR: "},
        {"a vector; -2 ** 63 is LONG's null", power, [] { return IV({2, 3, -2}); }, [] { return IV({31, 41, 63}); },
         "LONG VECTOR: [2147483648,,]"},
    });
}

// D6: divide floors integers and divides floats plainly; mod takes the divisor's sign; x/0 is null.
TEST(Arithmetic, DivisionAndModulo) {
    // For integers, divide gives q and mod gives r such that a = b * q + r. With -7 and 3 the
    // quotient floors from -2.33 to -3, so r = -7 + 9 = 2; with 7 and -3 it is again -3, so r = 7
    // - 9 = -2. The built-in % truncates toward zero and would give -1 and 1. DOUBLE mod follows
    // the same rule: -7.5 / 2 floors to -4, which leaves 0.5.
    runCases({
        {"7 divide 2", divide, [] { return I(7); }, [] { return I(2); }, "INT SCALAR: 3"},
        {"-7 divide 2 floors", divide, [] { return I(-7); }, [] { return I(2); }, "INT SCALAR: -4"},
        {"7 divide -2 floors", divide, [] { return I(7); }, [] { return I(-2); }, "INT SCALAR: -4"},
        {"-7 divide -2", divide, [] { return I(-7); }, [] { return I(-2); }, "INT SCALAR: 3"},
        {"LONG divide", divide, [] { return L(-9); }, [] { return L(4); }, "LONG SCALAR: -3"},
        {"float divide is plain", divide, [] { return D(-7); }, [] { return I(2); }, "DOUBLE SCALAR: -3.5"},
        {"int divide by zero", divide, [] { return I(7); }, [] { return I(0); }, "INT SCALAR: "},
        {"float divide by zero", divide, [] { return D(7); }, [] { return D(0); }, "DOUBLE SCALAR: "},
        {"ratio by zero", ratio, [] { return I(1); }, [] { return I(0); }, "DOUBLE SCALAR: "},
        {"7 mod 3", mod, [] { return I(7); }, [] { return I(3); }, "INT SCALAR: 1"},
        {"-7 mod 3 is positive", mod, [] { return I(-7); }, [] { return I(3); }, "INT SCALAR: 2"},
        {"7 mod -3 is negative", mod, [] { return I(7); }, [] { return I(-3); }, "INT SCALAR: -2"},
        {"-7 mod -3", mod, [] { return I(-7); }, [] { return I(-3); }, "INT SCALAR: -1"},
        {"mod by zero", mod, [] { return I(7); }, [] { return I(0); }, "INT SCALAR: "},
        {"double mod takes divisor sign", mod, [] { return D(-7.5); }, [] { return D(2); }, "DOUBLE SCALAR: 0.5"},
        {"LONG min divide -1 wraps", divide, [] { return L(-9223372036854775807LL); }, [] { return L(-1); },
         "LONG SCALAR: 9223372036854775807"},
        {"INT mod -1", mod, [] { return I(-2147483647); }, [] { return I(-1); }, "INT SCALAR: 0"},
    });
}

TEST(Arithmetic, ScalarWithVectorAndVectors) {
    // Nulls travel by position: in [4,10,] the third slot is null because the LONG operand is null
    // there, though the INT one holds 3. Promotion works as for scalars, so INT with LONG gives
    // LONG. A zero divisor nulls its own slot alone, as in 7, -7, 1 divided by 2, 2, 0. Two empty
    // vectors give an empty INT vector, not an error.
    runCases({
        {"scalar + vector", add, [] { return I(10); }, [] { return IV({1, NI, 3}); }, "INT VECTOR: [11,,13]"},
        {"vector - scalar", sub, [] { return IV({1, 2, 3}); }, [] { return I(1); }, "INT VECTOR: [0,1,2]"},
        {"vector * vector", multiply, [] { return IV({1, 2, 3}); }, [] { return LV({4, 5, NL}); }, "LONG VECTOR: [4,10,]"},
        {"vector / vector with zero", divide, [] { return IV({7, -7, 1}); }, [] { return IV({2, 2, 0}); },
         "INT VECTOR: [3,-4,]"},
        {"double vectors with nulls", add, [] { return DV({1.5, ND, 2}); }, [] { return DV({1, 1, ND}); },
         "DOUBLE VECTOR: [2.5,,]"},
        {"BOOL vector + INT", add, [] { return BV({1, 0, NULL_BOOL}); }, [] { return I(1); }, "INT VECTOR: [2,1,]"},
        {"ratio of vectors", ratio, [] { return IV({1, 3}); }, [] { return IV({2, 0}); }, "DOUBLE VECTOR: [0.5,]"},
        {"string vector + scalar", add, [] { return SV({"a", "b"}); }, [] { return S("x"); }, "STRING VECTOR: [ax,bx]"},
        {"empty vectors", add, [] { return IV({}); }, [] { return IV({}); }, "INT VECTOR: []"},
    });
    // Six values in three columns make two rows. A plain vector with as many elements as the
    // matrix is paired with it element by element, and the result keeps the matrix form.
    ConstantSP m = add(nullptr, mat(IV({1, 2, 3, 4, 5, 6}), 3), IV({1, 1, 1, 1, 1, 1}));
    ASSERT_EQ(m->getForm(), DF_MATRIX);
    EXPECT_EQ(m->rows(), 2);
    EXPECT_EQ(m->columns(), 3);
    // Index 5 counts through the flat storage and reaches the last value, 6 + 1.
    EXPECT_EQ(m->getInt(5), 7);
}

// Uses far more elements than the short literals elsewhere, so that work done in blocks has to
// join up correctly and the null flag has to speak for the whole vector.
TEST(Arithmetic, LargeVectorsCrossBlocksAndTrackNulls) {
    const int n = 3000;
    VectorSP a = Util::createVector(DT_DOUBLE, n);
    VectorSP b = Util::createVector(DT_INT, n);
    for (int i = 0; i < n; ++i) {
        // The sum at i is i * 0.5 + i = i * 1.5. It differs at each index, so a result taken from
        // the wrong position shows up.
        a->setDouble(i, i * 0.5);
        b->setInt(i, i);
    }
    ConstantSP r = add(nullptr, a, b);
    ASSERT_EQ(r->size(), n);
    // Neither input holds a null, so a raised flag would be wrong here even if the values were
    // right.
    EXPECT_FALSE(r->containsNull());
    // The indices probe both ends and both sides of 1024, where an offset that restarts or slips
    // by one would be seen: 1023 must give 1534.5 and 1024 must give 1536.
    for (int i : {0, 1023, 1024, 2047, 2999}) EXPECT_DOUBLE_EQ(r->getDouble(i), i * 1.5);
    // Far from the start of the vector, so a null check that looks at the first elements alone
    // would miss it.
    b->setInt(2500, NI);
    // Set by hand so that the vector's flag agrees with its contents, whatever setInt does about
    // the flag.
    b->setContainsNull(true);
    r = add(nullptr, a, b);
    EXPECT_TRUE(r->containsNull());
    EXPECT_TRUE(r->isNull(2500));
    // The neighbour keeps its value: a null affects its own slot, not the elements around it.
    EXPECT_FALSE(r->isNull(2499));
}

TEST(Arithmetic, FormsNullsAndFlags) {
    // An untyped null scalar spreads over the vector, so the result has its type and its two
    // slots, both null. The flag is checked separately because the expected text does not show it.
    ConstantSP voidPlusVector = add(nullptr, Nul(), IV({1, 2}));
    EXPECT_EQ(describe(voidPlusVector), "INT VECTOR: [,]");
    EXPECT_TRUE(voidPlusVector->containsNull());
    // A pair combines with a scalar element by element and keeps its form.
    EXPECT_EQ(describe(add(nullptr, OperatorImp::pair(I(1), I(3)), I(1))), "INT PAIR: [2,4]");
    // A power of 0.5 is a square root, which has no real value for -8; the result is the null and
    // not a NaN.
    EXPECT_EQ(describe(power(nullptr, D(-8), D(0.5))), "DOUBLE SCALAR: ");
    // Neither operand holds a null. The one in the result comes from 2 / 0, so the flag has to
    // reflect what the division produced and cannot just be copied from the operands.
    ConstantSP q = divide(nullptr, DV({1, 2, 3}), DV({1, 0, 1}));
    EXPECT_EQ(describe(q), "DOUBLE VECTOR: [1,,3]");
    EXPECT_TRUE(q->containsNull());
    EXPECT_FALSE(add(nullptr, DV({1, 2}), DV({3, 4}))->containsNull());
    // A 32-bit temporal pushed outside its range by a LONG is null, not wrapped.
    EXPECT_EQ(describe(add(nullptr, ConstantSP(new Date(0)), L(4000000000LL))), "DATE SCALAR: ");
    // Each cell is compared with the scalar; the elements become BOOL, but the two-column shape
    // must survive.
    ConstantSP cmp = OperatorImp::gt(nullptr, mat(IV({1, 5, 3, 7}), 2), I(4));
    ASSERT_EQ(cmp->getForm(), DF_MATRIX);
    EXPECT_EQ(cmp->getType(), DT_BOOL);
    EXPECT_EQ(cmp->columns(), 2);
    // Decimal vectors of two scales across a block boundary.
    const int n = 1500;
    // Created empty with room for n elements, since the values arrive by append below. The last
    // argument is the scale.
    VectorSP a = Util::createVector(DT_DECIMAL64, 0, n, true, 2);
    VectorSP b = Util::createVector(DT_DECIMAL64, 0, n, true, 4);
    // Raw integers, read through the scale: 150 at scale 2 is 1.50, and 25 at scale 4 is 0.0025.
    std::vector<long long> ra(n, 150), rb(n, 25);
    a->appendDecimal64(ra.data(), n, 2);
    b->appendDecimal64(rb.data(), n, 4);
    ConstantSP sum = add(nullptr, a, b);
    // The sum is taken at the larger scale: 150 is brought to 15000, and adding 25 gives 15025,
    // which reads 1.5025.
    EXPECT_EQ(sum->getExtraParamForType(), 4);
    EXPECT_EQ(sum->get(1499)->getString(), "1.5025");
}

TEST(Arithmetic, MismatchedLengthsRaise) {
    try {
        add(nullptr, IV({1, 2, 3}), IV({1, 2}));
        // Without this, a call that returned normally would pass unnoticed. FAIL leaves the test
        // function at once, so the matrix check below would not run.
        FAIL() << "no exception";
    } catch (const RuntimeException& e) {
        // Pins the operator's name and the order of the lengths, left operand first.
        EXPECT_STREQ(e.what(), "The operands of add have different lengths: 3 and 2.");
    }
    // Both matrices hold four values, one as 2 by 2 and the other as 1 by 4, so comparing element
    // counts alone would not catch the mismatch.
    EXPECT_THROW(multiply(nullptr, mat(IV({1, 2, 3, 4}), 2), mat(IV({1, 2, 3, 4}), 4)), RuntimeException);
}

TEST(Arithmetic, Temporals) {
    // A number moves a temporal by the type's own unit: days for DATE, milliseconds for TIMESTAMP,
    // seconds for SECOND. So Timestamp(1000) plus 500 is 1.5 seconds after the epoch. 2024.02.28
    // plus 1 lands on the leap day. The difference of two DATEs is a count of days, a LONG and no
    // longer a temporal.
    runCases({
        {"DATE + INT", add, [] { return ConstantSP(new Date(2024, 1, 5)); }, [] { return I(3); }, "DATE SCALAR: 2024.01.08"},
        {"INT + DATE", add, [] { return I(1); }, [] { return ConstantSP(new Date(2024, 2, 28)); }, "DATE SCALAR: 2024.02.29"},
        {"DATE - INT", sub, [] { return ConstantSP(new Date(2024, 1, 1)); }, [] { return I(1); }, "DATE SCALAR: 2023.12.31"},
        {"DATE - DATE is LONG", sub, [] { return ConstantSP(new Date(2024, 1, 5)); },
         [] { return ConstantSP(new Date(2024, 1, 1)); }, "LONG SCALAR: 4"},
        {"TIMESTAMP + LONG", add, [] { return ConstantSP(new Timestamp(1000)); }, [] { return L(500); },
         "TIMESTAMP SCALAR: 1970.01.01T00:00:01.500"},
        {"DATE + LONG", add, [] { return ConstantSP(new Date(0)); }, [] { return L(2); }, "DATE SCALAR: 1970.01.03"},
        {"SECOND + INT", add, [] { return ConstantSP(new Second(10)); }, [] { return I(5); }, "SECOND SCALAR: 00:00:15"},
        {"null DATE + INT", add, [] { return ConstantSP(new Date(NI)); }, [] { return I(5); }, "DATE SCALAR: "},
    });
}

// A temporal moved past its type's range is the null, not a date that wrapped around.
TEST(Arithmetic, TemporalsBeyondTheirRangeAreNull) {
    const long long most = 9223372036854775807LL;
    // In the DATE cases the count fits INT by itself, but 19723 + 2147483000 = 2147502723 is past
    // INT's maximum of 2147483647, so it is the sum that has to be checked. In the vector two
    // values overflow and the middle one was null already, which leaves three empty slots. The
    // last case guards against a check that is too strict: 1000 + 2 ** 40 = 1099511628776
    // milliseconds is still an ordinary TIMESTAMP.
    runCases({
        {"TIMESTAMP + LONG max", add, [] { return ConstantSP(new Timestamp(1704067200000LL)); }, [=] { return L(most); },
         "TIMESTAMP SCALAR: "},
        {"LONG max + TIMESTAMP", add, [=] { return L(most); }, [] { return ConstantSP(new Timestamp(1704067200000LL)); },
         "TIMESTAMP SCALAR: "},
        {"TIMESTAMP - LONG max", sub, [] { return ConstantSP(new Timestamp(-1704067200000LL)); }, [=] { return L(most); },
         "TIMESTAMP SCALAR: "},
        {"NANOTIMESTAMP + LONG max", add, [] { return ConstantSP(new NanoTimestamp(1704067200000000000LL)); }, [=] { return L(most); },
         "NANOTIMESTAMP SCALAR: "},
        {"DATE + INT past INT max", add, [] { return ConstantSP(new Date(19723)); }, [] { return I(2147483000); },
         "DATE SCALAR: "},
        {"DATE - INT past INT min", sub, [] { return ConstantSP(new Date(-19723)); }, [] { return I(2147483000); },
         "DATE SCALAR: "},
        {"TIMESTAMP vector + LONG max", add, [] { return vec<long long>(DT_TIMESTAMP, {1, NL, 2}); }, [=] { return L(most); },
         "TIMESTAMP VECTOR: [,,]"},
        {"TIMESTAMP + LONG in range", add, [] { return ConstantSP(new Timestamp(1000)); }, [] { return L(1LL << 40); },
         "TIMESTAMP SCALAR: 2004.11.03T19:53:48.776"},
    });
}

// A time of day moved past midnight goes round within its day, of every time-of-day type, both
// ways and by any count; nulls stay null.
TEST(Arithmetic, TimesOfDayStayWithinTheDay) {
    const long long most = 9223372036854775807LL;
    // The result is the sum modulo one day in the type's unit, never negative: 86399 + 10 seconds
    // leaves 9, and 0 - 86400001 milliseconds leaves 86399999. The count can span several days, as
    // with minute 1439 + 1441 = 2880, exactly two days. The sum of 86399 and the largest LONG does
    // not fit in 64 bits, so the count has to be reduced first: its remainder by 86400 is 55807,
    // and one second less is 15:30:06.
    runCases({
        {"SECOND + INT past midnight", add, [] { return ConstantSP(new Second(86399)); }, [] { return I(10); },
         "SECOND SCALAR: 00:00:09"},
        {"INT + SECOND", add, [] { return I(10); }, [] { return ConstantSP(new Second(86399)); }, "SECOND SCALAR: 00:00:09"},
        {"SECOND - INT before midnight", sub, [] { return ConstantSP(new Second(0)); }, [] { return I(1); },
         "SECOND SCALAR: 23:59:59"},
        {"SECOND + LONG max", add, [] { return ConstantSP(new Second(86399)); }, [=] { return L(most); },
         "SECOND SCALAR: 15:30:06"},
        {"MINUTE + INT", add, [] { return ConstantSP(new Minute(23, 59)); }, [] { return I(1441); }, "MINUTE SCALAR: 00:00m"},
        {"TIME - INT", sub, [] { return ConstantSP(new Time(0)); }, [] { return I(86400001); }, "TIME SCALAR: 23:59:59.999"},
        {"NANOTIME + LONG", add, [] { return ConstantSP(new NanoTime(86399999999999LL)); }, [] { return L(2); },
         "NANOTIME SCALAR: 00:00:00.000000001"},
        {"SECOND vector + INT", add, [] { return vec<int>(DT_SECOND, {86399, NI, 0}); }, [] { return I(-86401); },
         "SECOND VECTOR: [23:59:58,,23:59:59]"},
    });
}

TEST(Arithmetic, Decimals) {
    // The helpers take the scale, then the raw integer, so Dec32(2, 150) is 1.50. Addition brings
    // both sides to the larger scale: 1.5 + 1.250 = 2.750. Multiplication adds the scales: 15 * 15
    // = 225 at scale 2 is 2.25, and two scales of 10 need 20 places, more than 64 bits can hold in
    // full, so the result is DECIMAL128. Division keeps the decimal's scale and drops the rest:
    // 100 / 3 is 33, or 0.33.
    runCases({
        {"DECIMAL32 + INT", add, [] { return Dec32(2, 150); }, [] { return I(2); }, "DECIMAL32(2) SCALAR: 3.50"},
        {"scales meet at the larger", add, [] { return Dec32(1, 15); }, [] { return Dec64(3, 1250); },
         "DECIMAL64(3) SCALAR: 2.750"},
        {"product scales add", multiply, [] { return Dec32(1, 15); }, [] { return Dec32(1, 15); },
         "DECIMAL32(2) SCALAR: 2.25"},
        {"product beyond the width widens", multiply, [] { return Dec64(10, 1); }, [] { return Dec64(10, 1); },
         "DECIMAL128(20) SCALAR: 0.00000000000000000001"},
        {"decimal + DOUBLE is DOUBLE", add, [] { return Dec32(2, 150); }, [] { return D(0.25); }, "DOUBLE SCALAR: 1.75"},
        {"decimal divide truncates", divide, [] { return Dec32(2, 100); }, [] { return I(3); },
         "DECIMAL32(2) SCALAR: 0.33"},
        {"decimal divide by zero", divide, [] { return Dec32(2, 100); }, [] { return I(0); }, "DECIMAL32(2) SCALAR: "},
        {"decimal mod takes divisor sign", mod, [] { return Dec32(1, -75); }, [] { return I(2); },
         "DECIMAL32(1) SCALAR: 0.5"},
        {"ratio of decimals", ratio, [] { return Dec32(1, 10); }, [] { return Dec32(1, 40); }, "DOUBLE SCALAR: 0.25"},
        {"null decimal", add, [] { return Dec64(2, NULL_DECIMAL64); }, [] { return I(1); }, "DECIMAL64(2) SCALAR: "},
        {"decimal vector + scalar", sub, [] { return Dec32V(2, {100, NULL_DECIMAL32, -5}); },
         [] { return Dec32(2, 1); }, "DECIMAL32(2) VECTOR: [0.99,,-0.06]"},
    });
    // 4000000000 is past the 32-bit maximum of 2147483647. A DECIMAL32 sum raises here, whereas a
    // DATE pushed out of range becomes null.
    EXPECT_THROW(add(nullptr, Dec32(0, 2000000000), I(2000000000)), RuntimeException);
}

// neg and abs share the binary operators' signature, so the unused second operand is filled with
// Expression::void_.
TEST(Arithmetic, UnaryNegAbs) {
    using UnaryOp = ConstantSP (*)(Heap*, const ConstantSP&, const ConstantSP&);
    const struct {
        const char* what;
        UnaryOp op;
        ConstantSP a;
        const char* expected;
    } cases[] = {
        {"neg INT", neg, I(5), "INT SCALAR: -5"},
        {"neg null", neg, I(NI), "INT SCALAR: "},
        {"abs LONG vector", abs, LV({-3, NL, 4}), "LONG VECTOR: [3,,4]"},
        {"neg DOUBLE vector", neg, DV({1.5, -2}), "DOUBLE VECTOR: [-1.5,2]"},
        {"abs decimal", abs, Dec64(2, -150), "DECIMAL64(2) SCALAR: 1.50"},
        {"neg SHORT is INT", neg, Sh(3), "INT SCALAR: -3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No try block surrounds this call, so an exception ends the whole test instead of failing
        // one row.
        EXPECT_EQ(describe(c.op(nullptr, c.a, Expression::void_)), c.expected);
    }
}

// Refused operand types raise IncompatibleTypeException with the expected and actual type names.
TEST(Arithmetic, IncompatibleTypes) {
    // The raw pointers in the rows convert implicitly to ConstantSP as the table is initialised.
    const struct {
        const char* what;
        BinaryOp op;
        ConstantSP a;
        ConstantSP b;
        // Compared as exact text. Expected is not simply the left operand's type: DATE + DATE asks
        // for INT, since a count is what may be added to a DATE, and STRING * STRING asks for
        // DOUBLE.
        const char* message;
    } cases[] = {
        {"STRING + INT", add, S("a"), I(1), "Incompatible type. Expected: STRING, Actual: INT"},
        {"INT + STRING", add, I(1), S("a"), "Incompatible type. Expected: INT, Actual: STRING"},
        {"STRING * STRING", multiply, S("a"), S("b"), "Incompatible type. Expected: DOUBLE, Actual: STRING"},
        {"DATE + DATE", add, new Date(1), new Date(2), "Incompatible type. Expected: INT, Actual: DATE"},
        {"DATE - TIMESTAMP", sub, new Date(1), new Timestamp(2), "Incompatible type. Expected: DATE, Actual: TIMESTAMP"},
        {"DATE * INT", multiply, new Date(1), I(2), "Incompatible type. Expected: INT, Actual: DATE"},
        {"DATE + DOUBLE", add, new Date(1), D(2), "Incompatible type. Expected: INT, Actual: DOUBLE"},
        {"dictionary + INT", add, Util::createDictionary(DT_STRING, nullptr, DT_INT, nullptr, true), I(1),
         "Incompatible type. Expected: INT, Actual: DICTIONARY"},
        {"INT - table", sub, I(1), Util::createTable({"a"}, {IV({1})}), "Incompatible type. Expected: INT, Actual: DICTIONARY"},
        {"ANY vector * INT", multiply, Util::createVector(DT_ANY, 2), I(1), "Incompatible type. Expected: INT, Actual: ANY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.op(nullptr, c.a, c.b);
            // Reached when the operator accepts the operands. ADD_FAILURE records this and lets
            // the loop go on, unlike FAIL, which would leave the test.
            ADD_FAILURE() << "no exception";
        } catch (const IncompatibleTypeException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace
