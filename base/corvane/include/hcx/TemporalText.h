// Text form of the temporal types: one format serves display, script literals and user-written keys.
//
//   DATE 2024.01.05         MONTH 2024.01M       DATEHOUR 2024.01.05T09
//   TIME 09:30:00.000       MINUTE 09:30m        SECOND 09:30:00
//   DATETIME 2024.01.05T09:30:00                 TIMESTAMP 2024.01.05T09:30:00.123
//   NANOTIME 09:30:00.123456789                  NANOTIMESTAMP 2024.01.05T09:30:00.123456789
//
// Formatting: a null gives the empty text. Years have at least four digits, a minus sign before
// year 0. Date-based values before 1970 floor to the previous day (timestamp -1 is
// 1969.12.31T23:59:59.999). Clock-only values (TIME, MINUTE, SECOND, NANOTIME) are counts from
// midnight that nothing bounds: a count of a day or more shows hours of 24 and up, a negative count
// a leading minus, so that no value is shown as another.
//
// Parsing returns the count, or nothing when the text is refused. Accepted: the forms above with
// '-' in place of '.' between date fields (the same separator twice) and a space in place of 'T';
// MONTH and MINUTE without their trailing 'M' / 'm'; TIME, TIMESTAMP, NANOTIME and NANOTIMESTAMP
// without a fraction, or with 1 to 3 (milli) or 1 to 9 (nano) fraction digits. Month, day, hour,
// minute and second have exactly two digits, the year at least four with an optional minus sign.
// Refused: anything else (surrounding blanks included), impossible dates (month 13, Feb 30),
// hour 24 and up, minute or second 60 and up, and values that do not fit the type.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hcx {
namespace text {

std::string formatDate(int days);
std::string formatMonth(int months);
std::string formatTime(int millisOfDay);
std::string formatMinute(int minutesOfDay);
std::string formatSecond(int secondsOfDay);
std::string formatDateTime(int seconds);
std::string formatTimestamp(long long millis);
std::string formatNanoTime(long long nanosOfDay);
std::string formatNanoTimestamp(long long nanos);
std::string formatDateHour(int hours);

std::optional<int> parseDate(std::string_view text);
std::optional<int> parseMonth(std::string_view text);
std::optional<int> parseTime(std::string_view text);
std::optional<int> parseMinute(std::string_view text);
std::optional<int> parseSecond(std::string_view text);
std::optional<int> parseDateTime(std::string_view text);
std::optional<long long> parseTimestamp(std::string_view text);
std::optional<long long> parseNanoTime(std::string_view text);
std::optional<long long> parseNanoTimestamp(std::string_view text);
std::optional<int> parseDateHour(std::string_view text);

}  // namespace text
}  // namespace hcx
