// The vector factories: types made and refused, adopted caller storage, index vectors, and the
// storage address that stays valid until the vector outgrows its capacity.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hcx/Alloc.h"
#include "hcx/HcxVector.h"
#include "hcx/Scalar.h"
#include "hcx/SpecialScalars.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/TypeNames.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"

using namespace hcx;

namespace {

// Builds vectors through Util's factories and HcxVector::createVector, then reads them back
// through the Vector interface. A creation call ends in one of three ways: a vector, which a
// VectorSP takes over, a null pointer for a type or storage the factory does not take, or a
// RuntimeException for a bad scale, size or block exponent. Tests that offer their own storage get
// it from myAlloc and do not free it once a vector has adopted it. After a refusal by null pointer
// the block still belongs to the caller.
TEST(VectorFactory, MakesEveryValueTypeAndRefusesTheRest) {
    struct Case {
        DATA_TYPE type;
        int scale;
        bool made;
    };
    // The decimals are asked for at scales 9, 18 and 38. The last row adds ARRAY_TYPE_BASE to an
    // element type, which gives an array type that createVector refuses, although the plain DT_INT
    // is accepted.
    const Case cases[] = {
        {DT_BOOL, 0, true},     {DT_CHAR, 0, true},        {DT_SHORT, 0, true},      {DT_INT, 0, true},
        {DT_LONG, 0, true},     {DT_DATE, 0, true},        {DT_MONTH, 0, true},      {DT_TIME, 0, true},
        {DT_MINUTE, 0, true},   {DT_SECOND, 0, true},      {DT_DATETIME, 0, true},   {DT_TIMESTAMP, 0, true},
        {DT_NANOTIME, 0, true}, {DT_NANOTIMESTAMP, 0, true}, {DT_DATEHOUR, 0, true}, {DT_FLOAT, 0, true},
        {DT_DOUBLE, 0, true},   {DT_SYMBOL, 0, true},      {DT_STRING, 0, true},     {DT_BLOB, 0, true},
        {DT_UUID, 0, true},     {DT_IPADDR, 0, true},      {DT_INT128, 0, true},     {DT_POINT, 0, true},
        {DT_COMPLEX, 0, true},  {DT_ANY, 0, true},         {DT_DECIMAL32, 9, true},  {DT_DECIMAL64, 18, true},
        {DT_DECIMAL128, 38, true}, {DT_VOID, 0, true},     {DT_FUNCTIONDEF, 0, false}, {DT_HANDLE, 0, false},
        {DT_DICTIONARY, 0, false}, {DT_NONE_GIVEN, 0, false}, {DT_EXTENSION, 0, false},
        {static_cast<DATA_TYPE>(DT_INT + ARRAY_TYPE_BASE), 0, false},
    };
    for (const Case& c : cases) {
        VectorSP v(Util::createVector(c.type, 3, 10, true, c.scale));
        // The assertion ends the whole test at the first type that differs from the table, so the
        // message has to name that type.
        ASSERT_EQ(static_cast<bool>(v), c.made) << Util::getDataTypeString(c.type);
        // A refused type gives a null pointer, so the checks below must not run for it.
        if (!v) continue;
        EXPECT_EQ(v->getType(), c.type);
        EXPECT_EQ(v->getForm(), DF_VECTOR);
        EXPECT_EQ(v->getCategory(), Util::getCategory(c.type));
        EXPECT_EQ(v->size(), 3);
        // The capacity asked for is a lower bound. An exact comparison would fail for a vector
        // that rounds its block up.
        EXPECT_GE(v->capacity(), 10);
        // The scale comes back for the decimals, and the rows with scale 0 report 0.
        EXPECT_EQ(v->getExtraParamForType(), c.scale);
    }
}

TEST(VectorFactory, NewElementsAreZeroOrEmpty) {
    VectorSP i(Util::createVector(DT_INT, 4));
    for (INDEX k = 0; k < 4; ++k) EXPECT_EQ(i->getInt(k), 0);
    // Zero is an ordinary INT value, so a vector of new zeros must not claim to hold nulls.
    EXPECT_FALSE(i->getNullFlag());
    VectorSP s(Util::createVector(DT_STRING, 2));
    EXPECT_EQ(s->getString(1), "");
    // Where the zero element is the null, the null flag says so.
    for (DATA_TYPE type : {DT_STRING, DT_SYMBOL, DT_UUID, DT_IPADDR, DT_INT128, DT_ANY}) {
        VectorSP v(Util::createVector(type, 2));
        // The answer of hasNull and the stored flag are checked separately, because a new vector
        // must get both right before anything has been written to it.
        EXPECT_TRUE(v->hasNull()) << Util::getDataTypeString(type);
        EXPECT_TRUE(v->getNullFlag()) << Util::getDataTypeString(type);
    }
    VectorSP points(Util::createVector(DT_POINT, 2));
    // A point of zeros counts as a value, unlike the zero element of the types in the loop above.
    EXPECT_FALSE(points->hasNull());
}

// Bad arguments throw, whereas an unsupported type gives a null pointer. Scale 10 is one above the
// 9 that DT_DECIMAL32 accepts in the first test, and it is refused even for a vector of size 0, so
// the check does not depend on there being elements.
TEST(VectorFactory, RefusesBadScalesAndSizes) {
    EXPECT_THROW(Util::createVector(DT_DECIMAL32, 0, 0, true, 10), RuntimeException);
    EXPECT_THROW(Util::createVector(DT_DECIMAL64, 0, 0, true, -1), RuntimeException);
    EXPECT_THROW(Util::createVector(DT_INT, -1), RuntimeException);
    EXPECT_THROW(Util::createIndexVector(0, -1), RuntimeException);
}

TEST(VectorFactory, AdoptsCallerStorage) {
    // The block has room for 8 values and only the first 5 are set. That matches the size of 5 and
    // the capacity of 8 given to the factory, so the unset tail is never read as elements.
    auto* data = static_cast<long long*>(myAlloc(8 * sizeof(long long)));
    for (int k = 0; k < 5; ++k) data[k] = k * 10;
    VectorSP v(Util::createVector(DT_TIMESTAMP, 5, 8, true, 0, data, nullptr, 0, false));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->getDataArray(), data);  // no copy
    EXPECT_EQ(v->size(), 5);
    EXPECT_EQ(v->capacity(), 8);
    EXPECT_EQ(v->getLong(4), 40);
    EXPECT_FALSE(v->getNullFlag());
    // Appending within the capacity keeps the adopted block.
    const long long more[] = {50, 60, 70};
    // 5 elements plus 3 make exactly the capacity of 8, the largest append that needs no new
    // block.
    ASSERT_TRUE(v->appendLong(more, 3));
    EXPECT_EQ(v->getDataArray(), data);
    // The caller's null flag is taken as given.
    auto* withNull = static_cast<int*>(myAlloc(2 * sizeof(int)));
    withNull[0] = 1;
    withNull[1] = NULL_INT;
    // The capacity is passed as 0 here, yet the vector reports 2: a capacity below the size is
    // raised to the size.
    VectorSP n(Util::createVector(DT_INT, 2, 0, true, 0, withNull, nullptr, 0, true));
    EXPECT_TRUE(n->getNullFlag());
    EXPECT_EQ(n->capacity(), 2);
    // Decimals adopt their raw values at the given scale.
    auto* raw = static_cast<__int128*>(myAlloc(sizeof(__int128)));
    raw[0] = 150;
    VectorSP d(Util::createVector(DT_DECIMAL128, 1, 1, true, 2, raw, nullptr, 0, false));
    // The raw integer 150 at scale 2 reads as 150 / 100 = 1.5. Adoption must not scale the value a
    // second time.
    EXPECT_DOUBLE_EQ(d->getDouble(0), 1.5);
}

