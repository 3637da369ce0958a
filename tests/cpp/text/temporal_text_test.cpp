/*
 * Table-driven checks of the text forms of ten temporal types, each reduced to one record holding
 * its formatter, its parser and its null value. One table of values and texts is run both ways, a
 * second holds other spellings that are only parsed, and a third holds texts that must be refused.
 * Separate tests cover nulls, embedded NULs, clock counts outside a day and the extreme dates. The
 * last test draws repeatable pseudo-random values from each type's range and expects format
 * followed by parse to give each of them back.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <string_view>

#include "hcx/Calendar.h"
#include "hcx/TemporalText.h"

using namespace hcx;

namespace {

// One temporal type's formatter and parser, widened to 64 bits so that one table serves all ten.
struct TemporalType {
    // Shown only in failure messages, since all types share the same loops.
    const char* name;
    std::string (*format)(long long);
    // An empty optional means the text was refused; a parser has no other way to report failure
    // here.
    std::optional<long long> (*parse)(std::string_view);
    // The lowest value of the type's own width, INT_MIN or LLONG_MIN, not of the widened 64 bits.
    // It formats to an empty text, so the ranges tested below begin one above it.
    long long null;
};

// The formatter is a template argument, so each instantiation is an ordinary function whose
// address fits the table's function pointer. The cast narrows, so a value given for a 32-bit type
// must lie within int or a different value would be formatted.
template <std::string (*F)(int)>
std::string format32(long long v) { return F(static_cast<int>(v)); }
template <std::optional<int> (*P)(std::string_view)>
std::optional<long long> parse32(std::string_view s) {
    // The optional has to be unpacked and rebuilt to widen it: an empty one stays empty, and a
    // held -1 becomes a 64-bit -1, so dates before 1970 compare correctly.
    std::optional<int> v = P(s);
    return v ? std::optional<long long>(*v) : std::nullopt;
}

// Counts days from 1970.01.01, negative before it: 19727 is 2024.01.05 and -1 is 1969.12.31.
const TemporalType DATE{"DATE", format32<text::formatDate>, parse32<text::parseDate>, INT_MIN};
// Counts months from year 0, not from 1970: 2024 * 12 + 0 = 24288 is 2024.01M, and -1 is the last
// month of year -1.
const TemporalType MONTH{"MONTH", format32<text::formatMonth>, parse32<text::parseMonth>, INT_MIN};
// Milliseconds since midnight: 9.5 hours * 3600000 = 34200000 is 09:30:00.000.
const TemporalType TIME{"TIME", format32<text::formatTime>, parse32<text::parseTime>, INT_MIN};
// Minutes since midnight: 9 * 60 + 30 = 570 is 09:30m.
const TemporalType MINUTE{"MINUTE", format32<text::formatMinute>, parse32<text::parseMinute>, INT_MIN};
const TemporalType SECOND{"SECOND", format32<text::formatSecond>, parse32<text::parseSecond>, INT_MIN};
// Seconds from 1970 in 32 bits: 19727 * 86400 + 34200 = 1704447000 is 2024.01.05T09:30:00. The
// width ends the range in January 2038.
const TemporalType DATETIME{"DATETIME", format32<text::formatDateTime>, parse32<text::parseDateTime>, INT_MIN};
// Hours from 1970: 19727 * 24 + 9 is 2024.01.05T09.
const TemporalType DATEHOUR{"DATEHOUR", format32<text::formatDateHour>, parse32<text::parseDateHour>, INT_MIN};
// Milliseconds from 1970. From here on the counts are 64 bits wide, so the functions go into the
// table without a wrapper and the null is LLONG_MIN.
const TemporalType TIMESTAMP{"TIMESTAMP", text::formatTimestamp, text::parseTimestamp, LLONG_MIN};
const TemporalType NANOTIME{"NANOTIME", text::formatNanoTime, text::parseNanoTime, LLONG_MIN};
// Nanoseconds from 1970, which even 64 bits hold only from 1677 to 2262.
const TemporalType NANOTIMESTAMP{"NANOTIMESTAMP", text::formatNanoTimestamp, text::parseNanoTimestamp, LLONG_MIN};

// Pointers, because an array cannot hold references. A type left out of this list would miss the
// check of empty text and null.
const TemporalType* const ALL_TYPES[] = {&DATE,     &MONTH,    &TIME,      &MINUTE,   &SECOND,
                                         &DATETIME, &DATEHOUR, &TIMESTAMP, &NANOTIME, &NANOTIMESTAMP};

struct TextCase {
    // Refers to one of the constants above instead of copying it; they are defined earlier and
    // live as long as the tables do.
    const TemporalType& type;
    long long value;
    const char* text;
};

// Canonical texts: format(value) gives text, and parse(text) gives value back.
const TextCase CANONICAL[] = {
    {DATE, 19727, "2024.01.05"},
    {DATE, 0, "1970.01.01"},
    {DATE, -1, "1969.12.31"},
    {DATE, 11016, "2000.02.29"},
    {DATE, -25508, "1900.03.01"},
    {DATE, -719162, "0001.01.01"},
    {DATE, -719528, "0000.01.01"},
    {DATE, -719529, "-0001.12.31"},
    {DATE, 2932896, "9999.12.31"},
    {MONTH, 24288, "2024.01M"},
    {MONTH, 24299, "2024.12M"},
    {MONTH, 23999, "1999.12M"},
    {MONTH, 0, "0000.01M"},
    {MONTH, -1, "-0001.12M"},
    {TIME, 34200000, "09:30:00.000"},
    {TIME, 0, "00:00:00.000"},
    {TIME, 86399999, "23:59:59.999"},
    {TIME, 3723004, "01:02:03.004"},
    {MINUTE, 570, "09:30m"},
    {MINUTE, 0, "00:00m"},
    {MINUTE, 1439, "23:59m"},
    {SECOND, 34200, "09:30:00"},
    {SECOND, 86399, "23:59:59"},
    {DATETIME, 1704447000, "2024.01.05T09:30:00"},
    {DATETIME, 0, "1970.01.01T00:00:00"},
    {DATETIME, -1, "1969.12.31T23:59:59"},
    {DATETIME, INT_MAX, "2038.01.19T03:14:07"},
    {DATETIME, INT_MIN + 1LL, "1901.12.13T20:45:53"},
    {TIMESTAMP, 1704447000123LL, "2024.01.05T09:30:00.123"},
    {TIMESTAMP, -1, "1969.12.31T23:59:59.999"},
    {TIMESTAMP, -1000, "1969.12.31T23:59:59.000"},
    {TIMESTAMP, -86400000, "1969.12.31T00:00:00.000"},
    {TIMESTAMP, -86400001, "1969.12.30T23:59:59.999"},
    {TIMESTAMP, -62135596800000LL, "0001.01.01T00:00:00.000"},
    {NANOTIME, 34200123456789LL, "09:30:00.123456789"},
    {NANOTIME, 0, "00:00:00.000000000"},
    {NANOTIME, 86399999999999LL, "23:59:59.999999999"},
    {NANOTIMESTAMP, 1704447000123456789LL, "2024.01.05T09:30:00.123456789"},
    {NANOTIMESTAMP, -1, "1969.12.31T23:59:59.999999999"},
    {NANOTIMESTAMP, LLONG_MAX, "2262.04.11T23:47:16.854775807"},
    {NANOTIMESTAMP, LLONG_MIN + 1, "1677.09.21T00:12:43.145224193"},
    {DATEHOUR, 19727 * 24 + 9, "2024.01.05T09"},
    {DATEHOUR, 0, "1970.01.01T00"},
    {DATEHOUR, -1, "1969.12.31T23"},
};

// Other texts the parsers accept, with the value they give.
const TextCase ACCEPTED[] = {
    {DATE, 19727, "2024-01-05"},
    {DATE, -719529, "-0001-12-31"},
    {DATE, 3663382, "12000.01.01"},  // five-digit years
    {MONTH, 24288, "2024-01M"},
    {MONTH, 24288, "2024.01"},
    {MONTH, 24299, "2024-12"},
    {TIME, 34200000, "09:30:00"},
    {TIME, 34200500, "09:30:00.5"},
    {TIME, 34200120, "09:30:00.12"},
    {MINUTE, 570, "09:30"},
    {DATETIME, 1704447000, "2024-01-05 09:30:00"},
    {DATETIME, 1704447000, "2024.01.05 09:30:00"},
    {DATETIME, 1704447000, "2024-01-05T09:30:00"},
    {TIMESTAMP, 1704447000000LL, "2024.01.05T09:30:00"},
    {TIMESTAMP, 1704447000500LL, "2024-01-05 09:30:00.5"},
    {NANOTIME, 34200000000000LL, "09:30:00"},
    {NANOTIME, 34200100000000LL, "09:30:00.1"},
    {NANOTIME, 34200123456000LL, "09:30:00.123456"},
    {NANOTIMESTAMP, 1704447000000000000LL, "2024-01-05 09:30:00"},
    {NANOTIMESTAMP, 1704447000123000000LL, "2024.01.05T09:30:00.123"},
    {DATEHOUR, 19727 * 24 + 9, "2024-01-05 09"},
};

// Has no value field: a refused text yields an empty optional, so there is nothing to compare.
struct RefusalCase {
    const TemporalType& type;
    const char* text;
};

// Covers impossible dates, wrong widths, mixed separators, stray characters and counts that do not
// fit. The limits are exact: NANOTIMESTAMP refuses ...854775808, one above LLONG_MAX, and
// ...145224192, which would be LLONG_MIN and so the null. A fraction may have fewer digits than
// the type holds but not more: TIME takes .12 and refuses .1234.
const RefusalCase REFUSED[] = {
    {DATE, "2024.13.01"},  {DATE, "2024.00.10"},  {DATE, "2023.02.29"},  {DATE, "1900.02.29"},
    {DATE, "2024.02.30"},  {DATE, "2024.04.31"},  {DATE, "2024.01.00"},  {DATE, "2024.01.32"},
    {DATE, "2024.1.5"},    {DATE, "24.01.05"},    {DATE, "2024.01-05"},  {DATE, "2024/01/05"},
    {DATE, " 2024.01.05"}, {DATE, "2024.01.05 "}, {DATE, "2024.01.05x"}, {DATE, "2024.01.05T00"},
    {DATE, "+2024.01.05"}, {DATE, "--2024.01.05"}, {DATE, "9999999.01.01"},  // beyond 32-bit days
    {DATE, "999999999999999999999.01.01"},
    {MONTH, "2024.13M"},   {MONTH, "2024.00M"},   {MONTH, "2024.01MM"},  {MONTH, "2024.1M"},
    {MONTH, "2024M"},      {MONTH, "2024.01m"},   {MONTH, "2024.01.05"}, {MONTH, "999999999.01M"},
    {TIME, "24:00:00.000"}, {TIME, "09:60:00.000"}, {TIME, "09:30:60.000"}, {TIME, "09:30:00.1234"},
    {TIME, "09:30:00."},   {TIME, "9:30:00.000"}, {TIME, "09:30"},        {TIME, "-09:30:00.000"},
    {TIME, "09.30.00.000"},
    {MINUTE, "24:00m"},    {MINUTE, "09:60m"},    {MINUTE, "09:30:00"},   {MINUTE, "09:30M"},
    {MINUTE, "0930m"},
    {SECOND, "09:30:00.000"}, {SECOND, "09:30"}, {SECOND, "24:00:00"},   {SECOND, "09:30:00s"},
    {DATETIME, "2024.01.05T09:30:00.123"}, {DATETIME, "2024.01.05"}, {DATETIME, "2024.01.05T09:30"},
    {DATETIME, "2038.01.19T03:14:08"},    {DATETIME, "1901.12.13T20:45:52"},  // out of range; the null
    {DATETIME, "2024.01.05t09:30:00"},    {DATETIME, "2024.01.05  09:30:00"},
    {DATETIME, "2024.02.30T09:30:00"},
    {TIMESTAMP, "2024.01.05T09:30:00.1234"}, {TIMESTAMP, "2024.01.05X09:30:00.123"},
    {TIMESTAMP, "2024.01.05T24:00:00.000"},  {TIMESTAMP, "2024.01.05"},
    {TIMESTAMP, "999999999999.01.01T00:00:00.000"},
    {NANOTIME, "09:30:00.1234567890"}, {NANOTIME, "24:00:00.000000000"},
    {NANOTIMESTAMP, "2262.04.11T23:47:16.854775808"}, {NANOTIMESTAMP, "1677.09.21T00:12:43.145224192"},
    {NANOTIMESTAMP, "3000.01.01T00:00:00"},
    {DATEHOUR, "2024.01.05T24"}, {DATEHOUR, "2024.01.05T9"}, {DATEHOUR, "2024.01.05T09:00"},
    {DATEHOUR, "2024.01.05"},    {DATEHOUR, "300000.01.01T00"},
};

}  // namespace

// Checks both directions on the same row, so a formatter and a parser that shared one mistake
// would still differ from the written text or value.
TEST(TemporalText, CanonicalTextsRoundTrip) {
    for (const TextCase& c : CANONICAL) {
        // The assertions below do not name the row themselves; the trace adds the type and text to
        // any failure.
        SCOPED_TRACE(::testing::Message() << c.type.name << " " << c.text);
        EXPECT_EQ(c.type.format(c.value), c.text);
        std::optional<long long> parsed = c.type.parse(c.text);
        // Must stop the test here, because the next line dereferences the optional.
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.value);
    }
}

// Only parses: formatting these values would give the canonical spelling, not the one in the
// table. For example 2024-01-05 and 2024.01.05 both give 19727.
TEST(TemporalText, AlternativeSpellingsAreAccepted) {
    for (const TextCase& c : ACCEPTED) {
        SCOPED_TRACE(::testing::Message() << c.type.name << " " << c.text);
        std::optional<long long> parsed = c.type.parse(c.text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.value);
    }
}

TEST(TemporalText, BadTextsAreRefused) {
    // A failed row does not end the loop, so one run lists each text that was wrongly accepted.
    for (const RefusalCase& c : REFUSED)
        EXPECT_FALSE(c.type.parse(c.text).has_value()) << c.type.name << " \"" << c.text << "\"";
}

TEST(TemporalText, EmptyTextIsRefusedAndNullFormatsEmpty) {
    // The two halves are deliberately not inverses: null formats to an empty text, but an empty
    // text is refused, not read back as null. A caller has to deal with empty input before
    // parsing.
    for (const TemporalType* t : ALL_TYPES) {
        EXPECT_FALSE(t->parse("").has_value()) << t->name;
        EXPECT_EQ(t->format(t->null), "") << t->name;
    }
}

TEST(TemporalText, TextWithEmbeddedNulIsRefused) {
    // The length is given explicitly, since a view built from the bare literal would end at the
    // NUL and hold a valid date.
    EXPECT_FALSE(text::parseDate(std::string_view("2024.01.05\0", 11)).has_value());
    // Ten bytes, as long as a canonical date, so a check of the length alone would not refuse it.
    EXPECT_FALSE(text::parseDate(std::string_view("2024.01\0.05", 10)).has_value());
}

// Clock-only counts are unbounded raw values: out-of-day counts must still show distinctly.
TEST(TemporalText, ClockCountsOutsideOneDayShowAsTheyAre) {
    EXPECT_EQ(text::formatSecond(86400), "24:00:00");
    // One sign stands before the whole magnitude; the count is not wrapped to 23:59:59 of the day
    // before.
    EXPECT_EQ(text::formatSecond(-1), "-00:00:01");
    EXPECT_EQ(text::formatTime(-1), "-00:00:00.001");
    // 2147483647 ms is 596 hours, 31 minutes and 23.647 seconds; the hours simply grow past two
    // digits.
    EXPECT_EQ(text::formatTime(INT_MAX), "596:31:23.647");
    EXPECT_EQ(text::formatMinute(-61), "-01:01m");
    EXPECT_EQ(text::formatNanoTime(LLONG_MAX), "2562047:47:16.854775807");
    // LLONG_MIN + 1 has the same magnitude as LLONG_MAX, hence the same digits behind the sign.
    EXPECT_EQ(text::formatNanoTime(LLONG_MIN + 1), "-2562047:47:16.854775807");
}

TEST(TemporalText, ExtremeDateBasedValuesFormatWithoutOverflow) {
    EXPECT_EQ(text::formatTimestamp(LLONG_MAX), "292278994.08.17T07:12:55.807");
    EXPECT_EQ(text::formatTimestamp(LLONG_MIN + 1), "-292275055.05.16T16:47:04.193");
    // 2147483647 = 178956970 * 12 + 7, and remainder 7 is month 08.
    EXPECT_EQ(text::formatMonth(INT_MAX), "178956970.08M");
    // The year rounds down, not toward zero: -2147483647 = -178956971 * 12 + 5, and remainder 5 is
    // month 06.
    EXPECT_EQ(text::formatMonth(INT_MIN + 1), "-178956971.06M");
}

namespace {
// Deterministic spread of values over [lo, hi].
long long spread(unsigned long long& state, long long lo, long long hi) {
    // Unsigned arithmetic wraps by definition, so the sequence is the same in each run. The caller
    // keeps the state between calls.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Subtracted as unsigned because hi - lo would overflow a signed 64-bit value when the range
    // runs from LLONG_MIN + 1 to LLONG_MAX.
    unsigned long long span = static_cast<unsigned long long>(hi) - static_cast<unsigned long long>(lo);
    unsigned long long r = state >> 1;
    // For a span of all ones, span + 1 would wrap to zero and the remainder would divide by zero,
    // so r is used as it is. Otherwise the remainder keeps the result within both ends: for 0 to
    // 1439 it is r % 1440.
    return static_cast<long long>(static_cast<unsigned long long>(lo) + (span == ~0ULL ? r : r % (span + 1)));
}
}  // namespace

// Every value of a type's range, including the extreme years, formats to a text that parses back.
TEST(TemporalText, FormattedValuesParseBackOverTheWholeRange) {
    struct Range {
        const TemporalType& type;
        // Both ends are included.
        long long lo, hi;
    };
    // The date-based types start one above their null, whose empty text would not parse. The clock
    // types stay within one day, because their parsers refuse hour 24 and a leading minus even
    // though the formatters can write both.
    const Range ranges[] = {
        {DATE, INT_MIN + 1LL, INT_MAX},
        {MONTH, INT_MIN + 1LL, INT_MAX},
        {TIME, 0, 86399999},
        {MINUTE, 0, 1439},
        {SECOND, 0, 86399},
        {DATETIME, INT_MIN + 1LL, INT_MAX},
        {DATEHOUR, INT_MIN + 1LL, INT_MAX},
        {TIMESTAMP, LLONG_MIN + 1, LLONG_MAX},
        {NANOTIME, 0, calendar::NANOS_PER_DAY - 1},
        {NANOTIMESTAMP, LLONG_MIN + 1, LLONG_MAX},
    };
    // One state runs through all ranges, so adding or moving a range changes the values drawn for
    // those after it.
    unsigned long long state = 12345;
    for (const Range& r : ranges) {
        // The ends are tried explicitly, as a random draw would hardly ever hit them.
        for (long long v : {r.lo, r.hi}) {
            std::optional<long long> back = r.type.parse(r.type.format(v));
            ASSERT_TRUE(back.has_value()) << r.type.name << " " << r.type.format(v);
            EXPECT_EQ(*back, v) << r.type.name;
        }
        for (int i = 0; i < 20000; ++i) {
            long long v = spread(state, r.lo, r.hi);
            std::string s = r.type.format(v);
            std::optional<long long> back = r.type.parse(s);
            // Ends the test at the first failure instead of printing up to 20000 of them for one
            // type; the message gives both the value and its text.
            ASSERT_TRUE(back.has_value()) << r.type.name << " " << v << " " << s;
            ASSERT_EQ(*back, v) << r.type.name << " " << s;
        }
    }
}
