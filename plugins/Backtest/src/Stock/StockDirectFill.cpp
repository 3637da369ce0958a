// Matching mode 3: the simulator sees no order; each accepted order is filled at once, in full, at
// its own price (limit orders) or the last price, inside the submitting call.
#include <string>

#include "Engine/CashTexts.h"
#include "StockPriceRange.h"
#include "backtest/StockBacktestEngine.h"
#include "hcx/Exceptions.h"
#include "mes/RejectionTexts.h"
#include "mes/TradingRules.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// The simulator's order-size rule of the symbol's board, which this mode does not reach: one rule,
// and one text, in every matching mode. The snapshot and bar simulators are made as XSHG engines.
bool keepsLotRule(const GeneralOrderInfo& order, const AssetProfile& profile) {
    namespace Rules = MatchingEnginePlugin::TradingRules;
    const bool shenzhenTicks = profile.quotation.isTick() && order.symbol.find(".XSHE") != std::string::npos;
    const int simulatorDataType = profile.simulator.dataType;
    const int board = Rules::stockBoardKind(order.symbol, shenzhenTicks ? "XSHE" : "XSHG", simulatorDataType);
    const bool buy = order.direction == 1 || order.direction == 4;
    return Rules::stockQtyAllowed(board, buy, order.orderQty, order.orderType == 5, profile.quotation.dayBars);
}

}  // namespace

void StockBacktestEngine::fillAtOnce(Heap* heap, std::vector<GeneralOrderInfo>& orders, bool isAlgo) {
    submitTradeOrder(heap, orders, isAlgo);
}

void StockBacktestEngine::submitTradeOrder(Heap* heap, std::vector<GeneralOrderInfo>& orders, bool isAlgo) {
    for (GeneralOrderInfo& order : orders) {
        const int direction = order.direction;
        const double price = order.orderType == 5 ? order.price : getPriceHelper(order.symbol, lastPrices);
        const long long qty = order.orderQty;
        const double value = static_cast<double>(qty) * price;
        const double fee = feeOf(value, direction);
        std::string reason = stockOrderPriceText(price, value, fee);
        if (reason.empty() && order.orderType == 5) reason = offPriceGridText(order.symbol, price);
        if (reason.empty() && !keepsLotRule(order, profile)) reason = MatchingEnginePlugin::RejectText::kBadQty;
        if (!reason.empty()) {
            rejectUserOrder(heap, order, reason);
            continue;
        }
        if (direction == 1 || direction == 2) {
            if (isAlgo && checkInvalidAlgoSubmit(isAlgo, order, reason)) {
                rejectUserOrder(heap, order, "Invalid algorithm order: " + reason + ".");
                continue;
            }
            const double cost = fee + value;
            const double available = availableCash();
            if (cost > available) {
                rejectUserOrder(heap, order,
                                insufficientCashText("Insufficient available cash. (Available cash: ", available));
                continue;
            }
            if (checkRejectLimitPrice(order.symbol, direction, price, reason)) {
                rejectUserOrder(heap, order, reason);
                continue;
            }
            StockPosition& position = positionOf(order.symbol);
            callOnOrder(heap, order);
            // The position first: a fill it refuses leaves the cash as it was.
            position.addOpenTrade(direction == 1, qty, price);
            accountInfo->cash -= cost;
            summary.totalFee += fee;
            realizedProfit -= fee;
        } else if (direction == 3 || direction == 4) {
            const bool longSide = direction == 3;
            reason = checkClose(order, longSide, isAlgo);
            if (reason.empty()) checkRejectLimitPrice(order.symbol, direction, price, reason);
            if (!reason.empty()) {
                rejectUserOrder(heap, order, reason);
                continue;
            }
            StockPosition& position = positionOf(order.symbol);
            callOnOrder(heap, order);
            summary.totalFee += fee;
            const double cost = position.addCloseTrade(longSide, qty, price);
            if (longSide) {
                accountInfo->cash += value - fee;
                realizedProfit += value - cost - fee;
            } else {
                // Covering a short returns what opening it took, plus the gain.
                const double gain = cost - value;
                accountInfo->cash += cost + gain - fee;
                realizedProfit += gain - fee;
            }
        } else {
            throw RuntimeException("[PLUGIN::BACKTEST] Invalid order direction " + std::to_string(direction));
        }
        triggerTradeOrderCallBack(heap, order, price, order.price);
        filldAlgoInfoPriceTrade(isAlgo, order);
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