TEST(VectorFactory, AdoptsSegmentsAsOneBlock) {
    // 10 doubles in blocks of 4 (2^2): 4 + 4 + 2.
    auto** segments = static_cast<void**>(myAlloc(3 * sizeof(void*)));
    for (int b = 0; b < 3; ++b) {
        auto* block = static_cast<double*>(myAlloc(4 * sizeof(double)));
        // Each value equals its position in the whole vector, so a block joined in the wrong place
        // shows at once. Element 9 is slot 1 of block 2: 2 * 4 + 1 = 9. Slots 2 and 3 of the last
        // block are filled too but lie past the size of 10.
        for (int k = 0; k < 4; ++k) block[k] = b * 4 + k;
        segments[b] = block;
    }
    // The data pointer is null and the segment table takes its place. The 2 after it is the
    // exponent of the block length, not the length itself.
    VectorSP v(Util::createVector(DT_DOUBLE, 10, 0, true, 0, nullptr, segments, 2, false));
    ASSERT_EQ(v->size(), 10);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(v->getDouble(k), k);
    // An exponent of 31 is refused by an exception, even though only one element is asked for.
    EXPECT_THROW(Util::createVector(DT_DOUBLE, 1, 0, true, 0, nullptr, segments, 31, false), RuntimeException);
}

