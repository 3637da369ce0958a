// DURATION text: a signed 32-bit count and a unit (see DurationText.h).
#include "hcx/DurationText.h"

#include <climits>

namespace hcx {
namespace text {

namespace {

// Converts durations between text such as "-5d" and a count with a unit. One table of unit names
// serves both directions: parseDuration reads the sign and digits and hands the rest to
// parseDurationUnit, while formatDuration appends what durationUnitText looks up.
struct UnitName {
    DurationUnit unit;
    const char* text;
};

// In enumeration order, so the unit's value indexes its text.
constexpr UnitName UNIT_NAMES[] = {
    {DurationUnit::NANOSECOND, "ns"}, {DurationUnit::MICROSECOND, "us"}, {DurationUnit::MILLISECOND, "ms"},
    {DurationUnit::SECOND, "s"},      {DurationUnit::MINUTE, "m"},       {DurationUnit::HOUR, "H"},
    {DurationUnit::DAY, "d"},         {DurationUnit::WEEK, "w"},         {DurationUnit::MONTH, "M"},
    {DurationUnit::YEAR, "y"},
};

}  // namespace

std::optional<DurationUnit> parseDurationUnit(std::string_view unitText) {
    for (const UnitName& u : UNIT_NAMES)
        if (unitText == u.text) return u.unit;
    return std::nullopt;
}

const char* durationUnitText(DurationUnit unit) {
    int i = static_cast<int>(unit);
    // A value cast from outside the enumeration gets empty text instead of an index past the
    // table.
    if (i < 0 || i >= static_cast<int>(sizeof(UNIT_NAMES) / sizeof(UNIT_NAMES[0]))) return "";
    return UNIT_NAMES[i].text;
}

std::optional<DurationValue> parseDuration(std::string_view text) {
    std::size_t pos = 0;
    bool negative = pos < text.size() && text[pos] == '-';
    if (negative) ++pos;
    long long count = 0;
    std::size_t firstDigit = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        count = count * 10 + (text[pos] - '0');
        // Checking after every digit keeps count small enough that the next multiplication cannot
        // overflow, however long the text.
        if (count > INT_MAX) return std::nullopt;  // -INT_MAX - 1 is the null, so both signs stop here
        ++pos;
    }
    if (pos == firstDigit) return std::nullopt;
    // The whole remainder must be a unit, so "5" and "5 d" are refused. Case matters: "5m" is
    // minutes, "5M" months.
    std::optional<DurationUnit> unit = parseDurationUnit(text.substr(pos));
    if (!unit) return std::nullopt;
    return DurationValue{*unit, static_cast<int>(negative ? -count : count)};
}

std::string formatDuration(DurationUnit unit, int count) {
    if (count == INT_MIN) return {};
    return std::to_string(count) + durationUnitText(unit);
}

}  // namespace text
}  // namespace hcx
