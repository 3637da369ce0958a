// Orders of the stock engine: the checks each direction passes before the simulator sees it, the
// cash or position quantity it reserves, the stock fee, rejections, and the closing sub-orders of
// algorithm orders.
#include <algorithm>
#include <cmath>
#include <string>

#include "Engine/CashTexts.h"
#include "Position/QuantitySums.h"
#include "StockPriceRange.h"
#include "backtest/StockBacktestEngine.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

bool isOpening(int direction) { return direction == 1 || direction == 2; }

}  // namespace

double StockBacktestEngine::feeOf(double value, int direction) const {
    double fee = value * (config.commission + (isOpening(direction) ? 0.0 : config.tax));
    setMinimumFee(fee);
    return fee;
}

double StockBacktestEngine::computeTotalFee(const GeneralOrderInfo& order) {
    return feeOf(order.tradeValue, order.direction);
}

std::string StockBacktestEngine::checkClose(const GeneralOrderInfo& order, bool longSide, bool algoRefused) {
    if (algoRefused) {
        return "Algorithm orders are not supported for direction " + std::to_string(order.direction) + ".";
    }
    const StockPosition* position = findPosition(order.symbol);
    if (position == nullptr) return "Symbol " + order.symbol + " does not have any position information.";
    const long long closable = longSide && config.enableSellCloseRestrict ? position->getRestrictSellClosePosQty()
                                                                         : position->getFreePositionQty(longSide);
    if (closable < order.orderQty) {
        return "Insufficient position to close. (Order quantity: " + std::to_string(order.orderQty) +
               ", closable position: " + std::to_string(closable) + ")";
    }
    return std::string();
}

bool StockBacktestEngine::closesOnlyEarlierDaysBuys(const GeneralOrderInfo& mother) const {
    // Only the long side is held back by the day of its buy.
    return config.enableSellCloseRestrict && mother.direction == 1;
}

long long StockBacktestEngine::heldToClose(const GeneralOrderInfo& mother) {
    const StockPosition* position = findPosition(mother.symbol);
    return position == nullptr ? 0 : position->getFreePositionQty(mother.direction == 1);
}

long long StockBacktestEngine::sellableToClose(const GeneralOrderInfo& mother) {
    if (!closesOnlyEarlierDaysBuys(mother)) return heldToClose(mother);
    const StockPosition* position = findPosition(mother.symbol);
    return position == nullptr ? 0 : position->getRestrictSellClosePosQty();
}

std::string StockBacktestEngine::admitClose(GeneralOrderInfo& order, bool longSide, bool isAlgo) {
    std::string reason = checkClose(order, longSide, isAlgo);
    if (!reason.empty()) return reason;
    (longSide ? order.unfinishedLongCloseQty : order.unfinishedShortCloseQty) = order.orderQty;
    positionOf(order.symbol).increaseUnfinishedCloseNum(order.orderQty, longSide);
    return reason;
}

void StockBacktestEngine::checkOrderPlaceable(const GeneralOrderInfo& order) const {
    // A buy or short sale at the market is valued at the last price, which the symbol must have.
    if ((order.direction == 1 || order.direction == 2) && order.orderType != 5) {
        getPriceHelper(order.symbol, lastPrices);
    }
}

std::string StockBacktestEngine::admitOrder(GeneralOrderInfo& order, bool isAlgo) {
    const int direction = order.direction;
    if (direction == 3 || direction == 4) {
        // A closing limit order's own figures are checked; a market one takes the book's prices.
        if (order.orderType == 5) {
            const double value = static_cast<double>(order.orderQty) * order.price;
            std::string reason = stockOrderPriceText(order.price, value, feeOf(value, direction));
            if (!reason.empty()) return reason;
        }
        return admitClose(order, direction == 3, isAlgo);
    }
    const double price = order.orderType == 5 ? order.price : getPriceHelper(order.symbol, lastPrices);
    const double value = static_cast<double>(order.orderQty) * price;
    const double fee = feeOf(value, 1);
    std::string invalid = stockOrderPriceText(price, value, fee);
    if (!invalid.empty()) return invalid;
    const double required = value + fee;
    const double available = availableCash();
    if (required > available) return insufficientCashText("Insufficient available cash. (Available cash: ", available);
    std::string reason;
    if (isAlgo && checkInvalidAlgoSubmit(isAlgo, order, reason)) return "Invalid algorithm order: " + reason + ".";
    order.frozenCash = required;
    accountInfo->cash -= required;
    return reason;
}

long long StockBacktestEngine::largestQuantitySum(const GeneralOrderInfo& order) const {
    auto found = positions.find(order.symbol);
    if (found == positions.end()) return 0;
    const StockPosition& position = *found->second;
    const bool longSide = order.direction == 1 || order.direction == 3;
    const StockSide& side = longSide ? position.longSide : position.shortSide;
    if (!isOpening(order.direction)) return side.todayCloseQty;
    // Allotted shares join the position when they are listed.
    const long long held = saturatedQuantitySum(side.positionQty, side.extraPos);
    return std::max({held, side.todayOpenQty, side.holdingOpenQty});
}

std::string StockBacktestEngine::fixedPriceRefusal(const std::string& symbol, double price) const {
    namespace Rules = MatchingEnginePlugin::TradingRules;
    if (Rules::outsidePriceRange(price, 1000)) return Rules::priceRangeRefusal(symbol, price, 1000);
    // Matching mode 3 checks the grid a symbol's suffix names; the simulators of bars and snapshots
    // are Shanghai's, those of ticks see only symbols with a suffix.
    return offPriceGridText(symbol, price, isMatchingMode3 ? std::string() : std::string("XSHG"));
}

std::string StockBacktestEngine::admitSubOrder(GeneralOrderInfo& child, const GeneralOrderInfo& parent) {
    // No cash test and nothing frozen: the child closes what its mother opened.
    return admitClose(child, parent.direction == 1, false);
}

}  // namespace BacktestPlugin
}  // namespace hcx