TEST(VectorFactory, TextAndAnyVectorsRefuseStorage) {
    auto* data = static_cast<char*>(myAlloc(64));
    // One block is offered to four types in turn. This works only because a refusal neither keeps
    // nor frees it; otherwise the next round and the final myFree would use a dead block.
    for (DATA_TYPE t : {DT_STRING, DT_SYMBOL, DT_ANY, DT_VOID}) {
        EXPECT_EQ(Util::createVector(t, 1, 1, true, 0, data, nullptr, 0, false), nullptr) << Util::getDataTypeString(t);
    }
    myFree(data);  // left alone by every refusal
    // Without storage the 9-argument form allocates its own.
    VectorSP s(Util::createVector(DT_STRING, 2, 4, true, 0, nullptr, nullptr, 0, false));
    EXPECT_EQ(s->size(), 2);
}

TEST(VectorFactory, IndexVector) {
    // The arguments are the first value and the length, so 5 and 4 give 5 to 8.
    VectorSP v(Util::createIndexVector(5, 4));
    EXPECT_EQ(v->getType(), DT_INT);
    EXPECT_EQ(v->getString(), "[5,6,7,8]");
    // A length of 0 is valid, unlike the negative length refused above, and the result can still
    // grow by appending.
    VectorSP empty(Util::createIndexVector(0, 0));
    EXPECT_EQ(empty->size(), 0);
    const INDEX more[] = {3};
    EXPECT_TRUE(empty->appendIndex(more, 1));
}

TEST(VectorFactory, DataArrayStaysValidUntilGrowthPastCapacity) {
    VectorSP v(Util::createVector(DT_DOUBLE, 0, 100));
    void* before = v->getDataArray();
    ASSERT_NE(before, nullptr);
    for (int k = 0; k < 100; ++k) {
        const double d = k;
        // Each append adds one element, and the hundredth reaches the capacity asked for without
        // passing it, so the address taken before the loop must still hold.
        v->appendDouble(&d, 1);
    }
    EXPECT_EQ(v->getDataArray(), before);
    // Writes through the address are the vector's values.
    static_cast<double*>(before)[7] = 70.5;
    EXPECT_EQ(v->getDouble(7), 70.5);
    // Shrinking lowers the size but keeps the block, so a later reserve of 100 finds the room
    // already there.
    ASSERT_TRUE(v->resize(60));
    EXPECT_EQ(v->getDataArray(), before);
    ASSERT_TRUE(v->reserve(100));
    EXPECT_EQ(v->getDataArray(), before);
    // Past the capacity the values move to a new block.
    const double extra[50] = {};
    // The size is 60 after the resize, so 50 more make 110, past the 100 asked for. From here on
    // the old address must not be used.
    ASSERT_TRUE(v->appendDouble(extra, 50));
    EXPECT_EQ(v->size(), 110);
    // Element 7 lies below the cut at 60, so the value written through the raw address survives
    // both the shrink and the move.
    EXPECT_EQ(v->getDouble(7), 70.5);
    EXPECT_GE(v->capacity(), 110);
}

