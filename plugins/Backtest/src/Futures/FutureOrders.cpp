// Orders and fills of the futures engine: an opening order reserves its margin and fee against the
// available cash, a close reserves its lots; fills open or close lots, pay fees and release what
// the order reserved. In matching mode 3 orders fill at once at their price.
#include <string>
#include <vector>

#include "Engine/CashTexts.h"
#include "backtest/FutureBacktestEngine.h"
#include "backtest/MessagePrefix.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// Turns orders into reserved funds, fees and position changes, with directions 1 and 2 opening and
// 3 and 4 closing. An opening order passes admitOpen, which writes openingFunds into its
// frozenCash; applyFill lowers that amount with the same formula, and releaseOrder drops what is
// left. Immediate matching goes through fillAtOnce instead, which checks and books each order in
// one pass without freezing cash. Both paths share the positions, realizedProfit and
// summary.totalFee, and a fee lowers the first as well as raising the second.
double unitOf(const FuturePosition& p) { return p.multiplier * p.tradeUnit; }

std::string cashRefusal(double available) {
    return insufficientCashText("Insufficient available cash. (Available cash: ", available);
}

}  // namespace

// Margin plus commission for qty lots. With multiplier 10, tradeUnit 1, marginRatio 0.1, price 100
// and 2 lots, the traded value is 2000 and the margin 200. In mode 1 a commission of 3 is charged
// per lot, giving 206; otherwise a commission of 0.001 is a rate of the traded value, giving 202.
double FutureBacktestEngine::openingFunds(const FuturePosition& p, double price, long long qty) {
    const double lots = static_cast<double>(qty);
    if (p.deliveryCommissionMode == 1) return unitOf(p) * (price * lots * p.marginRatio) + p.commission * lots;
    return unitOf(p) * (price * lots) * (p.marginRatio + p.commission);
}

std::string FutureBacktestEngine::admitOpen(GeneralOrderInfo& order, FuturePosition& position, double price,
                                            bool isAlgo) {
    const double funds = openingFunds(position, price, order.orderQty);
    // Set ahead of both checks, so the order carries the amount even when it is refused. Funds
    // exactly equal to the available cash are accepted.
    order.frozenCash = funds;
    const double available = getEnableCashHelper();
    if (funds > available) return cashRefusal(available);
    std::string reason;
    if (checkInvalidAlgoSubmit(isAlgo, order, reason)) return "Invalid algorithm order: " + reason + ".";
    return reason;
}

void FutureBacktestEngine::releaseOrder(GeneralOrderInfo& order, int) {
    order.frozenCash = 0;
    releaseClose(order);
}

void FutureBacktestEngine::applyFill(const TradeRecordData& row, int direction, GeneralOrderInfo& order) {
    const double price = row.tradePrice;
    const long long qty = row.tradeQty;
    FuturePosition& position = filledSideOf(order.symbol, direction);
    const double fee = feeOf(position, price, qty);
    summary.totalFee += fee;
    if (direction == 1 || direction == 2) {
        // The last part of a fill takes whatever is still frozen.
        if (order.status != 0) {
            order.frozenCash = 0;
        } else {
            // Priced at the fill, not at the order. Ten lots at 100 on the terms above, mode 1,
            // freeze 1030; four filled at 99 release 408 and leave 622, though six lots at 100
            // need 618. The extra 4 stays frozen until the last part.
            order.frozenCash -= openingFunds(position, price, qty);
        }
        position.openPosition(price, qty);
        realizedProfit -= fee;
        return;
    }
    // Reached by every direction other than 1 and 2; no check here refuses an unknown one.
    realizedProfit += applyCloseFill(order, price, qty, false) - fee;
}

void FutureBacktestEngine::fillAtOnce(Heap* heap, std::vector<GeneralOrderInfo>& orders, bool isAlgo) {
    for (GeneralOrderInfo& order : orders) {
        order.seqNum = nextSeqNum;
        const double price = checkPriceOf(order);
        std::string reason = priceRangeRefusal(price);
        if (reason.empty()) reason = offPriceGridRefusal(order);
        if (!reason.empty()) {
            rejectUserOrder(heap, order, reason);
            continue;
        }
        // Direction and quantity are read after this call, so that whatever it settles in the
        // order is what gets filled.
        resolveAutoOrder(order);
        const int direction = order.direction;
        const long long qty = order.orderQty;
        if (direction == 1 || direction == 2) {
            FuturePosition& position = sideOf(order.symbol, direction);
            const double fee = feeOf(position, price, qty);
            // Read afresh for each order, so that the bookings of earlier orders in the list can
            // count against this one.
            const double available = getEnableCashHelper();
            if (checkInvalidAlgoSubmit(isAlgo, order, reason)) {
                reason = "Invalid algorithm order: " + reason + ".";
            } else if (position.marginRatio * price * static_cast<double>(qty) * unitOf(position) + fee > available) {
                reason = cashRefusal(available);
            } else {
                reason = limitPriceRefusal(order.symbol, direction, price);
            }
            if (!reason.empty()) {
                rejectUserOrder(heap, order, reason);
                continue;
            }
            // Comes before the booking and the trade callback, so the order is reported ahead of
            // its fill.
            callOnOrder(heap, order);
            realizedProfit -= fee;
            summary.totalFee += fee;
            position.openPosition(price, qty);
            triggerTradeOrderCallBack(heap, order, price, order.price);
            filldAlgoInfoPriceTrade(isAlgo, order);
        } else if (direction == 3 || direction == 4) {
            FuturePosition& position = sideOf(order.symbol, direction);
            // The first reason found wins; a close from an algorithm order that passes the other
            // checks is still refused.
            reason = closeRefusal(order, position);
            if (reason.empty()) reason = limitPriceRefusal(order.symbol, direction, price);
            if (reason.empty() && isAlgo) reason = "Invalid algorithm order.";
            if (!reason.empty()) {
                rejectUserOrder(heap, order, reason);
                continue;
            }
            callOnOrder(heap, order);
            // The profit comes without the fee: a profit of 500 with a fee of 6 adds 494 to
            // realizedProfit and 6 to totalFee.
            const double profit = position.closePosition(price, qty, direction == 3, false);
            const double fee = feeOf(position, price, qty);
            realizedProfit += profit - fee;
            summary.totalFee += fee;
            triggerTradeOrderCallBack(heap, order, price, order.price);
            filldAlgoInfoPriceTrade(false, order);
        } else {
            // Unlike a refusal, this ends the whole list, with the orders before it already
            // booked.
            throw RuntimeException(PREFIX + "Invalid order direction " + std::to_string(direction));
        }
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
