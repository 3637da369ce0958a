// The credit account's orders: the maintenance check before each, the opening directions (1 buy
// collateral with own cash, 3 buy on margin, 4 borrow and sell short) checked and reserved, filled
// at once in matching mode 3, the reservations given back by a cancellation or rejection, the
// fills the simulator reports applied, and the fee of each direction.
#include <algorithm>
#include <cmath>
#include <string>

#include "Engine/CashTexts.h"
#include "Position/QuantitySums.h"
#include "backtest/MarginTradingEngine.h"
#include "backtest/MessagePrefix.h"
#include "hcx/Calendar.h"
#include "hcx/Exceptions.h"
#include "Stock/StockPriceRange.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// Turns each credit order into changes of the account cash, the three position maps and the
// reservation fields the order itself carries. An order that waits for the simulator goes through
// admitOrder, which checks and reserves, then applyFill for its fills, and releaseOrder for what
// never fills. fillAtOnce runs the same checks and books the whole quantity within the call, while
// directions 5 and 7 go to repayAtOnce without reserving anything. Check methods return a refusal
// text, and an empty string means accepted. Reserving has to come before filling, because
// applyFill and releaseOrder subtract from what the order has recorded as reserved.
constexpr double TOLERANCE = 0.00001;

// Of the valid directions, those outside this set and outside completesAtOnce, namely 2, 6 and 8,
// reserve existing positions through freezeClose instead of cash or credit.
bool opens(int direction) { return direction == 1 || direction == 3 || direction == 4; }

// Directions 5 and 7 complete within the call, in every matching mode.
bool completesAtOnce(int direction) { return direction == 5 || direction == 7; }

std::string closeBothText(long long qty, long long collateral, long long marginBuy) {
    return "Insufficient collateral and margin buy positions to close. (Order quantity: " + std::to_string(qty) +
           ", closable collateral position: " + std::to_string(collateral) +
           ", closable margin buy position: " + std::to_string(marginBuy) + ")";
}

std::string closeLendingText(long long qty, long long lending) {
    return "Insufficient security lending positions to close. (Order quantity: " + std::to_string(qty) +
           ", closable security lending position: " + std::to_string(lending) + ")";
}

// Cash never turns negative on a fill: the shortfall is owed by the position.
void carryShortfall(double& cash, AbstractMarginPosition& position) {
    // Zero or positive cash leaves the position untouched. With cash at -3.5, subtracting the
    // negative adds 3.5 to owedCash and the cash restarts at 0, so the sum of the account's claims
    // is unchanged.
    if (cash >= 0) return;
    position.owedCash -= cash;
    cash = 0;
}

// A limit order's own price must be a finite number within the stock simulator's range, whatever
// its direction: a sale at such a price would fill at once in matching mode 3. Empty when it is.
std::string limitPriceRangeText(const GeneralOrderInfo& order, double commission) {
    // Orders of other types carry no price of their own to test; orderPrice takes the latest price
    // for them.
    if (order.orderType != 5) return std::string();
    const double value = static_cast<double>(order.orderQty) * order.price;
    return stockOrderPriceText(order.price, value, value * commission);
}

}  // namespace

// The groups follow what the fills charge: openings pay commission alone, while closings add the
// tax, the buy-back of direction 8 included.
double MarginTradingEngine::computeTotalFee(const GeneralOrderInfo& order) {
    const double value = order.tradeValue;
    const double c = config.commission;
    const double t = config.tax;
    switch (order.direction) {
        case 1:
        case 3:
        case 4:
            return value * c;
        case 2:
        case 5:
        case 6:
        case 8:
            return value * (c + t);
        default:
            // Direction 7 pays for two legs, the shares given up and the lending position closed.
            // With a value of 5000 and c + t = 0.002 the fee is 20, which equals the sum of the
            // separate charges repayAtOnce makes for 500 shares at 10.
            return 2 * value * (c + t);
    }
}

double MarginTradingEngine::orderPrice(const GeneralOrderInfo& order) const {
    // Type 5 is the limit order. Any other type is valued at the latest price, so its reservation
    // is an estimate and the later fill may cost more or less.
    return order.orderType == 5 ? order.price : lastPriceOf(order.symbol);
}

