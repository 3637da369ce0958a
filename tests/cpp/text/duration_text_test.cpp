/*
 * Checks the text form of durations, a whole number followed directly by a unit. One table of
 * canonical texts drives both parsing and formatting, and its units are used again to test the
 * unit texts alone. Refusal is reported as an empty optional. The smallest int is kept for the
 * null count, which has no readable text of its own.
 */
#include <gtest/gtest.h>

#include <climits>

#include "hcx/DurationText.h"

using namespace hcx;

namespace {
struct DurationCase {
    const char* text;
    DurationUnit unit;
    int count;
};

// Case separates units: m is minutes and M is months, while hours are a capital H. The lowest
// count is -INT_MAX because INT_MIN is the null.
const DurationCase CANONICAL[] = {
    {"1ns", DurationUnit::NANOSECOND, 1}, {"2us", DurationUnit::MICROSECOND, 2},
    {"100ms", DurationUnit::MILLISECOND, 100}, {"3s", DurationUnit::SECOND, 3},
    {"4m", DurationUnit::MINUTE, 4},       {"5H", DurationUnit::HOUR, 5},
    {"5d", DurationUnit::DAY, 5},          {"6w", DurationUnit::WEEK, 6},
    {"7M", DurationUnit::MONTH, 7},        {"8y", DurationUnit::YEAR, 8},
    {"0d", DurationUnit::DAY, 0},          {"-3d", DurationUnit::DAY, -3},
    {"2147483647s", DurationUnit::SECOND, INT_MAX},
    {"-2147483647s", DurationUnit::SECOND, -INT_MAX},
};
}  // namespace

TEST(DurationText, TextsRoundTrip) {
    for (const DurationCase& c : CANONICAL) {
        SCOPED_TRACE(c.text);
        std::optional<DurationValue> v = text::parseDuration(c.text);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->unit, c.unit);
        EXPECT_EQ(v->count, c.count);
        EXPECT_EQ(text::formatDuration(c.unit, c.count), c.text);
    }
    // Leading zeros are accepted but not written back, so this text cannot stand in the round-trip
    // table.
    std::optional<DurationValue> padded = text::parseDuration("007ms");
    ASSERT_TRUE(padded.has_value());
    EXPECT_EQ(*padded, (DurationValue{DurationUnit::MILLISECOND, 7}));
}

TEST(DurationText, BadTextsAreRefused) {
    // Units in the wrong case, spaces, a plus sign, fractions and trailing characters are all
    // refused.
    const char* refused[] = {
        "", "d", "5", "-", "-d", "5D", "5h", "5S", "5 d", " 5d", "5d ", "+5d", "5.5d", "5dd", "5nsx",
        "2147483648s",            // beyond 32 bits
        "-2147483648s",           // the null count
        "99999999999999999999d",  // would overflow a naive accumulator
        "5XNYS",
    };
    for (const char* t : refused) EXPECT_FALSE(text::parseDuration(t).has_value()) << "\"" << t << "\"";
}

TEST(DurationText, UnitTexts) {
    for (const DurationCase& c : CANONICAL) {
        std::optional<DurationUnit> u = text::parseDurationUnit(text::durationUnitText(c.unit));
        ASSERT_TRUE(u.has_value());
        EXPECT_EQ(*u, c.unit);
    }
    EXPECT_EQ(text::parseDurationUnit("m"), DurationUnit::MINUTE);
    EXPECT_EQ(text::parseDurationUnit("M"), DurationUnit::MONTH);
    EXPECT_FALSE(text::parseDurationUnit("").has_value());
    EXPECT_FALSE(text::parseDurationUnit("h").has_value());
    EXPECT_FALSE(text::parseDurationUnit("sec").has_value());
    // A value outside the enumeration gives an empty text, which parseDurationUnit in turn
    // refuses.
    EXPECT_STREQ(text::durationUnitText(static_cast<DurationUnit>(42)), "");
}

TEST(DurationText, NullCountHasEmptyText) { EXPECT_EQ(text::formatDuration(DurationUnit::DAY, INT_MIN), ""); }
