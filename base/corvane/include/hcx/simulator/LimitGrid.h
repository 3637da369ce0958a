// The one rule by which every simulator engine puts a limit price it is given (a row of the limit
// table, a quote row's own limit columns) onto a price grid of steps of 1/scale, and the texts that
// name such limits. Header only: quote intake applies it to every row.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace hcx {
namespace MatchingEnginePlugin {
namespace LimitGrid {

// A limit put on the grid: `price` the point taken; `ambiguous` when the value was a FLOAT that
// several points are held as (from `firstHeld` to `lastHeld`), none of which can be told from the
// others (then `price` is the innermost of them).
struct Placed {
    double price = 0;
    bool ambiguous = false;
    double firstHeld = 0, lastHeld = 0;
};

// The points of the grid of 1/scale (as counts of steps, `first` to `last`) a FLOAT is held as:
// those whose decimal reads back as that FLOAT. None when `first > last`.
struct HeldPoints {
    double first = 1, last = 0;
    bool none() const { return first > last; }
    bool several() const { return first < last; }
};

inline HeldPoints pointsHeldAs(float held, double scale) {
    HeldPoints points;
    const double value = held;
    // Beyond 2^52 steps a double holds no fraction of a step: the range checks refuse such a value.
    if (!(scale > 0) || !(value > 0) || !std::isfinite(value) || !(value * scale < 4503599627370496.0)) return points;
    const double below = std::nextafter(held, 0.0f), above = std::nextafter(held, std::numeric_limits<float>::infinity());
    auto holds = [&](double point) { return point > 0 && static_cast<float>(point / scale) == held; };
    points.first = std::ceil((value + below) / 2 * scale) - 1;
    points.last = std::floor((value + above) / 2 * scale) + 1;
    while (points.first <= points.last && !holds(points.first)) ++points.first;
    while (points.last >= points.first && !holds(points.last)) --points.last;
    return points;
}

// The point (a count of steps) a FLOAT stands for, NaN for none: the one point it is held as; of
// several, the one its shortest decimal names (np.float32(100.01) is 100.01 on a grid of eighth
// places, not its neighbour 100.01000214, which no one wrote).
inline double floatPointOf(float held, double scale) {
    const HeldPoints points = pointsHeldAs(held, scale);
    if (points.none()) return std::numeric_limits<double>::quiet_NaN();
    if (!points.several()) return points.first;
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, held);
    double shortest = held;
    std::from_chars(text, written.ptr, shortest);
    const double steps = std::round(shortest * scale);
    return std::min(std::max(steps, points.first), points.last);
}

// Whether a count of steps `steps` is the whole count `point` but for a double's rounding error:
// within a billionth of a step plus a millionth of a millionth of the count (never more than a
// hundredth of a step). A limit computed as 5.2 * 1.1 is 5720.000000000001 thousandths, 8.7 * 0.9
// is 7829.999999999999, 3799.8 * 1.1 is 4179780.0000000005: each is that point, off by some ulps.
inline bool withinRoundingError(double steps, double point) {
    return std::fabs(steps - point) <= std::min(std::fabs(steps) * 1e-12, 1e-2) + 1e-9;
}

// An up limit moves down to the point at or below it, a down limit up to the one at or above it
// (inward), so no price beyond the limit given gets through and a price capped at it is one the
// symbol trades at. A value within a rounding error (withinRoundingError) of a point above 0 IS
// that point, the very double of point / scale (5.2 * 1.1 is 5.72), so every engine and matching
// mode compares it as the price written there; the prices of the grid lie above 0, so a value that
// close to 0 is moved inward like any other. Below the first step an up limit is so 0 (no price of
// the grid within it) and a down limit the first step. A FLOAT holds one value that several
// decimals are written as (150000.01 and 150000.02 are the same FLOAT): the points of the grid it
// holds are what it may mean, so one such point is taken as it is; with none, the value it holds
// is moved inward; with several, no point can be told from the others and the caller refuses the
// limit. An empty value, one not above 0, one no grid reaches and a scale of 0 (no grid) are left
// as they are.
inline Placed placeOnGrid(double value, double scale, bool upLimit, bool heldAsFloat) {
    Placed placed;
    placed.price = value;
    if (!(scale > 0) || !(value > 0) || !std::isfinite(value)) return placed;
    const double steps = value * scale;
    // Beyond 2^52 steps a double holds no fraction of a step: the range checks refuse such a value.
    if (!(steps < 4503599627370496.0)) return placed;
    if (heldAsFloat) {
        const HeldPoints points = pointsHeldAs(static_cast<float>(value), scale);
        const double first = points.first, last = points.last;
        if (first == last) {
            placed.price = first / scale;
            return placed;
        }
        if (first < last) {
            placed.ambiguous = true;
            placed.firstHeld = first / scale;
            placed.lastHeld = last / scale;
            placed.price = (upLimit ? first : last) / scale;
            return placed;
        }
    }
    const double point = std::round(steps);
    placed.price = (point >= 1 && withinRoundingError(steps, point) ? point
                    : upLimit                                        ? std::floor(steps)
                                                                     : std::ceil(steps)) /
                   scale;
    return placed;
}

// A value as the shortest decimal that reads back as it (as a FLOAT when it was one), so two
// different limits are never named alike: 150000.005, not 150000; 0.0004 and 3000 as written, only
// the very small and very large with an exponent (4e-06, 1e+300).
inline std::string valueText(double value, bool heldAsFloat = false) {
    char text[400];
    const double magnitude = std::fabs(value);
    const auto format = magnitude >= 1e-5 && magnitude < 1e16 ? std::chars_format::fixed : std::chars_format::general;
    const auto written = heldAsFloat && std::isfinite(value)
                             ? std::to_chars(text, text + sizeof text, static_cast<float>(value), format)
                             : std::to_chars(text, text + sizeof text, value, format);
    return std::string(text, written.ptr);
}

// Why a FLOAT limit that several points of the grid are held as is refused.
inline std::string ambiguousReason(const Placed& placed) {
    return "which every price of the symbol's price grid from " + valueText(placed.firstHeld) + " to " +
           valueText(placed.lastHeld) + " is held as: a FLOAT cannot tell them apart; give the limits as DOUBLE.";
}

// The refusal of such a limit of the limit table.
inline std::string ambiguousRefusal(const std::string& symbol, const char* name, double value, const Placed& placed) {
    return "the " + std::string(name) + " of " + symbol + " is the FLOAT " + valueText(value, true) + ", " +
           ambiguousReason(placed);
}

}  // namespace LimitGrid
}  // namespace MatchingEnginePlugin
}  // namespace hcx