// Runs the maintenance check and returns its ratio, which the concentration checks of an opening
// order need. It throws rather than returning a text, so a caller that gets a value back knows the
// direction is between 1 and 8.
double MarginTradingEngine::checkBeforeDirection(Heap* heap, GeneralOrderInfo& order) {
    // Read before the check so that the handler can tell a stop raised by this very call from one
    // that was already owed. Only the new stop ends this order; the exception goes on to the
    // caller in both cases.
    const bool stopOwed = owesStop();
    double ratio = 0;
    try {
        ratio = getAndCheckMaintainanceMargin(heap);
    } catch (const std::exception& stop) {
        // The order has its id: it ends with the stop it met, as the orders before it ended.
        if (!stopOwed && owesStop()) endOrderAtStop(heap, order, stop.what());
        throw;
    }
    // Comes after the maintenance check, so an account that must stop reports the stop even when
    // the order's direction is also invalid.
    if (order.direction < 1 || order.direction > 8) {
        throw RuntimeException(PREFIX + "Invalid order direction " + std::to_string(order.direction) +
                               ", the range should be from 1 to 8.");
    }
    return ratio;
}

// Tests a collateral purchase without reserving anything: the date's eligibility, then cash, then
// concentration. The first failing test supplies the text, so their order decides which reason the
// user sees.
std::string MarginTradingEngine::checkSecuBuy(const GeneralOrderInfo& order, double price, double ratio) {
    // The cost includes the commission: 200 shares at 10 with a commission of 0.001 need 2002.
    // admitOrder freezes the amount computed by the same formula, so the two must be changed
    // together.
    const double frozen = static_cast<double>(order.orderQty) * price * (1 + config.commission);
    if (!marked(marginableDates, order.symbol, orderDate())) {
        return "The security is not marginable on the current date.";
    }
    const double available = accountInfo->cash;
    // The tolerance accepts a cost that matches the cash up to rounding. The test is written as a
    // negated acceptance, so a NaN cost, for which both comparisons are false, is refused.
    if (!(frozen < available || std::fabs(available - frozen) < TOLERANCE)) {
        return insufficientCashText("Insufficient available cash. (Available cash: ", available);
    }
    double after = 0;
    // The check also hands back the concentration after the purchase in its last argument, which
    // the refusal text then shows beside the present one computed with zero additions.
    if (!checkLongConcentration(ratio, order.orderQty, price, order.symbol, after)) {
        return "Long position concentration exceeds the limit. (before: " +
               sixDecimals(computeLongConcentration(0, 0, order.symbol)) + ", after: " + sixDecimals(after) + ")";
    }
    return std::string();
}

// Serves both credit openings: marginBuy chooses direction 3, otherwise 4. Eligibility comes
// first, then the guarantee balance, the line of credit and the concentration. Nothing is reserved
// here, so the caller must call increaseUnfinishedBalance after an empty result.
std::string MarginTradingEngine::checkCreditOpen(const GeneralOrderInfo& order, double price, double ratio,
                                                 bool marginBuy) {
    const std::string& symbol = order.symbol;
    const double qty = static_cast<double>(order.orderQty);
    const int date = orderDate();
    if (marginBuy) {
        if (!marked(marginTradingDates, symbol, date)) {
            return "This security is not eligible for margin trading on the current date.";
        }
    } else {
        if (!marked(secuLendingDates, symbol, date)) {
            return "This security is not eligible for security lending on the current date.";
        }
        const double latest = lastPriceOf(symbol);
        // A short sale may not undercut the market. A price equal to the latest one up to the
        // tolerance passes, and a NaN price fails both comparisons and is refused.
        if (!(latest < price || std::fabs(price - latest) < TOLERANCE)) {
            return "Security lending price must be greater than or equal to the latest price. (order price: " +
                   sixDecimals(price) + ", lastest price: " + sixDecimals(latest) + ")";
        }
        // An order of another type reaches this point with the latest price as its own, so it
        // passes the price test above and is refused here for its type.
        if (order.orderType != 5) {
            return "Security lending order must be a limit order(type 5). (order type: " +
                   std::to_string(order.orderType) + ")";
        }
    }
    const double need = qty * price * (1 + config.commission);
    const double guarantee = computeMarginGuarantee();
    // The guarantee has to cover the margin ratio times the cost with commission. At a ratio of
    // 0.8, 1000 shares at 10 with a commission of 0.001 need 0.8 * 10010 = 8008.
    if (getTradingOrLendingMargin(symbol, date, marginBuy) * need > guarantee) {
        return "Insufficient margin guarantee balance. (margin guarantee balance: " + sixDecimals(guarantee) + ")";
    }
    const double debt = computeTotalDebtWithInterestAndFee();
    // Unlike the guarantee test, this one leaves out the new order's commission, and reaching the
    // limit exactly is allowed. With a line of 100000 and a debt of 90000, an order worth 10000
    // passes and one worth 10001 does not.
    if (config.lineOfCredit < qty * price + debt) {
        return "Exceeds the line of credit limit. (total debt including interest and fees: " +
               sixDecimals(debt + qty * price) + ")";
    }
    double after = 0;
    if (marginBuy) {
        if (!checkLongConcentration(ratio, order.orderQty, price, symbol, after)) {
            return "Long position concentration exceeds the limit. (before: " +
                   sixDecimals(computeLongConcentration(0, 0, symbol)) + ", after: " + sixDecimals(after) + ")";
        }
    } else if (!checkShortConcentration(ratio, order.orderQty, price, symbol, after)) {
        return "Short position concentration exceeds the limit. (before: " +
               sixDecimals(computeShortConcentration(symbol, 0, 0)) + ", after: " + sixDecimals(after) + ")";
    }
    return std::string();
}

