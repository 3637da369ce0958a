#include "Position/QuantitySums.h"

#include "backtest/MessagePrefix.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

long long checkedQuantitySum(long long sum, long long qty, const std::string& symbol) {
    if (!quantitySumFits(sum, qty)) throw RuntimeException(PREFIX + symbol + "'s position quantity is out of range.");
    return sum + qty;
}

}  // namespace BacktestPlugin
}  // namespace hcx
