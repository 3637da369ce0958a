// Units and text of DURATION values: a 32-bit count followed by a unit, e.g. "5d", "-30m", "100ms".
// Unit texts are case-sensitive: ns us ms s m (minute) H (hour) d w M (month) y.
// A null count (INT_MIN) has the empty text and is never parsed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hcx {

enum class DurationUnit : int {
    NANOSECOND = 0,
    MICROSECOND,
    MILLISECOND,
    SECOND,
    MINUTE,
    HOUR,
    DAY,
    WEEK,
    MONTH,
    YEAR,
};

struct DurationValue {
    DurationUnit unit;
    int count;
    bool operator==(const DurationValue&) const = default;
};

namespace text {

// The unit named by its text, or nothing for an unknown text.
std::optional<DurationUnit> parseDurationUnit(std::string_view unitText);
const char* durationUnitText(DurationUnit unit);

// An optional minus sign, decimal digits (the count, within the 32-bit range, not its null), then a
// unit text. Nothing for anything else.
std::optional<DurationValue> parseDuration(std::string_view text);
std::string formatDuration(DurationUnit unit, int count);

}  // namespace text
}  // namespace hcx
