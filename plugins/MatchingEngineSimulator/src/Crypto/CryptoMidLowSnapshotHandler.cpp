/*
 * Matches a symbol's orders against its bars, in one of two ways. With minute bars, a limit order
 * that is not yet due waits in a queue, is released by a later bar and then rests in the book, to
 * be tried against each new bar; market orders are settled on arrival. With day bars nothing
 * rests: an order is tried once, against the current bar or the first to come, and its remainder
 * is cancelled. Fills from one bar draw on a common share of its volume, tracked in
 * barVolumeTaken_. Rows are queued during matching and written by outTradeDetail at the end of a
 * step.
 */
#include "Crypto/CryptoMidLowSnapshotHandler.h"

#include <utility>

#include "mes/ArrivalQueue.h"

namespace hcx::MatchingEnginePlugin {

CryptoMidLowSnapshotHandler::CryptoMidLowSnapshotHandler(std::string symbol, const Config* config,
                                                         const OutputTableList& outputTables, int scale,
                                                         ExtraType::MESExtraConfig& extraConfig)
    : CryptoHandler(std::move(symbol), config, outputTables, scale, extraConfig), dayBars_(config->dataType != 14) {}

// For minute bars, erasing the id doubles as the test for a first fill: it succeeds once, so later
// fills get 1. The ids are recorded just when outputOrderTradeFlag is on.
void CryptoMidLowSnapshotHandler::fillMatchResultTable(const CryptoUserOrderInfo& order, int64_t time, Scaled price,
                                                       Scaled qty, int32_t status, std::string_view text, bool) {
    TradeDetail d = makeTradeDetail(order, price, qty, status, text);
    d.tradeTime = time;
    if (status == ORDER_PARTIALLY_FILLED || status == ORDER_FILLED) {
        // An order's first fill is marked 2, its later fills 1.
        d.orderTradeFlag = dayBars_ || untradedOrderIds_.erase(order.orderId) > 0 ? 2 : 1;
    } else if (status != ORDER_ACCEPTED) {
        untradedOrderIds_.erase(order.orderId);
    }
    queueTradeDetail(std::move(d));
}

void CryptoMidLowSnapshotHandler::insertUserOrder(CryptoUserOrderInfo& order) {
    // The work sits in a separate method so that each of its early returns still reaches the write
    // below.
    insertUserOrderInternal(order);
    outTradeDetail();
}

void CryptoMidLowSnapshotHandler::insertUserOrderInternal(CryptoUserOrderInfo& o) {
    startMatchTime_ = timeInfoNow();
    o.insertTime = lastQuoteTime_;
    o.effectiveTime = effectiveTimeOf(o.orderTime);
    if (refuseAtIntake(o)) return;
    if (o.orderType == 6) {
        // Once a day bar has come, a cancel is answered at once: it has no time of day to wait
        // for. Before the symbol's first bar it waits for that bar, as its order does.
        if (lastQuoteTime_ != 0 && (dayBars_ || lastQuoteTime_ >= o.effectiveTime))
            cancelUserOrder(o, lastQuoteTime_);
        else queueByArrival(pendingCancels_, o);
        return;
    }
    if (dayBars_) {
        if (lastQuoteTime_ != 0) handleDayUserOrder(currentBar_, o, lastQuoteTime_);
        else queueByArrival(pendingOrders_, o);
        return;
    }
    // Recorded before any matching, so that a fill made during this very call is recognised as the
    // first.
    if (config_->outputOrderTradeFlag) untradedOrderIds_.insert(o.orderId);
    if (o.orderType == 0) {
        // Before any bar its rows carry the order's own time, not the empty quote time (1970).
        handleMinuteMarketUserOrder(currentBar_, o, lastQuoteTime_ != 0 ? lastQuoteTime_ : o.effectiveTime,
                                    lastQuoteTime_);
        return;
    }
    const int mode = config_->matchingMode;
    // Mode 1 needs a bar later than the order, mode 2 also accepts one of the same time. With the
    // current bar at 10:01, an order effective at 10:01 waits in mode 1 and is matched now in mode
    // 2. In any other mode the order is queued.
    const bool due = lastQuoteTime_ != 0 && ((mode == 1 && currentBar_.timestamp > o.effectiveTime) ||
                                             (mode == 2 && currentBar_.timestamp >= o.effectiveTime));
    if (!due) {
        queueByArrival(pendingOrders_, o);
        return;
    }
    outputEntrustInfo(o, lastQuoteTime_, true);
    Scaled reference = o.isBuy ? currentBar_.low : currentBar_.high;
    // The order came at the very end of this bar, so its low and high were already past and the
    // close is what it could meet.
    if (mode == 2 && lastQuoteTime_ == o.effectiveTime) reference = currentBar_.close;
    matchUserOrder(currentBar_, o, reference, lastQuoteTime_);
    if (o.remainQty == 0) untradedOrderIds_.erase(o.orderId);
    else restOrder(o);
}

// Tries one order against one bar at the given reference price. It either rejects the order,
// leaves it untouched, or makes a single fill and lowers remainQty; whether the rest is cancelled
// or kept is up to the caller.
void CryptoMidLowSnapshotHandler::matchUserOrder(const CryptoMidFreqHqInfo& bar, CryptoUserOrderInfo& o,
                                                 Scaled reference, int64_t time) {
    // A null quantity is the most negative value: no quantity.
    if (o.orderQty <= 0) return rejectOrder(o, time, ORDER_REJECTED, RejectText::kBadQty);
    if (o.orderType != 0 && (o.price > upLimitPrice_ || o.price < downLimitPrice_))
        return rejectOrder(o, time, ORDER_REJECTED, RejectText::kOutsideLimits);
    if (o.orderType != 0 && o.orderType != 5) throwWrongOrderType(o.orderType);
    // A bar without this price (null, 0 or below) has nothing to trade at.
    if (reference <= 0) return;
    // A bar's limits apply in addition to the symbol's own, and 0 means the bar sets none.
    const bool barUp = bar.upLimitPrice != 0, barDown = bar.downLimitPrice != 0;
    if (ownPrice(o.price) && (o.price > upLimitPrice_ || o.price < downLimitPrice_ ||
                              (barUp && o.price > bar.upLimitPrice) || (barDown && o.price < bar.downLimitPrice)))
        return rejectOrder(o, time, ORDER_REJECTED, RejectText::kOutsideLimits);
    if (ownPrice(reference)) {
        if (reference > upLimitPrice_ || reference < downLimitPrice_ || (barUp && reference > bar.upLimitPrice) ||
            (barDown && reference < bar.downLimitPrice))
            return;
        // A bar that only touched the limit is no evidence of a trade on the limited side.
        if (o.isBuy && (reference == upLimitPrice_ || (barUp && reference == bar.upLimitPrice))) return;
        if (!o.isBuy && (reference == downLimitPrice_ || (barDown && reference == bar.downLimitPrice))) return;
    }
    // Equal prices trade. Market orders pass because their price was set to the extreme of their
    // side.
    if (o.isBuy ? o.price < reference : reference < o.price) return;
    // A null or negative volume is no volume.
    const Scaled cap = bar.volume > 0 ? percentLeft(bar.volume - barVolumeTaken_, barVolumeTaken_, orderBookRatioPercent_)
                                      : 0;
    const Scaled remain = o.remainQty;
    Scaled fill;
    int32_t status;
    // With a volume of 1000 at 30 percent the share is 300; if 200 are taken, cap is 100. An order
    // for 40 is filled whole, one for 100 exactly, and one for 150 gets 100 and stays partially
    // filled.
    if (remain < cap) {
        if (remain <= 0) return;
        fill = remain;
        status = ORDER_FILLED;
    } else {
        if (cap == 0) return;
        fill = cap;
        status = remain == cap ? ORDER_FILLED : ORDER_PARTIALLY_FILLED;
    }
    o.remainQty = remain - fill;
    // Later orders tried on this bar see a smaller cap, so the order of matching decides who gets
    // the volume.
    barVolumeTaken_ += fill;
    endMatchTime_ = timeInfoNow();
    fillMatchResultTable(o, time, ownPrice(o.price) ? o.price : reference, fill, status, {}, true);
}

void CryptoMidLowSnapshotHandler::cancelRemainder(CryptoUserOrderInfo& o, int64_t time) {
    if (o.remainQty == 0) return;
    fillMatchResultTable(o, time, 0, o.remainQty, ORDER_CANCELLED, {}, true);
    o.remainQty = 0;
}

// The two times differ on purpose: time stamps the rows, while a quoteTime of 0 says that no bar
// has come and the order must be refused.
void CryptoMidLowSnapshotHandler::handleMinuteMarketUserOrder(const CryptoMidFreqHqInfo& bar, CryptoUserOrderInfo& o,
                                                              int64_t time, int64_t quoteTime) {
    outputEntrustInfo(o, time, true);
    if (quoteTime == 0) return rejectOrder(o, time, ORDER_REJECTED, RejectText::kNoBarForMarketOrder);
    // The extreme price makes the price comparison in matchUserOrder pass for either side, leaving
    // the bar's close as the deciding price.
    o.price = o.isBuy ? kDecimalMax : 0;
    // The close it was measured against, if the bar has one.
    if (o.displayPrice == 0 && bar.close > 0) o.displayPrice = bar.close;
    matchUserOrder(bar, o, bar.close, time);
    cancelRemainder(o, time);
}

void CryptoMidLowSnapshotHandler::handleDayUserOrder(const CryptoMidFreqHqInfo& bar, CryptoUserOrderInfo& o,
                                                     int64_t time) {
    outputEntrustInfo(o, time, true);
    if (lastQuoteTime_ == 0) return rejectOrder(o, time, ORDER_REJECTED, RejectText::kNoQuoteYet);
    // Mode 1 trades at the day's close, any other mode at its open.
    const Scaled reference = config_->matchingMode == 1 ? bar.close : bar.open;
    if (o.orderType == 0) {
        o.price = o.isBuy ? kDecimalMax : 0;
        if (o.displayPrice == 0 && reference > 0) o.displayPrice = reference;
    }
    matchUserOrder(bar, o, reference, time);
    cancelRemainder(o, time);
}

void CryptoMidLowSnapshotHandler::matchRemainedOrders(int64_t time) {
    // Day orders are closed by cancelRemainder and never reach the book.
    if (dayBars_) return;
    const int64_t barTime = lastQuoteTime_;
    matchInTimeOrder(sellOrders_, buyOrders_,
                     [barTime](const CryptoUserOrderInfo& o) { return o.effectiveTime < barTime; }, timeOrder_,
                     [&](CryptoUserOrderInfo& o) {
                         matchUserOrder(currentBar_, o, o.isBuy ? currentBar_.low : currentBar_.high, time);
                     });
}

// Carries out waiting cancellations up to a moment, with those exactly at it included on request.
// It stops at the first one not yet due, so it counts on the queue being ordered by effectiveTime.
void CryptoMidLowSnapshotHandler::runPendingCancels(int64_t time, int64_t before, bool inclusive) {
    while (!pendingCancels_.empty()) {
        const int64_t effective = pendingCancels_.front().effectiveTime;
        if (inclusive ? effective > before : effective >= before) break;
        CryptoUserOrderInfo c = pendingCancels_.front();
        pendingCancels_.pop_front();
        cancelUserOrder(c, time);
    }
}

void CryptoMidLowSnapshotHandler::matchUnhandledOrders(int64_t t) {
    if (dayBars_) {
        // Cancellations sent before this bar come first: the orders they name have not traded yet.
        runPendingCancels(t, t, true);
        while (!pendingOrders_.empty()) {
            CryptoUserOrderInfo o = pendingOrders_.front();
            pendingOrders_.pop_front();
            handleDayUserOrder(currentBar_, o, t);
        }
        return;
    }
    while (!pendingOrders_.empty() && pendingOrders_.front().effectiveTime < t) {
        const int64_t frontId = pendingOrders_.front().orderId;
        // The strict bound lets an order go ahead of a cancellation with the same effective time.
        runPendingCancels(t, pendingOrders_.front().effectiveTime, false);
        // A cancellation may have taken the order itself.
        if (pendingOrders_.empty() || pendingOrders_.front().orderId != frontId) continue;
        CryptoUserOrderInfo o = pendingOrders_.front();
        pendingOrders_.pop_front();
        if (o.orderType == 0) {
            handleMinuteMarketUserOrder(currentBar_, o, t, t);
            continue;
        }
        outputEntrustInfo(o, t, true);
        // currentBar_ and lastQuoteTime_ still belong to the previous bar here. In mode 2, an
        // order effective at 10:01 that was queued before the 10:01 bar is released by the 10:02
        // bar, tried first at the 10:01 close, and then rests to meet the 10:02 low or high.
        if (config_->matchingMode == 2 && o.effectiveTime == lastQuoteTime_) matchUserOrder(currentBar_, o, currentBar_.close, t);
        if (o.remainQty != 0) restOrder(o);
    }
    // Runs before the new bar is matched, so a resting order whose cancellation is due by t does
    // not trade on that bar.
    runPendingCancels(t, t, true);
}

void CryptoMidLowSnapshotHandler::insertQuote(const CryptoMidFreqHqInfo& bar) {
    startMatchTime_ = timeInfoNow();
    // Day orders waiting for a bar trade on this one, so it is installed first; handleDayUserOrder
    // would also refuse them while lastQuoteTime_ is 0.
    if (dayBars_) {
        setCurrentBar(bar);
        lastQuoteTime_ = bar.timestamp;
    }
    matchUnhandledOrders(bar.timestamp);
    outTradeDetail();
    // Minute bars are installed after the queue is released, since released orders may still need
    // the previous bar's close.
    if (!dayBars_) setCurrentBar(bar);
    lastQuoteTime_ = bar.timestamp;
    matchRemainedOrders(bar.timestamp);
    outTradeDetail();
}

void CryptoMidLowSnapshotHandler::reset(bool cancelOpen) {
    resetOrders(cancelOpen);
    untradedOrderIds_.clear();
    // At time 0 the old bar satisfies neither mode's due test for an order with a positive
    // effective time, so new limit orders wait for a fresh bar.
    currentBar_.timestamp = 0;
}

}  // namespace hcx::MatchingEnginePlugin
