// The 64-bit quantity sums an account keeps (positions, the day's bought and sold volumes, the
// quantities reserved by open orders): a sum must never wrap, and the lowest value is the null one.
#pragma once

#include <climits>
#include <string>
#include <utility>

#include "backtest/MessagePrefix.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

// sum + qty without wrapping and short of the null value.
inline bool quantitySumFits(long long sum, long long qty) {
    long long result = 0;
    return !__builtin_add_overflow(sum, qty, &result) && result != LLONG_MIN;
}

// A number of shares a LONG holds: below 2^63 (exact as a double) in size, so that it converts.
inline bool withinQuantityRange(double shares) {
    constexpr double QUANTITY_RANGE = 9223372036854775808.0;
    return shares < QUANTITY_RANGE && shares > -QUANTITY_RANGE;
}

// sum + qty, held at the largest quantity when it would pass it.
inline long long saturatedQuantitySum(long long sum, long long qty) {
    long long result = 0;
    if (__builtin_add_overflow(sum, qty, &result)) return qty > 0 ? LLONG_MAX : LLONG_MIN + 1;
    return result == LLONG_MIN ? LLONG_MIN + 1 : result;
}

// The rejection reason of an order whose fills could carry one of the account's quantity sums
// past the 64-bit range.
inline std::string quantityOverflowText() { return "Order quantity would overflow the position quantities."; }

// The whole shares `held` shares are given at `perShare` new shares each (bonus, conversion or
// allotment), the ratio read as the decimal it was written as (its shortest) and multiplied exactly:
// 100 x 0.29 gives 29, not the 28 of 28.999999999999996 in doubles, and 999,999,999,999,999 x 0.1
// gives 99,999,999,999,999; any real fraction is dropped.
long long wholeSharesOf(long long held, double perShare);
// The same at two ratios given together (bonus and conversion), added as written.
long long wholeSharesOf(long long held, double ratio, double otherRatio);

// The shares a corporate action gives would pass the 64-bit range. `columns` names the dividend
// table's columns that gave them, so that the engine reading the row can name it.
class SharesPastRange : public RuntimeException {
public:
    SharesPastRange(const std::string& symbol, std::string dividendColumns)
        : RuntimeException(PREFIX + symbol + "'s position quantity is out of range."),
          columns(std::move(dividendColumns)) {}
    std::string columns;
};

// sum + qty; a wrap throws "<symbol>'s position quantity is out of range." instead.
long long checkedQuantitySum(long long sum, long long qty, const std::string& symbol);

}  // namespace BacktestPlugin
}  // namespace hcx