// Checks an order that will wait for the simulator and reserves what it needs: cash for direction
// 1, an unfinished credit balance for 3 and 4, closable quantity for the closings. Reservation is
// the last step of each branch, so a returned refusal leaves nothing to release.
std::string MarginTradingEngine::admitOrder(GeneralOrderInfo& order, bool) {
    const double ratio = checkBeforeDirection(callbackHeap, order);
    const int direction = order.direction;
    std::string invalid = limitPriceRangeText(order, config.commission);
    if (invalid.empty()) invalid = lotRefusal(order);
    if (!invalid.empty()) return invalid;
    // freezeClose does both the check and the reservation of a closing order, so its result is
    // final.
    if (!opens(direction)) return freezeClose(order);
    const double price = orderPrice(order);
    if (direction == 1) {
        std::string reason = checkSecuBuy(order, price, ratio);
        if (!reason.empty()) return reason;
        // The amount is kept on the order because applyFill pays the fills out of it and
        // releaseOrder returns what remains. For the same reason it leaves the available cash now,
        // and the next order cannot spend it.
        order.frozenCash = static_cast<double>(order.orderQty) * price * (1 + config.commission);
        accountInfo->cash -= order.frozenCash;
        return reason;
    }
    std::string reason = checkCreditOpen(order, price, ratio, direction == 3);
    if (!reason.empty()) return reason;
    if (direction == 3) {
        getMarginBuyPos(order.symbol).increaseUnfinishedBalance(order, price);
    } else {
        getSecuLendingPos(order.symbol).increaseUnfinishedBalance(order, price);
    }
    // Counts the credit quantity still open. applyFill lowers it with each fill and releaseOrder
    // hands the rest to failOrder, so after 300 of 500 shares a cancellation fails 200.
    order.unfinishedCreditQty = order.orderQty;
    return reason;
}

std::string MarginTradingEngine::admitSubOrder(GeneralOrderInfo& child, const GeneralOrderInfo&) {
    // Algorithm orders are refused at submission; no sub-order reaches here.
    return "Direction " + std::to_string(child.direction) + " of the credit account has no sub-orders.";
}

