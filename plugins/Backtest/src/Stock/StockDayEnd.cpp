// The stock engine's end of a trading day as the quotation loops need it: the simulator's daily
// reset, frozen cash and close reservations released, open orders forgotten, afterTrading, the
// day's records (daily positions and portfolios); and the positions' day roll.
#include <string>
#include <unordered_set>

#include "backtest/StockBacktestEngine.h"

namespace hcx {
namespace BacktestPlugin {

std::unordered_set<std::string> StockBacktestEngine::symbolsHeld() const {
    std::unordered_set<std::string> held;
    for (const auto& [symbol, position] : positions) {
        if (position->isHoldingPosition()) held.insert(symbol);
    }
    return held;
}

void StockBacktestEngine::releaseDayReservations() {
    for (auto& [id, order] : openOrders) {
        accountInfo->cash += order.frozenCash;
        order.frozenCash = 0;
    }
    for (auto& entry : positions) entry.second->clearUnfinishedCloseNum();
}

void StockBacktestEngine::recordDay() {
    computeDailyPosition(true);
    computePortfoliosHelper(false, false, true);
}

void StockBacktestEngine::updateAllDates(int) {
    for (auto& entry : positions) entry.second->updateDate(lastPrices);
}

}  // namespace BacktestPlugin
}  // namespace hcx
