// Orders of the stock engine: the checks each direction passes before the simulator sees it, the
// cash or position quantity it reserves, the stock fee, rejections, and the closing sub-orders of
// algorithm orders.
#include <cstdio>
#include <string>

#include "Stock/StockTexts.h"
#include "backtest/StockBacktestEngine.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

bool isOpening(int direction) { return direction == 1 || direction == 2; }

}  // namespace

std::string insufficientCashText(const char* prefix, double available) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", available);
    return std::string(prefix) + text + ")";
}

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

void StockBacktestEngine::submitClose(Heap* heap, GeneralOrderInfo& order, bool longSide, bool isAlgo) {
    const std::string reason = checkClose(order, longSide, isAlgo);
    if (!reason.empty()) {
        rejectUserOrder(heap, order, reason);
        return;
    }
    (longSide ? order.unfinishedLongCloseQty : order.unfinishedShortCloseQty) = order.orderQty;
    positionOf(order.symbol).increaseUnfinishedCloseNum(order.orderQty, longSide);
    insertOrderToMatch(heap, order, longSide ? 3 : 4, false);
}

void StockBacktestEngine::rejectUserOrder(Heap* heap, GeneralOrderInfo& order, const std::string& reason) {
    long long seqNum = 0;
    long long tradeSeqNum = 0;
    fillPriceTradeOrRejectTradeDetail(order, true, seqNum, tradeSeqNum, 0.0, reason, BondBilateralOrder());
    callOnOrder(heap, order);
}

ConstantSP StockBacktestEngine::submitUserOrder(Heap* heap, const std::string& label, const ConstantSP& message,
                                                int algoOrderType, const std::string&) {
    updateCallbackHeap(heap);
    const bool isAlgo = checkAlgoOrder(algoOrderType);
    std::vector<GeneralOrderInfo> orders;
    extractUserOrderInfo(message, label, algoOrderType, orders);
    // Every order keeps its id, rejected ones too.
    VectorSP ids = Util::createVector(DT_LONG, 0, static_cast<INDEX>(orders.size()));
    for (const GeneralOrderInfo& order : orders) ids->append(ConstantSP(new Long(order.orderId)));
    if (isMatchingMode3) {
        submitTradeOrder(heap, orders, isAlgo);
        return ids;
    }
    for (GeneralOrderInfo& order : orders) {
        const int direction = order.direction;
        if (direction == 3 || direction == 4) {
            submitClose(heap, order, direction == 3, isAlgo);
            continue;
        }
        const double price = order.orderType == 5 ? order.price : getPriceHelper(order.symbol, lastPrices);
        const double value = static_cast<double>(order.orderQty) * price;
        const double required = value + feeOf(value, 1);
        const double available = availableCash();
        if (required > available) {
            rejectUserOrder(heap, order, insufficientCashText("Insufficient available cash. (Available cash: ", available));
            continue;
        }
        std::string reason;
        if (isAlgo && checkInvalidAlgoSubmit(isAlgo, order, reason)) {
            rejectUserOrder(heap, order, "Invalid algorithm order: " + reason + ".");
            continue;
        }
        order.frozenCash = required;
        accountInfo->cash -= required;
        insertOrderToMatch(heap, order, direction, isAlgo);
    }
    handleTradeRecordData(heap);
    return ids;
}

void StockBacktestEngine::submitAlgoSubOrder(Heap* heap, AlgorithmOrder& algo, GeneralOrderInfo& parent,
                                             long long time) {
    if (filledQuantity(parent) <= 0) return;
    GeneralOrderInfo child = submitAlgoSubOrderHelper(algo, parent, time);
    if (isMatchingMode3) {
        std::vector<GeneralOrderInfo> children{child};
        submitTradeOrder(heap, children, false);
        return;
    }
    // No cash test and nothing frozen: the child closes what its mother opened.
    submitClose(heap, child, parent.direction == 1, false);
    handleTradeRecordData(heap);
}

}  // namespace BacktestPlugin
}  // namespace hcx
