/*
 * Gives the date and time scalars their construction from calendar fields, their text form and
 * their parsing. Each scalar holds one integer count, so the constructors turn the fields into
 * that count through the calendar helpers, and the text helpers convert between counts and text.
 * The count is the meeting point: a parsed count goes into the constructor that takes a count, and
 * the static formatters take the same kind of count without needing a scalar.
 */
#include "hcx/Temporal.h"

#include "hcx/Calendar.h"
#include "hcx/TemporalText.h"

namespace hcx {

// The types built on TemporalScalar hand it a type code and the count. The code matters as much as
// the number, because the same count means different moments in different types.
Date::Date(int year, int month, int day) : TemporalScalar(DT_DATE, Util::countDays(year, month, day)) {}
Month::Month(int year, int month) : TemporalScalar(DT_MONTH, calendar::fieldsToMonth(year, month)) {}
DateHour::DateHour(int year, int month, int day, int hour)
    : TemporalScalar(DT_DATEHOUR, calendar::fieldsToDateHour(year, month, day, hour)) {}
DateTime::DateTime(int year, int month, int day, int hour, int minute, int second)
    : TemporalScalar(DT_DATETIME, calendar::fieldsToDateTime(year, month, day, hour, minute, second)) {}
Time::Time(int hour, int minute, int second, int millisecond)
    : TemporalScalar(DT_TIME, calendar::fieldsToTime(hour, minute, second, millisecond)) {}
Minute::Minute(int hour, int minute) : TemporalScalar(DT_MINUTE, calendar::fieldsToMinute(hour, minute)) {}
Second::Second(int hour, int minute, int second)
    : TemporalScalar(DT_SECOND, calendar::fieldsToSecond(hour, minute, second)) {}
// The types from here on derive from Long because their counts outgrow 32 bits: 2147483647
// milliseconds are less than 25 days, and a single day has 86400000000000 nanoseconds. A day in
// milliseconds is 86400000, which is why Time can stay with the smaller base.
Timestamp::Timestamp(int year, int month, int day, int hour, int minute, int second, int millisecond)
    : Long(DT_TIMESTAMP, TEMPORAL, calendar::fieldsToTimestamp(year, month, day, hour, minute, second, millisecond)) {}
NanoTimestamp::NanoTimestamp(int year, int month, int day, int hour, int minute, int second, int nanosecond)
    : Long(DT_NANOTIMESTAMP, TEMPORAL,
           calendar::fieldsToNanoTimestamp(year, month, day, hour, minute, second, nanosecond)) {}
NanoTime::NanoTime(int hour, int minute, int second, int nanosecond)
    : Long(DT_NANOTIME, TEMPORAL, calendar::fieldsToNanoTime(hour, minute, second, nanosecond)) {}

// These formatters work on a bare count, so a caller with a column of counts can print them
// without building a scalar for each.
std::string Date::toString(int days) { return text::formatDate(days); }
std::string Month::toString(int months) { return text::formatMonth(months); }
std::string DateHour::toString(int hours) { return text::formatDateHour(hours); }
std::string DateTime::toString(int seconds) { return text::formatDateTime(seconds); }
std::string Time::toString(int millis) { return text::formatTime(millis); }
std::string Minute::toString(int minutes) { return text::formatMinute(minutes); }
std::string Second::toString(int seconds) { return text::formatSecond(seconds); }
std::string Timestamp::toString(long long millis) { return text::formatTimestamp(millis); }
std::string NanoTimestamp::toString(long long nanos) { return text::formatNanoTimestamp(nanos); }
std::string NanoTime::toString(long long nanos) { return text::formatNanoTime(nanos); }

namespace {
// The scalar of the parsed count, or an empty pointer when the text is refused.
template <class Scalar, class Parsed>
ConstantSP make(const Parsed& parsed) {
    // The test asks whether a result is present, not whether it is nonzero, so text that parses to
    // a count of 0 still yields a scalar.
    return parsed ? ConstantSP(new Scalar(*parsed)) : ConstantSP();
}
}  // namespace

// In all these parsers refused text gives an empty pointer, which is neither an exception nor a
// null scalar, so the caller must test it before use.
ConstantSP Date::parseDate(const std::string& s) { return make<Date>(text::parseDate(s)); }
ConstantSP Month::parseMonth(const std::string& s) { return make<Month>(text::parseMonth(s)); }
ConstantSP DateHour::parseDateHour(const std::string& s) { return make<DateHour>(text::parseDateHour(s)); }
ConstantSP DateTime::parseDateTime(const std::string& s) { return make<DateTime>(text::parseDateTime(s)); }
ConstantSP Time::parseTime(const std::string& s) { return make<Time>(text::parseTime(s)); }
ConstantSP Minute::parseMinute(const std::string& s) { return make<Minute>(text::parseMinute(s)); }
ConstantSP Second::parseSecond(const std::string& s) { return make<Second>(text::parseSecond(s)); }
ConstantSP Timestamp::parseTimestamp(const std::string& s) { return make<Timestamp>(text::parseTimestamp(s)); }
ConstantSP NanoTimestamp::parseNanoTimestamp(const std::string& s) {
    return make<NanoTimestamp>(text::parseNanoTimestamp(s));
}
ConstantSP NanoTime::parseNanoTime(const std::string& s) { return make<NanoTime>(text::parseNanoTime(s)); }

}  // namespace hcx
