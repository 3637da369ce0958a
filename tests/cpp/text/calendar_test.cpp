/*
 * Checks the calendar arithmetic behind the temporal types, where dates and times are counts from
 * 1970.01.01 and the smallest integer of the type stands for null. Day counts are tested in both
 * directions, from fixed cases, by walking every day of a long span, and at the limits of the
 * integer types. Later tests build months, clock times and date-times from their fields. They
 * concentrate on the last value that fits and the first that does not, since an overflow must give
 * the null and not wrap.
 */
#include <gtest/gtest.h>

#include <climits>

#include "hcx/Calendar.h"

using namespace hcx;

namespace {

struct DayCase {
    int year, month, day;
    int days;  // INT_MIN: refused
};

// Counts are days from 1970.01.01, which is day 0, so earlier dates are negative. Neighbouring
// entries pin the leap rules: 1900.02.28 and 1900.03.01 are one apart, while year 0 has a day
// between 02.28 and 03.01.
const DayCase DAY_CASES[] = {
    {1970, 1, 1, 0},
    {1969, 12, 31, -1},
    {2024, 1, 5, 19727},
    {2022, 1, 8, 19000},
    {2000, 2, 29, 11016},     // divisible by 400: leap
    {2024, 2, 29, 19782},     // divisible by 4: leap
    {1900, 2, 28, -25509},
    {1900, 3, 1, -25508},     // 1900.02.29 does not exist: Feb 28 is followed by Mar 1
    {1600, 2, 29, -135081},
    {1, 1, 1, -719162},
    {9999, 12, 31, 2932896},
    {0, 3, 1, -719468},       // proleptic year 0 (1 BC) is a leap year
    {0, 2, 29, -719469},
    {0, 1, 1, -719528},
    {-1, 12, 31, -719529},
    {1900, 2, 29, INT_MIN},
    {2023, 2, 29, INT_MIN},
    {2100, 2, 29, INT_MIN},
    {2024, 2, 30, INT_MIN},
    {2024, 4, 31, INT_MIN},
    {2024, 13, 1, INT_MIN},
    {2024, 0, 1, INT_MIN},
    {2024, 1, 0, INT_MIN},
    {2024, 1, 32, INT_MIN},
    {0, 0, 1, INT_MIN},          // the fields of a Python datetime.time
    {6000000, 1, 1, INT_MIN},    // beyond 32-bit day counts
    {-6000000, 1, 1, INT_MIN},
    {INT_MAX, 12, 31, INT_MIN},
    {INT_MIN, 1, 1, INT_MIN},
};

}  // namespace

TEST(Calendar, CountDaysTable) {
    for (const DayCase& c : DAY_CASES) {
        SCOPED_TRACE(::testing::Message() << c.year << "-" << c.month << "-" << c.day);
        EXPECT_EQ(Util::countDays(c.year, c.month, c.day), c.days);
        // A refused date has no day count, so there is nothing to convert back.
        if (c.days != INT_MIN) {
            calendar::CivilDate back = calendar::civilFromDays(c.days);
            EXPECT_EQ(back.year, c.year);
            EXPECT_EQ(back.month, c.month);
            EXPECT_EQ(back.day, c.day);
        }
    }
}

// Walks every day from year -1000 to 3000 and checks both directions against a plain day counter.
TEST(Calendar, EveryDayOfFourThousandYearsRoundTrips) {
    // Only the starting count comes from the code under test; after that the counter just adds one
    // per day.
    int days = Util::countDays(-1000, 1, 1);
    ASSERT_NE(days, INT_MIN);
    for (int y = -1000; y <= 3000; ++y) {
        for (int m = 1; m <= 12; ++m) {
            int length = calendar::daysInMonth(y, m);
            ASSERT_GE(length, 28);
            // The counter advances with the day but is not reset with it, so it carries on across
            // month and year ends. A wrong month length would shift every later comparison.
            for (int d = 1; d <= length; ++d, ++days) {
                ASSERT_EQ(Util::countDays(y, m, d), days) << y << "-" << m << "-" << d;
                calendar::CivilDate c = calendar::civilFromDays(days);
                ASSERT_TRUE(c.year == y && c.month == m && c.day == d) << days;
            }
        }
    }
}

