// Array vectors: rows over an INT row-end index and a value vector.
#include <gtest/gtest.h>

#include <vector>

#include "hcx/AnyVector.h"
#include "hcx/ArrayVector.h"
#include "hcx/FastVector.h"
#include "hcx/Scalar.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"

using namespace hcx;

namespace {

// Exercises vectors whose elements are rows, stored as one flat value vector and an INT index with
// the end of each row. A row starts where the one before it ends, the first at 0, so an empty row
// simply repeats the previous end. The small helpers build the two parts, and rows203 joins them
// into the sample that several tests share. Appending, resizing, filling and gathering must all
// keep index and values in step, which the tests check through the printed rows and the size of
// the value vector.
VectorSP doubles(std::vector<double> values) {
    VectorSP v(Util::createVector(DT_DOUBLE, 0));
    v->appendDouble(values.data(), static_cast<int>(values.size()));
    return v;
}

// An empty list gives an empty vector, which the gather test uses to select no rows at all.
VectorSP ints(std::vector<int> values) {
    VectorSP v(Util::createVector(DT_INT, 0));
    v->appendInt(values.data(), static_cast<int>(values.size()));
    return v;
}

// Rows of lengths 2, 0 and 3: ends 2, 2, 5.
VectorSP rows203() {
    return VectorSP(new FastArrayVector(ints({2, 2, 5}), doubles({1, 2, 3, 4, 5}), true));
}

TEST(ArrayVector, RowsOfLengthsTwoZeroThree) {
    VectorSP av = rows203();
    auto* a = static_cast<FastArrayVector*>(av.get());
    EXPECT_EQ(av->getType(), DT_DOUBLE + ARRAY_TYPE_BASE);
    EXPECT_EQ(av->getCategory(), ARRAY);
    ASSERT_EQ(av->size(), 3);
    struct Row {
        INDEX start, length;
        std::vector<double> values;
    };
    const Row expected[] = {{0, 2, {1, 2}}, {2, 0, {}}, {2, 3, {3, 4, 5}}};
    for (INDEX r = 0; r < 3; ++r) {
        EXPECT_EQ(a->rowStart(r), expected[r].start);
        // With ends 2, 2, 5 the lengths are 2 - 0 = 2, 2 - 2 = 0 and 5 - 2 = 3.
        EXPECT_EQ(a->rowEnd(r) - a->rowStart(r), expected[r].length);
        ConstantSP row = av->get(r);
        EXPECT_TRUE(row->isVector());
        EXPECT_EQ(row->getType(), DT_DOUBLE);
        ASSERT_EQ(row->size(), expected[r].length);
        for (INDEX k = 0; k < row->size(); ++k) EXPECT_EQ(row->getDouble(k), expected[r].values[k]);
    }
    // An empty row is what counts as null in an array vector; there is no separate mark for it.
    EXPECT_TRUE(av->isNull(1));
    EXPECT_FALSE(av->isNull(0));
    EXPECT_EQ(av->getString(), "[[1,2],[],[3,4,5]]");
}

TEST(ArrayVector, ValidationRefusesBrokenIndexes) {
    // Ends may not fall: going from 2 to 1 would give the second row a length of -1.
    EXPECT_THROW(FastArrayVector(ints({2, 1, 5}), doubles({1, 2, 3, 4, 5}), true), RuntimeException);
    // The last end must equal the number of values; at 4, the fifth value would belong to no row.
    EXPECT_THROW(FastArrayVector(ints({2, 2, 4}), doubles({1, 2, 3, 4, 5}), true), RuntimeException);
    EXPECT_THROW(FastArrayVector(VectorSP(), doubles({1}), true), RuntimeException);
}

TEST(ArrayVector, OneElementAnyVectorAppendsOneRow) {
    VectorSP av(Util::createArrayVector(static_cast<DATA_TYPE>(DT_LONG + ARRAY_TYPE_BASE), 0, 0, 10, 10, true, 0));
    ASSERT_TRUE(av);
    EXPECT_EQ(av->size(), 0);
    VectorSP row(Util::createVector(DT_LONG, 0));
    const long long values[] = {7, 8, 9};
    row->appendLong(values, 3);
    VectorSP holder(new AnyVector(0, 1));
    ASSERT_TRUE(holder->append(ConstantSP(row.get())));
    ASSERT_EQ(holder->size(), 1);
    // The size counts rows, not values: the single element of holder becomes one row of 3 values.
    ASSERT_TRUE(av->append(ConstantSP(holder.get())));
    ASSERT_EQ(av->size(), 1);
    EXPECT_EQ(av->get(0)->size(), 3);
    EXPECT_EQ(av->get(0)->getLong(2), 9);

    // A scalar is a one-value row, a VOID an empty row; rows of other types are refused whole.
    VectorSP mixed(new AnyVector(0, 3));
    mixed->append(ConstantSP(new Long(4)));
    mixed->append(Expression::void_);
    ASSERT_TRUE(av->append(ConstantSP(mixed.get())));
    EXPECT_EQ(av->size(), 3);
    EXPECT_EQ(av->get(1)->getLong(0), 4);
    EXPECT_EQ(av->get(2)->size(), 0);
    VectorSP bad(new AnyVector(0, 2));
    bad->append(ConstantSP(row.get()));
    bad->append(ConstantSP(Util::createVector(DT_STRING, 1)));
    // The first element alone would be acceptable, so the append must not leave it behind when the
    // second one is refused.
    EXPECT_FALSE(av->append(ConstantSP(bad.get())));
    EXPECT_EQ(av->size(), 3);
    // 3 values from the first row, 1 from the scalar and 0 from the VOID; the refused append added
    // none.
    EXPECT_EQ(static_cast<FastArrayVector*>(av.get())->getValueVector()->size(), 4);
}

TEST(ArrayVector, AppendsRowsOfAnotherArrayVector) {
    VectorSP av(Util::createArrayVector(static_cast<DATA_TYPE>(DT_DOUBLE + ARRAY_TYPE_BASE), 0, 0, 0, 0, true, 0));
    VectorSP source = rows203();
    // Takes 2 rows from row 1 on. Their ends 2 and 5 count from the start of the source, so they
    // are shifted down by 2 and become 0 and 3 here.
    ASSERT_TRUE(av->append(ConstantSP(source.get()), 1, 2));
    ASSERT_EQ(av->size(), 2);
    EXPECT_EQ(av->get(0)->size(), 0);
    EXPECT_EQ(av->get(1)->getDouble(0), 3);
    // With 3 values already present, the source's ends 2, 2, 5 have to become 5, 5, 8.
    ASSERT_TRUE(av->append(ConstantSP(source.get())));
    EXPECT_EQ(av->size(), 5);
    EXPECT_EQ(av->getString(), "[[],[3,4,5],[1,2],[],[3,4,5]]");
    EXPECT_EQ(av->getSubVector(1, 2)->getString(), "[[3,4,5],[1,2]]");
}

TEST(ArrayVector, FactoryRefusesTypesWithoutFixedWidth) {
    struct Case {
        int type;
        bool made;
    };
    const Case cases[] = {
        {DT_INT + ARRAY_TYPE_BASE, true},        {DT_DECIMAL128 + ARRAY_TYPE_BASE, true},
        {DT_NONE_GIVEN + ARRAY_TYPE_BASE, false}, {DT_STRING + ARRAY_TYPE_BASE, false},
        {DT_ANY + ARRAY_TYPE_BASE, false},        {DT_INT, false},
    };
    for (const Case& c : cases) {
        VectorSP v(Util::createArrayVector(static_cast<DATA_TYPE>(c.type), 0, 0, 4, 4, true, 2));
        // A type that can't be made gives an empty pointer and no exception. DT_INT is refused
        // too, as it lacks the array level.
        EXPECT_EQ(static_cast<bool>(v), c.made) << c.type;
    }
    VectorSP d(Util::createArrayVector(static_cast<DATA_TYPE>(DT_DECIMAL128 + ARRAY_TYPE_BASE), 2, 2, 0, 0, true, 8));
    EXPECT_EQ(d->getExtraParamForType(), 8);
    EXPECT_EQ(d->size(), 2);
    // Rows that exist from the start have no values yet, so they read as null.
    EXPECT_TRUE(d->isNull(0));
}

TEST(ArrayVector, ResizeKeepsRowsAndValuesInStep) {
    VectorSP av = rows203();
    ASSERT_TRUE(av->resize(1));
    // Cutting to one row must also drop the values 3, 4 and 5, or the last end would no longer
    // match the value count.
    EXPECT_EQ(static_cast<FastArrayVector*>(av.get())->getValueVector()->size(), 2);
    // The new rows repeat the last end, 2, so they are empty; the values cut before don't come
    // back.
    ASSERT_TRUE(av->resize(3));
    EXPECT_EQ(av->getString(), "[[1,2],[],[]]");
}

// A fill keeps each row's length; one refused at a later row (of another length, or of values the
// rows can't take) leaves the rows before it as they were.
TEST(ArrayVector, RefusedFillLeavesEveryRowAsItWas) {
    // Rows 0 and 1 hold 2 and 0 values: a second row of 1 value is refused.
    VectorSP av = rows203();
    // The replacement's ends 2 and 3 mean lengths 2 and 1. The first row would fit, so its 7 and 8
    // must not remain after the refusal.
    EXPECT_FALSE(av->fill(0, 2, ConstantSP(new FastArrayVector(ints({2, 3}), doubles({7, 8, 9}), true)), 0));
    EXPECT_EQ(av->getString(), "[[1,2],[],[3,4,5]]");
    // Rows of 1 and 2 values: a second row of texts is refused after the first was written.
    VectorSP twoRows(new FastArrayVector(ints({1, 3}), doubles({1, 2, 3}), true));
    // The lengths 1 and 2 match the target, so comparing lengths isn't enough to refuse this one;
    // it fails on the type of the second row's values.
    VectorSP texts(new AnyVector(0, 2));
    texts->append(ConstantSP(doubles({7})));
    texts->append(ConstantSP(Util::createVector(DT_STRING, 2)));
    EXPECT_FALSE(twoRows->fill(0, 2, ConstantSP(texts.get()), 0));
    EXPECT_EQ(twoRows->getString(), "[[1],[2,3]]");
    av = rows203();
    // Ends 2 and 2 give lengths 2 and 0, the same as the target's, so the values change and the
    // row ends stay.
    ASSERT_TRUE(av->fill(0, 2, ConstantSP(new FastArrayVector(ints({2, 2}), doubles({7, 8}), true)), 0));
    EXPECT_EQ(av->getString(), "[[7,8],[],[3,4,5]]");
}

}  // namespace

