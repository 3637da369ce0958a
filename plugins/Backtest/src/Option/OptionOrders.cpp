// Orders and fills of the options engine: a buy-open pays its premium and fee out of the cash when
// it is accepted and gets back what it did not use, a sell-open reserves margin and fee, a close
// reserves its lots; in matching mode 3 orders fill at once at their price. Exercises of a
// multi-asset account never reach the simulator.
#include <string>
#include <vector>

#include "Engine/CashTexts.h"
#include "backtest/MessagePrefix.h"
#include "backtest/OptionBacktestEngine.h"
#include "hcx/Exceptions.h"
#include "hcx/Temporal.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// The factor from a price to money for one lot: with a multiplier of 100 and a trade unit of 1, 3
// lots at 2.0 carry a premium of 600.
double unitOf(const OptionPosition& p) { return p.multiplier * p.tradeUnit; }

std::string cashRefusal(double available) {
    return insufficientCashText("Insufficient available cash. (Available cash: ", available);
}

// Premium plus fee of a buy-open of q lots at p.
double buyOpenCost(const OptionPosition& p, double price, long long qty) {
    const double premium = price * static_cast<double>(qty) * unitOf(p);
    // In mode 1 the commission is an amount per lot, in mode 2 a share of the premium. For a
    // premium of 600 on 3 lots, a commission of 5 in mode 1 gives 615, and one of 0.01 in mode 2
    // gives 606.
    if (p.deliveryCommissionMode == 1) return premium + static_cast<double>(qty) * p.commission;
    if (p.deliveryCommissionMode == 2) return premium * (1 + p.commission);
    throw RuntimeException(PREFIX + "Invalid delivery commission mode.");
}

}  // namespace

// An empty text means that no refusal is due, which is also the answer when there is no trade
// date, no reference entry or no last trading day to judge by.
std::string OptionBacktestEngine::tradingEndedText(const std::string& symbol) const {
    if (currentTradeDate == 0 || securityReference.isNull()) return std::string();
    ConstantSP values = securityReference->getMember(symbol);
    if (values.isNull() || !values->isDictionary()) return std::string();
    ConstantSP last = values->getMember("lastTradingDay");
    // The first isNull asks whether the member exists, the second whether its value is null. An
    // order on the last trading day itself still passes.
    if (last.isNull() || last->isNothing() || last->isNull() || last->getInt() >= currentTradeDate) {
        return std::string();
    }
    return "The option " + symbol + " traded last on " + Date(last->getInt()).getString() +
           ": an order on it is refused after that day.";
}

std::string OptionBacktestEngine::admitOpen(GeneralOrderInfo& order, OptionPosition& position, double price, bool) {
    const long long qty = order.orderQty;
    const double funds = order.direction == 1
                             ? buyOpenCost(position, price, qty)
                             : computeOptionMargin(getShortPosition(order.symbol), order.symbol, qty) +
                                   feeOf(position, price, qty);
    // Both kinds of open note their reservation on the order, and applyFill and releaseOrder later
    // settle against this figure.
    order.frozenCash = funds;
    const double available = getEnableCashHelper();
    if (funds > available) return cashRefusal(available);
    // Just the buy-open takes its reservation out of the cash here; a sell-open's stays a note on
    // the order. applyFill and releaseOrder rely on this difference.
    if (order.direction == 1) accountInfo->cash -= funds;
    return std::string();
}

bool OptionBacktestEngine::handleOrderItself(Heap* heap, GeneralOrderInfo& order) {
    // True tells the caller that the order is finished and must not go on to the price and cash
    // checks.
    if (order.direction != 5 || !config.isMultiAssetSubEngine) return false;
    handleOrderExerciseOption(heap, order, getShortPosition(order.symbol));
    return true;
}

void OptionBacktestEngine::releaseOrder(GeneralOrderInfo& order, int direction) {
    // Mirrors admitOpen: a buy gets back what is left of the cash it paid, while for other
    // directions no cash was taken at admission, so clearing the note is enough.
    if (direction == 1) accountInfo->cash += order.frozenCash;
    order.frozenCash = 0;
    releaseClose(order);
}

