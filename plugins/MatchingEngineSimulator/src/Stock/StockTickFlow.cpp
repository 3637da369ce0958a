// Resting user orders filled by the exchange's own flow: the queue walk that lets a record take the
// liquidity standing ahead of a user order first, and the closing-auction fills by trades.
#include <algorithm>

#include "Stock/StockTickClock.h"
#include "Stock/StockTickHandler.h"
#include "hcx/Clock.h"
#include "mes/TradingRules.h"

namespace hcx {
namespace MatchingEnginePlugin {

using ExtraType::UserOrderInfo;

using TradingRules::timeOfDay;
using namespace TickClock;

namespace {

// Price comparisons of a resting order against a price, for the order's side.
bool betterThan(const UserOrderInfo& order, long long price) {
    return order.isBuy ? order.price > price : order.price < price;
}
bool worseThan(const UserOrderInfo& order, long long price) {
    return order.isBuy ? order.price < price : order.price > price;
}

}  // namespace

long long StockTickHandler::matchClock() const { return Util::getNanoEpochTime() + localOffset; }

void StockTickHandler::applyRecordWithUserOrders(const HqTickOrderInfo& record) {
    lastTickInBook = false;
    const long long previous = lastQuoteTime;
    checkAndOutputSnapshot(record.timestamp);
    // Under mutualTrigger the book goes by the engine's clock, also for a symbol first seen after it.
    moveBookClock(extraConfig->mutualTrigger ? std::max(record.timestamp, extraConfig->latestQuoteTime)
                                             : record.timestamp);
    startMatchTime = config->outputTimeInfo ? matchClock() : 0;
    lastTick = record;
    beforeRecord(record, previous);
    lastQuoteTime = record.timestamp;
    outTradeDetail();
    newOrderPhase = false;
    if (recordFillsResting(record)) matchRemainedOrders(record);
    handleHqOrder(record);
    bookDirty = true;
    if (config->latency == UNLIMITED_LATENCY || extraConfig->mutualTrigger) {
        newOrderPhase = true;
        lastTickInBook = true;
        matchUnhandledOrders(record.timestamp);
    }
    if (previous == 0) {
        // The first record ever: waiting orders act once it is in the book.
        newOrderPhase = true;
        lastTickInBook = true;
        matchUnhandledOrders(record.timestamp);
        const long long closeStart = extraConfig->mutualTrigger ? CLOSE : CLOSING_START;
        if (timeOfDay(record.timestamp) >= closeStart) matchRemainedOrders(record);
    }
    outTradeDetail();
}

void StockTickHandler::fillRestingFrom(const HqTickOrderInfo& record, bool usable, bool buyAggressor) {
    // Most records meet no resting user order at all.
    if (buyOrders.empty() && sellOrders.empty()) return;
    const long long tod = timeOfDay(record.timestamp);
    if (tod >= (extraConfig->mutualTrigger ? CLOSE : CLOSING_START)) {
        if (record.sourceType != 0) {
            matchUserOrderByTrade(record, true);
            matchUserOrderByTrade(record, false);
        }
        return;
    }
    if (!isDayBar && ((tod >= OPENING_CALL_START && tod < CONTINUOUS_START) || tod >= CLOSING_START)) return;
    RestingOrders& side = buyAggressor ? sellOrders : buyOrders;
    if (!usable || side.empty()) return;
    HqTickOrderInfo flow = record;
    flow.isBuy = buyAggressor;
    startMatchTime = config->outputTimeInfo ? Util::getNanoEpochTime() + localOffset : 0;
    static thread_local OrderBookSnapshot view;
    if (!prepareFlowRecord(flow, view)) return;
    walkQueue(flow, side, buyAggressor ? view.offerLevels : view.bidLevels);
}

void StockTickHandler::matchRemainedOrderWithHqOrder(RestingOrders& side, RestingOrders::iterator& entry,
                                                     HqTickOrderInfo& record) {
    const UserOrderInfo& order = entry->first;
    OrderRemainInfo& remain = entry->second;
    const long long fill = roundToTradingUnit(std::min(remain.remainQty, record.qty), order.isBuy);
    if (fill == 0) {
        ++entry;
        return;
    }
    stampMatchEnd();
    const int status = fill == remain.remainQty ? ORDER_FILLED : ORDER_PARTIALLY_FILLED;
    fillMatchResultTable(symbol, order, restingTime(), static_cast<double>(order.price) / 1000.0, fill, status, 0,
                         std::string(), true);
    record.qty -= fill;
    remain.remainQty -= fill;
    auto filled = entry++;
    if (filled->second.remainQty == 0) side.erase(filled);
}

void StockTickHandler::walkQueue(HqTickOrderInfo& record, RestingOrders& side, const std::vector<OrderBookLevel>& levels) {
    auto u = side.begin();
    auto stopped = [&] { return record.qty <= 0 || u == side.end() || worseThan(u->first, record.price); };
    auto fill = [&] { matchRemainedOrderWithHqOrder(side, u, record); };
    size_t li = 0;
    if (!stopped() && !levels.empty() && levels.front().price != 0) {
        while (true) {
            const OrderBookLevel& level = levels[li];
            while (!stopped() && betterThan(u->first, level.price)) fill();
            if (stopped()) return;
            if (worseThan(u->first, level.price)) {
                // The whole level stands ahead of the order.
                record.qty -= level.qty;
            } else {
                const auto& entries = level.orderDetail;
                for (size_t e = 0; e < entries.size();) {
                    if (stopped()) return;
                    const auto [time, qty] = entries[e];
                    // An exchange order not later than the user order stands ahead of it.
                    if (worseThan(u->first, level.price) || time <= u->first.effectiveTime) {
                        record.qty -= qty;
                        ++e;
                        continue;
                    }
                    // The user order stands ahead of this entry: fill it and the orders behind it
                    // that are still ahead of the entry (an equal time no longer stops them).
                    do {
                        fill();
                    } while (!stopped() && !worseThan(u->first, level.price) && time >= u->first.effectiveTime);
                }
            }
            if (++li == levels.size() || levels[li].price == 0) break;
        }
    }
    // Past the levels seen: fill what the record still reaches.
    while (!stopped()) fill();
}

void StockTickHandler::matchUserOrderByTrade(const HqTickOrderInfo& trade, bool buySide) {
    // A trade without a price (null in its column) is no evidence of any price.
    if (trade.price <= 0) return;
    RestingOrders& side = buySide ? buyOrders : sellOrders;
    long long open = trade.qty;
    for (auto entry = side.begin(); entry != side.end() && open >= 1;) {
        const UserOrderInfo& order = entry->first;
        if (!betterThan(order, trade.price)) return;
        const long long fill = roundToTradingUnit(std::min(open, entry->second.remainQty), order.isBuy);
        if (fill == 0) return;
        stampMatchEnd();
        const int status = fill == entry->second.remainQty ? ORDER_FILLED : ORDER_PARTIALLY_FILLED;
        fillMatchResultTable(symbol, order, restingTime(), static_cast<double>(trade.price) / 1000.0, fill, status, 0,
                             std::string(), true);
        entry->second.remainQty -= fill;
        open -= fill;
        entry = entry->second.remainQty == 0 ? side.erase(entry) : std::next(entry);
    }
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
