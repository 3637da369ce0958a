// Null values of every scalar type and how they read through every width.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hcx/DecimalScalar.h"
#include "hcx/Scalar.h"
#include "hcx/ScalarFactory.h"
#include "hcx/SpecialScalars.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/TypeNames.h"

using namespace hcx;

namespace {

// Every numeric, temporal and decimal type: its null reads as the null of each width.
const int NUMERIC_AND_TEMPORAL_TYPES[] = {
    DT_BOOL, DT_CHAR, DT_SHORT, DT_INT, DT_LONG, DT_FLOAT, DT_DOUBLE, DT_DATE, DT_MONTH, DT_TIME, DT_MINUTE,
    DT_SECOND, DT_DATETIME, DT_TIMESTAMP, DT_NANOTIME, DT_NANOTIMESTAMP, DT_DATEHOUR, DT_DECIMAL32,
    DT_DECIMAL64, DT_DECIMAL128};

// Each read translates the null into the null of the requested width. A plain cast would fail for
// most pairs, since the null of one width is an ordinary number in another.
TEST(NullReads, EveryNumericTypeReadsAsTheNullOfEachWidth) {
    for (int type : NUMERIC_AND_TEMPORAL_TYPES) {
        SCOPED_TRACE(Util::getDataTypeString(type));
        // The 2 is the scale, which matters to the decimal types in the list.
        ConstantSP v = Util::createNullConstant(type, 2);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->getType(), type);
        EXPECT_TRUE(v->isNull());
        EXPECT_EQ(v->getBool(), NULL_BOOL);
        EXPECT_EQ(v->getChar(), NULL_CHAR);
        EXPECT_EQ(v->getShort(), NULL_SHORT);
        EXPECT_EQ(v->getInt(), NULL_INT);
        EXPECT_EQ(v->getLong(), NULL_LONG);
        // An index is read as a 32-bit integer, so it shares that null.
        EXPECT_EQ(v->getIndex(), NULL_INT);
        EXPECT_EQ(v->getFloat(), NULL_FLOAT);
        EXPECT_EQ(v->getDouble(), NULL_DOUBLE);
        EXPECT_EQ(v->getString(), "");
        // The script text is built from the type's own symbol, for example 00i for an int, so
        // every type in the list needs one.
        EXPECT_EQ(v->getScript(), std::string("00") + Util::getDataTypeSymbol(type));
    }
}

// Here the nulls are made by passing the stored value to the constructor instead of asking the
// factory, so the constructors must recognise the same values. The 32-bit temporal types take the
// int null and the 64-bit ones the long null.
TEST(NullReads, StoredNullValues) {
    struct Case {
        ConstantSP value;
        long long raw;
    } cases[] = {
        {new Bool(NULL_BOOL), NULL_BOOL},
        {new Char(NULL_CHAR), NULL_CHAR},
        {new Short(NULL_SHORT), NULL_SHORT},
        {new Int(NULL_INT), NULL_INT},
        {new Long(NULL_LONG), NULL_LONG},
        {new Date(NULL_INT), NULL_INT},
        {new Month(NULL_INT), NULL_INT},
        {new DateHour(NULL_INT), NULL_INT},
        {new Timestamp(NULL_LONG), NULL_LONG},
        {new NanoTime(NULL_LONG), NULL_LONG},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(Util::getDataTypeString(c.value->getType()));
        EXPECT_TRUE(c.value->isNull());
        EXPECT_EQ(c.value->getLong(), NULL_LONG);
    }
    // The floating nulls are ordinary finite numbers, the lowest of their type, and not NaN. They
    // can be found by comparison, but that lowest number cannot be stored as a value.
    EXPECT_EQ(Float(NULL_FLOAT).getRawValue(), -std::numeric_limits<float>::max());
    EXPECT_EQ(Double(NULL_DOUBLE).getRawValue(), std::numeric_limits<double>::lowest());
    EXPECT_EQ(Decimal<__int128>(0, NULL_DECIMAL128).getRawData(), NULL_DECIMAL128);
}