// Processes a list of orders one after another, each checked, reported and booked before the next
// begins. A refused order is rejected through rejectUserOrder and the loop goes on, whereas an
// exception from checkBeforeDirection leaves the loop and the remaining orders are not reached.
void MarginTradingEngine::fillAtOnce(Heap* heap, std::vector<GeneralOrderInfo>& orders, bool isAlgo) {
    const double c = config.commission;
    for (GeneralOrderInfo& order : orders) {
        // Asked again for every order, since the fills of the earlier orders in the list have
        // changed the cash and positions the ratio depends on.
        const double ratio = checkBeforeDirection(heap, order);
        const int direction = order.direction;
        std::string reason;
        if (isAlgo && checkInvalidAlgoSubmit(isAlgo, order, reason)) {
            rejectUserOrder(heap, order, "Invalid Algorithm order: " + reason + ".");
            continue;
        }
        // Handled before the price and lot checks: the price field of direction 5 is an amount of
        // cash, and direction 7 trades at the latest price.
        if (completesAtOnce(direction)) {
            repayAtOnce(heap, order);
            continue;
        }
        reason = limitPriceRangeText(order, c);
        // The price grid matters for limit orders alone, and is looked at once the range test has
        // passed.
        if (reason.empty() && order.orderType == 5) reason = offPriceGridText(order.symbol, order.price);
        if (reason.empty()) reason = lotRefusal(order);
        if (reason.empty()) {
            // Filled at once at its price, as the stock's are: only once the symbol is quoted, and
            // never at or beyond the day's limits, where no trade could be.
            lastPriceOf(order.symbol);
            // Direction 8 buys shares back, so it is tested against the price limits as a
            // purchase, while 2, 4 and 6 are tested as sales.
            const bool buy = direction == 1 || direction == 3 || direction == 8;
            // The limit test needs both bounds; a symbol with one of them or neither skips it.
            const bool limited = upLimitPrices.count(order.symbol) > 0 && downLimitPrices.count(order.symbol) > 0;
            if (limited) checkRejectLimitPrice(order.symbol, buy ? 1 : 2, orderPrice(order), reason);
        }
        if (!reason.empty()) {
            rejectUserOrder(heap, order, reason);
            continue;
        }
        if (!opens(direction)) {
            reason = freezeClose(order);
            if (reason.empty()) {
                // Reached only when freezeClose has reserved the quantity, which closeFrozenAtOnce
                // then takes off again as it fills.
                closeFrozenAtOnce(heap, order);
            } else {
                rejectUserOrder(heap, order, reason);
            }
            continue;
        }
        const double price = orderPrice(order);
        // Uses the ratio read at the top of this pass; no other order has been booked since.
        reason = direction == 1 ? checkSecuBuy(order, price, ratio) : checkCreditOpen(order, price, ratio, direction == 3);
        if (!reason.empty()) {
            rejectUserOrder(heap, order, reason);
            continue;
        }
        const long long qty = order.orderQty;
        const double value = static_cast<double>(qty) * price;
        double& cash = accountInfo->cash;
        if (direction == 1) {
            callOnOrder(heap, order);
            CollateralPosition& position = getCollateralPos(order.symbol);
            // The position first: a fill it refuses leaves the cash as it was.
            position.updatePosition(1, qty, price);
            cash -= (1 + c) * value;
            // The cash test lets a cost through that exceeds the cash by less than the tolerance.
            // Cash of 2001.999995 against a cost of 2002 ends at -0.000005, which moves to the
            // position's owedCash.
            carryShortfall(cash, position);
            summary.totalFee += value * c;
        } else {
            if (direction == 3) {
                MarginBuyPosition& position = getMarginBuyPos(order.symbol);
                // The unfinished balance is raised even though the fill follows at once, because
                // addTradeOrder is the same step a reported fill takes and is given the order's
                // creditPrice. The order's unfinishedCreditQty stays unset, as no part of it is
                // left waiting.
                position.increaseUnfinishedBalance(order, price);
                callOnOrder(heap, order);
                position.addTradeOrder(order.creditPrice, qty, price, qty, c);
            } else {
                SecuLendingPosition& position = getSecuLendingPos(order.symbol);
                position.increaseUnfinishedBalance(order, price);
                callOnOrder(heap, order);
                position.addTradeOrder(order.creditPrice, qty, price, qty, c);
            }
            summary.totalFee += value * c;
            cash -= value * c;
        }
        // A fill at once updates the real-time tables as a reported fill does.
        appendRealtimeFillOutputs(order.symbol);
        triggerTradeOrderCallBack(heap, order, price, price);
        filldAlgoInfoPriceTrade(isAlgo, order);
    }
}

// Closable quantities of a symbol never held are 0: a check creates no position (whose creation
// needs the day's reference row).
long long MarginTradingEngine::closableCollateral(const std::string& symbol) const {
    auto found = collateralPositions.find(symbol);
    // Shares already reserved by waiting closing orders are taken off, so two orders cannot claim
    // the same ones. Shares in frozenPos are kept outside positionQty and are therefore not
    // closable.
    return found == collateralPositions.end() ? 0 : found->second->positionQty - found->second->unfinishedCloseQty;
}

long long MarginTradingEngine::closableMarginBuy(const std::string& symbol) const {
    auto found = marginBuyPositions.find(symbol);
    return found == marginBuyPositions.end() ? 0 : found->second->getClosableTotalQty();
}

long long MarginTradingEngine::closableLending(const std::string& symbol) const {
    auto found = secuLendingPositions.find(symbol);
    return found == secuLendingPositions.end() ? 0 : found->second->getClosableTotalQty();
}