TEST(VectorFactory, FillWithNullAndValues) {
    struct Case {
        DATA_TYPE type;
        ConstantSP value;
    };
    const Case cases[] = {
        {DT_BOOL, new Bool(1)},        {DT_INT, new Int(5)},      {DT_LONG, new Long(5)},
        {DT_DATE, new Date(19000)},    {DT_DOUBLE, new Double(1.5)}, {DT_STRING, new String("x")},
        {DT_SYMBOL, ConstantSP(String::symbol("x"))}, {DT_UUID, new Uuid(true)},
        {DT_DECIMAL64, new Int(5)},    {DT_ANY, new Int(5)},
    };
    for (const Case& c : cases) {
        const std::string name = Util::getDataTypeString(c.type);
        // Only the decimal needs a scale. With scale 2 the Int 5 is stored as a decimal and later
        // reads back as 5.00 rather than 5.
        VectorSP v(Util::createVector(c.type, 5, 5, true, c.type == DT_DECIMAL64 ? 2 : 0));
        ASSERT_TRUE(v->fill(0, 5, c.value)) << name;
        // Some of these types start with the null flag set, because their new elements are null.
        // Clearing it by hand after every element has been filled lets the check further down
        // prove that the null fill sets it again.
        v->setNullFlag(false);
        EXPECT_FALSE(v->hasNull()) << name;
        // The arguments are start and length, so elements 1, 2 and 3 become null while 0 and 4
        // keep the value. Both neighbours are checked to catch a fill that runs one too far.
        ASSERT_TRUE(v->fill(1, 3, Expression::null_)) << name;
        EXPECT_FALSE(v->isNull(0)) << name;
        for (INDEX k = 1; k < 4; ++k) EXPECT_TRUE(v->isNull(k)) << name << " " << k;
        EXPECT_FALSE(v->isNull(4)) << name;
        EXPECT_TRUE(v->getNullFlag()) << name;
        EXPECT_TRUE(v->hasNull(1, 1)) << name;
        EXPECT_FALSE(v->hasNull(4, 1)) << name;
        const std::string text = c.type == DT_DECIMAL64 ? "5.00" : c.value->getString();
        EXPECT_EQ(v->get(4)->getString(), text) << name;
        // Out of range: refused.
        EXPECT_FALSE(v->fill(4, 2, Expression::null_)) << name;
    }
    // A vector value supplies elements from valueOffset on.
    VectorSP target(Util::createVector(DT_LONG, 4));
    VectorSP source(Util::createIndexVector(100, 5));
    // The source holds 100 to 104. Offset 3 supplies 103 and 104, which go to elements 1 and 2 of
    // the target.
    ASSERT_TRUE(target->fill(1, 2, ConstantSP(source.get()), 3));
    EXPECT_EQ(target->getString(), "[0,103,104,0]");
    // Three elements from offset 3 would need source elements 3, 4 and 5, but the last one is 4.
    // The range must fit the source as well as the target.
    EXPECT_FALSE(target->fill(0, 3, ConstantSP(source.get()), 3));
}

TEST(VectorFactory, HcxVectorHandsItsStorageToTheEngineVector) {
    // Both are declared outside the block so that the storage can be compared and read after the
    // buffer has been destroyed. If the buffer still freed its block, the reads below would touch
    // dead memory.
    long long* storage = nullptr;
    VectorSP v;
    {
        HcxVector<long long> buffer(0, 3);
        const long long values[] = {1, NULL_LONG, 3};
        for (long long x : values) buffer.append(x);
        // The address is taken before the hand-over, while the buffer still holds the block.
        storage = buffer.data;
        v = buffer.createVector(DT_LONG, 0);
        // The block can be given away only once. A second vector over it would mean two owners, so
        // the call throws.
        EXPECT_THROW(buffer.createVector(DT_LONG, 0), RuntimeException);
    }
    EXPECT_EQ(v->getDataArray(), storage);
    EXPECT_EQ(v->getString(), "[1,,3]");
    // No flag was passed in: the NULL_LONG among the values is enough for the new vector to know
    // that it holds a null.
    EXPECT_TRUE(v->getNullFlag());

    HcxVector<std::string> texts(0, 2);
    texts.append("a");
    texts.append("b");
    VectorSP s1(texts.createVector(DT_STRING, 0));
    // A text buffer can serve twice, here once as STRING and once as SYMBOL, in contrast to the
    // numeric buffer above.
    VectorSP s2(texts.createVector(DT_SYMBOL, 0));
    EXPECT_EQ(s1->getString(1), "b");
    EXPECT_EQ(s2->getString(0), "a");

    HcxVector<__int128> decimals(0, 1);
    decimals.append(12345);
    // The raw 12345 keeps its digits, and the scale of 2 places the point: 123.45.
    VectorSP d(decimals.createVector(DT_DECIMAL128, 2));
    EXPECT_EQ(d->getExtraParamForType(), 2);
    EXPECT_DOUBLE_EQ(d->getDouble(0), 123.45);
}

}  // namespace
