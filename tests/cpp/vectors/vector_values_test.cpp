// Element access, conversions on write and append, null handling and copies of vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "hcx/DecimalScalar.h"
#include "hcx/Scalar.h"
#include "hcx/SpecialScalars.h"
#include "hcx/StringScalar.h"
#include "hcx/StringVector.h"
#include "hcx/Temporal.h"
#include "hcx/TypeNames.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"

using namespace hcx;

namespace {

// Appends a number and a null to a vector of each type, then checks that the element scalar and
// the vector's own text agree on type, scale and value.
TEST(VectorValues, ElementsComeOutAsScalarsOfTheVectorType) {
    // For temporals, stored is the raw count in the type's unit; for decimals it is a whole number
    // that the append scales, so 3 at scale 2 prints as 3.00.
    struct Case {
        DATA_TYPE type;
        int scale;
        long long stored;
        std::string text;
    };
    // The counts can be worked out by hand: DATE 19727 is days since 1970.01.01, MONTH 24288 is
    // 2024 * 12 + 0, MINUTE 570 is 9 * 60 + 30, and DATEHOUR 473465 is 19727 * 24 + 17.
    const Case cases[] = {
        {DT_BOOL, 0, 1, "true"},          {DT_CHAR, 0, 65, "65"},   {DT_SHORT, 0, -7, "-7"},
        {DT_INT, 0, 42, "42"},            {DT_LONG, 0, 1LL << 40, "1099511627776"},
        {DT_DATE, 0, 19727, "2024.01.05"}, {DT_MONTH, 0, 24288, "2024.01M"},
        {DT_TIME, 0, 34200000, "09:30:00.000"}, {DT_MINUTE, 0, 570, "09:30m"},
        {DT_SECOND, 0, 34200, "09:30:00"}, {DT_DATETIME, 0, 1704447000, "2024.01.05T09:30:00"},
        {DT_DATEHOUR, 0, 473465, "2024.01.05T17"}, {DT_TIMESTAMP, 0, 1704447000123LL, "2024.01.05T09:30:00.123"},
        {DT_DECIMAL32, 2, 3, "3.00"},     {DT_DECIMAL64, 1, 3, "3.0"}, {DT_DECIMAL128, 3, 3, "3.000"},
    };
    for (const Case& c : cases) {
        const std::string name = Util::getDataTypeString(c.type);
        VectorSP v(Util::createVector(c.type, 0, 0, true, c.scale));
        const long long values[] = {c.stored, NULL_LONG};
        ASSERT_TRUE(v->appendLong(values, 2)) << name;
        ConstantSP e = v->get(0);
        EXPECT_TRUE(e->isScalar()) << name;
        EXPECT_EQ(e->getType(), c.type) << name;
        EXPECT_EQ(e->getExtraParamForType(), c.scale) << name;
        EXPECT_EQ(e->getString(), c.text) << name;
        EXPECT_EQ(v->getString(0), c.text) << name;
        EXPECT_TRUE(v->get(1)->isNull()) << name;
        EXPECT_EQ(v->getString(1), "") << name;
    }
    // For these three types only the type of the element scalar is checked.
    VectorSP f(Util::createVector(DT_FLOAT, 1));
    EXPECT_EQ(f->get(0)->getType(), DT_FLOAT);
    VectorSP ip(Util::createVector(DT_IPADDR, 1));
    EXPECT_EQ(ip->get(0)->getType(), DT_IPADDR);
    VectorSP pt(Util::createVector(DT_POINT, 1));
    EXPECT_EQ(pt->get(0)->getType(), DT_POINT);
}

TEST(VectorValues, NaNAndInfinityBecomeNull) {
    for (DATA_TYPE type : {DT_DOUBLE, DT_FLOAT}) {
        VectorSP v(Util::createVector(type, 0));
        // One finite value leads, so the test also shows that the conversion leaves its neighbours
        // alone.
        const double in[] = {1.0, std::nan(""), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
        ASSERT_TRUE(v->appendDouble(in, 4));
        EXPECT_FALSE(v->isNull(0));
        for (INDEX k = 1; k < 4; ++k) EXPECT_TRUE(v->isNull(k)) << Util::getDataTypeString(type) << " " << k;
        EXPECT_TRUE(v->getNullFlag());
        // The single-element write must map NaN as the block append does; element 0 held 1.0 until
        // here.
        v->setDouble(0, std::nan(""));
        EXPECT_TRUE(v->isNull(0));
    }
}

TEST(VectorValues, AppendsConvertBetweenNumbers) {
    VectorSP d(Util::createVector(DT_DOUBLE, 0));
    // Holds 1, null, 3 once the null is set, so the append must carry a null across from INT to
    // DOUBLE.
    VectorSP ints(Util::createIndexVector(1, 3));
    ints->setNull(1);
    ASSERT_TRUE(d->append(ConstantSP(ints.get())));
    ASSERT_TRUE(d->append(ConstantSP(new Int(9))));
    // Scale 2 with raw value 125 is 1.25.
    ASSERT_TRUE(d->append(ConstantSP(new Decimal<long long>(2, 125))));
    // The untyped null adds one element, which brings the size to 3 + 1 + 1 + 1 = 6.
    ASSERT_TRUE(d->append(Expression::null_));
    EXPECT_EQ(d->size(), 6);
    EXPECT_EQ(d->getDouble(0), 1.0);
    EXPECT_TRUE(d->isNull(1));
    EXPECT_EQ(d->getDouble(3), 9.0);
    EXPECT_DOUBLE_EQ(d->getDouble(4), 1.25);
    EXPECT_TRUE(d->isNull(5));

    // BOOL columns store 1 for any non-zero number.
    VectorSP b(Util::createVector(DT_BOOL, 0));
    // NULL_INT has to be recognised before the non-zero test, or it would be stored as true.
    const int in[] = {5, 0, NULL_INT, -2};
    ASSERT_TRUE(b->appendInt(in, 4));
    EXPECT_EQ(b->getString(), "[true,false,,true]");
    int out[4];
    EXPECT_EQ(b->getIntConst(0, 4, out)[3], 1);

    // A decimal column scales numbers and rescales decimals; floats round half away from zero.
    VectorSP dec(Util::createVector(DT_DECIMAL64, 0, 0, true, 2));
    // Expected raw values at scale 2: 2 becomes 200, -0.125 is -12.5 hundredths and goes to -13,
    // and 12345 at scale 4 is 1.2345, which becomes 123.
    ASSERT_TRUE(dec->append(ConstantSP(new Int(2))));
    ASSERT_TRUE(dec->append(ConstantSP(new Double(1.005))));
    ASSERT_TRUE(dec->append(ConstantSP(new Double(-0.125))));
    ASSERT_TRUE(dec->append(ConstantSP(new Decimal<int>(4, 12345))));
    long long raw[4];
    // Element 1 is not compared: 1.005 has no exact double, so whether it gives 100 or 101 depends
    // on how the scaling is computed.
    const long long* r = dec->getDecimal64Const(0, 4, 2, raw);
    EXPECT_EQ(r[0], 200);
    EXPECT_EQ(r[2], -13);
    EXPECT_EQ(r[3], 123);

    // Texts are not numbers, and numbers are not texts.
    VectorSP s(Util::createVector(DT_STRING, 0));
    EXPECT_FALSE(d->append(ConstantSP(new String("1"))));
    EXPECT_FALSE(s->append(ConstantSP(new Int(1))));
    EXPECT_EQ(s->size(), 0);
}

TEST(VectorValues, IndexedReadsAndWrites) {
    VectorSP v(Util::createIndexVector(0, 10));
    VectorSP positions(Util::createVector(DT_INT, 0));
    // -1 and 10 lie just outside the ten elements; an indexed read gives null there instead of
    // throwing.
    const int idx[] = {9, -1, 3, 10};
    positions->appendInt(idx, 4);
    ConstantSP picked = v->get(ConstantSP(positions.get()));
    EXPECT_EQ(picked->getString(), "[9,,3,]");
    int gathered[4];
    ASSERT_TRUE(v->getInt(idx, 4, gathered));
    EXPECT_EQ(gathered[1], NULL_INT);
    EXPECT_EQ(gathered[0], 9);

    // Positions 2, 3 and 4; the single value is written to each of them.
    VectorSP where(Util::createIndexVector(2, 3));
    ASSERT_TRUE(v->set(ConstantSP(where.get()), ConstantSP(new Int(-1))));
    EXPECT_EQ(v->getString(), "[0,1,-1,-1,-1,5,6,7,8,9]");
    // No element is null at this first call, so the null set next at position 0 is the one that
    // the second call turns into 100.
    v->nullFill(ConstantSP(new Int(0)));
    v->setNull(0);
    v->nullFill(ConstantSP(new Int(100)));
    EXPECT_EQ(v->getInt(0), 100);
    EXPECT_FALSE(v->hasNull());

    VectorSP texts(Util::createVector(DT_STRING, 0));
    const std::string s[] = {"a", "b", "c"};
    texts->appendString(s, 3);
    VectorSP order(Util::createVector(DT_INT, 0));
    const int o[] = {2, 0};
    order->appendInt(o, 2);
    EXPECT_EQ(texts->get(ConstantSP(order.get()))->getString(), "[c,a]");
}

TEST(VectorValues, TextAppendsKeepShortAndLongTextsAndNulls) {
    // Texts of 22 bytes stay inline, 23 take a buffer; copies of both must own their bytes.
    const std::string inlineText(22, 'i'), longText(23, 'l');
    // The typed pointer gives access to the StringVector overloads, while hold owns the vector and
    // must outlive each use of texts.
    auto* texts = static_cast<StringVector*>(Util::createVector(DT_STRING, 0));
    VectorSP hold(texts);
    // The default view is empty and is stored as null; the last one has an explicit length, so its
    // zero byte does not end the text.
    const std::string_view views[] = {inlineText, longText, std::string_view(), std::string_view("x\0y", 3)};
    ASSERT_TRUE(texts->appendString(views, 4));
    EXPECT_EQ(texts->getString(0), inlineText);
    EXPECT_EQ(texts->getString(1), longText);
    EXPECT_TRUE(texts->isNull(2));
    EXPECT_EQ(texts->getString(3), std::string("x\0y", 3));
    EXPECT_TRUE(texts->hasNull());

    // Appended a few at a time, many times over: every earlier text survives each growth.
    const HalcyraString pair[] = {HalcyraString(inlineText), HalcyraString(longText)};
    // Adds 10000 texts after the first four. Inline texts land on even positions and long ones on
    // odd, so 4 + 9998 is inline and 4 + 9999 is long.
    for (int round = 0; round < 5000; ++round) ASSERT_TRUE(texts->appendString(pair, 2));
    ASSERT_EQ(texts->size(), 4 + 10000);
    EXPECT_EQ(texts->getString(1), longText);
    EXPECT_EQ(texts->getString(4 + 9998), inlineText);
    EXPECT_EQ(texts->getString(4 + 9999), longText);
    // The copy is taken before the long text is replaced, so it must still show the old bytes
    // afterwards.
    VectorSP copy = texts->getValue(0);
    texts->setString(1, "changed");
    EXPECT_EQ(copy->getString(1), longText);
}

TEST(VectorValues, CopiesReversalAndResize) {
    VectorSP v(Util::createIndexVector(0, 6));
    VectorSP sub = v->getSubVector(1, 3);
    EXPECT_EQ(sub->getString(), "[1,2,3]");
    sub->setInt(0, 50);
    EXPECT_EQ(v->getInt(1), 1);  // a copy, not a view
    v->reverse();
    EXPECT_EQ(v->getString(), "[5,4,3,2,1,0]");
    // Turns round positions 1 and 2 only: 4, 3 becomes 3, 4.
    v->reverse(1, 2);
    EXPECT_EQ(v->getString(), "[5,3,4,2,1,0]");
    // Growing from 6 to 8 fills the new places with nulls, which must also raise the null flag.
    ASSERT_TRUE(v->resize(8));
    EXPECT_TRUE(v->isNull(7));
    EXPECT_TRUE(v->getNullFlag());
    // Clearing drops the flag along with the elements, as an empty vector has no nulls.
    v->clear();
    EXPECT_EQ(v->size(), 0);
    EXPECT_FALSE(v->getNullFlag());
    // A range outside the vector throws, whereas a negative size is refused with false.
    EXPECT_THROW(v->getSubVector(0, 1), RuntimeException);
    EXPECT_FALSE(v->resize(-1));

    VectorSP texts(Util::createVector(DT_STRING, 0));
    const std::string s[] = {"a long text that does not fit inline", "b"};
    texts->appendString(s, 2);
    // The argument asks for capacity in the copy; the elements stay the same two.
    VectorSP copy = texts->getValue(10);
    EXPECT_GE(copy->capacity(), 10);
    copy->setString(0, "changed");
    EXPECT_EQ(texts->getString(0), s[0]);
    // Source and target share the storage that may grow here, so exactly the two original texts
    // must be read, giving four and not an endless or broken copy.
    ASSERT_TRUE(texts->append(ConstantSP(texts.get())));  // appending a vector to itself
    EXPECT_EQ(texts->getString(), "[a long text that does not fit inline,b,a long text that does not fit inline,b]");
}

TEST(VectorValues, StringsAndBlobs) {
    VectorSP blob(Util::createVector(DT_BLOB, 0));
    // The length is given because the bytes contain a zero, which a BLOB must keep: the size stays
    // 3.
    std::string bytes("a\0b", 3);
    ASSERT_TRUE(blob->appendString(&bytes, 1));
    EXPECT_EQ(blob->getString(0).size(), 3u);
    EXPECT_EQ(blob->get(0)->getType(), DT_BLOB);
    VectorSP s(Util::createVector(DT_STRING, 2));
    ASSERT_TRUE(s->set(1, ConstantSP(new String("x"))));
    // Fills one element from position 0, so the text at position 1 is untouched.
    ASSERT_TRUE(s->fill(0, 1, Expression::null_));
    EXPECT_TRUE(s->isNull(0));
    EXPECT_EQ(s->getString(1), "x");
    // As a script a null text is written as a quoted empty string, unlike getString, which leaves
    // the place blank.
    EXPECT_EQ(s->getScript(), "[\"\",\"x\"]");
    // Texts as writable C strings, as well as const ones; a null pointer is the empty text.
    std::string first("p"), second("q");
    // The pointers lead into first and second, which therefore have to be non-const and stay alive
    // during the append.
    char* raw[] = {first.data(), nullptr, second.data()};
    for (DATA_TYPE type : {DT_STRING, DT_SYMBOL}) {
        VectorSP t(Util::createVector(type, 0));
        ASSERT_TRUE(t->appendString(raw, 3));
        EXPECT_EQ(t->getString(), "[p,,q]");
        EXPECT_TRUE(t->isNull(1));
    }
}

// The buffer pattern: get a writable buffer, fill it, hand it back with the range write. At the
// stored width the buffer is the storage; otherwise it is the scratch and the write converts.
TEST(VectorValues, WritableBuffersAndTheirWriteBack) {
    VectorSP dec(Util::createVector(DT_DECIMAL64, 4, 4, true, 2));
    long long scratch[4];
    // The vector has scale 2 and scale 2 is asked for, so no conversion is needed and the storage
    // itself comes back.
    long long* own = dec->getDecimal64Buffer(0, 4, 2, scratch);
    EXPECT_EQ(own, static_cast<long long*>(dec->getDataArray()));
    own[0] = 125;
    own[1] = NULL_LONG;
    // The values are already in place, but writing through the pointer cannot update the null
    // flag; handing the buffer back does.
    ASSERT_TRUE(dec->setDecimal64(0, 4, 2, own));
    EXPECT_TRUE(dec->getNullFlag());
    EXPECT_DOUBLE_EQ(dec->getDouble(0), 1.25);

    // At scale 4 the raw numbers differ from the stored ones, so the caller works in scratch and
    // nothing changes until the write.
    long long* other = dec->getDecimal64Buffer(0, 2, 4, scratch);
    EXPECT_EQ(other, scratch);
    other[0] = 31415;  // 3.1415 at scale 4 -> 3.14
    other[1] = -50;    // -0.005 -> -0.01, half away from zero
    ASSERT_TRUE(dec->setDecimal64(0, 2, 4, other));
    EXPECT_EQ(dec->getDecimal64(0, 2), 314);
    EXPECT_EQ(dec->getDecimal64(1, 2), -1);
    // Past the vector's end the buffer is the scratch and the write is refused.
    EXPECT_EQ(dec->getDecimal64Buffer(3, 2, 2, scratch), scratch);
    EXPECT_FALSE(dec->setDecimal64(3, 2, 2, scratch));

    VectorSP ints(Util::createVector(DT_INT, 3));
    int ibuf[3];
    // INT is the stored width, so the pointer is not the caller's buffer.
    int* p = ints->getIntBuffer(0, 3, ibuf);
    EXPECT_NE(p, ibuf);
    p[2] = 7;
    ASSERT_TRUE(ints->setInt(0, 3, p));
    EXPECT_EQ(ints->getInt(2), 7);
    long long lbuf[3];
    // The 64-bit view of a 32-bit column needs the scratch; setLong narrows it back and turns
    // NULL_LONG into the INT null.
    long long* widened = ints->getLongBuffer(0, 3, lbuf);
    EXPECT_EQ(widened, lbuf);
    widened[0] = NULL_LONG;
    widened[1] = 8;
    widened[2] = 9;
    ASSERT_TRUE(ints->setLong(0, 3, widened));
    EXPECT_EQ(ints->getString(), "[,8,9]");
    EXPECT_TRUE(ints->getNullFlag());
}

}  // namespace
