// ANY vectors (elements of any form, checked access) and sub vectors (windows onto a source).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hcx/AnyVector.h"
#include "hcx/DecimalScalar.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/SubVector.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"

using namespace hcx;

namespace {

TEST(AnyVector, ElementsAreTheStoredObjects) {
    VectorSP any(Util::createVector(DT_ANY, 0, 3));
    ConstantSP one(new Long(1));
    ConstantSP text(new String("a"));
    ConstantSP column(Util::createIndexVector(0, 2));
    ASSERT_TRUE(any->append(one));
    ASSERT_TRUE(any->append(text));
    ASSERT_TRUE(any->append(column));  // a vector is one element
    ASSERT_EQ(any->size(), 3);
    const int before = column->refCount();
    ConstantSP third = any->get(2);
    EXPECT_EQ(third.get(), column.get());
    EXPECT_EQ(column->refCount(), before + 1);
    EXPECT_EQ(any->getLong(0), 1);
    EXPECT_EQ(any->getString(1), "a");
    EXPECT_EQ(any->getString(), "(1,a,[0,1])");
    EXPECT_EQ(any->getScript(), "(1,\"a\",[0,1])");
}

TEST(AnyVector, AccessOutsideTheElementsRaises) {
    VectorSP any(Util::createVector(DT_ANY, 0, 3));
    any->append(ConstantSP(new Int(7)));
    for (INDEX bad : {-1, 1, 100}) {
        EXPECT_THROW(any->get(bad), RuntimeException) << bad;
        EXPECT_THROW(any->getInt(bad), RuntimeException) << bad;
        EXPECT_THROW(any->isNull(bad), RuntimeException) << bad;
    }
    EXPECT_FALSE(any->set(1, ConstantSP(new Int(1))));
    int buf[2];
    EXPECT_THROW(any->getIntConst(0, 2, buf), RuntimeException);
}

TEST(AnyVector, ElementTypeAndRangeAppends) {
    auto* any = new AnyVector(0, 0);
    VectorSP holder(any);
    EXPECT_EQ(any->getElementType(), DT_ANY);
    any->setElementType(DT_STRING);
    EXPECT_EQ(any->getElementType(), DT_STRING);
    EXPECT_EQ(static_cast<AnyVector*>(any->getInstance(0).get())->getElementType(), DT_STRING);
    // A range of a vector appends its elements one by one.
    VectorSP source(Util::createIndexVector(10, 5));
    ASSERT_TRUE(any->append(ConstantSP(source.get()), 1, 3));
    ASSERT_EQ(any->size(), 3);
    EXPECT_EQ(any->get(0)->getInt(), 11);
    EXPECT_TRUE(any->get(0)->isScalar());
    // Scalar block reads of scalar elements, nulls included.
    any->append(Expression::null_);
    long long buf[4];
    const long long* p = any->getLongConst(0, 4, buf);
    EXPECT_EQ(p[2], 13);
    EXPECT_EQ(p[3], NULL_LONG);
    EXPECT_TRUE(any->hasNull());
    EXPECT_TRUE(any->isNull(3));
}

TEST(SubVector, ReadsThroughToTheSource) {
    VectorSP source(Util::createIndexVector(0, 3000));
    VectorSP view(new SubVector(source, 1000, 1500));
    EXPECT_EQ(view->size(), 1500);
    EXPECT_EQ(view->getType(), DT_INT);
    EXPECT_EQ(view->getInt(0), 1000);
    int buf[Util::BUF_SIZE];
    const int* p = view->getIntConst(1024, 476, buf);
    EXPECT_EQ(p, static_cast<const int*>(source->getDataArray()) + 2024);
    EXPECT_EQ(p[475], 2499);
    long long lbuf[4];
    EXPECT_EQ(view->getLongConst(1496, 4, lbuf)[3], 2499);
    EXPECT_THROW(view->getIntConst(1400, 101, buf), RuntimeException);
    EXPECT_THROW(view->get(1500), RuntimeException);
    // A copy of the window is a plain vector of its elements.
    VectorSP copy = static_cast<const Vector*>(view.get())->getValue(0);
    EXPECT_EQ(copy->size(), 1500);
    EXPECT_EQ(copy->getInt(1499), 2499);
    EXPECT_NE(copy->getDataArray(), source->getDataArray());
}

TEST(SubVector, GatherByPositionsReadsTheWindowNotTheSource) {
    VectorSP source(Util::createIndexVector(0, 10));
    VectorSP view(new SubVector(source, 4, 3));  // 4 5 6
    std::vector<int> positions{2, 0, 3, -1, 1};
    VectorSP index(Util::createVector(DT_INT, 0));
    index->appendInt(positions.data(), static_cast<int>(positions.size()));
    ConstantSP picked = view->get(ConstantSP(index));
    EXPECT_EQ(picked->getString(), "[6,4,,,5]");  // outside the window: null, never the source's neighbours
    EXPECT_EQ(view->get(ConstantSP(new Int(1)))->getInt(), 5);
}

TEST(SubVector, WritesOnlyThroughMutableWindows) {
    VectorSP source(Util::createVector(DT_DECIMAL128, 10, 10, true, 2));
    VectorSP frozen(new SubVector(source, 2, 5));
    const __int128 values[] = {150, 250};
    try {
        frozen->setDecimal128(0, 2, 2, values);
        FAIL() << "an immutable window took a write";
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "Immutable sub vector doesn't support method setDecimal128");
    }
    EXPECT_THROW(frozen->setInt(0, 1), RuntimeException);
    EXPECT_THROW(frozen->fill(0, 1, Expression::null_), RuntimeException);

