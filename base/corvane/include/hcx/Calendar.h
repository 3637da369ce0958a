// Calendar arithmetic behind the temporal values: proleptic Gregorian day counts since 1970-01-01,
// month counts (year * 12 + month - 1) and the field constructors of every temporal type.
// Everything is computed in 64- or 128-bit arithmetic and range-checked, so no field combination overflows: a result
// that does not fit its type (or lands on its null) is the type's null, INT_MIN or INT64_MIN.
#pragma once

#include "hcx/Types.h"

namespace hcx {

namespace calendar {

constexpr long long MILLIS_PER_DAY = 86400000LL;
constexpr long long NANOS_PER_SECOND = 1000000000LL;
constexpr long long NANOS_PER_DAY = 86400LL * NANOS_PER_SECOND;

// Quotient and remainder rounded toward minus infinity, so that times before 1970 split into the
// previous day plus a non-negative time of day. The divisor must be positive.
constexpr long long floorDiv(long long a, long long b) {
    long long q = a / b;
    return (a % b < 0) ? q - 1 : q;
}
constexpr long long floorMod(long long a, long long b) {
    long long r = a % b;
    return r < 0 ? r + b : r;
}

// Nanoseconds of one count of a temporal type (a day of DATE, an hour of DATEHOUR, a millisecond of
// TIME and TIMESTAMP, ...); 0 for MONTH, whose months differ in length, and for every other type.
constexpr long long nanosPerUnit(int type) {
    switch (type) {
        case DT_DATE: return NANOS_PER_DAY;
        case DT_DATEHOUR: return 3600LL * NANOS_PER_SECOND;
        case DT_DATETIME: case DT_SECOND: return NANOS_PER_SECOND;
        case DT_MINUTE: return 60LL * NANOS_PER_SECOND;
        case DT_TIMESTAMP: case DT_TIME: return 1000000LL;
        case DT_NANOTIMESTAMP: case DT_NANOTIME: return 1;
        default: return 0;
    }
}

// The counts of one day in a time-of-day type (86400 for SECOND, 1440 for MINUTE, 86400000 for
// TIME, 86400000000000 for NANOTIME); 0 for every other type.
long long countsPerDay(int type);
// A time of day never leaves its day: a count past the day's end goes round past midnight and one
// before 0 back from it (23:59:59 + 10 is 00:00:09, 00:00:00 - 1 is 23:59:59). Every operation
// that makes a time-of-day value (its arithmetic, temporalAdd, a cast of a count) takes its count
// through this. `perDay` is countsPerDay's.
constexpr long long withinDay(__int128 count, long long perDay) {
    __int128 r = count % perDay;
    return static_cast<long long>(r < 0 ? r + perDay : r);
}

bool isLeapYear(long long year);
// Days of the month, or 0 when the month is not 1 to 12.
int daysInMonth(long long year, int month);

struct CivilDate {
    int year;
    int month;  // 1..12
    int day;    // 1..31
};

// Day count to year, month and day. Exact for every count within +-1e11 days (years of about
// +-290 million), which covers every count a 32-bit or 64-bit temporal value can produce.
CivilDate civilFromDays(long long days);

// Day count without the int32 range check, for the 64-bit types; LLONG_MIN for an impossible date.
long long daysFromCivil(long long year, int month, int day);

// The month count (year * 12 + month - 1) of the month holding the given day count.
int monthOfDays(int days);

// Field constructors. The date part must be a real date (otherwise null); the clock fields are
// taken as they come, as plain arithmetic (hour 25 or second 86400 are not refused), with null
// only when the result leaves the type's range.
int fieldsToMonth(int year, int month);
int fieldsToMinute(int hour, int minute);
int fieldsToSecond(int hour, int minute, int second);
int fieldsToTime(int hour, int minute, int second, int millisecond);
long long fieldsToNanoTime(int hour, int minute, int second, long long nanosecond);
int fieldsToDateHour(int year, int month, int day, int hour);
int fieldsToDateTime(int year, int month, int day, int hour, int minute, int second);
long long fieldsToTimestamp(int year, int month, int day, int hour, int minute, int second, int millisecond);
long long fieldsToNanoTimestamp(int year, int month, int day, int hour, int minute, int second,
                                long long nanosecond);

}  // namespace calendar

namespace Util {
// Days since 1970-01-01 (negative before), or INT_MIN for an impossible date (month 13, Feb 30, ...)
// or one whose count does not fit 32 bits.
int countDays(int year, int month, int day);
}  // namespace Util

}  // namespace hcx
