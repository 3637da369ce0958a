// The simulator's result rows on the stock engine's orders: queued while an order is inserted,
// otherwise applied at once; each row moves the order's reservations, cash, the position, fees and
// realised profit; positions set directly.
#include <string>

#include "Engine/CashTexts.h"
#include "backtest/StockBacktestEngine.h"
#include "backtest/TableUtil.h"
#include "hcx/Exceptions.h"
#include "backtest/MessagePrefix.h"

namespace hcx {
namespace BacktestPlugin {

namespace {


}  // namespace

void StockBacktestEngine::releaseOrder(GeneralOrderInfo& order, int direction) {
    accountInfo->cash += order.frozenCash;
    order.frozenCash = 0;
    if (direction == 3 || direction == 4) {
        StockPosition* position = findPosition(order.symbol);
        if (position == nullptr) throw RuntimeException(PREFIX + "Fail to get position info.");
        long long& reserved = direction == 3 ? order.unfinishedLongCloseQty : order.unfinishedShortCloseQty;
        position->decreaseUnfinishedCloseNum(reserved, direction == 3);
        reserved = 0;
    }
}

void StockBacktestEngine::applyFill(const TradeRecordData& row, int direction, GeneralOrderInfo& order) {
    const int status = row.orderStatus;
    StockPosition* position = findPosition(order.symbol);
    if (position == nullptr) {
        if (direction == 3 || direction == 4) {
            throw RuntimeException(PREFIX + "Fail to close position from symbol " + order.symbol + ".");
        }
        position = &positionOf(order.symbol);
    }
    const long long qty = row.tradeQty;
    const double price = row.tradePrice;
    const double value = static_cast<double>(qty) * price;
    // Every fill pays at least the minimum fee of its own.
    const double fee = feeOf(value, direction);
    summary.totalFee += fee;
    realizedProfit -= fee;
    switch (direction) {
        case 1:
        case 2:
            // The position first: a fill it refuses leaves the cash as it was.
            position->addOpenTrade(direction == 1, qty, price);
            if (status == 1) {
                accountInfo->cash += order.frozenCash - (fee + value);
                order.frozenCash = 0;
            } else {
                order.frozenCash -= fee + value;
            }
            break;
        case 3: {
            position->decreaseUnfinishedCloseNum(qty, true);
            order.unfinishedLongCloseQty -= qty;
            accountInfo->cash += value - fee;
            const double cost = position->addCloseTrade(true, qty, price);
            realizedProfit += value - cost;
            break;
        }
        case 4: {
            position->decreaseUnfinishedCloseNum(qty, false);
            order.unfinishedShortCloseQty -= qty;
            const double cost = position->addCloseTrade(false, qty, price);
            const double gain = cost - value;
            accountInfo->cash += cost + gain - fee;
            realizedProfit += gain;
            break;
        }
        default:
            throw RuntimeException(PREFIX + "Unknown trade direction " + std::to_string(direction) + ".");
    }
}

PosResData StockBacktestEngine::positionRowOf(const std::string& symbol) const {
    return preparePosData(*positions.at(symbol), symbol);
}

void StockBacktestEngine::refreshRealTimePortfolio() { computePortfoliosHelper(true, false, true); }

void StockBacktestEngine::setPositionImpl(const std::string& symbol, long long qty, double price, double lastPrice,
                                          bool pay, bool carried) {
    // Checked before anything is set: a refused position changes neither the cash nor the price.
    if (const StockPosition* held = findPosition(symbol)) held->checkSetPosition(qty);
    if (pay) {
        // The last price is paid, the fee is on the price; cost equal to the cash is refused.
        double fee = price * static_cast<double>(qty) * config.commission;
        setMinimumFee(fee);
        const double cost = static_cast<double>(qty) * lastPrice + fee;
        const double available = availableCash();
        if (cost >= available) {
            throw RuntimeException(
                insufficientCashText("Insufficient available cash to setPosition. (Available cash: ", available));
        }
        accountInfo->cash -= cost;
        // Booked as every fill's fee is, so the fee columns and the pnl account for the cash it took.
        summary.totalFee += fee;
        realizedProfit -= fee;
    }
    StockPosition& position = positionOf(symbol);
    updateLastPrice(symbol, lastPrice, true);
    position.setPosition(qty, price, lastPrice, carried);
    if (!pay) initialPositionValue += static_cast<double>(qty) * lastPrice;
}

}  // namespace BacktestPlugin
}  // namespace hcx
