// Formatting of temporal counts into their display and script text (layout in TemporalText.h).
// Texts are built in a fixed stack buffer: vectors format many values, so no streams or printf.
#include "hcx/Calendar.h"
#include "hcx/TemporalText.h"

namespace hcx {
namespace text {

namespace {

using calendar::floorDiv;
using calendar::floorMod;

// Turns temporal counts into text. Each format function returns empty text for the null of its
// type, splits the count into fields and appends them in order to a TextBuilder on the stack,
// whose str() makes the result. Types with a date split by floor division, so a count before the
// epoch gives an earlier date with an ordinary clock; pure clock types write a minus sign and
// format the magnitude. The builder does not check for room, so a new layout must fit its 64
// characters.
class TextBuilder {
public:
    void put(char c) { buf_[len_++] = c; }

    // A non-negative number with at least `width` digits, zero-padded.
    void number(unsigned long long v, int width) {
        // A 64-bit value has at most 20 digits. They come out lowest first and are written back in
        // reverse; the do-while gives zero its one digit.
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        for (int i = n; i < width; ++i) put('0');
        while (n > 0) put(digits[--n]);
    }

    void year(long long y) {
        if (y < 0) put('-');
        // The width covers the digits without the sign: -44 becomes "-0044", and a year above 9999
        // simply grows longer.
        number(static_cast<unsigned long long>(y < 0 ? -y : y), 4);
    }

    void date(long long days) {
        calendar::CivilDate c = calendar::civilFromDays(days);
        year(c.year);
        put('.');
        number(c.month, 2);
        put('.');
        number(c.day, 2);
    }

    // hh:mm:ss of a non-negative second count; the hours are not wrapped at 24.
    void clock(unsigned long long seconds) {
        number(seconds / 3600, 2);
        put(':');
        number(seconds / 60 % 60, 2);
        put(':');
        number(seconds % 60, 2);
    }

    std::string str() const { return std::string(buf_, len_); }

private:
    char buf_[64];
    int len_ = 0;
};

// Magnitude of a non-null count, with the minus sign already written.
unsigned long long signAndMagnitude(TextBuilder& b, long long v) {
    if (v >= 0) return static_cast<unsigned long long>(v);
    b.put('-');
    return static_cast<unsigned long long>(-v);  // v is never LLONG_MIN here: that is the null
}

}  // namespace

std::string formatDate(int days) {
    if (days == NULL_INT) return {};
    TextBuilder b;
    b.date(days);
    return b.str();
}

std::string formatMonth(int months) {
    if (months == NULL_INT) return {};
    TextBuilder b;
    // Floor division keeps the month in 1 to 12 for negative counts too: 24290 gives "2024.03M"
    // and -1 gives "-0001.12M".
    b.year(floorDiv(months, 12));
    b.put('.');
    b.number(floorMod(months, 12) + 1, 2);
    b.put('M');
    return b.str();
}

std::string formatTime(int millisOfDay) {
    if (millisOfDay == NULL_INT) return {};
    TextBuilder b;
    // The sign is taken off first so that no field is negative: -1500 gives "-00:00:01.500".
    unsigned long long ms = signAndMagnitude(b, millisOfDay);
    b.clock(ms / 1000);
    b.put('.');
    b.number(ms % 1000, 3);
    return b.str();
}

std::string formatMinute(int minutesOfDay) {
    if (minutesOfDay == NULL_INT) return {};
    TextBuilder b;
    unsigned long long m = signAndMagnitude(b, minutesOfDay);
    b.number(m / 60, 2);
    b.put(':');
    b.number(m % 60, 2);
    b.put('m');
    return b.str();
}

std::string formatSecond(int secondsOfDay) {
    if (secondsOfDay == NULL_INT) return {};
    TextBuilder b;
    // The argument is evaluated before clock runs, so the minus sign lands ahead of the hours.
    b.clock(signAndMagnitude(b, secondsOfDay));
    return b.str();
}

std::string formatNanoTime(long long nanosOfDay) {
    if (nanosOfDay == NULL_LONG) return {};
    TextBuilder b;
    unsigned long long ns = signAndMagnitude(b, nanosOfDay);
    b.clock(ns / calendar::NANOS_PER_SECOND);
    b.put('.');
    b.number(ns % calendar::NANOS_PER_SECOND, 9);
    return b.str();
}

std::string formatDateTime(int seconds) {
    if (seconds == NULL_INT) return {};
    TextBuilder b;
    // Second -1 is day -1 and clock second 86399, which gives "1969.12.31T23:59:59".
    b.date(floorDiv(seconds, 86400));
    b.put('T');
    b.clock(floorMod(seconds, 86400));
    return b.str();
}

std::string formatTimestamp(long long millis) {
    if (millis == NULL_LONG) return {};
    TextBuilder b;
    // The remainder is never negative, so it can go to the unsigned clock and number.
    long long ms = floorMod(millis, calendar::MILLIS_PER_DAY);
    b.date(floorDiv(millis, calendar::MILLIS_PER_DAY));
    b.put('T');
    b.clock(ms / 1000);
    b.put('.');
    b.number(ms % 1000, 3);
    return b.str();
}

std::string formatNanoTimestamp(long long nanos) {
    if (nanos == NULL_LONG) return {};
    TextBuilder b;
    long long ns = floorMod(nanos, calendar::NANOS_PER_DAY);
    b.date(floorDiv(nanos, calendar::NANOS_PER_DAY));
    b.put('T');
    b.clock(ns / calendar::NANOS_PER_SECOND);
    b.put('.');
    // Nine digits keep leading zeros of the fraction: 5 ns past a second is ".000000005".
    b.number(ns % calendar::NANOS_PER_SECOND, 9);
    return b.str();
}

std::string formatDateHour(int hours) {
    if (hours == NULL_INT) return {};
    TextBuilder b;
    // Hour -1 is day -1 at hour 23: "1969.12.31T23".
    b.date(floorDiv(hours, 24));
    b.put('T');
    b.number(floorMod(hours, 24), 2);
    return b.str();
}

}  // namespace text
}  // namespace hcx