// Returns an empty text when the quantity is a permitted lot or closes everything closable. It
// must run before freezeClose, because it compares the quantity with what is closable before this
// order's own reservation.
std::string MarginTradingEngine::lotRefusal(const GeneralOrderInfo& order) const {
    const int direction = order.direction;
    if (completesAtOnce(direction)) return std::string();
    const std::string& symbol = order.symbol;
    const long long q = order.orderQty;
    // The STAR board trades from 200 shares up, share by share; the other boards in lots of 100.
    const bool star = symbol.rfind("68", 0) == 0 && symbol.find(".XSHG") != std::string::npos;
    // On the STAR board 250 passes and 150 does not; elsewhere 300 passes and 250 does not. A
    // quantity that fails may still be accepted below as the sale of a whole position.
    if (star ? q >= 200 : q % 100 == 0) return std::string();
    // An odd lot is only ever sold, to close a whole position: what is left of it after a partial
    // sale. A buy-back (8) is a purchase, in whole lots as every buy is, under every matching mode.
    if (!opens(direction) && direction != 8) {
        // Direction 6 sells margin-bought shares alone, while direction 2 draws on both kinds.
        // With 150 collateral and 100 margin-bought shares closable, a direction 2 sale of 250
        // closes the whole and passes, and one of 150 is refused.
        const long long whole = direction == 6 ? closableMarginBuy(symbol)
                                               : saturatedQuantitySum(closableCollateral(symbol),
                                                                      closableMarginBuy(symbol));
        // More than is held: the closing check refuses it with its own text.
        if (q >= whole) return std::string();
    }
    return "The order qty does not match the requirements.";
}

// Reserves a closing order's quantity twice over: on the order, so that fills and cancellation
// know its share, and in the position's unfinishedCloseQty, so that later orders see less to
// close. Both counters have to move together here, in applyFill and in releaseOrder. A refusal
// returns before either has changed.
std::string MarginTradingEngine::freezeClose(GeneralOrderInfo& order) {
    const std::string& symbol = order.symbol;
    const long long q = order.orderQty;
    if (order.direction == 8) {
        const long long s = closableLending(symbol);
        if (s < q) return closeLendingText(q, s);
        order.frozenSecuLendingQty = q;
        getSecuLendingPos(symbol).unfinishedCloseQty += q;
        return std::string();
    }
    const long long m = closableMarginBuy(symbol);
    if (order.direction == 6) {
        if (m < q) {
            return "Insufficient margin buy positions to close. (Order quantity: " + std::to_string(q) +
                   ", closable margin buy position: " + std::to_string(m) + ")";
        }
        order.frozenMarginBuyQty = q;
        getMarginBuyPos(symbol).unfinishedCloseQty += q;
        return std::string();
    }
    // From here on the order is treated as a sale from both kinds of position, since 8 and 6 have
    // returned above.
    const long long collateral = closableCollateral(symbol);
    if (q > saturatedQuantitySum(collateral, m)) return closeBothText(q, collateral, m);
    // Margin-bought shares are sold first.
    if (m > 0) {
        order.frozenMarginBuyQty = std::min(q, m);
        getMarginBuyPos(symbol).unfinishedCloseQty += order.frozenMarginBuyQty;
    }
    // The sum test above ensures that q - m does not exceed the collateral. For q = 500 with 300
    // margin-bought and 400 collateral shares, 300 are reserved on the margin-buy position and 200
    // on the collateral.
    if (q - m > 0) {
        order.frozenCollateralQty = q - m;
        getCollateralPos(symbol).unfinishedCloseQty += q - m;
    }
    return std::string();
}

// Fills a reserved closing order completely by building the trade row a report would bring and
// passing it to applyFill, so both ways of matching share one bookkeeping. freezeClose must have
// succeeded first, because applyFill lowers the reserved quantities.
void MarginTradingEngine::closeFrozenAtOnce(Heap* heap, GeneralOrderInfo& order) {
    callOnOrder(heap, order);
    const double price = orderPrice(order);
    TradeRecordData row;
    row.tradePrice = price;
    row.tradeQty = order.orderQty;
    applyFill(row, order.direction, order);
    appendRealtimeFillOutputs(order.symbol);
    triggerTradeOrderCallBack(heap, order, price, price);
}

