// Resting orders against what traded between two snapshots: matching mode 1 reads the last price
// and the opposite total, mode 2 replays the interval's trades behind the quantity queued ahead.
#include <algorithm>

#include "Stock/StockSnapshotHandler.h"
#include "mes/MESUtil.h"

namespace hcx {
namespace MatchingEnginePlugin {

using ExtraType::HqSnapshotInfo;
using ExtraType::UserOrderInfo;

void StockSnapshotHandler::matchWithDurationDataMode1(HqSnapshotInfo& quote, long long time, UserOrderInfo& order,
                                                      bool& matched) {
    const long long last = quote.lastPrice;
    if (last <= 0) return;
    long long& oppositeTotal = order.isBuy ? quote.totalOfferQty : quote.totalBidQty;
    long long available = 0;
    if (last == order.price) {
        // At the order's own price the quantity queued there in the previous snapshot goes first.
        const long long queued = ownLevelQty(previousQuote(), order);
        if (oppositeTotal <= queued) return;
        available = oppositeTotal - queued;
    } else if (order.isBuy ? last < order.price : last > order.price) {
        available = oppositeTotal;
    } else {
        return;
    }
    const double scaled = static_cast<double>(available) * config->matchingRatio;
    // A scaled share of 1 or more already counts as matched, even when the rounding or the close
    // price test below then yields no fill.
    if (scaled >= 1.0 && order.remainQty > 0) matched = true;
    long long& totalTaken = order.isBuy ? quote.totalOfferTaken : quote.totalBidTaken;
    // The resting orders of one quote share the one share of the opposite total.
    const long long qty = boardQty(
        std::min(tradableQty(available, config->matchingRatio, order),
                 MESUtil::shareLeft(oppositeTotal, totalTaken, config->matchingRatio)),
        order.isBuy);
    if (qty == 0 || order.price <= 0) return;
    stopMatchClock();
    long long fillPrice = order.price;
    // With a close price set, the fill happens at that price and only if it is strictly better
    // than the limit; an equal price gives nothing.
    if (closePrice != 0) {
        if (order.isBuy ? closePrice >= order.price : closePrice <= order.price) return;
        fillPrice = closePrice;
    }
    fillMatchResultTable(symbol, order, time, fillPrice / 1000.0, qty,
                         qty == order.remainQty ? ORDER_FILLED : ORDER_PARTIALLY_FILLED, LLONG_MIN, "", true);
    matched = true;
    // The quote itself is written down, so the next resting order matched against it finds less.
    // The status above had to be chosen before remainQty shrinks.
    order.remainQty -= qty;
    oppositeTotal -= qty;
    totalTaken += qty;
    takeFromOppositeLevels(quote, order.isBuy, qty);
}

// Sums the already consumed trades at or through the order's price. For a buy at 10000 and
// consumed trades of 200 at 9990, 300 at 10000 and 500 at 10010, the result is 500.
long long StockSnapshotHandler::getSkipQty(const TradeInfo& trades, const UserOrderInfo& order) {
    long long skip = 0;
    const size_t used = std::min<size_t>(trades.consumed, std::min(trades.tradePrices.size(), trades.tradeQtys.size()));
    for (size_t i = 0; i < used; ++i) {
        const long long price = trades.tradePrices[i];
        if (order.isBuy ? price <= order.price : price >= order.price)
            skip = MESUtil::saturatingAdd(skip, trades.tradeQtys[i]);
    }
    return skip;
}

// Offers one trade to the orders from the cursor on, best price first. The cursor and the side's
// counters carry over to the next trade, so a queue can be worked off over several of them.
void StockSnapshotHandler::matchForTradeData(SideReplay& side, long long time, RestingOrders::iterator& cursor,
                                             RestingOrders& orders, TradeInfo& trades, long long& tradeQty) {
    const size_t n = std::min(trades.tradePrices.size(), trades.tradeQtys.size());
    if (trades.consumed >= n || cursor == orders.end() || tradeQty == 0) return;
    const long long tradePrice = trades.tradePrices[trades.consumed];
    const long long fullQty = trades.tradeQtys[trades.consumed];
    while (true) {
        const UserOrderInfo& order = cursor->first;
        OrderRemainInfo& remain = cursor->second;
        const long long p = order.price;
        const bool isBuy = order.isBuy;
        if (p != side.levelPrice) {
            side.levelPrice = p;
            side.filledAtLevel = 0;
            // trades.consumed still is the index of the current trade here, so only the trades
            // before it are summed.
            side.consumed = getSkipQty(trades, order);
            // The part of this trade already used at better prices counts as passed at this one.
            if (isBuy ? tradePrice < p : tradePrice > p) side.consumed += fullQty - tradeQty;
        }
        if (closePrice != 0 && (isBuy ? closePrice >= p : closePrice <= p)) return;
        if (isBuy ? tradePrice > p : tradePrice < p) return;
        // Fills at this price are counted in both consumed and the limit. With 500 queued, 200
        // consumed and a trade of 400, 300 go to the queue and 100 to the order; both figures are
        // then 600, so a second order with the same queue is next in line.
        const long long limit = MESUtil::saturatingAdd(remain.queueQty, side.filledAtLevel);
        if (side.consumed < limit) {
            const long long ahead = std::min(limit - side.consumed, tradeQty);
            side.consumed += ahead;
            tradeQty -= ahead;
        }
        if (tradeQty == 0) return;
        if (remain.remainQty == 0) {
            ++cursor;
        } else {
            const long long qty = boardQty(std::min(tradeQty, remain.remainQty), isBuy);
            if (qty == 0) return;
            tradeQty -= qty;
            side.filledAtLevel += qty;
            side.consumed += qty;
            remain.remainQty -= qty;
            stopMatchClock();
            // The row must be written before the erase below, which ends the life of the order and
            // remain references.
            fillMatchResultTable(symbol, order, time, (closePrice != 0 ? closePrice : p) / 1000.0, qty,
                                 remain.remainQty == 0 ? ORDER_FILLED : ORDER_PARTIALLY_FILLED, 0, "", true);
            if (remain.remainQty == 0) cursor = orders.erase(cursor);
        }
        if (cursor == orders.end() || tradeQty == 0) return;
    }
}

void StockSnapshotHandler::matchIntervalTrades(HqSnapshotInfo& quote, long long time) {
    TradeInfo& trades = quote.tradeList;
    const size_t n = std::min(trades.tradePrices.size(), trades.tradeQtys.size());
    // Each trade is offered in full to each side.
    auto replay = [&](RestingOrders& orders) {
        SideReplay side;
        auto cursor = orders.begin();
        side.levelPrice = cursor == orders.end() ? 0 : cursor->first.price;
        for (size_t i = trades.consumed; i < n && cursor != orders.end(); ++i) {
            long long tradeQty = trades.tradeQtys[i];
            matchForTradeData(side, time, cursor, orders, trades, tradeQty);
            trades.consumed = i + 1;
        }
    };
    replay(sellOrders);
    // The sell replay moved this index forward; the buy side has to see the interval from its
    // first trade again.
    trades.consumed = 0;
    replay(buyOrders);
    // A replay stops early when its side runs out of orders, so the index is set to the end for
    // getSkipQty to cover the whole interval.
    trades.consumed = n;
    // Every order's queue ahead drops by the interval's volume at or through its price.
    for (RestingOrders* orders : {&sellOrders, &buyOrders}) {
        bool first = true;
        long long firstPrice = 0, skip = 0;
        for (auto& [order, remain] : *orders) {
            if (order.matchTag != 0) continue;
            if (first || order.price != firstPrice) skip = getSkipQty(trades, order);
            if (first) firstPrice = order.price;
            first = false;
            // A trade that reaches a worse price also reaches this one, so zero here means zero
            // for the orders behind.
            if (skip == 0) break;
            remain.queueQty = MESUtil::saturatingAdd(remain.queueQty, -skip);
        }
    }
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
