/*
 * Matches one symbol's orders against its bars. An order is checked on entry, then answered
 * against the current bar or queued until a later bar takes it up; cancellations can wait in a
 * queue of their own. Every fill goes through matchUserOrder, which draws on the volume share of
 * the current bar, so the order in which orders are tried decides who gets it. Rows are queued on
 * the way and written by outTradeDetail at the end of the public calls. In minute mode insertQuote
 * relies on the old bar staying current until the waiting orders have been handled.
 */
#include "Futures/FuturesMidLowSnapshotHandler.h"

#include <algorithm>
#include <cmath>

#include "mes/ArrivalQueue.h"
#include "mes/MESUtil.h"

namespace hcx::MatchingEnginePlugin {

namespace {

// Stands in for the price of a market buy, so that no bar price is above it; a market sell carries
// 0, which no valid bar price is below. Both are left out of the limit checks and are not used as
// a fill price.
constexpr int64_t kMarketBuyPrice = std::numeric_limits<int64_t>::max();

}  // namespace

// Any data type other than 7 is treated as day bars.
FuturesMidLowSnapshotHandler::FuturesMidLowSnapshotHandler(std::string symbol, const std::string& exchange,
                                                           const Config* config, const OutputTableList& outputTables,
                                                           ExtraType::MESExtraConfig& extraConfig)
    : FuturesHandler(std::move(symbol), exchange, config, outputTables, extraConfig), dayMode_(config->dataType != 7) {}

void FuturesMidLowSnapshotHandler::insertUserOrder(FuturesUserOrderInfo& order) {
    insertUserOrderInternal(order);
    outTradeDetail();
}

const char* FuturesMidLowSnapshotHandler::cancelWindowRefusal(const FuturesUserOrderInfo& cancellation) const {
    // A day bar has no time of day: no window can hold its cancels.
    return dayMode_ ? nullptr : FuturesHandler::cancelWindowRefusal(cancellation);
}

// Tries the order once and either rejects it, fills it in whole or part, or leaves it untouched
// for the caller to rest or cancel. `p` is the price the bar offers as evidence, not always the
// fill price: a limit buy at 101 against a low of 99 fills at 101, while a market order fills at
// `p`.
void FuturesMidLowSnapshotHandler::matchUserOrder(const MidLowFreqHqInfo& bar, FuturesUserOrderInfo& o, int64_t p,
                                                  int64_t t) {
    const bool market = o.orderType == 0;
    if (o.orderQty <= 0) return rejectOrder(o, t, ORDER_REJECTED, RejectText::kBadQty);
    if (!market && (o.price > upLimitPrice_ || o.price < downLimitPrice_))
        return rejectOrder(o, t, ORDER_REJECTED, RejectText::kOutsideLimits);
    if (!market && o.orderType != 5) throwWrongOrderType(o.orderType);

    const bool realPrice = o.price != 0 && o.price != kMarketBuyPrice;
    // The bar's own limits are checked besides the handler's; 0 means that the bar has none.
    if (realPrice && ((bar.upLimitPrice != 0 && o.price > bar.upLimitPrice) ||
                      (bar.downLimitPrice != 0 && o.price < bar.downLimitPrice)))
        return rejectOrder(o, t, ORDER_REJECTED, RejectText::kOutsideLimits);

    // A bar without this price (0, or a price below it) is no evidence of a trade.
    if (p <= 0) return;
    if (p == kMarketBuyPrice) {
        if (o.isBuy ? o.price < p : o.price > p) return;
    } else {
        if (p > upLimitPrice_ || p < downLimitPrice_) return;
        if ((bar.upLimitPrice != 0 && p > bar.upLimitPrice) || (bar.downLimitPrice != 0 && p < bar.downLimitPrice)) return;
        // A bar at its limit on the order's side traded only at the limit: a queue we cannot join.
        if (o.isBuy && ((bar.upLimitPrice != 0 && p == bar.upLimitPrice) || p == upLimitPrice_ || o.price < p)) return;
        if (!o.isBuy && ((bar.downLimitPrice != 0 && p == bar.downLimitPrice) || p == downLimitPrice_ || o.price > p))
            return;
    }

    // With a volume of 100 and 30 already filled by earlier orders, shareLeft gets 70, 30 and the
    // ratio held between 0 and 1. The result caps this fill.
    const int64_t cap = MESUtil::shareLeft(std::max<int64_t>(bar.volume, 0) - barVolumeTaken_, barVolumeTaken_,
                                           usableRatio(config_->orderBookMatchingRatio));
    int64_t traded;
    int32_t status;
    if (cap >= o.remainQty) {
        // An order with nothing left would otherwise produce a fill row of quantity 0.
        if (o.remainQty <= 0) return;
        traded = o.remainQty;
        status = ORDER_FILLED;
    } else {
        if (cap <= 0) return;
        traded = cap;
        status = ORDER_PARTIALLY_FILLED;
    }
    // With 10 open and a cap of 4, the fill is 4, 6 stay open and the status is partially filled.
    // The bar's counter grows by the same 4, so the next order finds that much less.
    o.remainQty -= traded;
    barVolumeTaken_ += traded;
    stampMatchTime();
    fillMatchResultTable(o, t, unscaled(realPrice ? o.price : p), traded, status, {}, true);
}

// A completely filled order gets no cancel row. Otherwise the open quantity is set to zero after
// the row has reported it.
void FuturesMidLowSnapshotHandler::cancelRemainder(FuturesUserOrderInfo& o, int64_t time) {
    if (o.remainQty == 0) return;
    fillMatchResultTable(o, time, 0.0, o.remainQty, ORDER_CANCELLED, {}, true);
    o.remainQty = 0;
}

// `quoteFlag` is the latest quote time, where 0 means that no bar has arrived. Otherwise the order
// is tried once at the bar's close and its remainder cancelled, so a minute market order never
// rests.
void FuturesMidLowSnapshotHandler::handleMinuteMarketUserOrder(const MidLowFreqHqInfo& bar, FuturesUserOrderInfo& o,
                                                               int64_t a, int64_t quoteFlag) {
    outputEntrustInfo(o, a, true);
    // The futures data types are not 4: the shared text would point at another engine's setting.
    if (quoteFlag == 0) return rejectOrder(o, a, ORDER_REJECTED, RejectText::kNoBarForFuturesMarketOrder);
    o.price = o.isBuy ? kMarketBuyPrice : 0;
    // The close it was measured against, if the bar has one.
    if (o.originalPrice == 0) o.originalPrice = std::max<int64_t>(bar.close, 0);
    matchUserOrder(bar, o, bar.close, a);
    cancelRemainder(o, a);
}

void FuturesMidLowSnapshotHandler::handleDayUserOrder(const MidLowFreqHqInfo& bar, FuturesUserOrderInfo& o, int64_t a) {
    outputEntrustInfo(o, a, true);
    if (lastQuoteTime_ == 0) return rejectOrder(o, a, ORDER_REJECTED, RejectText::kNoQuoteYet);
    // Mode 1 trades at the close; any other mode trades at the open.
    const int64_t matchPrice = config_->matchingMode == 1 ? bar.close : bar.open;
    if (o.orderType == 0) {
        o.price = o.isBuy ? kMarketBuyPrice : 0;
        if (o.originalPrice == 0) o.originalPrice = std::max<int64_t>(matchPrice, 0);
    }
    matchUserOrder(bar, o, matchPrice, a);
    cancelRemainder(o, a);
}

// The effective time is set before any check, since the cancel and matching decisions below
// compare it with the bar time. A cancellation branches off before the id is recorded, so only
// real orders enter enteredIds_.
void FuturesMidLowSnapshotHandler::insertUserOrderInternal(FuturesUserOrderInfo& o) {
    stampHandleTime();
    o.entryQuoteTime = lastQuoteTime_;
    // Unlimited latency is no latency, never a delay.
    o.effectiveTime = effectiveTimeOf(o.orderTime);

    if (refuseForEmptySymbol(o)) return;
    if (o.orderType != 0 && o.orderType != 5 && o.orderType != 6) {
        outputEntrustInfo(o, lastQuoteTime_, false);
        rejectOrder(o, lastQuoteTime_, ORDER_REJECTED, RejectText::badOrderType(o.orderType));
        return;
    }
    if (refuseInvalidOrder(o, false)) return;
    if (o.orderType == 6) {
        // A day bar is answered at once, as an order is: it has no time of day a cancel could wait for.
        if (lastQuoteTime_ != 0 && (dayMode_ || lastQuoteTime_ >= o.effectiveTime))
            cancelUserOrder(o, lastQuoteTime_);
        else
            queueByArrival(pendingCancels_, o);
        return;
    }
    if (config_->outputOrderTradeFlag) enteredIds_.insert(o.orderId);

    if (dayMode_) {
        if (lastQuoteTime_ != 0)
            handleDayUserOrder(current_, o, lastQuoteTime_);
        else
            queueByArrival(pendingOrders_, o);
        return;
    }
    // Before any bar its rows carry the order's own time, not the empty quote time (1970).
    if (o.orderType == 0)
        return handleMinuteMarketUserOrder(current_, o, lastQuoteTime_ != 0 ? lastQuoteTime_ : o.effectiveTime,
                                           lastQuoteTime_);

    const int32_t mode = config_->matchingMode;
    // For an order effective at 09:31 with the 09:31 bar current, mode 2 matches now and mode 1
    // queues. With any other mode the order waits for a later bar.
    const bool now = lastQuoteTime_ != 0 && ((mode == 1 && current_.tradeTime > o.effectiveTime) ||
                                             (mode == 2 && current_.tradeTime >= o.effectiveTime));
    if (!now) {
        queueByArrival(pendingOrders_, o);
        return;
    }
    outputEntrustInfo(o, lastQuoteTime_, true);
    // At the order's exact time only the bar's close is used; a bar later than the order can also
    // reach it by its low (buy) or high (sell).
    if (o.effectiveTime == lastQuoteTime_ && mode == 2)
        matchUserOrder(current_, o, current_.close, o.effectiveTime);
    else
        matchUserOrder(current_, o, o.isBuy ? current_.low : current_.high, lastQuoteTime_);
    if (o.remainQty == 0)
        enteredIds_.erase(o.orderId);
    else
        restOrder(o);
}

void FuturesMidLowSnapshotHandler::matchUnhandledOrders(int64_t a) {
    if (dayMode_) {
        // Cancellations sent before this bar come first: the orders they name have not traded yet.
        runPendingCancels(a, [a](const FuturesUserOrderInfo& c) { return c.effectiveTime <= a; });
        takeUpPendingOrders(
            a, [](const FuturesUserOrderInfo&) { return true; },
            [&](FuturesUserOrderInfo& o) { handleDayUserOrder(current_, o, a); });
        return;
    }
    // Here lastQuoteTime_ and current_ still belong to the previous bar. In mode 2, an order
    // effective at 09:31 that waited through the 09:31 bar is taken up when the 09:32 bar arrives,
    // tried at the 09:31 close, and what remains rests to meet the 09:32 bar.
    takeUpPendingOrders(
        a, [a](const FuturesUserOrderInfo& o) { return o.effectiveTime < a; },
        [&](FuturesUserOrderInfo& o) {
            outputEntrustInfo(o, a, true);
            if (o.effectiveTime == lastQuoteTime_ && config_->matchingMode == 2)
                matchUserOrder(current_, o, current_.close, a);
            if (o.remainQty != 0) restOrder(o);
        });
    // Cancellations follow the orders in minute mode, so one can find an order that has only just
    // come to rest.
    runPendingCancels(a, [a](const FuturesUserOrderInfo& c) { return c.effectiveTime <= a; });
}

// Orders effective exactly at the bar's time are passed over and wait for a later bar. Day mode
// has nothing to do, as its orders do not rest.
void FuturesMidLowSnapshotHandler::matchRemainedOrders(int64_t t) {
    if (dayMode_) return;
    const int64_t barTime = lastQuoteTime_;
    matchInTimeOrder(sellOrders_, buyOrders_,
                     [barTime](const FuturesUserOrderInfo& o) { return o.effectiveTime < barTime; }, timeOrder_,
                     [&](FuturesUserOrderInfo& o) {
                         matchUserOrder(current_, o, o.isBuy ? current_.low : current_.high, t);
                     });
}

void FuturesMidLowSnapshotHandler::insertQuote(const MidLowFreqHqInfo& q) {
    // Runs before any matching, so orders left from the night session cannot trade against the
    // first day bar. The flag stays set until reset, so later bars skip the sweep.
    if (kind_ == Futures::ExchangeKind::Commodity && !daySessionStarted_ &&
        Futures::startsCommodityDaySession(Futures::timeOfDay(q.tradeTime))) {
        daySessionStarted_ = true;
        cancelAllOrders(q.tradeTime, false);
    }
    stampHandleTime();
    if (dayMode_) {
        setCurrentBar(q);
        lastQuoteTime_ = q.tradeTime;
    }
    // In minute mode pending orders still see the previous bar here.
    matchUnhandledOrders(q.tradeTime);
    outTradeDetail();
    previous_ = current_;
    // A day bar is current already, with what its waiting orders took of its share.
    if (!dayMode_) setCurrentBar(q);
    // Moves on only after the waiting orders were handled against the old time, and before the
    // resting ones, which are selected by the new one.
    lastQuoteTime_ = q.tradeTime;
    matchRemainedOrders(q.tradeTime);
    outTradeDetail();
}

void FuturesMidLowSnapshotHandler::reset(bool cancelOpen) {
    resetFuturesOrders(cancelOpen);
    current_.tradeTime = 0;
    previous_.tradeTime = 0;
    // The ids go together with the orders, none of which can fill any more.
    enteredIds_.clear();
}

void FuturesMidLowSnapshotHandler::fillMatchResultTable(const FuturesUserOrderInfo& order, int64_t time, double price,
                                                        int64_t qty, int32_t status, std::string_view text, bool) {
    TradeDetail d = makeTradeDetail(order, price, qty, status, text);
    // Codes are reported as the side they trade; an empty one (refused) stays empty.
    d.direction = order.direction == NULL_INT ? NULL_INT : order.isBuy ? 1 : 2;
    d.tradeTime = time;
    // Erasing the id tells the first fill from later ones: an order filled in two parts reports 2,
    // then 1. Ids are recorded only when outputOrderTradeFlag is on, so without it every
    // minute-mode fill reports 1. A refusal or cancellation drops the id as well, which keeps
    // closed orders out of the set.
    if (status == ORDER_PARTIALLY_FILLED || status == ORDER_FILLED)
        d.orderTradeFlag = dayMode_ || enteredIds_.erase(order.orderId) != 0 ? 2 : 1;
    else if (status != ORDER_ACCEPTED)
        enteredIds_.erase(order.orderId);
    queueTradeDetail(std::move(d));
}

}  // namespace hcx::MatchingEnginePlugin