// Checks directions 5 and 7 without reserving, which suffices because repayAtOnce carries out the
// repayment in the same call.
std::string MarginTradingEngine::checkRepay(const GeneralOrderInfo& order) {
    const std::string& symbol = order.symbol;
    const long long q = order.orderQty;
    if (order.direction == 5) {
        const double available = accountInfo->cash;
        // For a cash repayment the order's price field holds the amount to repay, not a price per
        // share.
        const double amount = order.price;
        if (amount > available || std::fabs(available - amount) < TOLERANCE) {
            return "Insufficient available cash to reapy. (Available cash: " + sixDecimals(available) +
                   ", repay amount: " + sixDecimals(amount) + ")";
        }
        return std::string();
    }
    // Returning borrowed shares needs q shares on each side: enough to give up and enough lent
    // quantity to close. Whether margin-bought shares count towards the first depends on
    // repayWithoutMarginBuy.
    const long long collateral = closableCollateral(symbol);
    const long long s = closableLending(symbol);
    if (config.repayWithoutMarginBuy) {
        if (collateral < q) {
            return "Insufficient collateral positions to close. (Order quantity: " + std::to_string(q) +
                   ", closable collateral position: " + std::to_string(collateral) + ")";
        }
    } else {
        const long long m = closableMarginBuy(symbol);
        if (saturatedQuantitySum(collateral, m) < q) return closeBothText(q, collateral, m);
    }
    if (s < q) return closeLendingText(q, s);
    return std::string();
}

void MarginTradingEngine::repayAtOnce(Heap* heap, GeneralOrderInfo& order) {
    const std::string reason = checkRepay(order);
    if (!reason.empty()) {
        rejectUserOrder(heap, order, reason);
        return;
    }
    const std::string& symbol = order.symbol;
    double& cash = accountInfo->cash;
    if (order.direction == 5) {
        callOnOrder(heap, order);
        const double amount = order.price;
        double repaid = 0;
        auto position = marginBuyPositions.find(symbol);
        if (position != marginBuyPositions.end()) {
            // Read before repayAmount, while the debt is still the old one, so the report shows
            // what was really owed: paying 500 on a debt of 300 reports 300. Without a margin-buy
            // position it stays 0 and the cash is not touched.
            repaid = std::min(amount, position->second->debt);
            position->second->repayAmount(cash, amount);
        }
        // Type and quantity are cleared before the trade callback, since this order moved money
        // and no shares.
        order.orderType = 0;
        order.orderQty = 0;
        appendRealtimeFillOutputs(symbol);
        triggerTradeOrderCallBack(heap, order, repaid, amount);
        return;
    }
    // Always at the latest price, whatever the order type.
    const double price = lastPriceOf(symbol);
    const long long q = order.orderQty;
    const double rate = config.commission + config.tax;
    callOnOrder(heap, order);
    // Margin-bought shares go first and collateral supplies the rest. For q = 500 with 300
    // closable margin-bought shares, k is 300 and r is 200; with repayWithoutMarginBuy set, k is 0
    // and all 500 come from collateral.
    const long long k = config.repayWithoutMarginBuy ? 0 : std::min(q, closableMarginBuy(symbol));
    if (k >= 1) {
        getMarginBuyPos(symbol).addCloseOrder(price, k, rate, cash, shortSaleSurplus);
        summary.totalFee += static_cast<double>(k) * price * rate;
    }
    const long long r = q - k;
    if (r > 0) {
        getCollateralPos(symbol).updatePosition(7, r, price);
        // updatePosition is not given the cash, so the proceeds after fees are added here. For the
        // margin-buy and lending legs the cash and the short-sale surplus are passed to
        // addCloseOrder instead.
        cash += (1 - rate) * static_cast<double>(r) * price;
        summary.totalFee += static_cast<double>(r) * price * rate;
    }
    // The lending position closes the full q, whatever the split between k and r was. Its fee
    // comes on top of theirs, which gives direction 7 its double fee.
    getSecuLendingPos(symbol).addCloseOrder(price, q, rate, cash, shortSaleSurplus);
    summary.totalFee += static_cast<double>(q) * price * rate;
    appendRealtimeFillOutputs(symbol);
    triggerTradeOrderCallBack(heap, order, price, 0);
}

long long MarginTradingEngine::settledDayEnd(const GeneralOrderInfo& order) const {
    // Zero means there is no later day start to report: either the order does not complete at
    // once, or the day that is open began no later than the last settled time.
    if (!completesAtOnce(order.direction) || dayOpenTradeTime <= settledTradeTime) return 0;
    if (!profile.quotation.isBar()) return dayOpenTradeTime;
    // A bar stands for the span up to its time: the day's 09:31 minute bar opens it at 09:30, a
    // day bar at midnight.
    constexpr long long DAY = calendar::MILLIS_PER_DAY, MINUTE = 60000;
    // Data type 4 is the day bar, taken back to midnight of its day. Other bars step back one
    // minute, so an opening bar at 09:31 gives 09:30.
    return config.dataType == 4 ? calendar::floorDiv(dayOpenTradeTime, DAY) * DAY : dayOpenTradeTime - MINUTE;
}

