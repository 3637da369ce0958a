// Proleptic Gregorian day arithmetic (era-based, exact for negative years) and the temporal field
// constructors. Intermediate values are 64- or 128-bit wide; results are range-checked before
// narrowing, so out-of-range fields give the null of the type instead of wrapping.
#include "hcx/Calendar.h"

namespace hcx {
namespace calendar {

namespace {

// Years beyond this bound give day counts that no temporal type can hold; refusing them early keeps
// every product below within 64 bits.
constexpr long long MAX_ABS_YEAR = 1000000000000LL;
constexpr long long MAX_ABS_DAYS = 700000000000LL;  // keeps the year of civilFromDays within int
constexpr long long DAYS_PER_ERA = 146097;           // 400 Gregorian years
constexpr long long EPOCH_SHIFT = 719468;            // days from 0000-03-01 to 1970-01-01

int narrowInt(__int128 v) {
    if (v <= INT_MIN || v > INT_MAX) return NULL_INT;
    return static_cast<int>(v);
}

long long narrowLong(__int128 v) {
    if (v <= LLONG_MIN || v > LLONG_MAX) return NULL_LONG;
    return static_cast<long long>(v);
}

}  // namespace

bool isLeapYear(long long year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(long long year, int month) {
    static constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return (month == 2 && isLeapYear(year)) ? 29 : DAYS[month - 1];
}

long long daysFromCivil(long long year, int month, int day) {
    if (year > MAX_ABS_YEAR || year < -MAX_ABS_YEAR) return LLONG_MIN;
    if (day < 1 || day > daysInMonth(year, month)) return LLONG_MIN;
    // Count from March so that the leap day is the last day of the counted year.
    long long y = month <= 2 ? year - 1 : year;
    long long era = floorDiv(y, 400);
    long long yearOfEra = y - era * 400;
    long long dayOfYear = (153LL * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * DAYS_PER_ERA + dayOfEra - EPOCH_SHIFT;
}

CivilDate civilFromDays(long long days) {
    if (days > MAX_ABS_DAYS) days = MAX_ABS_DAYS;
    if (days < -MAX_ABS_DAYS) days = -MAX_ABS_DAYS;
    long long z = days + EPOCH_SHIFT;
    long long era = floorDiv(z, DAYS_PER_ERA);
    long long dayOfEra = z - era * DAYS_PER_ERA;
    long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    long long shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 = March
    int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return CivilDate{static_cast<int>(year), month, day};
}

int monthOfDays(int days) {
    if (days == NULL_INT) return NULL_INT;
    CivilDate c = civilFromDays(days);
    return narrowInt(static_cast<__int128>(c.year) * 12 + c.month - 1);
}

int fieldsToMonth(int year, int month) {
    return narrowInt(static_cast<__int128>(year) * 12 + month - 1);
}

long long countsPerDay(int type) {
    switch (type) {
        case DT_SECOND: return 86400LL;
        case DT_MINUTE: return 1440LL;
        case DT_TIME: return MILLIS_PER_DAY;
        case DT_NANOTIME: return NANOS_PER_DAY;
        default: return 0;
    }
}

int fieldsToMinute(int hour, int minute) {
    return narrowInt(static_cast<__int128>(hour) * 60 + minute);
}

int fieldsToSecond(int hour, int minute, int second) {
    return narrowInt(static_cast<__int128>(hour) * 3600 + static_cast<__int128>(minute) * 60 + second);
}

int fieldsToTime(int hour, int minute, int second, int millisecond) {
    __int128 seconds = static_cast<__int128>(hour) * 3600 + static_cast<__int128>(minute) * 60 + second;
    return narrowInt(seconds * 1000 + millisecond);
}

long long fieldsToNanoTime(int hour, int minute, int second, long long nanosecond) {
    __int128 seconds = static_cast<__int128>(hour) * 3600 + static_cast<__int128>(minute) * 60 + second;
    return narrowLong(seconds * NANOS_PER_SECOND + nanosecond);
}

int fieldsToDateHour(int year, int month, int day, int hour) {
    long long days = daysFromCivil(year, month, day);
    if (days == LLONG_MIN) return NULL_INT;
    return narrowInt(static_cast<__int128>(days) * 24 + hour);
}

namespace {
// Seconds since the epoch of a date and clock fields; false for an impossible date.
bool secondsOf(int year, int month, int day, int hour, int minute, int second, __int128& out) {
    long long days = daysFromCivil(year, month, day);
    if (days == LLONG_MIN) return false;
    out = static_cast<__int128>(days) * 86400 + static_cast<__int128>(hour) * 3600 +
          static_cast<__int128>(minute) * 60 + second;
    return true;
}
}  // namespace

int fieldsToDateTime(int year, int month, int day, int hour, int minute, int second) {
    __int128 seconds;
    if (!secondsOf(year, month, day, hour, minute, second, seconds)) return NULL_INT;
    return narrowInt(seconds);
}

long long fieldsToTimestamp(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    __int128 seconds;
    if (!secondsOf(year, month, day, hour, minute, second, seconds)) return NULL_LONG;
    return narrowLong(seconds * 1000 + millisecond);
}

long long fieldsToNanoTimestamp(int year, int month, int day, int hour, int minute, int second,
                                long long nanosecond) {
    __int128 seconds;
    if (!secondsOf(year, month, day, hour, minute, second, seconds)) return NULL_LONG;
    return narrowLong(seconds * NANOS_PER_SECOND + nanosecond);
}

}  // namespace calendar

namespace Util {
int countDays(int year, int month, int day) {
    long long days = calendar::daysFromCivil(year, month, day);
    if (days == LLONG_MIN || days <= INT_MIN || days > INT_MAX) return INT_MIN;
    return static_cast<int>(days);
}
}  // namespace Util

}  // namespace hcx
