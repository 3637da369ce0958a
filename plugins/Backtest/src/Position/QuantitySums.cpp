#include "Position/QuantitySums.h"

#include <algorithm>
#include <cmath>

#include "backtest/MessagePrefix.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

long long wholeSharesOf(long long held, double perShare) {
    const double exact = static_cast<double>(held) * perShare;
    const double nearest = std::nearbyint(exact);
    // A ratio read from decimal text, and its product, are each off by half an ulp or so: a few
    // ulps of the product bound them, while a real fraction (even of a huge holding) is far larger.
    const bool onWhole = std::fabs(exact - nearest) <= 1e-15 * std::max(1.0, std::fabs(exact));
    return static_cast<long long>(onWhole ? nearest : exact);
}

long long checkedQuantitySum(long long sum, long long qty, const std::string& symbol) {
    if (!quantitySumFits(sum, qty)) throw RuntimeException(PREFIX + symbol + "'s position quantity is out of range.");
    return sum + qty;
}

}  // namespace BacktestPlugin
}  // namespace hcx