// Takes over directions 5 and 7 in every matching mode. True means the order is finished here,
// whether repaid or rejected, and false leaves it to the usual route.
bool MarginTradingEngine::handleOrderItself(Heap* heap, GeneralOrderInfo& order) {
    if (!completesAtOnce(order.direction)) return false;
    checkBeforeDirection(heap, order);
    // Done within the call as matching mode 3 fills an order: refused where that mode refuses it,
    // and done at the time the quotes show, so that no row is dated ahead of them or into a day
    // already settled.
    const std::string head = "direction " + std::to_string(order.direction) + " is done at once";
    std::string reason = directFillRefusal(order);
    if (reason.empty()) {
        // Once a quote has been shown, the order's time is compared with the quotes; before that
        // there is only the configured start and end of the run to compare with.
        reason = shownTradeTime != 0
                     ? directFillAheadText(order.timestamp, shownTradeTime, settledTradeTime,
                                           settledDayEnd(order), firstShownTradeTime, head)
                     : directFillOutsideRunText(order.timestamp, config.startDate, config.endDate, head);
    }
    if (!reason.empty()) {
        rejectUserOrder(heap, order, reason);
        return true;
    }
    // Changed only after the tests above, which need the time the user gave. The rows and
    // callbacks that follow then carry the time of the quotes.
    if (shownTradeTime != 0) order.timestamp = order.updateTime = shownTradeTime;
    repayAtOnce(heap, order);
    return true;
}

// Finds the largest quantity counter that a fill of this order would add to, or 0 when the symbol
// has no such position yet. Today's counters are compared separately because they can exceed the
// present holding once shares bought today have been sold again.
long long MarginTradingEngine::largestQuantitySum(const GeneralOrderInfo& order) const {
    const std::string& symbol = order.symbol;
    long long total = 0;
    double value = 0;
    switch (order.direction) {
        case 1: {
            auto found = collateralPositions.find(symbol);
            if (found == collateralPositions.end()) return 0;
            const CollateralPosition& p = *found->second;
            return std::max({saturatedQuantitySum(p.positionQty, p.frozenPos), p.todayBuyQty, p.todayLot.qty});
        }
        case 3: {
            auto found = marginBuyPositions.find(symbol);
            if (found == marginBuyPositions.end()) return 0;
            found->second->getTotalBuyQtyAndBalance(total, value);
            return std::max(total, found->second->todayQty);
        }
        case 4: {
            auto found = secuLendingPositions.find(symbol);
            if (found == secuLendingPositions.end()) return 0;
            found->second->getTotalSellQtyAndBalance(total, value);
            return std::max(total, found->second->todayQty);
        }
        default:
            // Closing and repaying take from positions and never add to them.
            return 0;
    }
}

std::string MarginTradingEngine::limitPriceText(const GeneralOrderInfo& order) const {
    const int direction = order.direction;
    // The price is tested only where it is a price per share. An invalid direction is left to
    // checkBeforeDirection, which has its own error for it.
    if (order.orderType != 5 || direction < 1 || direction > 8 || completesAtOnce(direction)) return std::string();
    return nonPositivePriceText(order.price);
}

// Gives back what is still reserved, which after partial fills is less than at admission. Each
// branch sets the order's field to zero afterwards, so a second call for the same order would
// return nothing more.
void MarginTradingEngine::releaseOrder(GeneralOrderInfo& order, int direction) {
    const std::string& symbol = order.symbol;
    switch (direction) {
        case 1:
            accountInfo->cash += order.frozenCash;
            order.frozenCash = 0;
            break;
        case 2:
            // Only the positions the order reserved on: a sale from collateral alone creates no
            // margin-buy position.
            if (order.frozenCollateralQty != 0) getCollateralPos(symbol).unfinishedCloseQty -= order.frozenCollateralQty;
            if (order.frozenMarginBuyQty != 0) getMarginBuyPos(symbol).unfinishedCloseQty -= order.frozenMarginBuyQty;
            order.frozenCollateralQty = order.frozenMarginBuyQty = 0;
            break;
        case 3:
            getMarginBuyPos(symbol).failOrder(order.creditPrice, order.unfinishedCreditQty);
            order.unfinishedCreditQty = 0;
            break;
        case 4:
            getSecuLendingPos(symbol).failOrder(order.creditPrice, order.unfinishedCreditQty);
            order.unfinishedCreditQty = 0;
            break;
        case 6:
            getMarginBuyPos(symbol).unfinishedCloseQty -= order.frozenMarginBuyQty;
            order.frozenMarginBuyQty = 0;
            break;
        case 8:
            getSecuLendingPos(symbol).unfinishedCloseQty -= order.frozenSecuLendingQty;
            order.frozenSecuLendingQty = 0;
            break;
        default:
            break;
    }
}

