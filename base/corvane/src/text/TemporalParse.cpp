// Parsing of temporal text (accepted forms in TemporalText.h). A small cursor reads the fields;
// every field is range-checked and the count is narrowed with a range check, so no text can make
// the arithmetic overflow or produce a value equal to the type's null.
#include <climits>

#include "hcx/Calendar.h"
#include "hcx/TemporalText.h"

namespace hcx {
namespace text {

namespace {

// Turns temporal text into counts. A parser moves a Cursor over the text, which checks fields as
// it reads them into DateFields, ClockFields or plain integers; daysOf and secondsOfDay then turn
// dates and clocks into numbers that the parser scales to its unit. A bad field, leftover
// characters or a count outside the type's range gives nullopt. The arithmetic on dates is 128
// bits wide until toInt or toLong narrows it.
constexpr int MAX_YEAR_DIGITS = 12;  // beyond that no temporal type can hold the date anyway

// Filled by Cursor::date, which returns true only if the day exists in that month and year; the
// year may be negative.
struct DateFields {
    long long year;
    int month;
    int day;
};

struct ClockFields {
    int hour;
    int minute;
    int second;
    long long fraction;  // in units of 10^-fractionDigits seconds
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the text from left to right without copying it. A failed read may already have moved the
// position, so callers give up on failure instead of trying another form from there.
class Cursor {
public:
    explicit Cursor(std::string_view s) : s_(s) {}

    bool atEnd() const { return pos_ == s_.size(); }
    // The end of the text reads as '\0', so callers can compare without testing for the end first.
    char peek() const { return atEnd() ? '\0' : s_[pos_]; }

    bool eat(char c) {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }

    // Between minDigits and maxDigits decimal digits (maxDigits <= 18, so no overflow).
    bool digits(int minDigits, int maxDigits, long long& value, int& count) {
        value = 0;
        count = 0;
        while (!atEnd() && isDigit(s_[pos_])) {
            // One digit too many fails at once rather than being left for the next field, so
            // "12:345" is not read as minute 34.
            if (count == maxDigits) return false;
            value = value * 10 + (s_[pos_++] - '0');
            ++count;
        }
        return count >= minDigits;
    }

    bool twoDigits(int& value) {
        long long v;
        int n;
        if (!digits(2, 2, v, n)) return false;
        value = static_cast<int>(v);
        return true;
    }

    // year: optional minus, at least four digits; then '.' or '-' before the month.
    bool yearAndSeparator(long long& year, char& separator) {
        bool negative = eat('-');
        long long v;
        int n;
        if (!digits(4, MAX_YEAR_DIGITS, v, n)) return false;
        year = negative ? -v : v;
        separator = peek();
        // The separator is tested before it is eaten: at the end of the text peek gives '\0',
        // which eat would match and so step past the end.
        return (separator == '.' || separator == '-') && eat(separator);
    }

    bool date(DateFields& d) {
        char separator;
        // The second separator must repeat the first: "2024.03.15" and "2024-03-15" pass,
        // "2024.03-15" does not.
        if (!yearAndSeparator(d.year, separator) || !twoDigits(d.month) || !eat(separator) ||
            !twoDigits(d.day))
            return false;
        // daysInMonth returns 0 for a month outside 1 to 12, so this line refuses a bad month as
        // well as a bad day.
        return d.day >= 1 && d.day <= calendar::daysInMonth(d.year, d.month);
    }

    bool dateTimeSeparator() { return eat('T') || eat(' '); }

    bool hour(int& h) { return twoDigits(h) && h < 24; }