// Types without a numeric form have nulls too. The blob check looks at the type, which must not
// fall back to that of a string.
TEST(NullReads, NonNumericNulls) {
    EXPECT_TRUE(Util::createNullConstant(DT_STRING)->isNull());
    EXPECT_EQ(Util::createNullConstant(DT_BLOB)->getType(), DT_BLOB);
    EXPECT_TRUE(Util::createNullConstant(DT_SYMBOL)->isNull());
    EXPECT_TRUE(Util::createNullConstant(DT_UUID)->isNull());
    EXPECT_TRUE(Util::createNullConstant(DT_INT128)->isNull());
    EXPECT_TRUE(Util::createNullConstant(DT_IPADDR)->isNull());
    EXPECT_TRUE(Util::createNullConstant(DT_POINT)->isNull());
    EXPECT_TRUE(Util::createNullConstant(DT_DURATION)->isNull());
    EXPECT_TRUE(Util::createNullConstant(DT_VOID)->isNull());
    // For a type that has no null scalar the factory returns an empty pointer and does not throw,
    // so callers have to test the result before using it.
    EXPECT_FALSE(Util::createNullConstant(DT_ANY));
    EXPECT_FALSE(Util::createNullConstant(DT_DICTIONARY));
    EXPECT_FALSE(Util::createNullConstant(DT_DECIMAL32, 10));  // scale out of range
}

// Since the stored null is a finite number, NaN and the infinities are turned into it on entry.
// Arithmetic and comparison code then has one kind of missing value to handle.
TEST(NullReads, NanAndInfinityWrittenIntoFloatingBecomeNull) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double x : {nan, inf, -inf}) {
        Double d(1.0);
        d.setDouble(x);
        EXPECT_TRUE(d.isNull());
        // The constructor has to apply the same mapping as the setter.
        EXPECT_TRUE(Double(x).isNull());
        Float f(1.0f);
        f.setDouble(x);
        EXPECT_TRUE(f.isNull());
        // The previous write left a null. Without this reset a setFloat() that did nothing would
        // still pass.
        f = Float(1.0f);
        f.setFloat(static_cast<float>(x));
        EXPECT_TRUE(f.isNull());
    }
    Float f(1.0f);
    // The range is that of the target: 1e300 exceeds the float maximum of about 3.4e38 and becomes
    // null, while the double below keeps it exactly.
    f.setDouble(1e300);  // beyond the float range
    EXPECT_TRUE(f.isNull());
    Double d(1.0);
    d.setDouble(1e300);
    EXPECT_EQ(d.getDouble(), 1e300);
}

// Zero is a real value in every type of the list, including the temporal ones, and must stay
// distinct from the null that createNullConstant() gives.
TEST(NullReads, ZeroConstantsAreNotNull) {
    for (int type : NUMERIC_AND_TEMPORAL_TYPES) {
        SCOPED_TRACE(Util::getDataTypeString(type));
        ConstantSP v = Util::createConstant(type, 2);
        ASSERT_TRUE(v);
        EXPECT_FALSE(v->isNull());
        EXPECT_EQ(v->getLong(), 0);
        EXPECT_EQ(v->getDouble(), 0.0);
        EXPECT_EQ(v->getForm(), DF_SCALAR);
        EXPECT_EQ(v->getFlags(), 3);
    }
    // The second argument must survive as the scale of the created decimal.
    EXPECT_EQ(Util::createConstant(DT_DECIMAL64, 4)->getExtraParamForType(), 4);
    EXPECT_EQ(Util::createConstant(DT_STRING)->getString(), "");
    // The default point and duration are valid values, whereas the null factory gives nulls of the
    // same types.
    EXPECT_FALSE(Util::createConstant(DT_POINT)->isNull());
    EXPECT_FALSE(Util::createConstant(DT_DURATION)->isNull());
    EXPECT_FALSE(Util::createConstant(DT_ANY));
}

}  // namespace