TEST(Calendar, CivilFromDaysCoversTheWholeIntRange) {
    calendar::CivilDate top = calendar::civilFromDays(INT_MAX);
    EXPECT_EQ(Util::countDays(top.year, top.month, top.day), INT_MAX);
    // INT_MIN is the refusal value of countDays, so the lowest day that can make the round trip is
    // INT_MIN + 1.
    calendar::CivilDate bottom = calendar::civilFromDays(INT_MIN + 1LL);
    EXPECT_EQ(Util::countDays(bottom.year, bottom.month, bottom.day), INT_MIN + 1);
    // Day counts of the extreme 64-bit millisecond values.
    calendar::CivilDate far = calendar::civilFromDays(calendar::floorDiv(LLONG_MAX, calendar::MILLIS_PER_DAY));
    // The dividend is positive, so plain division gives the same result as floorDiv here.
    EXPECT_EQ(calendar::daysFromCivil(far.year, far.month, far.day), LLONG_MAX / calendar::MILLIS_PER_DAY);
}

TEST(Calendar, LeapYearsAndMonthLengths) {
    EXPECT_TRUE(calendar::isLeapYear(2000));
    EXPECT_TRUE(calendar::isLeapYear(2024));
    EXPECT_TRUE(calendar::isLeapYear(0));
    EXPECT_TRUE(calendar::isLeapYear(-4));
    EXPECT_FALSE(calendar::isLeapYear(1900));
    EXPECT_FALSE(calendar::isLeapYear(-1));
    EXPECT_EQ(calendar::daysInMonth(2024, 2), 29);
    EXPECT_EQ(calendar::daysInMonth(2023, 2), 28);
    EXPECT_EQ(calendar::daysInMonth(2023, 4), 30);
    // A month outside 1 to 12 has length 0, so no day in it can be valid.
    EXPECT_EQ(calendar::daysInMonth(2023, 0), 0);
    EXPECT_EQ(calendar::daysInMonth(2023, 13), 0);
}

TEST(Calendar, FloorDivisionSplitsNegativeTimes) {
    // Rounding goes down and not towards zero, which keeps the remainder in 0 to 999: -1 is -1 *
    // 1000 + 999. One millisecond before the epoch thus falls in the previous second.
    EXPECT_EQ(calendar::floorDiv(-1, 1000), -1);
    EXPECT_EQ(calendar::floorMod(-1, 1000), 999);
    EXPECT_EQ(calendar::floorDiv(-1000, 1000), -1);
    EXPECT_EQ(calendar::floorMod(-1000, 1000), 0);
    EXPECT_EQ(calendar::floorDiv(LLONG_MIN, 1000), LLONG_MIN / 1000 - 1);
    // LLONG_MIN ends in 808, so plain division leaves -808; taking one more off the quotient turns
    // that into 1000 - 808 = 192.
    EXPECT_EQ(calendar::floorMod(LLONG_MIN, 1000), 192);
}

TEST(Calendar, MonthCounts) {
    // The count is year * 12 + month - 1, so January 2024 is 2024 * 12 = 24288.
    EXPECT_EQ(calendar::fieldsToMonth(2024, 1), 24288);
    EXPECT_EQ(calendar::fieldsToMonth(2024, 12), 24299);
    EXPECT_EQ(calendar::fieldsToMonth(1999, 12), 23999);
    EXPECT_EQ(calendar::fieldsToMonth(0, 0), -1);  // plain arithmetic: no calendar check on the fields
    EXPECT_EQ(calendar::fieldsToMonth(INT_MAX, 1), INT_MIN);
    EXPECT_EQ(calendar::fieldsToMonth(INT_MIN, 1), INT_MIN);
    EXPECT_EQ(calendar::monthOfDays(19727), 24288);
    EXPECT_EQ(calendar::monthOfDays(-1), 1969 * 12 + 11);
    // The null day gives the null month instead of being converted as a date.
    EXPECT_EQ(calendar::monthOfDays(INT_MIN), INT_MIN);
}