// Books one fill of a reserved order, partial or complete. Position, cash, fee total and the
// order's remaining reservation change together, so the caller must pass each fill once and only
// after admitOrder or freezeClose has reserved for it.
void MarginTradingEngine::applyFill(const TradeRecordData& row, int direction, GeneralOrderInfo& order) {
    const std::string& symbol = order.symbol;
    const double price = row.tradePrice;
    const long long qty = row.tradeQty;
    const double value = static_cast<double>(qty) * price;
    const double c = config.commission;
    const double closeRate = config.commission + config.tax;
    double& cash = accountInfo->cash;
    switch (direction) {
        case 1: {
            CollateralPosition& position = getCollateralPos(symbol);
            position.updatePosition(1, qty, price);
            if (order.status != 0) {
                // The fill completes the order: what is left of its frozen cash comes back.
                cash += order.frozenCash - (1 + c) * value;
                order.frozenCash = 0;
                carryShortfall(cash, position);
            } else {
                // A partial fill is paid from the frozen amount alone; the available cash already
                // fell by it at admission.
                order.frozenCash -= (1 + c) * value;
            }
            summary.totalFee += value * c;
            break;
        }
        case 2: {
            // The margin-bought shares reserved for the order are sold first, then collateral.
            const long long reserved = order.frozenMarginBuyQty;
            const long long fromMarginBuy = std::min(reserved, qty);
            if (fromMarginBuy > 0) {
                MarginBuyPosition& position = getMarginBuyPos(symbol);
                order.frozenMarginBuyQty -= fromMarginBuy;
                position.unfinishedCloseQty -= fromMarginBuy;
                position.addCloseOrder(price, fromMarginBuy, closeRate, cash, shortSaleSurplus);
                summary.totalFee += static_cast<double>(fromMarginBuy) * price * closeRate;
            }
            // Uses the reservation as it stood before this fill, because the order's field has
            // been lowered above. With 300 margin-bought and 200 collateral shares reserved, a
            // fill of 200 gives -100 and leaves the collateral alone; the next one of 300 finds
            // 100 reserved and takes 200 from collateral.
            const long long fromCollateral = qty - reserved;
            if (fromCollateral > 0) {
                CollateralPosition& position = getCollateralPos(symbol);
                const double sold = static_cast<double>(fromCollateral) * price;
                order.frozenCollateralQty -= fromCollateral;
                position.unfinishedCloseQty -= fromCollateral;
                position.updatePosition(2, fromCollateral, price);
                cash += sold - sold * closeRate;
                summary.totalFee += sold * closeRate;
            }
            break;
        }
        case 3:
        case 4:
            if (direction == 3) {
                getMarginBuyPos(symbol).addTradeOrder(order.creditPrice, qty, price, qty, c);
            } else {
                getSecuLendingPos(symbol).addTradeOrder(order.creditPrice, qty, price, qty, c);
            }
            // Only the commission is paid from cash: the purchase or the short sale is credit.
            order.unfinishedCreditQty -= qty;
            summary.totalFee += value * c;
            cash -= value * c;
            break;
        case 6: {
            MarginBuyPosition& position = getMarginBuyPos(symbol);
            order.frozenMarginBuyQty -= qty;
            // Lowered together with the order's own reservation, so that the shares sold do not
            // remain counted as waiting to be closed.
            position.unfinishedCloseQty -= qty;
            position.addCloseOrder(price, qty, closeRate, cash, shortSaleSurplus);
            summary.totalFee += value * closeRate;
            break;
        }
        case 8: {
            SecuLendingPosition& position = getSecuLendingPos(symbol);
            order.frozenSecuLendingQty -= qty;
            position.unfinishedCloseQty -= qty;
            position.addCloseOrder(price, qty, closeRate, cash, shortSaleSurplus);
            summary.totalFee += value * closeRate;
            break;
        }
        default:
            break;
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
