// The shared behaviour of the 32- and 64-bit integer scalars: narrowing reads and writes, range
// forms, ordering, assignment, null filling, increments, script text and code forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "hcx/CodeBuffer.h"
#include "hcx/DecimalScalar.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"

using namespace hcx;

namespace {

// Shared by the cases that store a not-a-number value. It compares unequal even to itself, so its
// effect is checked through isNull() and not by comparing values.
const double NAN_D = std::numeric_limits<double>::quiet_NaN();

// Narrowing reads keep the low bits and never fail. 300 is 0x12C, so getChar() sees 0x2C, which is
// 44, while getBool() answers whether the value is nonzero.
TEST(IntegerScalar, NarrowingReads) {
    Int i(300);
    EXPECT_EQ(i.getBool(), 1);
    EXPECT_EQ(i.getChar(), 44);
    EXPECT_EQ(i.getShort(), 300);
    EXPECT_EQ(i.getLong(), 300);
    // 4294967301 is 2^32 + 5, so the low 32 bits are 5. Reading as double keeps the whole number.
    Long l(4294967301LL);
    EXPECT_EQ(l.getInt(), 5);
    EXPECT_EQ(l.getIndex(), 5);
    EXPECT_EQ(l.getDouble(), 4294967301.0);
    EXPECT_EQ(Int(0).getBool(), 0);
    EXPECT_EQ(Int(-7).getDouble(), -7.0);
}

TEST(IntegerScalar, WritesWithNullMapping) {
    Int i(1);
    i.setLong(4294967301LL);
    EXPECT_EQ(i.getInt(), 5);
    // The null has to be mapped by name. A plain narrowing of the 64-bit minimum would keep its
    // low 32 bits, all zero, and turn a null into the number 0.
    i.setLong(NULL_LONG);
    EXPECT_TRUE(i.isNull());
    // In the widening direction the narrow null must also be recognised before conversion, or it
    // would be stored as an ordinary small number. The -5 written next shows that other negatives
    // pass through unchanged.
    i.setShort(NULL_SHORT);
    EXPECT_TRUE(i.isNull());
    i.setChar(-5);
    EXPECT_EQ(i.getInt(), -5);
    i.setBool(NULL_BOOL);
    EXPECT_TRUE(i.isNull());
    Long l(1);
    l.setInt(NULL_INT);
    EXPECT_TRUE(l.isNull());
    l.setInt(-3);
    EXPECT_EQ(l.getLong(), -3);
    l.setFloat(NULL_FLOAT);
    EXPECT_TRUE(l.isNull());
}

// One table drives both widths: fractions are dropped toward zero (-2.9 gives -2, not -3), and
// whatever has no integer counterpart becomes null instead of an arbitrary number.
TEST(IntegerScalar, SetDoubleTruncatesOrNulls) {
    struct Case {
        double in;
        bool null;
        long long out;
    } cases[] = {
        {2.9, false, 2}, {-2.9, false, -2}, {NAN_D, true, 0}, {1e300, true, 0}, {-1e300, true, 0},
        {NULL_DOUBLE, true, 0}, {std::numeric_limits<double>::infinity(), true, 0}, {0.0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // Each target starts at 1, a value that no row expects, so a write that silently did
        // nothing would fail the row.
        Int i(1);
        i.setDouble(c.in);
        Long l(1);
        l.setDouble(c.in);
        EXPECT_EQ(i.isNull(), c.null);
        EXPECT_EQ(l.isNull(), c.null);
        if (!c.null) {
            EXPECT_EQ(i.getLong(), c.out);
            EXPECT_EQ(l.getLong(), c.out);
        }
        Int f(1);
        f.setFloat(static_cast<float>(c.in));
        EXPECT_EQ(f.isNull(), c.null || std::fabs(c.in) > 3.4e38);
    }
    Int edge(1);
    edge.setDouble(2147483648.0);  // just past the 32-bit range
    EXPECT_TRUE(edge.isNull());
    edge.setDouble(2147483647.0);
    EXPECT_EQ(edge.getInt(), 2147483647);
    Long wide(1);
    // This is 2^63, one past the 64-bit maximum. That maximum has no exact double and rounds up to
    // this same number, so a range check written as "greater than the maximum" would let it
    // through.
    wide.setDouble(9223372036854775808.0);
    EXPECT_TRUE(wide.isNull());
}

// The returned true says that the range was read, not what was found: isNull() over a valid scalar
// also returns true and puts the answer in the buffer. The 9s make an unwritten element visible.
TEST(IntegerScalar, RangeReadsFillEveryElement) {
    Int v(7), n(NULL_INT);
    char c[3] = {9, 9, 9};
    EXPECT_TRUE(v.isNull(0, 3, c));
    EXPECT_EQ(c[0] + c[1] + c[2], 0);
    EXPECT_TRUE(n.isNull(0, 3, c));
    EXPECT_EQ(c[2], 1);
    EXPECT_TRUE(n.isValid(0, 3, c));
    EXPECT_EQ(c[1], 0);
    long long l[2];
    // A scalar has one value for every position, so neither 5 nor -1 is out of range. Both
    // elements receive the null, widened to the 64-bit one.
    const INDEX idx[2] = {5, -1};
    EXPECT_TRUE(n.getLong(idx, 2, l));
    EXPECT_EQ(l[1], NULL_LONG);
    double d[2];
    // The Const readers return the address where the data lies. For a scalar this is the caller's
    // own buffer, filled by repeating the value.
    EXPECT_EQ(v.getDoubleConst(0, 2, d), d);
    EXPECT_EQ(d[1], 7.0);
    // A zero length succeeds and leaves the buffer alone.
    int untouched[1] = {42};
    EXPECT_TRUE(v.getInt(0, 0, untouched));
    EXPECT_EQ(untouched[0], 42);
}

TEST(IntegerScalar, RangeWritesTakeExactlyOneElement) {
    Int v(7);
    const int two[2] = {1, 2};
    // A length of two is refused as a whole: the first element is not stored either, so the value
    // stays 7.
    EXPECT_FALSE(v.setInt(0, 2, two));
    EXPECT_EQ(v.getInt(), 7);
    EXPECT_TRUE(v.setInt(0, 1, two));
    EXPECT_EQ(v.getInt(), 1);
    const double nan[1] = {NAN_D};
    EXPECT_TRUE(v.setDouble(0, 1, nan));
    EXPECT_TRUE(v.isNull());
    const INDEX idx[1] = {3};
    EXPECT_FALSE(v.setIndex(0, 1, idx));  // the range form of setIndex keeps the refusing default
}

// Null sorts below every number here and equals another null, also when the two sides have
// different widths.
TEST(IntegerScalar, Compare) {
    ConstantSP null(new Int(NULL_INT));
    ConstantSP nullLong(new Long(NULL_LONG));
    ConstantSP five(new Int(5));
    EXPECT_EQ(Int(NULL_INT).compare(0, null), 0);
    EXPECT_EQ(Int(NULL_INT).compare(0, five), -1);
    EXPECT_EQ(Int(5).compare(0, nullLong), 1);
    EXPECT_EQ(Int(5).compare(0, five), 0);
    EXPECT_EQ(Int(4).compare(0, five), -1);
    EXPECT_EQ(Long(6).compare(0, five), 1);
    // Exact against wider and floating targets.
    EXPECT_EQ(Int(5).compare(0, new Long(4294967301LL)), -1);
    // Converting the 2.5 to an integer would give 2 and report equality. The comparison has to
    // keep the fraction, and the last check shows the same order from the floating side.
    EXPECT_EQ(Int(2).compare(0, new Double(2.5)), -1);
    EXPECT_EQ(Int(3).compare(0, new Double(2.5)), 1);
    EXPECT_EQ(Double(2.5).compare(0, new Int(2)), 1);
}

// Assignment converts like the typed writes: a wider integer keeps its low 32 bits, the null
// object becomes the null of the target, and 7.9 is cut to 7.
TEST(IntegerScalar, Assign) {
    Int i(1);
    EXPECT_TRUE(i.assign(new Long(4294967301LL)));
    EXPECT_EQ(i.getInt(), 5);
    EXPECT_TRUE(i.assign(Expression::null_));
    EXPECT_TRUE(i.isNull());
    EXPECT_TRUE(i.assign(new Double(7.9)));
    EXPECT_EQ(i.getInt(), 7);
    EXPECT_TRUE(i.assign(new Double(1e300)));  // not representable: null, not a wrapped number
    EXPECT_TRUE(i.isNull());
    Double d(0);
    EXPECT_TRUE(d.assign(new Int(3)));
    EXPECT_EQ(d.getDouble(), 3.0);
    // Text is refused with an exception, not with a false result, so a caller that checks only the
    // returned flag must still expect a throw.
    EXPECT_THROW(i.assign(new String("x")), RuntimeException);
}

// Filling changes a value only while it is null. The filler is converted to the target type first,
// so 7.9 arrives as 7, and a filler that is itself null leaves the target null.
TEST(IntegerScalar, NullFill) {
    Int a(NULL_INT);
    a.nullFill(new Long(NULL_LONG));
    EXPECT_TRUE(a.isNull());
    a.nullFill(new Long(7));
    EXPECT_EQ(a.getInt(), 7);
    Int b(NULL_INT);
    b.nullFill(new Double(7.9));
    EXPECT_EQ(b.getInt(), 7);
    Int c(3);
    c.nullFill(new Long(7));
    EXPECT_EQ(c.getInt(), 3);
    Long d(NULL_LONG);
    d.nullFill(new Double(NAN_D));
    EXPECT_TRUE(d.isNull());
}

TEST(IntegerScalar, Add) {
    Int a(2147483647);
    // The sum 2147483648.5 is past the 32-bit range and ends as null, yet the call returns true
    // because the addition was carried out.
    EXPECT_TRUE(a.add(0, 1, 1.5));
    EXPECT_TRUE(a.isNull());
    Int b(2147483647);
    EXPECT_TRUE(b.add(0, 1, 1LL));
    // Integer addition wraps: the maximum plus 1 is the minimum, and that bit pattern is the null.
    // One step past the top therefore reads as null, not as a negative number.
    EXPECT_EQ(b.getInt(), INT_MIN);
    EXPECT_TRUE(b.isNull());
    Int c(NULL_INT);
    // A null absorbs the increment and reports false, which sets it apart from an addition that
    // overflowed into null and reported true.
    EXPECT_FALSE(c.add(0, 1, 1LL));
    EXPECT_FALSE(c.add(0, 1, 1.0));
    EXPECT_TRUE(c.isNull());
    Int d(10);
    EXPECT_TRUE(d.add(0, 1, 4294967296LL + 3));  // low 32 bits of the increment
    EXPECT_EQ(d.getInt(), 13);
    Long e(LLONG_MAX);
    EXPECT_TRUE(e.add(0, 1, 1LL));
    EXPECT_TRUE(e.isNull());
    Long f(1);
    EXPECT_TRUE(f.add(0, 1, -2.5));
    // 1 - 2.5 is -1.5, and dropping the fraction toward zero gives -1. Rounding down would have
    // given -2.
    EXPECT_EQ(f.getLong(), -1);
    Date g(10);
    EXPECT_TRUE(g.add(0, 1, 5LL));
    EXPECT_EQ(g.getInt(), 15);
}

TEST(IntegerScalar, SetFromAnotherValue) {
    Int i(0);
    EXPECT_TRUE(i.set(0, new Long(4294967301LL), 0));
    EXPECT_EQ(i.getInt(), 5);
    Long l(0);
    // The target index 9 has no effect on a scalar. The null of the 32-bit source must arrive as
    // the 64-bit null, not as its widened number.
    EXPECT_TRUE(l.set(9, new Int(NULL_INT), 0));
    EXPECT_TRUE(l.isNull());
}

// Indexing returns a new object and not a second reference to the scalar, so changing the result
// cannot alter the source.
TEST(IntegerScalar, GetWithScalarIndexCopies) {
    ConstantSP v(new Int(9));
    ConstantSP got = v->get(ConstantSP(new Int(0)));
    EXPECT_NE(got.get(), v.get());
    EXPECT_EQ(got->getInt(), 9);
    EXPECT_EQ(got->getType(), DT_INT);
    // A form that is neither scalar nor vector-like is refused.
    ConstantSP index(new Int(0));
    // Relabelling the form of an ordinary scalar is enough to reach the refusing branch, because
    // the choice is made by form.
    index->setForm(DF_SET);
    try {
        v->get(index);
        FAIL();
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "Scalar get only support index scalar and index vector yet.");
    }
}

// With a vector index only its length counts: the result has that many copies of the scalar and
// keeps the scalar's type.
TEST(IntegerScalar, GetWithVectorIndexBroadcasts) {
    ConstantSP index(Util::createVector(DT_INT, 3));
    ConstantSP odd(Util::createVector(DT_INT, 3));
    // Positions such as -1 and 1000 would be out of range for a vector. They must not turn
    // elements into nulls here.
    odd->setInt(0, -1);
    odd->setInt(2, 1000);
    for (ConstantSP scalar : {ConstantSP(new Int(9)), ConstantSP(new Date(19000)), ConstantSP(new Timestamp(7))}) {
        for (const ConstantSP& idx : {index, odd}) {
            ConstantSP got = scalar->get(idx);
            ASSERT_TRUE(got);
            EXPECT_EQ(got->getForm(), DF_VECTOR);
            EXPECT_EQ(got->getType(), scalar->getType());
            ASSERT_EQ(got->size(), 3);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(got->getLong(i), scalar->getLong());
        }
    }
    // An index without elements still yields a vector, of length 0, and not an empty pointer.
    ConstantSP empty(Util::createVector(DT_INT, 0));
    EXPECT_EQ(Int(1).get(empty)->size(), 0);
}

TEST(IntegerScalar, Script) {
    struct Case {
        ConstantSP value;
        const char* script;
    } cases[] = {
        {new Int(NULL_INT), "00i"},  {new Long(NULL_LONG), "00l"}, {new Short(NULL_SHORT), "00h"},
        {new Char(NULL_CHAR), "00c"}, {new Bool(NULL_BOOL), "00b"}, {new Int(-42), "-42"},
        {new Long(4294967301LL), "4294967301"}, {new Bool(1), "true"}, {new Double(3), "3.0"},
        {new Double(0.25), "0.25"}, {new Double(NULL_DOUBLE), "00F"}, {new Float(1.5f), "1.5"},
    };
    // A null is written as 00 and the type's letter, so its type survives in the text, and a whole
    // double keeps its ".0" so that it cannot be taken for an integer. Both overloads must agree
    // for these types.
    for (const auto& c : cases) {
        EXPECT_EQ(c.value->getScript(), c.script);
        EXPECT_EQ(c.value->getScript(nullptr), c.script);
    }
    EXPECT_EQ(Int(-42).getString(), "-42");
    // The display text of a null is empty, unlike its script text 00i.
    EXPECT_EQ(Int(NULL_INT).getString(), "");
}

TEST(IntegerScalar, CodeForms) {
    SmartPointer<ByteArrayCodeBuffer> buf(new ByteArrayCodeBuffer());
    Int(0x01020304).serialize(buf);
    ASSERT_EQ(buf->size(), 7u);
    // Three header bytes come first, with the type code in the middle, then the value with its low
    // byte first. That makes 3 + 4 = 7 bytes here and 3 + 8 = 11 for the 64-bit form below.
    const unsigned char intBytes[7] = {0, DT_INT, 0, 4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(buf->getBuffer(), intBytes, 7), 0);

    // Emptied so that the size and bytes checked next belong to the second form alone.
    buf->clear();
    Timestamp(0x0102030405060708LL).serialize(nullptr, buf);
    ASSERT_EQ(buf->size(), 11u);
    const unsigned char longBytes[11] = {0, DT_TIMESTAMP, 0, 8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(buf->getBuffer(), longBytes, 11), 0);

    // Element serialisation resumes at a byte offset.
    Long l(0x0102030405060708LL);
    char out[8] = {};
    // Starting at -1, which no successful call reports, shows that both outputs are really
    // written.
    int complete = -1, partial = -1;
    // The value lies in memory as 8, 7, 6, 5, 4, 3, 2, 1. Resuming at offset 6 with room for one
    // byte copies the 2, finishes no element and reports 7 as the offset for the next call.
    EXPECT_EQ(l.serialize(out, 1, 0, 6, complete, partial), 1);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(complete, 0);
    EXPECT_EQ(partial, 7);
    // With enough room the last two bytes complete the element: one element is counted and the
    // partial offset returns to 0.
    EXPECT_EQ(l.serialize(out, 8, 0, 6, complete, partial), 2);
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(partial, 0);
    // An offset beyond the 8 bytes, a negative offset and a negative buffer size are each answered
    // with -1, not with an exception.
    EXPECT_EQ(l.serialize(out, 8, 0, 9, complete, partial), -1);
    EXPECT_EQ(l.serialize(out, 8, 0, -1, complete, partial), -1);
    EXPECT_EQ(l.serialize(out, -1, 0, 0, complete, partial), -1);
}

// A decimal is the value times ten to the scale: 12 at scale 2 is 1200. Nulls are mapped to the
// decimal null and are not scaled.
TEST(IntegerScalar, DecimalForwarding) {
    Int v(12);
    EXPECT_EQ(v.getDecimal32(2), 1200);
    EXPECT_EQ(v.getDecimal64(0, 3), 12000);
    EXPECT_EQ(v.getDecimal128(38 - 37), 120);
    EXPECT_EQ(Int(NULL_INT).getDecimal64(2), NULL_DECIMAL64);
    EXPECT_THROW(Int(3).getDecimal32(9), RuntimeException);   // 3e9 does not fit 32 bits
    EXPECT_THROW(Int(3).getDecimal32(10), RuntimeException);  // scale out of range
    int buf[2];
    EXPECT_EQ(v.getDecimal32Const(0, 2, 1, buf), buf);
    EXPECT_EQ(buf[1], 120);
    Long l(0);
    // Decimal writes round, whereas setDouble() truncates: 1250 at scale 2 gives 13, and the
    // negative mirrors it as -13.
    EXPECT_TRUE(l.setDecimal64(0, 2, 1250LL));  // 12.50 rounds half away from zero
    EXPECT_EQ(l.getLong(), 13);
    EXPECT_TRUE(l.setDecimal64(0, 2, -1250LL));
    EXPECT_EQ(l.getLong(), -13);
    EXPECT_TRUE(l.setDecimal32(0, 0, NULL_DECIMAL32));
    EXPECT_TRUE(l.isNull());
    Int i(0);
    // On the writing side a value that does not fit is refused with false, while the reads above
    // throw.
    EXPECT_FALSE(i.setDecimal64(0, 0, 1LL << 40));  // does not fit
    const long long two[2] = {1, 2};
    EXPECT_FALSE(i.setDecimal64(0, 2, 0, two));
}

TEST(IntegerScalar, HashAndEqual) {
    EXPECT_EQ(Int(5).hash(), Int(5).hash());
    EXPECT_TRUE(Int(5).equal(new Int(5)));
    // Equality also requires the same type, so a 5 of another width is different.
    EXPECT_FALSE(Int(5).equal(new Long(5)));
    EXPECT_TRUE(Int(NULL_INT).equal(new Int(NULL_INT)));
    EXPECT_TRUE(Double(0.0).equal(new Double(-0.0)));
    // The two zeros have different bit patterns but compare equal, so they must hash alike.
    // Hashing the raw bits would break lookups by key.
    EXPECT_EQ(Double(0.0).hash(), Double(-0.0).hash());
    EXPECT_EQ(Int(5).size(), 1);
    EXPECT_EQ(Int(5).columns(), 1);
    EXPECT_EQ(Int(5).getAllocatedMemory(), 24);
    EXPECT_EQ(Long(5).getAllocatedMemory(), 32);
}

TEST(IntegerScalar, BoolStoresZeroOrOne) {
    Bool b(0);
    b.setInt(256);
    // 256 has a zero low byte, so storing it by narrowing would give false. The value is tested
    // against zero instead, and for the same reason 0.5 below is true although its integer part is
    // 0.
    EXPECT_EQ(b.getRawValue(), 1);
    b.setDouble(0.5);
    EXPECT_EQ(b.getRawValue(), 1);
    b.setLong(0);
    EXPECT_EQ(b.getRawValue(), 0);
    EXPECT_TRUE(b.assign(new Int(-9)));
    EXPECT_EQ(b.getRawValue(), 1);
    EXPECT_EQ(b.getString(), "true");
    EXPECT_EQ(b.getCategory(), LOGICAL);
}

}  // namespace