TEST(Calendar, ClockFieldConstructors) {
    EXPECT_EQ(calendar::fieldsToTime(1, 2, 3, 4), ((1 * 60 + 2) * 60 + 3) * 1000 + 4);
    EXPECT_EQ(calendar::fieldsToMinute(1, 2), 62);
    EXPECT_EQ(calendar::fieldsToSecond(0, 0, 86400), 86400);  // taken as it comes
    EXPECT_EQ(calendar::fieldsToNanoTime(0, 0, 1, 5), 1000000005LL);
    EXPECT_EQ(calendar::fieldsToNanoTime(23, 59, 59, 999999999), 86399999999999LL);
    // Overflow gives the null instead of wrapping.
    EXPECT_EQ(calendar::fieldsToTime(INT_MAX, 0, 0, 0), INT_MIN);
    // 596:31:23 is 2147483 seconds, and with 647 milliseconds that is exactly INT_MAX. One
    // millisecond more gives the null.
    EXPECT_EQ(calendar::fieldsToTime(596, 31, 23, 647), INT_MAX);
    EXPECT_EQ(calendar::fieldsToTime(596, 31, 23, 648), INT_MIN);
    EXPECT_EQ(calendar::fieldsToSecond(INT_MAX, INT_MAX, INT_MAX), INT_MIN);
    EXPECT_EQ(calendar::fieldsToMinute(INT_MIN, INT_MIN), INT_MIN);
    EXPECT_EQ(calendar::fieldsToNanoTime(INT_MAX, 0, 0, 0), LLONG_MIN);
}

// One struct serves three tables. The fraction is in the unit of the type being tested:
// milliseconds for timestamps, nanoseconds for nano timestamps, and unused for the plain
// date-times. The expected value is wide enough for both the 32-bit and the 64-bit results.
struct DateTimeCase {
    int y, mo, d, h, mi, s;
    long long fraction;
    long long expected;
};

TEST(Calendar, DateTimeFieldConstructors) {
    const DateTimeCase dateTimes[] = {
        {2024, 1, 5, 9, 30, 0, 0, 1704447000},
        {1969, 12, 31, 23, 59, 59, 0, -1},
        {2038, 1, 19, 3, 14, 7, 0, INT_MAX},
        {2038, 1, 19, 3, 14, 8, 0, INT_MIN},        // one second past the range
        {1901, 12, 13, 20, 45, 53, 0, INT_MIN + 1},
        {1901, 12, 13, 20, 45, 52, 0, INT_MIN},     // would equal the null
        {2024, 2, 30, 0, 0, 0, 0, INT_MIN},         // impossible date
        {0, 0, 1, 9, 30, 0, 0, INT_MIN},
    };
    for (const DateTimeCase& c : dateTimes)
        EXPECT_EQ(calendar::fieldsToDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s), c.expected) << c.y << " " << c.s;

    const DateTimeCase timestamps[] = {
        {2024, 1, 5, 9, 30, 0, 123, 1704447000123LL},
        {1969, 12, 31, 23, 59, 59, 999, -1},
        {INT_MAX, 12, 31, 23, 59, 59, 999, LLONG_MIN},
        {2024, 13, 1, 0, 0, 0, 0, LLONG_MIN},
    };
    for (const DateTimeCase& c : timestamps)
        EXPECT_EQ(calendar::fieldsToTimestamp(c.y, c.mo, c.d, c.h, c.mi, c.s, static_cast<int>(c.fraction)),
                  c.expected);

    // The limits are tried one nanosecond apart. A fraction of 854775807 gives LLONG_MAX and
    // 854775808 is refused; at the other end 145224193 gives LLONG_MIN + 1, and one less would
    // equal the null.
    const DateTimeCase nanos[] = {
        {2024, 1, 5, 9, 30, 0, 123456789, 1704447000123456789LL},
        {2262, 4, 11, 23, 47, 16, 854775807, LLONG_MAX},
        {2262, 4, 11, 23, 47, 16, 854775808, LLONG_MIN},
        {1677, 9, 21, 0, 12, 43, 145224193, LLONG_MIN + 1},
        {1677, 9, 21, 0, 12, 43, 145224192, LLONG_MIN},
        {1969, 12, 31, 23, 59, 59, 999999999, -1},
    };
    for (const DateTimeCase& c : nanos)
        EXPECT_EQ(calendar::fieldsToNanoTimestamp(c.y, c.mo, c.d, c.h, c.mi, c.s, c.fraction), c.expected);

    EXPECT_EQ(calendar::fieldsToDateHour(2024, 1, 5, 9), 19727 * 24 + 9);
    EXPECT_EQ(calendar::fieldsToDateHour(1969, 12, 31, 23), -1);
    EXPECT_EQ(calendar::fieldsToDateHour(2024, 2, 30, 0), INT_MIN);
    // The day count of this date, about 109 million, still fits in 32 bits, but multiplied by 24
    // it does not.
    EXPECT_EQ(calendar::fieldsToDateHour(300000, 1, 1, 0), INT_MIN);
}
