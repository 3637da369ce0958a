#include "Crypto/CryptoSnapshotHandler.h"

#include <algorithm>
#include <utility>

#include "mes/ArrivalQueue.h"
#include "mes/MESUtil.h"
#include "mes/RejectionTexts.h"

namespace hcx::MatchingEnginePlugin {

CryptoSnapshotHandler::CryptoSnapshotHandler(std::string symbol, const Config* config,
                                             const OutputTableList& outputTables, int scale,
                                             ExtraType::MESExtraConfig& extraConfig)
    : CryptoHandler(std::move(symbol), config, outputTables, scale, extraConfig) {}

namespace {

// A side's levels as far as they can trade.
void keepUsableLevels(std::vector<Scaled>& prices, std::vector<Scaled>& qtys) {
    const int levels = static_cast<int>(std::min(prices.size(), qtys.size()));
    const int usable = MESUtil::usableLevels(prices.data(), qtys.data(), levels);
    prices.resize(static_cast<size_t>(usable));
    qtys.resize(static_cast<size_t>(usable));
}

// Null or non-positive quote quantities and prices contribute nothing: no fill may come from them.
void dropUnusableValues(CryptoSnapshotInfoExtra& s) {
    keepUsableLevels(s.bidPrice, s.bidQty);
    keepUsableLevels(s.offerPrice, s.offerQty);
    for (Scaled* value : {&s.totalBidQty, &s.totalOfferQty, &s.lastPrice, &s.lowPrice, &s.highPrice, &s.upLimitPrice,
                          &s.downLimitPrice})
        if (*value < 0) *value = 0;
}

// The opposite total and the opposite levels are the same resting quantity: what a fill takes by
// the one is gone from the other, so that one quote never fills more than it offers.
Scaled& oppositeTotal(CryptoSnapshotInfoExtra& s, bool isBuy) { return isBuy ? s.totalOfferQty : s.totalBidQty; }

void takeFromOppositeLevels(CryptoSnapshotInfoExtra& s, bool isBuy, Scaled qty) {
    std::vector<Scaled>& qtys = isBuy ? s.offerQty : s.bidQty;
    for (size_t i = 0; i < qtys.size() && qty > 0; ++i) {
        const Scaled taken = std::min(std::max<Scaled>(qtys[i], 0), qty);
        qtys[i] -= taken;
        qty -= taken;
    }
}

}  // namespace

Scaled CryptoSnapshotHandler::getCryptoPrice(Scaled a, Scaled b, Scaled c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

void CryptoSnapshotHandler::fillMatchResultTable(const CryptoUserOrderInfo& order, int64_t time, Scaled price,
                                                 Scaled qty, int32_t status, std::string_view text, bool) {
    TradeDetail d = makeTradeDetail(order, price, qty, status, text);
    // Never shown before the order took effect; but a refused order never takes effect, and the
    // rows of a refusal or a reset carry the time given (the latest quote's), not a later stamp.
    d.tradeTime = refusingAtIntake_ ? time : std::max(order.effectiveTime, time);
    if (status == ORDER_PARTIALLY_FILLED || status == ORDER_FILLED) d.orderTradeFlag = triggeredByOrder_ ? 2 : 1;
    if (config_->outputQueuePosition != 0) {
        CryptoOrderLastPosition p = getOrderPosition({order.isBuy, order.price, 0});
        d.decimalPositionValues[0] = p.openVolumeWithBetterPrice;
        d.decimalPositionValues[1] = p.openVolumeWithWorsePrice;
        d.decimalPositionValues[2] = p.openVolumeAtOrderPrice;
        d.positionValues[4] = p.depthWithBetterPrice;
    }
    queueTradeDetail(std::move(d));
}

CryptoOrderLastPosition CryptoSnapshotHandler::getOrderPosition(const ExtraType::CryptoMatchTraceUserInfo& info) const {
    CryptoOrderLastPosition p;
    const auto& prices = info.isBuy ? positionSnapshot_.bidPrice : positionSnapshot_.offerPrice;
    const auto& qtys = info.isBuy ? positionSnapshot_.bidQty : positionSnapshot_.offerQty;
    for (size_t i = 0; i < prices.size() && i < qtys.size(); ++i) {
        if (prices[i] != 0) countQuotedLevel(p, info.isBuy, prices[i], info.price, qtys[i], kDecimalMax);
    }
    return p;
}

void CryptoSnapshotHandler::addQueuePosition(OpenOrderRow& row, const CryptoUserOrderInfo& order) const {
    CryptoOrderLastPosition p = getOrderPosition({order.isBuy, order.price, 0});
    row.decimalPositionValues[0] = p.openVolumeWithBetterPrice;
    row.decimalPositionValues[1] = p.openVolumeWithWorsePrice;
    row.decimalPositionValues[2] = p.openVolumeAtOrderPrice;
    row.depthWithBetterPrice = p.depthWithBetterPrice;
}

void CryptoSnapshotHandler::insertUserOrder(CryptoUserOrderInfo& order) {
    insertUserOrderInternal(order);
    outTradeDetail();
}

void CryptoSnapshotHandler::insertUserOrderInternal(CryptoUserOrderInfo& o) {
    startMatchTime_ = timeInfoNow();
    o.insertTime = lastQuoteTime_;
    o.effectiveTime = effectiveTimeOf(o.orderTime);
    triggeredByOrder_ = true;
    if (refuseAtIntake(o)) return;
    if (o.orderType == 6) {
        if (noLatency() || (lastQuoteTime_ != 0 && lastQuoteTime_ >= o.effectiveTime))
            cancelUserOrder(o, std::max(lastQuoteTime_, o.effectiveTime), lastQuoteTime_);
        else
            queueByArrival(pendingCancels_, o);
        return;
    }
    if (o.orderType == 0 && lastQuoteTime_ == 0 && latencyDisabled_) {
        outputEntrustInfo(o, o.effectiveTime, false);
        rejectOrder(o, o.effectiveTime, ORDER_REJECTED, RejectText::kNoQuoteForMarketOrder);
        return;
    }
    bool due;
    if (lastQuoteTime_ != 0 && noLatency()) due = true;
    else if (latencyDisabled_) due = lastQuoteTime_ != 0 && lastQuoteTime_ >= o.effectiveTime;
    else due = lastQuoteTime_ > o.effectiveTime;
    if (!due) {
        queueByArrival(pendingOrders_, o);
        return;
    }
    handleAndBook(o, lastQuoteTime_);
}

void CryptoSnapshotHandler::handleAndBook(CryptoUserOrderInfo& o, int64_t time) {
    handleUserOrder(lastSnapshot_, o, time);
    if (o.remainQty != 0) restOrder(o);
}

void CryptoSnapshotHandler::handleUserOrder(CryptoSnapshotInfoExtra& s, CryptoUserOrderInfo& o, int64_t time) {
    auto refuse = [&](std::string_view text) {
        MESUtil::ScopedFlag refusing(refusingAtIntake_);
        outputEntrustInfo(o, time, false);
        rejectOrder(o, time, ORDER_REJECTED, text);
    };
    // A null quantity is no quantity.
    if (o.orderQty <= 0) return refuse(RejectText::kBadQty);
    if (o.orderType != 0) {
        if (o.price > upLimitPrice_ || o.price < downLimitPrice_) return refuse(RejectText::kOutsideLimits);
        if ((s.upLimitPrice != 0 && o.price > s.upLimitPrice) || (s.downLimitPrice != 0 && o.price < s.downLimitPrice))
            return refuse(RejectText::kOutsideLimits);
    }
    startMatchTime_ = timeInfoNow();
    if (s.timestamp == 0) return refuse(RejectText::kNoQuoteYet);
    if (o.orderType == 0) {
        // Bounded by the narrower of the limit table's and the quote's limits (0 in a quote is none);
        // with no limit known at all, a buy's bound is the largest value, so that it can cross.
        Scaled price;
        if (o.isBuy) {
            price = upLimitPrice_;
            if (s.upLimitPrice != 0 && s.upLimitPrice < price) price = s.upLimitPrice;
        } else {
            price = downLimitPrice_ > s.downLimitPrice ? downLimitPrice_ : s.downLimitPrice;
        }
        o.price = o.displayPrice = price;
    } else if (o.orderType != 5) {
        throwWrongOrderType(o.orderType);
    }
    bool matched = false;
    if (o.timeInForce == 1) {
        CryptoSnapshotInfoExtra probe = s;
        CryptoUserOrderInfo copy = o;
        outputEntrustInfo(o, time, true);
        matchLimitOrderByCurrentBook(probe, time, copy, matched, false);
        if (copy.remainQty != 0) {
            if (o.remainQty != 0) {
                fillMatchResultTable(o, time, 0, o.remainQty, ORDER_CANCELLED, {}, true);
                o.remainQty = 0;
            }
            return;
        }
        matchLimitOrderByCurrentBook(s, time, o, matched, true);
        return;
    }
    outputEntrustInfo(o, time, true);
    matchLimitOrderByCurrentBook(s, time, o, matched, true);
    if (o.timeInForce != 0 && o.remainQty != 0) {
        fillMatchResultTable(o, time, 0, o.remainQty, ORDER_CANCELLED, {}, true);
        o.remainQty = 0;
    }
}

void CryptoSnapshotHandler::matchLimitOrderByCurrentBook(CryptoSnapshotInfoExtra& s, int64_t time,
                                                         CryptoUserOrderInfo& o, bool& matched, bool emit) {
    std::vector<Scaled>& prices = o.isBuy ? s.offerPrice : s.bidPrice;
    std::vector<Scaled>& qtys = o.isBuy ? s.offerQty : s.bidQty;
    const size_t levels = std::min(prices.size(), qtys.size());
    for (size_t i = 0; i < levels; ++i) {
        if (o.remainQty <= 0 || prices[i] == 0) break;
        if (o.isBuy ? prices[i] > o.price : prices[i] < o.price) break;
        if (qtys[i] <= 0) continue;
        const Scaled fill = std::min(o.remainQty, qtys[i]);
        matched = true;
        if (emit) {
            // Without a last price the level's own price, which lies within the order's.
            const Scaled price = s.lastPrice > 0 ? getCryptoPrice(o.price, s.lastPrice, prices[i]) : prices[i];
            endMatchTime_ = timeInfoNow();
            fillMatchResultTable(o, time, price, fill, fill == o.remainQty ? ORDER_FILLED : ORDER_PARTIALLY_FILLED, {}, true);
        }
        o.remainQty -= fill;
        qtys[i] -= fill;
        Scaled& total = oppositeTotal(s, o.isBuy);
        total = total > fill ? total - fill : 0;
    }
}

void CryptoSnapshotHandler::insertQuote(CryptoSnapshotInfoExtra& s) {
    dropUnusableValues(s);
    if (config_->outputQueuePosition != 0) positionSnapshot_ = s;
    triggeredByOrder_ = true;
    startMatchTime_ = timeInfoNow();
    const bool hadQuote = lastQuoteTime_ != 0;
    if (hadQuote) matchUnhandledOrders(s.timestamp);
    outTradeDetail();
    triggeredByOrder_ = false;
    // The oldest snapshot's storage goes back to the caller for its next record.
    std::swap(prevSnapshot_, lastSnapshot_);
    std::swap(lastSnapshot_, s);
    lastQuoteTime_ = lastSnapshot_.timestamp;
    matchWithDurationDataFuture(true, lastSnapshot_, lastQuoteTime_);
    matchWithDurationDataFuture(false, lastSnapshot_, lastQuoteTime_);
    if (!hadQuote) {
        triggeredByOrder_ = true;
        matchUnhandledOrders(lastQuoteTime_);
    }
    outTradeDetail();
}

void CryptoSnapshotHandler::matchUnhandledOrders(int64_t t) {
    auto runCancels = [&](auto isDue) {
        for (auto it = pendingCancels_.begin(); it != pendingCancels_.end();) {
            if (!isDue(*it)) {
                ++it;
                continue;
            }
            CryptoUserOrderInfo c = *it;
            it = pendingCancels_.erase(it);
            cancelUserOrder(c, t);
        }
    };
    while (!pendingOrders_.empty()) {
        const int64_t effective = pendingOrders_.front().effectiveTime;
        if (effective < t) {
            const int64_t frontId = pendingOrders_.front().orderId;
            runCancels([effective](const CryptoUserOrderInfo& c) { return c.effectiveTime < effective; });
            // A cancellation may have taken the order itself.
            if (pendingOrders_.empty() || pendingOrders_.front().orderId != frontId) continue;
        } else if (!noLatency()) {
            break;
        }
        CryptoUserOrderInfo o = pendingOrders_.front();
        pendingOrders_.pop_front();
        handleAndBook(o, t);
    }
    runCancels([t](const CryptoUserOrderInfo& c) { return c.effectiveTime <= t; });
}

void CryptoSnapshotHandler::matchWithDurationDataFuture(bool buySide, CryptoSnapshotInfoExtra& s, int64_t t) {
    CryptoBook& book = sideOf(buySide);
    Scaled& pool = oppositeTotal(s, buySide);
    // The entries of one quote share one share of each pool.
    Scaled poolTaken = 0, levelTaken = 0;
    const int mode = config_->matchingMode;
    // A fill from the opposite total takes the same quantity from the opposite levels.
    auto matchWithPool = [&](Scaled fillPrice, CryptoBook::iterator& it, bool& matched) {
        const Scaled before = poolTaken;
        const bool erased = matchWithQty(false, pool, poolTaken, fillPrice, it, book, matched, t);
        takeFromOppositeLevels(s, buySide, poolTaken - before);
        return erased;
    };
    for (auto it = book.begin(); it != book.end();) {
        const Scaled p = it->first.price;
        // The low/high and vanished-level steps fill a limit order at its own price. A market order's
        // price is only its bound (a limit, or the largest value), which the market never reached: it
        // fills at the last price and the levels only.
        const bool market = it->first.orderType == 0;
        bool matched = false;
        if (buySide ? p >= s.lastPrice : p <= s.lastPrice) {
            if (matchWithPool(s.lastPrice, it, matched)) continue;
        }
        if (!market && mode == 3 && (buySide ? s.lowPrice > 0 && p >= s.lowPrice : p <= s.highPrice)) {
            if (matchWithPool(p, it, matched)) continue;
        }
        CryptoUserOrderInfo copy = it->first;
        copy.remainQty = it->second.remainQty;
        matchLimitOrderByCurrentBook(s, t, copy, matched, true);
        it->second.remainQty = copy.remainQty;
        if (copy.remainQty == 0) {
            it = book.erase(it);
            continue;
        }
        // A new low (buys) or high (sells) at or beyond the order's price; both quotes must have one,
        // on either side alike, as on the futures snapshot engine: an empty earlier extreme is none
        // for the new one to pass.
        const Scaled extreme = buySide ? s.lowPrice : s.highPrice;
        const Scaled previousExtreme = buySide ? prevSnapshot_.lowPrice : prevSnapshot_.highPrice;
        const bool newExtreme = extreme > 0 && previousExtreme > 0 &&
                                (buySide ? extreme < previousExtreme : extreme > previousExtreme);
        if (!market && mode == 1 && newExtreme && (buySide ? p >= extreme : p <= extreme)) {
            if (matchWithPool(p, it, matched)) continue;
        }
        std::vector<Scaled>& prevPrices = buySide ? prevSnapshot_.bidPrice : prevSnapshot_.offerPrice;
        std::vector<Scaled>& prevQtys = buySide ? prevSnapshot_.bidQty : prevSnapshot_.offerQty;
        const std::vector<Scaled>& newPrices = buySide ? s.bidPrice : s.offerPrice;
        if (!market && !prevPrices.empty() && !prevQtys.empty() && !newPrices.empty() &&
            (buySide ? p >= prevPrices[0] && newPrices[0] < prevPrices[0]
                     : p <= prevPrices[0] && newPrices[0] > prevPrices[0])) {
            if (matchWithQty(true, prevQtys[0], levelTaken, p, it, book, matched, t)) continue;
        }
        if (!matched) break;
        ++it;
    }
}

bool CryptoSnapshotHandler::matchWithQty(bool bookPool, Scaled& pool, Scaled& taken, Scaled price,
                                         CryptoBook::iterator& it, CryptoBook& book, bool& matched, int64_t t) {
    if (it == book.end()) return true;
    const int64_t percent = bookPool ? orderBookRatioPercent_ : matchingRatioPercent_;
    Scaled tradable = percentOf(pool, percent);
    const Scaled open = percentLeft(pool, taken, percent);
    if (open < tradable) tradable = open;
    Scaled& remain = it->second.remainQty;
    const Scaled fill = remain < tradable ? remain : tradable;
    // No price (a missing last or low price) is no evidence of a trade.
    if (fill <= 0 || price <= 0) return false;
    matched = true;
    remain -= fill;
    pool -= fill;
    taken += fill;
    endMatchTime_ = timeInfoNow();
    fillMatchResultTable(it->first, t, price, fill, remain == 0 ? ORDER_FILLED : ORDER_PARTIALLY_FILLED, {}, true);
    if (remain != 0) return false;
    it = book.erase(it);
    return true;
}

void CryptoSnapshotHandler::reset(bool cancelOpen) {
    resetOrders(cancelOpen);
    lastSnapshot_.timestamp = 0;
}

}  // namespace hcx::MatchingEnginePlugin