    // hh:mm[:ss][.f...]; seconds required when withSeconds; fraction digits up to maxFraction,
    // absent when maxFraction is 0.
    bool clock(ClockFields& c, bool withSeconds, int maxFraction) {
        c.second = 0;
        c.fraction = 0;
        if (!hour(c.hour) || !eat(':') || !twoDigits(c.minute) || c.minute >= 60) return false;
        // Whatever follows the minutes is left for the caller, which must still check for the end.
        if (!withSeconds) return true;
        if (!eat(':') || !twoDigits(c.second) || c.second >= 60) return false;
        // With maxFraction 0 a '.' stays unread, and the caller's atEnd test then refuses the
        // text.
        if (maxFraction == 0 || !eat('.')) return true;
        int n;
        if (!digits(1, maxFraction, c.fraction, n)) return false;
        // Scales a short fraction to the full unit: with maxFraction 3, ".5" is read as 5 and
        // becomes 500 milliseconds.
        for (; n < maxFraction; ++n) c.fraction *= 10;
        return true;
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

std::optional<int> toInt(__int128 v) {
    // The lowest value is refused along with overflow because it stands for null.
    if (v <= INT_MIN || v > INT_MAX) return std::nullopt;
    return static_cast<int>(v);
}

std::optional<long long> toLong(__int128 v) {
    if (v <= LLONG_MIN || v > LLONG_MAX) return std::nullopt;
    return static_cast<long long>(v);
}

// The LLONG_MIN that daysFromCivil gives for an impossible date does not arise here: Cursor::date
// has checked the day, and twelve digits stay below the year limit.
__int128 daysOf(const DateFields& d) { return calendar::daysFromCivil(d.year, d.month, d.day); }

// The wide return type carries the callers' scaling to milliseconds or nanoseconds into 128 bits.
__int128 secondsOfDay(const ClockFields& c) { return c.hour * 3600LL + c.minute * 60LL + c.second; }

// A date, the date-time separator and a clock with seconds, the whole text consumed.
bool dateAndClock(std::string_view text, int maxFraction, DateFields& d, ClockFields& c) {
    Cursor cur(text);
    return cur.date(d) && cur.dateTimeSeparator() && cur.clock(c, true, maxFraction) && cur.atEnd();
}

}  // namespace

std::optional<int> parseDate(std::string_view text) {
    Cursor cur(text);
    DateFields d;
    if (!cur.date(d) || !cur.atEnd()) return std::nullopt;
    return toInt(daysOf(d));
}

std::optional<int> parseMonth(std::string_view text) {
    Cursor cur(text);
    long long year;
    char separator;
    int month;
    // The month is checked here because Cursor::date, which would refuse it, is not used.
    if (!cur.yearAndSeparator(year, separator) || !cur.twoDigits(month) || month < 1 || month > 12)
        return std::nullopt;
    // The suffix is optional, so the result is ignored: "2024.03M" and "2024.03" both give 24290.
    cur.eat('M');
    if (!cur.atEnd()) return std::nullopt;
    return toInt(static_cast<__int128>(year) * 12 + month - 1);
}

std::optional<int> parseTime(std::string_view text) {
    Cursor cur(text);
    ClockFields c;
    if (!cur.clock(c, true, 3) || !cur.atEnd()) return std::nullopt;
    // "01:02:03.5" is 3723 seconds and 500 milliseconds, giving 3723500.
    return toInt(secondsOfDay(c) * 1000 + c.fraction);
}

std::optional<int> parseMinute(std::string_view text) {
    Cursor cur(text);
    ClockFields c;
    if (!cur.clock(c, false, 0)) return std::nullopt;
    cur.eat('m');
    if (!cur.atEnd()) return std::nullopt;
    // Needs no narrowing, since 23:59 is only 1439.
    return c.hour * 60 + c.minute;
}

std::optional<int> parseSecond(std::string_view text) {
    Cursor cur(text);
    ClockFields c;
    if (!cur.clock(c, true, 0) || !cur.atEnd()) return std::nullopt;
    return toInt(secondsOfDay(c));
}

std::optional<long long> parseNanoTime(std::string_view text) {
    Cursor cur(text);
    ClockFields c;
    if (!cur.clock(c, true, 9) || !cur.atEnd()) return std::nullopt;
    return toLong(secondsOfDay(c) * calendar::NANOS_PER_SECOND + c.fraction);
}

std::optional<int> parseDateTime(std::string_view text) {
    DateFields d;
    ClockFields c;
    if (!dateAndClock(text, 0, d, c)) return std::nullopt;
    // Dates that are valid but too far away fail here: the last second that fits is
    // 2038.01.19T03:14:07.
    return toInt(daysOf(d) * 86400 + secondsOfDay(c));
}

std::optional<long long> parseTimestamp(std::string_view text) {
    DateFields d;
    ClockFields c;
    if (!dateAndClock(text, 3, d, c)) return std::nullopt;
    return toLong((daysOf(d) * 86400 + secondsOfDay(c)) * 1000 + c.fraction);
}

std::optional<long long> parseNanoTimestamp(std::string_view text) {
    DateFields d;
    ClockFields c;
    if (!dateAndClock(text, 9, d, c)) return std::nullopt;
    return toLong((daysOf(d) * 86400 + secondsOfDay(c)) * calendar::NANOS_PER_SECOND + c.fraction);
}

std::optional<int> parseDateHour(std::string_view text) {
    Cursor cur(text);
    DateFields d;
    int h;
    if (!cur.date(d) || !cur.dateTimeSeparator() || !cur.hour(h) || !cur.atEnd()) return std::nullopt;
    // "1970.01.02T05" is day 1, hour 5, giving 29.
    return toInt(daysOf(d) * 24 + h);
}

}  // namespace text
}  // namespace hcx