    VectorSP open(new SubVector(source, 2, 5, true));
    ASSERT_TRUE(open->setDecimal128(1, 2, 2, values));
    EXPECT_DOUBLE_EQ(source->getDouble(3), 1.5);
    EXPECT_DOUBLE_EQ(source->getDouble(4), 2.5);
    // A value at another scale is rescaled by the source.
    const __int128 atScale3 = 1234;  // 1.234 -> 1.23
    ASSERT_TRUE(open->setDecimal128(0, 1, 3, &atScale3));
    EXPECT_DOUBLE_EQ(source->getDouble(2), 1.23);
    // The single-value form goes through the range form.
    ASSERT_TRUE(source->setDecimal128(9, 2, static_cast<__int128>(775)));
    EXPECT_DOUBLE_EQ(source->getDouble(9), 7.75);
    // Writes past the window are refused, not passed on.
    EXPECT_THROW(open->setDecimal128(4, 2, 2, values), RuntimeException);
    EXPECT_FALSE(open->append(ConstantSP(new Int(1))));
}

TEST(VectorIteration, NextGivesEachElementThenEmpty) {
    struct Case {
        VectorSP vector;
        std::vector<std::string> texts;
    };
    VectorSP any(Util::createVector(DT_ANY, 0));
    any->append(ConstantSP(new Int(1)));
    any->append(ConstantSP(Util::createIndexVector(0, 2)));
    VectorSP rows(Util::createArrayVector(static_cast<DATA_TYPE>(DT_INT + ARRAY_TYPE_BASE), 0, 0, 0, 0, true, 0));
    rows->append(ConstantSP(any.get()), 1, 1);
    const Case cases[] = {
        {VectorSP(Util::createIndexVector(3, 3)), {"3", "4", "5"}},
        {any, {"1", "[0,1]"}},
        {rows, {"[0,1]"}},
        {VectorSP(Util::createVector(DT_STRING, 0)), {}},
    };
    for (const Case& c : cases) {
        ConstantSP self(c.vector.get());
        ConstantSP it = c.vector->getIterator(self);
        std::vector<std::string> seen;
        for (ConstantSP e = it->next(); e; e = it->next()) seen.push_back(e->getString());
        EXPECT_EQ(seen, c.texts);
        EXPECT_FALSE(it->next());
    }
}

}  // namespace

// Releasing the last reference to a deeply nested value frees every level without one stack frame
// chain per level: a chain a million deep, and many chains under one vector (more at once than the
// per-thread list holds inline). Every object is counted out by its destructor.
namespace {
int liveCounted = 0;
struct CountedInt : Int {
    CountedInt() : Int(1) { ++liveCounted; }
    ~CountedInt() override { --liveCounted; }
};

ConstantSP chainOver(ConstantSP value, int levels) {
    for (int i = 0; i < levels; ++i) {
        VectorSP v(Util::createVector(DT_ANY, 0, 1));
        v->append(value);
        value = v;
    }
    return value;
}
}  // namespace

TEST(AnyVector, DeeplyNestedValuesAreFreedWithoutRecursion) {
    {
        ConstantSP deep = chainOver(new CountedInt(), 1000000);
        EXPECT_EQ(liveCounted, 1);
    }
    EXPECT_EQ(liveCounted, 0);
    {
        VectorSP wide(Util::createVector(DT_ANY, 0, 300));
        for (int i = 0; i < 300; ++i) wide->append(chainOver(new CountedInt(), 2000));
        EXPECT_EQ(liveCounted, 300);
    }
    EXPECT_EQ(liveCounted, 0);
}
