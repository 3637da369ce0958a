#include "Futures/FuturesSnapshotHandler.h"

#include <algorithm>
#include <cmath>

#include "mes/ArrivalQueue.h"
#include "mes/MESUtil.h"
#include "mes/RejectionTexts.h"

namespace hcx::MatchingEnginePlugin {

namespace {

using ExtraType::FuturesSnapshotInfo;
using ExtraType::kFuturesBookLevels;

bool crosses(bool isBuy, int64_t orderPrice, int64_t levelPrice) noexcept {
    return isBuy ? orderPrice >= levelPrice : orderPrice <= levelPrice;
}

int32_t clampDepth(int32_t depth) noexcept { return std::clamp(depth, 0, kFuturesBookLevels); }

// The opposite total and the opposite levels are the same resting quantity: what a fill takes by
// the one is gone from the other, so that one quote never fills more than it offers.
int64_t& oppositeTotal(FuturesSnapshotInfo& s, bool isBuy) noexcept { return isBuy ? s.totalOfferQty : s.totalBidQty; }

void takeFromOppositeLevels(FuturesSnapshotInfo& s, bool isBuy, int64_t qty) noexcept {
    int64_t* qtys = isBuy ? s.offerQty : s.bidQty;
    const int32_t depth = clampDepth(isBuy ? s.offerDepth : s.bidDepth);
    for (int32_t level = 0; level < depth && qty > 0; ++level) {
        const int64_t taken = std::min(std::max<int64_t>(qtys[level], 0), qty);
        qtys[level] -= taken;
        qty -= taken;
    }
}

// Null or non-positive quote quantities and prices contribute nothing: no fill may come from them.
void dropUnusableValues(FuturesSnapshotInfo& s) {
    s.bidDepth = MESUtil::usableLevels(s.bidPrice, s.bidQty, clampDepth(s.bidDepth));
    s.offerDepth = MESUtil::usableLevels(s.offerPrice, s.offerQty, clampDepth(s.offerDepth));
    for (int64_t* value : {&s.totalBidQty, &s.totalOfferQty, &s.lastPrice, &s.lowPrice, &s.highPrice, &s.upLimitPrice,
                           &s.downLimitPrice})
        *value = std::max<int64_t>(*value, 0);
}

// A side's best level, or 0 (no price) when the side is empty: the levels past a quote's depth may
// hold an earlier quote's values, another contract's among them, and are never read.
int64_t bestOf(const int64_t* levels, int32_t depth) noexcept { return depth > 0 ? levels[0] : 0; }

}  // namespace

FuturesSnapshotHandler::FuturesSnapshotHandler(std::string symbol, const std::string& exchange, const Config* config,
                                               const OutputTableList& outputTables,
                                               ExtraType::MESExtraConfig& extraConfig)
    : FuturesHandler(std::move(symbol), exchange, config, outputTables, extraConfig) {}

int64_t FuturesSnapshotHandler::getFuturePrice(int64_t a, int64_t b, int64_t c) noexcept {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

void FuturesSnapshotHandler::insertUserOrder(FuturesUserOrderInfo& order) {
    insertUserOrderInternal(order);
    outTradeDetail();
}

void FuturesSnapshotHandler::insertUserOrderInternal(FuturesUserOrderInfo& o) {
    stampHandleTime();
    o.entryQuoteTime = lastQuoteTime_;
    o.effectiveTime = effectiveTimeOf(o.orderTime);
    entryPhase_ = true;

    if (refuseForEmptySymbol(o)) return;
    if (o.orderType == 6) {
        if (noLatency() || (lastQuoteTime_ != 0 && lastQuoteTime_ >= o.effectiveTime))
            cancelUserOrder(o, std::max(lastQuoteTime_, o.effectiveTime), lastQuoteTime_);
        else
            queueByArrival(pendingCancels_, o);
        return;
    }
    // Refused at entry with a row: waiting, an order of an unknown type would fail every later
    // quote of the symbol.
    if (o.orderType != 0 && o.orderType != 5) {
        MESUtil::ScopedFlag refusing(refusingAtIntake_);
        outputEntrustInfo(o, lastQuoteTime_, false);
        rejectOrder(o, lastQuoteTime_, ORDER_REJECTED, wrongOrderTypeText(o.orderType));
        return;
    }
    if (refuseInvalidOrder(o, false)) return;
    if (o.orderType == 0 && lastQuoteTime_ == 0 && latencyDisabled_) {
        outputEntrustInfo(o, o.effectiveTime, false);
        rejectOrder(o, o.effectiveTime, ORDER_REJECTED, RejectText::kNoQuoteForMarketOrder);
        return;
    }
    bool now;
    if (lastQuoteTime_ != 0 && noLatency())
        now = true;
    else if (latencyDisabled_)
        now = lastQuoteTime_ >= o.effectiveTime;
    else
        now = lastQuoteTime_ > o.effectiveTime;
    // A call auction holds an order that comes while it runs as it holds one that waited for it:
    // both enter at the first quote after it. Without latency an order later than the latest quote
    // arrives at its own time, which the auction is judged by.
    const int64_t arrival = std::max(lastQuoteTime_, o.effectiveTime);
    if (now && !Futures::pendingOrdersMayEnter(kind_, Futures::timeOfDay(arrival))) now = false;
    if (now)
        handleNowOrRest(current_, o, lastQuoteTime_, lastQuoteTime_);
    else
        queueByArrival(pendingOrders_, o);
}

void FuturesSnapshotHandler::handleNowOrRest(FuturesSnapshotInfo& snapshot, FuturesUserOrderInfo& o, int64_t time,
                                             int64_t referenceTime) {
    handleUserOrder(snapshot, o, time, referenceTime);
    if (o.remainQty != 0) restOrder(o);
}

void FuturesSnapshotHandler::handleUserOrder(FuturesSnapshotInfo& s, FuturesUserOrderInfo& o, int64_t a, int64_t b) {
    auto refuse = [&](std::string_view text) {
        MESUtil::ScopedFlag refusing(refusingAtIntake_);
        outputEntrustInfo(o, a, false);
        rejectOrder(o, a, ORDER_REJECTED, text);
    };
    const bool market = o.orderType == 0;
    if (o.orderQty <= 0) return refuse(RejectText::kBadQty);
    if (!market && (o.price > upLimitPrice_ || o.price < downLimitPrice_)) return refuse(RejectText::kOutsideLimits);
    if (kind_ == Futures::ExchangeKind::Commodity && !daySessionStarted_ &&
        o.effectiveTime <= Futures::commodityNightOpen(b))
        return refuse(RejectText::kOutsideTradingHours);
    if (!market && ((s.upLimitPrice != 0 && o.price > s.upLimitPrice) ||
                    (s.downLimitPrice != 0 && o.price < s.downLimitPrice)))
        return refuse(RejectText::kOutsideLimits);
    stampHandleTime();
    if (s.timestamp == 0) return refuse(RejectText::kNoQuoteYet);

    if (market) {
        // Bounded by the narrower of the limit table's and the quote's limits (0 in a quote is none);
        // with no up limit known at all, a buy's bound is ten times the last price.
        int64_t price;
        if (o.isBuy) {
            price = upLimitPrice_;
            if (s.upLimitPrice != 0) price = std::min(price, s.upLimitPrice);
            if (price == kNoUpLimit) price = MESUtil::saturatingMultiply(s.lastPrice, 10);
        } else {
            price = std::max(downLimitPrice_, s.downLimitPrice);
        }
        o.price = price;
        o.originalPrice = price;
    } else if (o.orderType != 5) {
        throwWrongOrderType(o.orderType);
    }

    bool matched = false;
    if (o.fillCondition == 1) {
        outputEntrustInfo(o, a, true);
        // The probe works on copies, so a kill leaves the book as it was.
        FuturesSnapshotInfo probeBook = s;
        FuturesUserOrderInfo probe = o;
        matchLimitOrderByCurrentBook(probeBook, a, probe, matched, false);
        if (probe.remainQty != 0) {
            fillMatchResultTable(o, a, 0.0, o.remainQty, ORDER_CANCELLED, {}, true);
            o.remainQty = 0;
        } else {
            matchLimitOrderByCurrentBook(s, a, o, matched, true);
        }
        return;
    }
    outputEntrustInfo(o, a, true);
    matchLimitOrderByCurrentBook(s, a, o, matched, true);
    if (o.fillCondition != 0 && o.remainQty != 0) {
        fillMatchResultTable(o, a, 0.0, o.remainQty, ORDER_CANCELLED, {}, true);
        o.remainQty = 0;
    }
}

void FuturesSnapshotHandler::matchLimitOrderByCurrentBook(FuturesSnapshotInfo& s, int64_t t, FuturesUserOrderInfo& o,
                                                          bool& matched, bool output) {
    int64_t* prices = o.isBuy ? s.offerPrice : s.bidPrice;
    int64_t* qtys = o.isBuy ? s.offerQty : s.bidQty;
    const int32_t depth = clampDepth(o.isBuy ? s.offerDepth : s.bidDepth);
    if (depth <= 0 || o.remainQty <= 0 || prices[0] == 0 || !crosses(o.isBuy, o.price, prices[0])) return;
    for (int32_t level = 0;;) {
        if (qtys[level] > 0) {
            const int64_t traded = std::min(o.remainQty, qtys[level]);
            matched = true;
            if (output) {
                stampMatchTime();
                // Without a last price the level's own price, which lies within the order's.
                const int64_t price = s.lastPrice > 0 ? getFuturePrice(o.price, s.lastPrice, prices[level]) : prices[level];
                fillMatchResultTable(o, t, unscaled(price), traded,
                                     traded == o.remainQty ? ORDER_FILLED : ORDER_PARTIALLY_FILLED, {}, true);
            }
            o.remainQty -= traded;
            qtys[level] -= traded;
            int64_t& total = oppositeTotal(s, o.isBuy);
            total = std::max<int64_t>(total - traded, 0);
        }
        ++level;
        if (level >= depth || o.remainQty == 0 || prices[level] == 0 || !crosses(o.isBuy, o.price, prices[level])) break;
    }
}

bool FuturesSnapshotHandler::matchWithQty(double ratio, int64_t& volume, int64_t& taken, int64_t price,
                                          Futures::OrderSide::iterator& it, Side& side, bool& matched,
                                          int64_t t) {
    const double wanted = std::trunc(static_cast<double>(volume) * usableRatio(ratio));
    int64_t n = wanted >= static_cast<double>(it->second.remainQty) ? it->second.remainQty : static_cast<int64_t>(wanted);
    n = std::min<int64_t>(n, MESUtil::shareLeft(volume, taken, usableRatio(ratio)));
    // A market sell resting without a limit (price 0) has no price of its own to trade at here.
    if (n <= 0 || price <= 0) return false;
    matched = true;
    it->second.remainQty -= n;
    volume -= n;
    taken += n;
    stampMatchTime();
    fillMatchResultTable(it->first, t, unscaled(price), n,
                         it->second.remainQty == 0 ? ORDER_FILLED : ORDER_PARTIALLY_FILLED, {}, true);
    if (it->second.remainQty != 0) return false;
    it = side.erase(it);
    return true;
}

void FuturesSnapshotHandler::matchWithDurationDataFuture(bool buySide, FuturesSnapshotInfo& s, int64_t t) {
    Side& side = sideOf(buySide);
    int64_t& volume = oppositeTotal(s, buySide);
    const double firstRatio = config_->orderBookMatchingRatio;
    const double secondRatio = config_->matchingRatio;
    // The entries of one quote share one share of each volume.
    int64_t volumeTaken = 0, levelTaken = 0;
    // A fill from the opposite total takes the same quantity from the opposite levels.
    auto matchWithTotal = [&](int64_t fillPrice, Futures::OrderSide::iterator& it, bool& matched) {
        const int64_t before = volumeTaken;
        const bool erased = matchWithQty(secondRatio, volume, volumeTaken, fillPrice, it, side, matched, t);
        takeFromOppositeLevels(s, buySide, volumeTaken - before);
        return erased;
    };
    for (auto it = side.begin(); it != side.end();) {
        bool matched = false;
        const int64_t price = it->first.price;

        // The last trade reached the order's price. A quote without a last trade (0) says nothing.
        if (s.lastPrice != 0 && crosses(buySide, price, s.lastPrice) && matchWithTotal(s.lastPrice, it, matched))
            continue;

        // The book crosses the order.
        FuturesUserOrderInfo copy = it->first;
        copy.remainQty = it->second.remainQty;
        matchLimitOrderByCurrentBook(s, t, copy, matched, true);
        it->second.remainQty = copy.remainQty;
        if (it->second.remainQty == 0) {
            it = side.erase(it);
            continue;
        }

        // A new low (buys) or high (sells) at or beyond the order's price; both quotes must have one.
        const int64_t extreme = buySide ? s.lowPrice : s.highPrice;
        const int64_t previousExtreme = buySide ? previous_.lowPrice : previous_.highPrice;
        const bool newExtreme = extreme != 0 && previousExtreme != 0 &&
                                (buySide ? extreme < previousExtreme : extreme > previousExtreme);
        // These two fill a limit order at its own price. A market order's price is only its protective
        // bound (a limit price, or ten times the last), which the market never reached: it fills at
        // the last price and the levels only.
        const bool market = it->first.orderType == 0;
        if (!market && newExtreme && crosses(buySide, price, extreme) && matchWithTotal(price, it, matched))
            continue;

        // The previous best level on the order's side, at or better than the order, has gone.
        if (buySide) {
            const int64_t previousBest = previous_.bidPrice;
            if (!market && previousBest <= price && previousBest > bestOf(s.bidPrice, s.bidDepth) &&
                matchWithQty(firstRatio, previous_.bidQty, levelTaken, price, it, side, matched, t))
                continue;
        } else {
            const int64_t previousBest = previous_.offerPrice;
            if (!market && previousBest >= price && previousBest < bestOf(s.offerPrice, s.offerDepth) &&
                matchWithQty(firstRatio, previous_.offerQty, levelTaken, price, it, side, matched, t))
                continue;
        }
        if (!matched) break;
        ++it;
    }
}

void FuturesSnapshotHandler::matchUnhandledOrders(int64_t a, bool ofQuoteTime) {
    if (Futures::pendingOrdersMayEnter(kind_, Futures::timeOfDay(a))) {
        const bool takeAll = noLatency();
        // Without latency, once the quote of `a` is installed, an order of that time is due too.
        const int64_t dueBefore = ofQuoteTime && config_->latency == 0 ? a + 1 : a;
        takeUpPendingOrders(
            a, [&](const FuturesUserOrderInfo& o) { return takeAll || o.effectiveTime < dueBefore; },
            [&](FuturesUserOrderInfo& o) { handleNowOrRest(current_, o, a, a); });
    }
    runPendingCancels(a, [a](const FuturesUserOrderInfo& c) { return c.effectiveTime <= a; });
}

void FuturesSnapshotHandler::insertQuote(const FuturesSnapshotInfo& q) {
    if (kind_ == Futures::ExchangeKind::Commodity && !daySessionStarted_ &&
        Futures::startsCommodityDaySession(Futures::timeOfDay(q.timestamp))) {
        daySessionStarted_ = true;
        cancelAllOrders(q.timestamp, false);
    }
    entryPhase_ = true;
    if (config_->outputQueuePosition) position_ = q;
    stampHandleTime();

    const bool firstQuote = lastQuoteTime_ == 0;
    // Orders waiting for this quote match the book they were sent against, before it changes.
    if (!firstQuote) matchUnhandledOrders(q.timestamp);
    outTradeDetail();
    entryPhase_ = false;
    previous_ = {current_.lowPrice,
                 current_.highPrice,
                 bestOf(current_.bidPrice, current_.bidDepth),
                 bestOf(current_.bidQty, current_.bidDepth),
                 bestOf(current_.offerPrice, current_.offerDepth),
                 bestOf(current_.offerQty, current_.offerDepth)};
    current_ = q;
    dropUnusableValues(current_);
    lastQuoteTime_ = q.timestamp;
    matchWithDurationDataFuture(true, current_, current_.timestamp);
    matchWithDurationDataFuture(false, current_, current_.timestamp);
    // The first quote is installed before the waiting orders meet it: without latency those of its
    // own time are due on it, at its time, as they would be had they come just after it.
    if (firstQuote) {
        entryPhase_ = true;
        matchUnhandledOrders(q.timestamp, true);
    }
    outTradeDetail();
}

void FuturesSnapshotHandler::reset(bool cancelOpen) {
    resetFuturesOrders(cancelOpen);
    // The levels stay until overwritten; a zero time reads as "no quote yet".
    current_.timestamp = 0;
}

void FuturesSnapshotHandler::getOrderPosition(OrderLastPosition& out, const ExtraType::MatchTraceUserInfo& trace) const {
    out = OrderLastPosition{};
    const int64_t* prices = trace.isBuy ? position_.bidPrice : position_.offerPrice;
    const int64_t* qtys = trace.isBuy ? position_.bidQty : position_.offerQty;
    const int32_t depth = clampDepth(trace.isBuy ? position_.bidDepth : position_.offerDepth);
    for (int32_t level = 0; level < depth; ++level) {
        if (prices[level] != 0) countQuotedLevel(out, trace.isBuy, prices[level], trace.price, qtys[level]);
    }
}

void FuturesSnapshotHandler::fillMatchResultTable(const FuturesUserOrderInfo& order, int64_t time, double price,
                                                  int64_t qty, int32_t status, std::string_view text,
                                                  bool withPosition) {
    TradeDetail d = makeTradeDetail(order, price, qty, status, text);
    d.direction = order.direction;
    // Never shown before the order took effect; but a refused order never takes effect, and the
    // rows of a refusal or a reset carry the time given (the latest quote's), not a later stamp.
    d.tradeTime = refusingAtIntake_ ? time : std::max(order.effectiveTime, time);
    const bool positioned = status == ORDER_PARTIALLY_FILLED || status == ORDER_FILLED || status == ORDER_CANCELLED ||
                            status == ORDER_ACCEPTED;
    if (config_->outputQueuePosition && withPosition && positioned) {
        OrderLastPosition position;
        getOrderPosition(position, {order.isBuy, order.price, order.effectiveTime});
        d.positionValues[0] = position.openVolumeWithBetterPrice;
        d.positionValues[1] = position.openVolumeWithWorsePrice;
        d.positionValues[2] = position.openVolumeAtOrderPrice;
        d.positionValues[4] = position.depthWithBetterPrice;
    }
    if (status == ORDER_PARTIALLY_FILLED || status == ORDER_FILLED) d.orderTradeFlag = entryPhase_ ? 2 : 1;
    queueTradeDetail(std::move(d));
}

void FuturesSnapshotHandler::addQueuePosition(OpenOrderRow& row, const FuturesUserOrderInfo& order) const {
    if (!config_->outputQueuePosition) return;
    OrderLastPosition position;
    getOrderPosition(position, {order.isBuy, order.price, order.effectiveTime});
    row.positionValues[0] = position.openVolumeWithBetterPrice;
    row.positionValues[1] = position.openVolumeWithWorsePrice;
    row.positionValues[2] = position.openVolumeAtOrderPrice;
    row.depthWithBetterPrice = position.depthWithBetterPrice;
}

}  // namespace hcx::MatchingEnginePlugin
