#include "Position/QuantitySums.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "backtest/MessagePrefix.h"
#include "hcx/Exceptions.h"
#include "hcx/ShortestDecimal.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// A ratio as the decimal it was written as: its shortest decimal, digits x 10^-scale.
struct Written {
    __int128 digits = 0;
    int scale = 0;
};

constexpr int MAX_SCALE = 36;

__int128 powerOfTen(int n) {
    __int128 power = 1;
    while (n-- > 0) power *= 10;
    return power;
}

// False when the value is not finite or its digits would not fit the arithmetic below.
bool writtenAs(double value, Written& out) {
    __int128 digits = 0;
    int scale = 0;
    if (!shortestDecimalOf(value, digits, scale)) return false;
    if (scale < 0) {
        if (scale < -18) return false;
        digits *= powerOfTen(-scale);
        scale = 0;
    }
    if (scale > MAX_SCALE) return false;
    out.digits = digits;
    out.scale = scale;
    return true;
}

// The whole part of held x (a + b), both read as written; false when it would not fit.
bool exactWholeShares(long long held, double a, double b, long long& shares) {
    Written x, y;
    if (!writtenAs(a, x) || !writtenAs(b, y)) return false;
    const int scale = std::max(x.scale, y.scale);
    __int128 sum = 0, product = 0;
    if (__builtin_mul_overflow(x.digits, powerOfTen(scale - x.scale), &x.digits) ||
        __builtin_mul_overflow(y.digits, powerOfTen(scale - y.scale), &y.digits) ||
        __builtin_add_overflow(x.digits, y.digits, &sum) ||
        __builtin_mul_overflow(static_cast<__int128>(held), sum, &product))
        return false;
    // Toward zero, as the shares of a double product are cut.
    const __int128 whole = product / powerOfTen(scale);
    if (whole > LLONG_MAX || whole <= LLONG_MIN) return false;
    shares = static_cast<long long>(whole);
    return true;
}

}  // namespace

long long wholeSharesOf(long long held, double perShare) { return wholeSharesOf(held, perShare, 0.0); }

long long wholeSharesOf(long long held, double ratio, double otherRatio) {
    long long shares = 0;
    if (exactWholeShares(held, ratio, otherRatio, shares)) return shares;
    // Past exact arithmetic (a ratio with more places than any written one): within a few ulps of
    // the product a whole number is taken as that number.
    const double exact = static_cast<double>(held) * (ratio + otherRatio);
    // Past LONG (or no number) no shares are held: the largest count stands for them, never a
    // conversion out of range, which has no defined result.
    if (!withinQuantityRange(exact)) return exact > 0 ? LLONG_MAX : LLONG_MIN + 1;
    const double nearest = std::nearbyint(exact);
    const double ulp = std::nextafter(std::fabs(exact), INFINITY) - std::fabs(exact);
    const bool onWhole = std::fabs(exact - nearest) <= 2 * ulp;
    return static_cast<long long>(onWhole ? nearest : exact);
}

long long checkedQuantitySum(long long sum, long long qty, const std::string& symbol) {
    if (!quantitySumFits(sum, qty)) throw RuntimeException(PREFIX + symbol + "'s position quantity is out of range.");
    return sum + qty;
}

}  // namespace BacktestPlugin
}  // namespace hcx