// Selecting rows by position (a where, an order by) must carry each row's values along.
TEST(ArrayVector, GatherByPositionsMovesWholeRows) {
    VectorSP av = rows203();
    struct Case {
        // Positions may repeat, come in any order or lie outside the vector, and the result has
        // one row for each of them.
        std::vector<int> positions;
        const char* text;
        bool hasNull;
    };
    const Case cases[] = {
        {{2, 0}, "[[3,4,5],[1,2]]", false},
        {{1, 1}, "[[],[]]", true},
        {{2, 7, -1, 0}, "[[3,4,5],[],[],[1,2]]", true},  // outside the vector: a null row
        {{}, "[]", false},
    };
    for (const Case& c : cases) {
        ConstantSP picked = av->get(ConstantSP(ints(c.positions)));
        ASSERT_EQ(picked->getType(), DT_DOUBLE + ARRAY_TYPE_BASE);
        EXPECT_EQ(picked->size(), static_cast<INDEX>(c.positions.size()));
        EXPECT_EQ(picked->getString(), c.text);
        // The answer must describe the picked rows, not the source: av has an empty row, yet
        // picking 2 and 0 leaves it out and gives false.
        EXPECT_EQ(picked->containsNull(), c.hasNull) << c.text;
    }
    // A scalar position gives the row itself, not an array vector with one row.
    EXPECT_EQ(av->get(ConstantSP(new Int(2)))->getString(), "[3,4,5]");
}
