// The 64-bit bulk read and append serve the 32-bit temporals: values pass unchanged and the
// null of either width becomes the null of the other.
#include <gtest/gtest.h>

#include "hcx/TypeNames.h"
#include "hcx/VectorFactory.h"

using namespace hcx;

namespace {

class TemporalNulls : public ::testing::TestWithParam<DATA_TYPE> {};

TEST_P(TemporalNulls, LongAppendAndReadMapNulls) {
    const DATA_TYPE type = GetParam();
    VectorSP v(Util::createVector(type, 0));
    const long long in[] = {0, NULL_LONG, 19000, -3, NULL_LONG, 2147483647LL};
    ASSERT_TRUE(v->appendLong(in, 6));
    ASSERT_EQ(v->size(), 6);
    EXPECT_TRUE(v->getNullFlag());

    // Stored as 32-bit values with the 32-bit null.
    const int* stored = static_cast<const int*>(v->getDataArray());
    EXPECT_EQ(stored[0], 0);
    EXPECT_EQ(stored[1], NULL_INT);
    EXPECT_EQ(stored[2], 19000);
    EXPECT_EQ(stored[3], -3);
    EXPECT_EQ(stored[4], NULL_INT);
    EXPECT_EQ(stored[5], 2147483647);
    EXPECT_TRUE(v->isNull(1));
    EXPECT_FALSE(v->isNull(3));

    // Read back as 64-bit values with the 64-bit null.
    long long out[6];
    const long long* p = v->getLongConst(0, 6, out);
    EXPECT_EQ(p, out);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p[i], in[i]) << Util::getDataTypeString(type) << " at " << i;
    long long range[6];
    ASSERT_TRUE(v->getLong(0, 6, range));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(range[i], in[i]);
    EXPECT_EQ(v->getLong(1), NULL_LONG);

    // The 32-bit null written through the 32-bit path reads as the 64-bit null as well.
    const int nullInt = NULL_INT;
    ASSERT_TRUE(v->appendInt(&nullInt, 1));
    EXPECT_EQ(v->getLong(6), NULL_LONG);

    // The element scalar is the temporal type, null where the value is.
    EXPECT_EQ(v->get(2)->getType(), type);
    EXPECT_TRUE(v->get(1)->isNull());
}

TEST_P(TemporalNulls, NullFreeAppendKeepsTheFlagClear) {
    VectorSP v(Util::createVector(GetParam(), 0));
    const long long in[] = {1, 2, 3};
    ASSERT_TRUE(v->appendLong(in, 3));
    EXPECT_FALSE(v->getNullFlag());
    EXPECT_FALSE(v->hasNull());
}

INSTANTIATE_TEST_SUITE_P(Temporals, TemporalNulls,
                         ::testing::Values(DT_DATE, DT_MONTH, DT_TIME, DT_MINUTE, DT_SECOND, DT_DATETIME, DT_DATEHOUR),
                         [](const ::testing::TestParamInfo<DATA_TYPE>& info) {
                             return Util::getDataTypeString(info.param);
                         });

TEST(TemporalNulls, TemporalsOfOtherUnitsAreNotMixed) {
    VectorSP dates(Util::createVector(DT_DATE, 0));
    VectorSP seconds(Util::createVector(DT_SECOND, 2));
    EXPECT_FALSE(dates->append(ConstantSP(seconds.get())));
    VectorSP ints(Util::createVector(DT_INT, 2));
    EXPECT_TRUE(dates->append(ConstantSP(ints.get())));
    EXPECT_EQ(dates->size(), 2);
}

}  // namespace
