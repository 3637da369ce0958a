#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "CrossingPlace.h"
#include "hcx/ArrayVector.h"
#include "hcx/Calendar.h"
#include "hcx/ColumnCrossing.h"
#include "hcx/DecimalMath.h"
#include "hcx/DecimalScaling.h"
#include "hcx/TypeNames.h"
#include "hcx/Utf8Text.h"

namespace hcx {

namespace {

namespace ds = decimal_scaling;

// The values an integral or BOOL column holds; false for other columns. The least value of an
// integral type is its null marker, no value.
bool heldRange(int type, long long& least, long long& greatest) {
    switch (type) {
        case DT_BOOL: least = 0; greatest = 1; return true;
        case DT_CHAR: least = -127; greatest = 127; return true;
        case DT_SHORT: least = -32767; greatest = 32767; return true;
        case DT_INT: least = -2147483647; greatest = 2147483647; return true;
        case DT_LONG: least = -9223372036854775807LL; greatest = 9223372036854775807LL; return true;
        // Temporal types of 32-bit counts hold the counts of an INT.
        case DT_DATE: case DT_MONTH: case DT_DATEHOUR: case DT_DATETIME:
            least = -2147483647; greatest = 2147483647; return true;
        default: return false;
    }
}

// The greatest raw value of a decimal type (its least is the negative of it).
long double decimalGreatest(int type) {
    return type == DT_DECIMAL32 ? 2147483647.0L : type == DT_DECIMAL64 ? 9223372036854775807.0L
                                                                      : 170141183460469231731687303715884105727.0L;
}

std::string decimalName(int type, int scale) { return Util::getDataTypeString(type) + "(" + std::to_string(scale) + ")"; }

std::string typeName(const Constant& value) {
    const int type = value.getType();
    return isDecimalType(type) ? decimalName(type, value.getExtraParamForType()) : Util::getDataTypeString(type);
}

// What a decimal column of `type` at `scale` says of a value past its range: the wider decimal
// type that holds it at that scale, or that none does.
std::string decimalHolder(int type, int scale, long double raw) {
    for (int wider = type + 1; wider <= DT_DECIMAL128; ++wider) {
        const int widest = wider == DT_DECIMAL64 ? 18 : 38;
        if (scale <= widest && std::fabs(raw) <= decimalGreatest(wider)) return decimalName(wider, scale) + " holds it.";
    }
    return "no engine decimal type holds it at that scale.";
}

// A decimal raw value at scale `from` fits the decimal column `to` at scale `to Scale`, rounded
// half away from zero where the column keeps fewer digits.
bool decimalFits(int to, __int128 raw, int from, int toScale) {
    if (to == DT_DECIMAL32) {
        int out;
        return ds::rescale<int>(raw, from, toScale, out);
    }
    if (to == DT_DECIMAL64) {
        long long out;
        return ds::rescale<long long>(raw, from, toScale, out);
    }
    __int128 out;
    return ds::rescale<__int128>(raw, from, toScale, out);
}

// A DOUBLE given a decimal column is the number its shortest text writes (2147483.6475, though
// its binary value is 2147483.64749999...): whether the column holds it, as the conversion decides.
bool doubleFits(int to, double v, int toScale) {
    if (to == DT_DECIMAL32) {
        int out;
        return ds::fromDouble<int>(v, toScale, out);
    }
    if (to == DT_DECIMAL64) {
        long long out;
        return ds::fromDouble<long long>(v, toScale, out);
    }
    __int128 out;
    return ds::fromDouble<__int128>(v, toScale, out);
}

// a * b, or the greatest int128 past it (both non-negative).
__int128 saturatingProduct(__int128 a, __int128 b) {
    __int128 r;
    return __builtin_mul_overflow(a, b, &r) ? INT128_MAX_VALUE : r;
}

// The raw values of a decimal at scale `fromScale` that a column holds exactly: those in [least,
// greatest] and, for an integral column (wholeUnit > 1), the multiples of wholeUnit.
struct DecimalWindow {
    __int128 least;
    __int128 greatest;
    __int128 wholeUnit;
};

DecimalWindow decimalWindow(int to, int toScale, int fromScale, long long least, long long greatest) {
    const __int128 fromUnit = pow10Int128(fromScale);
    if (!isDecimalType(to))
        return {least < 0 ? -saturatingProduct(-static_cast<__int128>(least), fromUnit) : 0,
                saturatingProduct(greatest, fromUnit), fromUnit};
    const __int128 greatestRaw = to == DT_DECIMAL32 ? 2147483647 : to == DT_DECIMAL64 ? 9223372036854775807LL : INT128_MAX_VALUE;
    __int128 bound;
    if (toScale >= fromScale) {
        bound = greatestRaw / pow10Int128(toScale - fromScale);
    } else {
        // Fewer digits: rounded half away from zero, a raw value stays in range below p/2 past it.
        const __int128 p = pow10Int128(fromScale - toScale);
        const __int128 scaled = saturatingProduct(greatestRaw, p);
        bound = scaled == INT128_MAX_VALUE ? scaled : scaled + p / 2 - 1;
    }
    return {-bound, bound, 1};
}

template <class R>
R clampTo(__int128 v) {
    if (v > static_cast<__int128>(std::numeric_limits<R>::max())) return std::numeric_limits<R>::max();
    if (v < static_cast<__int128>(std::numeric_limits<R>::min())) return std::numeric_limits<R>::min();
    return static_cast<R>(v);
}

// The first of `count` raw decimals (nulls skipped) the window leaves out, or -1: compares, and for
// an integral column one remainder, in the raw values' own width.
template <class R>
int firstOutsideWindow(const R* raws, const char* nulls, int count, const DecimalWindow& window) {
    const R least = clampTo<R>(window.least), greatest = clampTo<R>(window.greatest);
    // A unit past the width leaves 0 the only whole number there.
    const bool onlyZero = window.wholeUnit > static_cast<__int128>(std::numeric_limits<R>::max());
    const R unit = onlyZero ? 1 : static_cast<R>(window.wholeUnit);
    for (int k = 0; k < count; ++k) {
        if (nulls[k]) continue;
        const R raw = raws[k];
        if (raw < least || raw > greatest || (onlyZero ? raw != 0 : unit > 1 && raw % unit != 0)) return k;
    }
    return -1;
}

// How a block of the value is read: whole numbers (BOOL, integers, temporal counts), reals, or a
// decimal's raw integers at its own scale.
enum class Read { WHOLE, REAL, DECIMAL };

// The first value of `value` the column cannot hold: its position, its text and why (from " is");
// -1 when it holds them all.
struct Unheld {
    INDEX at = -1;
    std::string text;
    std::string reason;
};

// BLOB bytes given a STRING or SYMBOL column: the first that is not UTF-8 text, which reading it
// back would drop.
Unheld firstNotText(const Constant& value, int to) {
    std::string bytes;
    const INDEX at = Util::firstNotUtf8(value, bytes);
    if (at < 0) return {};
    return {at, Util::bytesText(bytes), Util::notUtf8Reason(to)};
}

Unheld firstUnheld(const Constant& column, const Constant& value) {
    long long least = 0, greatest = 0;
    const int to = column.getType(), from = value.getType();
    Unheld none;
    if (from == DT_BLOB && (to == DT_STRING || to == DT_SYMBOL)) return firstNotText(value, to);
    // A decimal of another scale is another type.
    if (to == from && (!isDecimalType(to) || column.getExtraParamForType() == value.getExtraParamForType())) return none;
    const bool integral = heldRange(to, least, greatest);
    const long long perDay = calendar::countsPerDay(to);
    const bool decimal = isDecimalType(to);
    if (!integral && perDay == 0 && !decimal && to != DT_FLOAT) return none;
    const int fromCategory = Util::getCategory(from);
    Read read;
    if (fromCategory == FLOATING) read = Read::REAL;
    else if (fromCategory == DENARY) read = Read::DECIMAL;
    else if (fromCategory == INTEGRAL || fromCategory == LOGICAL || fromCategory == TEMPORAL) read = Read::WHOLE;
    else return none;
    // FLOAT checks reals only; a time of day and a temporal column take whole counts only.
    if (to == DT_FLOAT && read != Read::REAL) return none;
    if ((perDay != 0 || Util::getCategory(to) == TEMPORAL) && read != Read::WHOLE) return none;
    const int scale = decimal ? column.getExtraParamForType() : 0;
    const int fromScale = read == Read::DECIMAL ? value.getExtraParamForType() : 0;
    const long double unit = decimal ? std::pow(10.0L, scale) : 1.0L;
    const __int128 fromUnit = pow10Int128(fromScale);
    const DecimalWindow window = decimalWindow(to, scale, fromScale, least, greatest);
    const bool wideRaws = from == DT_DECIMAL128;
    const INDEX n = value.isScalar() ? 1 : value.size();
    constexpr int BLOCK = 1024;
    double reals[BLOCK];
    long long whole[BLOCK];
    __int128 wideDecimals[BLOCK];
    char nulls[BLOCK];
    // (double)LLONG_MAX rounds up to 2^63, already past the range: the upper end is exclusive, and
    // so is the lower, the null marker (the least LONG + 1 rounds down to -2^63 as a double).
    const double upper = static_cast<double>(greatest) + 1.0;
    const double lower = static_cast<double>(least - 1);
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        if (value.isScalar()) {
            nulls[0] = value.isNull() ? 1 : 0;
            if (nulls[0]) continue;
            if (read == Read::REAL) reals[0] = value.getDouble();
            else if (read == Read::DECIMAL && wideRaws) wideDecimals[0] = value.getDecimal128(fromScale);
            else if (read == Read::DECIMAL) whole[0] = value.getDecimal64(fromScale);
            else whole[0] = value.getLong();
        } else {
            if (!value.isNull(start, count, nulls)) return none;
            const bool got = read == Read::REAL                   ? value.getDouble(start, count, reals)
                             : read == Read::DECIMAL && wideRaws ? value.getDecimal128(start, count, fromScale, wideDecimals)
                             : read == Read::DECIMAL             ? value.getDecimal64(start, count, fromScale, whole)
                                                                 : value.getLong(start, count, whole);
            if (!got) return none;
        }
        // Decimals: one pass of compares finds the first value the column cannot hold, if any.
        int first = 0;
        if (read == Read::DECIMAL) {
            first = wideRaws ? firstOutsideWindow(wideDecimals, nulls, count, window)
                             : firstOutsideWindow(whole, nulls, count, window);
            if (first < 0) continue;
        }
        for (int k = first; k < count; ++k) {
            if (nulls[k]) continue;
            // Named only when a value is refused: a write of a single value pays no text.
            const auto toName = [&] { return decimal ? decimalName(to, scale) : Util::getDataTypeString(to); };
            const auto fromName = [&] { return typeName(value); };
            std::string reason;
            if (read == Read::DECIMAL) {
                const __int128 raw = wideRaws ? wideDecimals[k] : static_cast<__int128>(whole[k]);
                if (integral) {
                    reason = raw % fromUnit != 0 ? " is not a whole number, as " + toName() + " needs; " + fromName() + " holds it."
                                                 : " is outside the range of " + toName() + "; " + fromName() + " holds it.";
                } else {
                    if (decimalFits(to, raw, fromScale, scale)) continue;
                    reason = " is outside the range of " + toName() + "; " +
                             decimalHolder(to, scale, std::round(ds::toLongDouble(raw, fromScale) * unit));
                }
            } else if (integral) {
                bool wholeNumber = true, inRange;
                if (read == Read::REAL) {
                    wholeNumber = reals[k] == std::trunc(reals[k]);
                    inRange = reals[k] > lower && reals[k] < upper;
                } else {
                    inRange = whole[k] >= least && whole[k] <= greatest;
                }
                if (wholeNumber && inRange) continue;
                reason = !wholeNumber ? " is not a whole number, as " + toName() + " needs; " + fromName() + " holds it."
                                      : " is outside the range of " + toName() + "; " + fromName() + " holds it.";
            } else if (perDay != 0) {
                if (whole[k] >= 0 && whole[k] < perDay) continue;
                reason = " is outside the range of " + toName() + "; it holds a time of day, 0 to " +
                         std::to_string(perDay - 1) + ".";
            } else if (to == DT_FLOAT) {
                // FLOAT's least value is its null marker: a value that lands on it would vanish.
                if (!std::isfinite(reals[k]) ||
                    (std::fabs(reals[k]) <= 3.4028234663852886e38 && static_cast<float>(reals[k]) != -FLT_MAX)) {
                    continue;
                }
                reason = " is outside the range of FLOAT; DOUBLE holds it.";
            } else {
                if (read == Read::REAL && !std::isfinite(reals[k])) continue;
                const long double raw = (read == Read::REAL ? static_cast<long double>(reals[k])
                                                            : static_cast<long double>(whole[k])) * unit;
                const long double rounded = std::fabs(std::round(raw)), bound = decimalGreatest(to);
                // Near the bound a DOUBLE's text and its binary value may round to neighbours: the
                // text decides (a FLOAT converts by its binary value, as read here).
                const bool nearBound = from == DT_DOUBLE && std::fabs(rounded - bound) <= bound * 0x1p-50L + 1;
                if (nearBound ? doubleFits(to, reals[k], scale) : rounded <= bound) continue;
                reason = " is outside the range of " + toName() + "; " + decimalHolder(to, scale, std::round(raw));
            }
            return {start + k, value.isScalar() ? value.getString() : value.getString(start + k), reason};
        }
    }
    return none;
}

// An array vector column: each row's values against the column's element type, the row named.
bool refuseUnheldRows(const FastArrayVector& column, const Constant& value, const std::string& name,
                      std::string& errMsg) {
    const Constant& elements = *column.getValueVector();
    auto refuse = [&](const Unheld& found, INDEX row) {
        errMsg = "The value " + found.text + crossingPlace(name, row, false) + found.reason;
        return false;
    };
    if (value.isArrayVector()) {
        // Every row's values at once; the row is looked up only for a value refused.
        const auto& rows = static_cast<const FastArrayVector&>(value);
        const Unheld found = firstUnheld(elements, *rows.getValueVector());
        if (found.at < 0) return true;
        INDEX row = 0;
        while (rows.rowEnd(row) <= found.at) ++row;
        return refuse(found, row);
    }
    if (value.isVector() && value.getType() == DT_ANY) {
        for (INDEX row = 0; row < value.size(); ++row) {
            const ConstantSP values = value.get(row);
            const Unheld found = firstUnheld(elements, *values);
            if (found.at >= 0) return refuse(found, row);
        }
        return true;
    }
    const Unheld found = firstUnheld(elements, value);
    return found.at < 0 || refuse(found, 0);
}

}  // namespace

bool refuseUnheld(const Constant& column, const Constant& value, const std::string& name, std::string& errMsg) {
    if (column.isArrayVector()) return refuseUnheldRows(static_cast<const FastArrayVector&>(column), value, name, errMsg);
    const Unheld found = firstUnheld(column, value);
    if (found.at < 0) return true;
    errMsg = "The value " + found.text + crossingPlace(name, found.at, value.isScalar()) + found.reason;
    return false;
}

}  // namespace hcx
