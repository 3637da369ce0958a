// Temporal scalars: defaults, field constructors, equality across types, text and parsing.
#include <gtest/gtest.h>

#include <climits>

#include "hcx/Temporal.h"

using namespace hcx;

namespace {

// Treats each temporal scalar as a single integer counted in the type's own unit, and checks that
// integer as it is defaulted, built from calendar fields, copied, read raw, printed and parsed. A
// constructor with one argument takes the raw number, while those with several take fields and do
// the arithmetic. The type is part of the value, so equal numbers under different types stay
// unequal. Fields that can't be represented give the null, whereas text that can't be parsed gives
// an empty pointer.
TEST(TemporalScalar, Defaults) {
    // Months are counted as year * 12 + month - 1, so December 1999 is 1999 * 12 + 11 = 23999.
    EXPECT_EQ(Month().getInt(), 23999);
    EXPECT_EQ(Month().getString(), "1999.12M");
    EXPECT_EQ(Date().getInt(), 0);
    EXPECT_EQ(DateHour().getInt(), 0);
    EXPECT_EQ(DateTime().getInt(), 0);
    EXPECT_EQ(Timestamp().getLong(), 0);
    EXPECT_EQ(NanoTimestamp().getLong(), 0);
    EXPECT_EQ(Month().getInstance()->getInt(), 23999);
}

TEST(TemporalScalar, FieldConstructors) {
    struct Case {
        ConstantSP value;
        // The number in the type's own unit. Third hour of 2 January 1970 is 24 + 3 = 27 for a
        // DateHour, and a Second of 86400 seconds stays 86400, past the last second of a day.
        long long raw;
    } cases[] = {
        {new Month(2024, 1), 24288},
        {new Month(2024, 12), 24299},
        {new Date(1970, 1, 1), 0},
        {new Date(2022, 1, 8), 19000},
        {new Time(1, 2, 3, 4), ((1 * 60 + 2) * 60 + 3) * 1000 + 4},
        {new Minute(1, 2), 62},
        {new Second(0, 0, 86400), 86400},
        {new NanoTime(0, 0, 1, 5), 1000000005LL},
        {new DateHour(1970, 1, 2, 3), 27},
        {new DateTime(1970, 1, 2, 0, 0, 1), 86401},
        {new Timestamp(2024, 1, 5, 9, 30, 0, 123), 1704447000123LL},
        {new NanoTimestamp(1970, 1, 1, 0, 0, 1, 2), 1000000002LL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value->getString());
        // getLong serves every row, as it also widens the types that are stored in an int.
        EXPECT_EQ(c.value->getLong(), c.raw);
        EXPECT_EQ(c.value->getCategory(), TEMPORAL);
        EXPECT_EQ(c.value->getFlags(), 3);
    }
}

// Fields far out of range never wrap through signed overflow: the result is the null.
TEST(TemporalScalar, FieldOverflowGivesNull) {
    EXPECT_TRUE(Month(INT_MAX, 12).isNull());
    EXPECT_TRUE(Minute(INT_MAX, INT_MAX).isNull());
    EXPECT_TRUE(Second(INT_MAX, 0, 0).isNull());
    EXPECT_TRUE(Time(INT_MAX, INT_MAX, INT_MAX, INT_MAX).isNull());
    // The start of 2100 is 4102444800 seconds after 1970, and an int ends at 2147483647.
    EXPECT_TRUE(DateTime(2100, 1, 1, 0, 0, 0).isNull());  // past 2038 in 32-bit seconds
    EXPECT_TRUE(DateHour(INT_MAX, 1, 1, 0).isNull());
    EXPECT_TRUE(Timestamp(INT_MAX, 12, 31, INT_MAX, INT_MAX, INT_MAX, INT_MAX).isNull());
    EXPECT_TRUE(NanoTimestamp(3000, 1, 1, 0, 0, 0, 0).isNull());  // past 2262 in nanoseconds
    EXPECT_TRUE(NanoTime(INT_MAX, INT_MAX, INT_MAX, INT_MAX).isNull());
    // No overflow here: the day doesn't exist, and it must give the null instead of rolling over
    // into March.
    EXPECT_TRUE(Date(2024, 2, 30).isNull());
}

TEST(TemporalScalar, EqualityIsStrictAboutType) {
    ConstantSP date(new Date(19000));
    EXPECT_FALSE(date->equal(new DateTime(19000)));
    EXPECT_FALSE(date->equal(new Int(19000)));
    EXPECT_FALSE(date->equal(new Month(19000)));
    EXPECT_TRUE(date->equal(new Date(19000)));
    // INT_MIN and LLONG_MIN are the stored nulls. Two nulls of one type are equal, but nulls of
    // different types are not, as the Timestamp and NanoTimestamp below show.
    EXPECT_TRUE(Date(INT_MIN).equal(new Date(INT_MIN)));
    EXPECT_TRUE(Timestamp(LLONG_MIN).equal(new Timestamp(LLONG_MIN)));
    EXPECT_FALSE(Timestamp(LLONG_MIN).equal(new NanoTimestamp(LLONG_MIN)));
    EXPECT_FALSE(Timestamp(5).equal(new Long(5)));
}

TEST(TemporalScalar, ValueCopiesWithFreshFlags) {
    Date d(19000);
    // Sets a bit beyond the usual 3, to show that flags belong to the object and don't travel with
    // the value.
    d.setFlags(0x0103);
    ConstantSP copy = d.getValue();
    EXPECT_EQ(copy->getFlags(), 3);
    EXPECT_EQ(copy->getInt(), 19000);
    EXPECT_EQ(copy->getType(), DT_DATE);
    // The copy must remain a Date object, not merely an integer scalar that reports DT_DATE.
    EXPECT_NE(dynamic_cast<Date*>(copy.get()), nullptr);
}

TEST(TemporalScalar, RawTypesAndMemory) {
    ConstantSP narrow[] = {new Date(1), new Month(1), new DateHour(1), new DateTime(1), new Time(1),
                           new Minute(1), new Second(1)};
    // The raw type tells how the value is stored, not what it means: these seven types keep an
    // int, the three in the next list a long.
    for (auto& v : narrow) {
        EXPECT_EQ(v->getRawType(), DT_INT);
        EXPECT_EQ(v->getAllocatedMemory(), 24);
    }
    ConstantSP wide[] = {new Timestamp(1), new NanoTimestamp(1), new NanoTime(1)};
    for (auto& v : wide) {
        EXPECT_EQ(v->getRawType(), DT_LONG);
        EXPECT_EQ(v->getAllocatedMemory(), 32);
    }
}

TEST(TemporalScalar, NoUnitConversionOnRead) {
    EXPECT_EQ(DateTime(-5).getLong(), -5);
    // 4294967301 is 2^32 + 5, and the narrowing read keeps the low 32 bits, which are 5.
    EXPECT_EQ(Timestamp(4294967301LL).getInt(), 5);
    EXPECT_EQ(Date(3).getDouble(), 3.0);
}

TEST(TemporalScalar, TextAndParseRoundTrip) {
    struct Case {
        ConstantSP value;
        const char* text;
        ConstantSP (*parse)(const std::string&);
    } cases[] = {
        {new Date(2024, 1, 5), "2024.01.05", &Date::parseDate},
        {new Month(2024, 1), "2024.01M", &Month::parseMonth},
        {new Time(9, 30, 0, 0), "09:30:00.000", &Time::parseTime},
        {new Minute(9, 30), "09:30m", &Minute::parseMinute},
        {new Second(9, 30, 0), "09:30:00", &Second::parseSecond},
        {new DateTime(2024, 1, 5, 9, 30, 0), "2024.01.05T09:30:00", &DateTime::parseDateTime},
        {new Timestamp(2024, 1, 5, 9, 30, 0, 123), "2024.01.05T09:30:00.123", &Timestamp::parseTimestamp},
        {new NanoTime(9, 30, 0, 123456789), "09:30:00.123456789", &NanoTime::parseNanoTime},
        {new NanoTimestamp(2024, 1, 5, 9, 30, 0, 123456789), "2024.01.05T09:30:00.123456789",
         &NanoTimestamp::parseNanoTimestamp},
        {new DateHour(2024, 1, 5, 9), "2024.01.05T09", &DateHour::parseDateHour},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.value->getString(), c.text);
        EXPECT_EQ(c.value->getScript(), c.text);
        ConstantSP parsed = c.parse(c.text);
        ASSERT_TRUE(parsed);
        EXPECT_TRUE(parsed->equal(c.value));
        EXPECT_FALSE(c.parse("not a time"));
        // A null prints as the empty text, yet the parsers refuse that text, so a null doesn't
        // survive the round trip.
        EXPECT_FALSE(c.parse(""));
        // A separate instance is made null, so the value in the table stays as it was.
        ConstantSP null = c.value->getInstance();
        null->setNull();
        EXPECT_EQ(null->getString(), "");
    }
    // The text is well formed, but February has no 30th day.
    EXPECT_FALSE(Date::parseDate("2024.02.30"));
}

}  // namespace
