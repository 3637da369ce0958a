// The bond handler on a new quote: pending orders and cancellations that became due, then the
// resting orders, first against the quote's trades (traded volume works off the queue that stood
// ahead of an order before it fills the order), then against the quote's levels.
#include <algorithm>

#include "XBond/XBondSnapshotHandler.h"

namespace hcx::MatchingEnginePlugin {

// One trade-driven pass over one book.
struct XBondSnapshotHandler::TradePass {
    Book::iterator position;
    long long levelPrice = 0;
    long long filledAtLevel = 0;
    long long tradedAtLevel = 0;
    long long tradeLeft = 0;
};

namespace {

// P at or through the order's price: at or below a buy, at or above a sell.
bool reaches(bool isBuy, long long tradePrice, long long orderPrice) {
    return isBuy ? tradePrice <= orderPrice : tradePrice >= orderPrice;
}

}  // namespace

void XBondSnapshotHandler::insertQuote(const XBondSnapshotExtraInfo& quote) {
    if (config_->outputQueuePosition != 0) positionQuote_ = quote;
    markMatchStart();
    const bool hadQuote = lastQuoteTime_ != 0;
    triggeredByOrder_ = true;
    // Orders released now trade against the previous quote and report the new quote's time.
    if (hadQuote) matchUnhandledOrders(quote.timestamp);
    outTradeDetail();
    currentQuote_ = quote;
    currentQuote_.trades.tradeCursor = 0;
    offerTaken_.clear();
    bidTaken_.clear();
    triggeredByOrder_ = false;
    lastQuoteTime_ = quote.timestamp;
    matchRemainedOrders(quote.timestamp);
    // The first quote is installed before the waiting orders meet it: without latency those of its
    // own time are due on it, at its time, as they would be had they come just after it.
    if (!hadQuote) {
        triggeredByOrder_ = true;
        matchUnhandledOrders(quote.timestamp, true);
    }
    outTradeDetail();
}

void XBondSnapshotHandler::applyPendingCancel(long long t) {
    XBondUserOrderExtraInfo request = pendingCancels_.front();
    pendingCancels_.pop_front();
    cancelUserOrder(request, t);
}

void XBondSnapshotHandler::releasePendingOrder(std::list<XBondUserOrderExtraInfo>::iterator it, long long t) {
    XBondUserOrderExtraInfo order = *it;
    pendingOrders_.erase(it);
    handleUserOrder(currentQuote_, order, t);
    restOrder(order);
}

void XBondSnapshotHandler::matchUnhandledOrders(long long t, bool ofQuoteTime) {
    // An order is due strictly before t (without latency, once the quote of t is installed, at t
    // too, as at intake), a cancellation at or before t; on equal effective times the order goes
    // first.
    const long long dueBefore = ofQuoteTime && config_->latency == 0 ? t + 1 : t;
    while (!pendingOrders_.empty()) {
        auto first = pendingOrders_.begin();
        if (first->effectiveTime >= dueBefore) {
            if (!unlimitedLatency_) break;
            releasePendingOrder(first, t);
            continue;
        }
        if (!pendingCancels_.empty() && pendingCancels_.front().effectiveTime < first->effectiveTime) {
            // The request may remove this very order: look again afterwards.
            applyPendingCancel(t);
            continue;
        }
        releasePendingOrder(first, t);
    }
    while (!pendingCancels_.empty() && pendingCancels_.front().effectiveTime <= t) applyPendingCancel(t);
}

void XBondSnapshotHandler::matchRemainedOrders(long long t) {
    matchWithDurationDataMode3(t);
    matchRemainedOrders(buyOrders_, t);
    matchRemainedOrders(sellOrders_, t);
}

void XBondSnapshotHandler::matchRemainedOrders(Book& book, long long t) {
    for (auto it = book.begin(); it != book.end();) {
        XBondUserOrderExtraInfo copy = it->first;
        copy.remainQty = it->second.remainQty;
        if (copy.remainQty > 0)
            matchLimitOrderByCurrentBook(currentQuote_, t, copy, true, it->second.queueQty, true);
        if (copy.remainQty <= 0) {
            it = book.erase(it);
        } else {
            it->second.remainQty = copy.remainQty;
            ++it;
        }
    }
}

void XBondSnapshotHandler::matchWithDurationDataMode3(long long t) {
    // One pass per settlement type, in the order of each type's first trade. No extra pass for
    // settlement type 0: it would work the same trades twice.
    BondTradeInfo& trades = currentQuote_.trades;
    std::vector<int> done;
    for (long long k = 0; k < trades.tradeCount; ++k) {
        const int type = trades.tradeSettlType[static_cast<size_t>(k)];
        if (std::find(done.begin(), done.end(), type) != done.end()) continue;
        done.push_back(type);
        trades.tradeCursor = k;
        matchWithDurationDataMode2(t, type);
    }
    trades.tradeCursor = trades.tradeCount;
}

void XBondSnapshotHandler::matchWithDurationDataMode2(long long t, int settlType) {
    BondTradeInfo& trades = currentQuote_.trades;
    const long long start = trades.tradeCursor;
    for (Book* book : {&sellOrders_, &buyOrders_}) {
        TradePass pass;
        pass.position = book->begin();
        pass.levelPrice = book->empty() ? 0 : book->begin()->first.price;
        for (long long k = start; k < trades.tradeCount && pass.position != book->end(); ++k) {
            trades.tradeCursor = k;
            const size_t i = static_cast<size_t>(k);
            // A trade without a price trades with nobody.
            if (trades.tradeSettlType[i] != settlType || !isBondLevel(trades.tradePrice[i])) continue;
            pass.tradeLeft = trades.tradeQty[i];
            matchForTradeData(pass, *book, k, settlType, t);
        }
    }
    trades.tradeCursor = trades.tradeCount;
    decayQueue(sellOrders_, settlType);
    decayQueue(buyOrders_, settlType);
}

void XBondSnapshotHandler::decayQueue(Book& book, int settlType) {
    for (auto& [order, remain] : book) {
        if (order.settlType != settlType) continue;
        const long long skip = getSkipQty(order);
        if (skip == 0) break;
        remain.queueQty -= skip;
    }
}

long long XBondSnapshotHandler::getSkipQty(const XBondUserOrderExtraInfo& order) const {
    const BondTradeInfo& trades = currentQuote_.trades;
    long long total = 0;
    for (long long k = 0; k < trades.tradeCursor && k < trades.tradeCount; ++k) {
        const size_t i = static_cast<size_t>(k);
        if (trades.tradeSettlType[i] != order.settlType || !isBondLevel(trades.tradePrice[i])) continue;
        if (reaches(order.isBuy, trades.tradePrice[i], order.price)) total += trades.tradeQty[i];
    }
    return total;
}

void XBondSnapshotHandler::matchForTradeData(TradePass& pass, Book& book, long long tradeIndex, int settlType,
                                             long long t) {
    const BondTradeInfo& trades = currentQuote_.trades;
    const long long tradePrice = trades.tradePrice[static_cast<size_t>(tradeIndex)];
    const long long tradeQty = trades.tradeQty[static_cast<size_t>(tradeIndex)];
    while (pass.position != book.end() && pass.tradeLeft > 0) {
        while (pass.position != book.end() && pass.position->first.settlType != settlType) ++pass.position;
        if (pass.position == book.end()) return;
        const XBondUserOrderExtraInfo& order = pass.position->first;
        OrderRemainInfo& remain = pass.position->second;
        if (order.price != pass.levelPrice) {
            pass.levelPrice = order.price;
            pass.filledAtLevel = 0;
            pass.tradedAtLevel = getSkipQty(order);
            const bool better = order.isBuy ? order.price > tradePrice : order.price < tradePrice;
            if (better) pass.tradedAtLevel += tradeQty - pass.tradeLeft;
        }
        // No later entry can trade on this trade either.
        if (!reaches(order.isBuy, tradePrice, order.price)) return;
        const long long ahead = remain.queueQty + pass.filledAtLevel;
        if (ahead > pass.tradedAtLevel) {
            const long long used = std::min(ahead - pass.tradedAtLevel, pass.tradeLeft);
            pass.tradedAtLevel += used;
            pass.tradeLeft -= used;
            if (pass.tradeLeft == 0) return;
        }
        if (remain.remainQty <= 0) {
            ++pass.position;
            continue;
        }
        const long long fill = lotFill(lotRule_, order.isBuy, std::min(pass.tradeLeft, remain.remainQty));
        if (fill <= 0) return;
        pass.tradeLeft -= fill;
        remain.remainQty -= fill;
        pass.filledAtLevel += fill;
        pass.tradedAtLevel += fill;
        const int status = remain.remainQty == 0 && isCompleteOrder(order) ? ORDER_FILLED : ORDER_PARTIALLY_FILLED;
        markMatchEnd();
        fillMatchResultTable(order, t, fromBondPrice(order.price), fill, status, 0, std::string(), std::string(), true);
        if (remain.remainQty == 0) pass.position = book.erase(pass.position);
    }
}

}  // namespace hcx::MatchingEnginePlugin
