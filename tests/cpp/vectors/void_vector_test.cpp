// VOID vectors: every element null, appends and writes of nulls only, reads that give nulls.
#include <gtest/gtest.h>

#include <string>

#include "hcx/Scalar.h"
#include "hcx/ScalarFactory.h"
#include "hcx/StringScalar.h"
#include "hcx/TypeNames.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"

using namespace hcx;

namespace {

// The returned pointer owns the new vector.
VectorSP voidVector(INDEX size, INDEX capacity = 0) { return VectorSP(Util::createVector(DT_VOID, size, capacity)); }

TEST(VoidVector, IsAVectorOfNulls) {
    VectorSP v = voidVector(3, 8);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->getType(), DT_VOID);
    EXPECT_EQ(v->getCategory(), NOTHING);
    EXPECT_EQ(v->getForm(), DF_VECTOR);
    EXPECT_EQ(v->size(), 3);
    EXPECT_GE(v->capacity(), 8);
    EXPECT_TRUE(v->getNullFlag());
    EXPECT_TRUE(v->hasNull());
    // Nulls print as blanks, so three elements show as two commas.
    EXPECT_EQ(v->getString(), "[,,]");
    for (INDEX i = 0; i < 3; ++i) {
        EXPECT_TRUE(v->isNull(i));
        ConstantSP e = v->get(i);
        EXPECT_EQ(e->getType(), DT_VOID);
        EXPECT_TRUE(e->isNull());
        EXPECT_EQ(v->getInt(i), NULL_INT);
        EXPECT_EQ(v->getLong(i), NULL_LONG);
        EXPECT_EQ(v->getDouble(i), NULL_DOUBLE);
        EXPECT_EQ(v->getBool(i), NULL_BOOL);
        EXPECT_EQ(v->getString(i), "");
    }
    VectorSP empty = voidVector(0);
    EXPECT_EQ(empty->size(), 0);
    // The null flag follows the contents and not the type: with no elements there is no null.
    EXPECT_FALSE(empty->getNullFlag());
    EXPECT_EQ(empty->getString(), "[]");
}

TEST(VoidVector, BlockReadsGiveNulls) {
    VectorSP v = voidVector(5);
    // The buffers start as zeros, so a read that filled nothing would fail the comparison with the
    // null values.
    long long longs[5] = {};
    double doubles[5] = {};
    int ints[5] = {};
    char flags[5] = {};
    const long long* l = v->getLongConst(1, 4, longs);
    const double* d = v->getDoubleConst(0, 5, doubles);
    const int* n = v->getIntConst(0, 5, ints);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(l[k], NULL_LONG);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(d[k], NULL_DOUBLE);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(n[k], NULL_INT);
    ASSERT_TRUE(v->isNull(0, 5, flags));
    for (char f : flags) EXPECT_EQ(f, 1);
    // The same flags still hold 1 from isNull, so isValid has to overwrite each of them with 0.
    ASSERT_TRUE(v->isValid(0, 5, flags));
    for (char f : flags) EXPECT_EQ(f, 0);
    // Elements 3 to 6 of a vector of 5: a block that runs past the end throws, as do the positions
    // just outside either end.
    EXPECT_ANY_THROW(v->getLongConst(3, 4, longs));
    EXPECT_ANY_THROW(v->get(5));
    EXPECT_ANY_THROW(v->get(-1));
}

TEST(VoidVector, TakesNullsAndRefusesValues) {
    VectorSP v = voidVector(0);
    // added is how far the size must grow, 0 for a refused value.
    struct Case {
        const char* what;
        ConstantSP value;
        bool taken;
        INDEX added;
    };
    // What counts is being null, not the type: a null INT is taken, while INT 1 and the vector of
    // INT are refused.
    const Case cases[] = {
        {"null VOID", new Void(true, false), true, 1},
        {"void placeholder", new Void(false, false), true, 1},
        {"null INT", Util::createNullConstant(DT_INT, 0), true, 1},
        {"VOID vector", voidVector(3), true, 3},
        {"INT 1", new Int(1), false, 0},
        {"STRING", new String("x"), false, 0},
        {"INT vector", VectorSP(Util::createVector(DT_INT, 2)), false, 0},
    };
    // Running size over the cases; the four accepted ones bring it to 1 + 1 + 1 + 3 = 6.
    INDEX expected = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(v->append(c.value), c.taken) << c.what;
        expected += c.added;
        EXPECT_EQ(v->size(), expected) << c.what;
    }
    // The null scalar is repeated to add four elements.
    EXPECT_TRUE(v->append(new Void(true, false), 0, 4));
    EXPECT_EQ(v->size(), expected + 4);
    // Refused even for a count of zero, before any value could matter.
    EXPECT_FALSE(v->appendInt(nullptr, 0)) << "typed appends carry values";

    VectorSP w = voidVector(4);
    EXPECT_TRUE(w->fill(0, 4, Expression::null_));
    EXPECT_FALSE(w->fill(0, 4, new Int(1)));
    // Positions 2 to 4 do not fit in a vector of 4, so the fill is refused although the value is
    // null.
    EXPECT_FALSE(w->fill(2, 3, Expression::null_));
    EXPECT_TRUE(w->set(1, Util::createNullConstant(DT_DOUBLE, 0)));
    EXPECT_FALSE(w->set(1, new Int(7)));
    // A write past the end returns false, whereas a read there throws.
    EXPECT_FALSE(w->set(4, Expression::null_));
    EXPECT_EQ(w->getString(), "[,,,]");
}

TEST(VoidVector, CopiesSlicesAndResizes) {
    VectorSP v = voidVector(4);
    VectorSP sub = v->getSubVector(1, 2);
    EXPECT_EQ(sub->getType(), DT_VOID);
    EXPECT_EQ(sub->size(), 2);
    // Start 3 plus length 2 is 5, beyond the 4 elements.
    EXPECT_ANY_THROW(v->getSubVector(3, 2));
    VectorSP copy = v->getValue(10);
    // 10 is the wanted capacity of the copy, not its size.
    EXPECT_EQ(copy->size(), 4);
    EXPECT_GE(copy->capacity(), 10);
    // Positions 0, 1 and 2; the picked result keeps the VOID type.
    ConstantSP picked = v->get(ConstantSP(Util::createIndexVector(0, 3)));
    EXPECT_EQ(picked->getType(), DT_VOID);
    EXPECT_EQ(picked->size(), 3);
    EXPECT_TRUE(v->resize(6));
    EXPECT_EQ(v->size(), 6);
    v->clear();
    EXPECT_EQ(v->size(), 0);
    // A negative size is refused with false rather than an exception.
    EXPECT_FALSE(v->resize(-1));
}

}  // namespace