void OptionBacktestEngine::applyFill(const TradeRecordData& row, int direction, GeneralOrderInfo& order) {
    const double price = row.tradePrice;
    const long long qty = row.tradeQty;
    OptionPosition& position = filledSideOf(order.symbol, direction);
    const double fee = feeOf(position, price, qty);
    summary.totalFee += fee;
    switch (direction) {
        case 1: {
            const double premium = static_cast<double>(qty) * price * unitOf(position);
            // The cash already paid for this at admission, so the fill uses up the reservation
            // instead. If 2010 was reserved and the final fill costs 1900 plus a fee of 10, the
            // remaining 100 goes back to the cash below.
            order.frozenCash -= premium + fee;
            // A fill below the reserved price leaves funds over: they go back to the cash.
            if (order.status == 1) {
                accountInfo->cash += order.frozenCash;
                order.frozenCash = 0;
            }
            position.openPosition(price, qty);
            realizedProfit -= premium + fee;
            break;
        }
        case 2:
            // An order whose status is no longer 0 drops its whole reservation; otherwise just the
            // margin and fee of the filled lots come off, and the rest stays reserved.
            if (order.status != 0) {
                order.frozenCash = 0;
            } else {
                order.frozenCash -= computeOptionMargin(position, order.symbol, qty) + fee;
            }
            position.openPosition(price, qty);
            realizedProfit -= fee;
            // admitOpen took no cash for a sell-open, so its fee is paid here, fill by fill.
            accountInfo->cash -= fee;
            break;
        default: {
            const double gain = applyCloseFill(order, price, qty, true) - fee;
            accountInfo->cash += gain;
            realizedProfit += gain;
        }
    }
}

void OptionBacktestEngine::fillAtOnce(Heap* heap, std::vector<GeneralOrderInfo>& orders, bool) {
    for (GeneralOrderInfo& order : orders) {
        order.seqNum = nextSeqNum;
        if (handleOrderItself(heap, order)) continue;
        const double price = checkPriceOf(order);
        resolveAutoOrder(order);
        // Read after resolveAutoOrder, which gets the order by reference and may settle its
        // direction. What is still outside 1 to 4 throws and ends the whole batch, whereas the
        // refusals below reject one order and go on.
        const int direction = order.direction;
        if (direction < 1 || direction > 4) {
            throw RuntimeException(PREFIX + "Invalid order direction " + std::to_string(direction));
        }
        std::string reason = priceRangeRefusal(price);
        if (reason.empty()) reason = offPriceGridRefusal(order);
        if (!reason.empty()) {
            rejectUserOrder(heap, order, reason);
            continue;
        }
        const long long qty = order.orderQty;
        OptionPosition& position = sideOf(order.symbol, direction);
        const double fee = feeOf(position, price, qty);
        if (direction == 1 || direction == 2) {
            // Opens are held to the available cash and closes to their lots. The cash is asked for
            // again for each order, after the earlier orders of the batch have been booked.
            const double need = direction == 1 ? buyOpenCost(position, price, qty)
                                               : computeOptionMargin(position, order.symbol, qty) + fee;
            const double available = getEnableCashHelper();
            if (need > available) reason = cashRefusal(available);
        } else {
            reason = closeRefusal(order, position);
        }
        if (reason.empty()) reason = limitPriceRefusal(order.symbol, direction, price);
        if (!reason.empty()) {
            rejectUserOrder(heap, order, reason);
            continue;
        }
        // The strategy hears of the order here before anything is booked, and again from
        // triggerTradeOrderCallBack once its status is 1.
        callOnOrder(heap, order);
        if (direction == 1) {
            const double premium = price * static_cast<double>(qty) * unitOf(position);
            realizedProfit -= premium + fee;
            // Nothing was reserved in this path, so premium and fee leave the cash in one step,
            // unlike in applyFill.
            accountInfo->cash -= premium + fee;
            position.openPosition(price, qty);
        } else if (direction == 2) {
            accountInfo->cash -= fee;
            realizedProfit -= fee;
            position.openPosition(price, qty);
        } else {
            const double gain = position.closePosition(price, qty, direction == 3, true) - fee;
            accountInfo->cash += gain;
            realizedProfit += gain;
        }
        summary.totalFee += fee;
        // Called after the booking, so the callbacks run with cash, profit and position already
        // changed. It gets both the fill price and the order's own price, and the profile picks
        // which one the trade message shows as order price.
        triggerTradeOrderCallBack(heap, order, price, order.price);
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
