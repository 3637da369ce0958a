// The stock and credit engines on snapshot and tick data: an order arriving at the close or later
// (carried there by its latency, or stamped there) is refused at the close's quote as outside the
// trading hours, and so is one arriving before the open. A day whose last quote
// comes before that arrival (no 15:00:00 snapshot or record) has no such quote: the day's end refuses
// it the same way. An order waits for a quote of its own symbol: one arriving after that symbol's last
// quote of the day is acknowledged at the day's end on the engine's clock, and then ends as every
// order still open does.
#include <algorithm>
#include <climits>

#include "backtest/engine/BacktestEngine.h"
#include "mes/RejectionTexts.h"
#include "mes/TradingRules.h"

namespace hcx {
namespace BacktestPlugin {

namespace Rules = MatchingEnginePlugin::TradingRules;

long long BacktestEngine::noLaterThanQuote(long long stamp, long long sent) const {
    if (!profile.venueSymbols || lastQuotationTime == 0 || stamp == NULL_LONG || stamp <= lastQuotationTime) return stamp;
    // An order stamped ahead of the engine keeps its own time (see stampNoEarlierThanOrder).
    if (sent != NULL_LONG && sent > lastQuotationTime) return stamp;
    return lastQuotationTime;
}

bool BacktestEngine::ordersWaitForTheirSymbol() const {
    return profile.venueSymbols && !profile.quotation.isBar() && !isMatchingMode3 && !config.mutualTrigger;
}

namespace {

// A stop-loss/take-profit mother (5, 6) goes to the book as a plain order does.
bool goesToBookAsPlain(const GeneralOrderInfo& order) {
    return order.algoOrderType == 0 || order.algoOrderType == 5 || order.algoOrderType == 6;
}

}  // namespace

void BacktestEngine::awaitClock(GeneralOrderInfo& order) {
    if (!ordersWaitForTheirSymbol() || !goesToBookAsPlain(order) || order.timestamp == NULL_LONG) return;
    const long long arrival = Rules::effectiveTime(order.timestamp, config.latency);
    // Arrived already: the engine's clock cannot go back to it.
    if (arrival <= lastQuotationTime) {
        order.clockAtArrival = lastQuotationTime;
        return;
    }
    awaitingClock_.push_back(order.orderId);
    nextAwaitedArrival_ = std::min(nextAwaitedArrival_, arrival);
}

void BacktestEngine::awaitCancelClock(GeneralOrderInfo& order, long long sent) {
    if (!ordersWaitForTheirSymbol() || order.algoOrderType != 0 || sent == NULL_LONG || order.cancelArrival != 0) return;
    order.cancelArrival = Rules::effectiveTime(sent, config.latency);
    if (order.cancelArrival <= lastQuotationTime) {
        order.clockAtCancel = lastQuotationTime;
        return;
    }
    if (std::find(awaitingClock_.begin(), awaitingClock_.end(), order.orderId) == awaitingClock_.end()) {
        awaitingClock_.push_back(order.orderId);
    }
    nextAwaitedArrival_ = std::min(nextAwaitedArrival_, order.cancelArrival);
}

void BacktestEngine::noteOrdersReachedByClock(long long time) {
    long long next = LLONG_MAX;
    size_t kept = 0;
    // Each awaited time (the order's arrival, its cancellation's) is stamped with the first quote at
    // or after it; the order stays listed while one is still ahead.
    const auto reach = [&](long long arrival, long long& clock) {
        if (clock != 0 || arrival == 0) return false;
        if (arrival <= time) {
            clock = time;
            return false;
        }
        next = std::min(next, arrival);
        return true;
    };
    for (long long id : awaitingClock_) {
        auto it = openOrders.find(id);
        // Ended (or the day's maps emptied): nothing to stamp.
        if (it == openOrders.end()) continue;
        GeneralOrderInfo& order = it->second;
        const bool orderAhead = reach(Rules::effectiveTime(order.timestamp, config.latency), order.clockAtArrival);
        const bool cancelAhead = reach(order.cancelArrival, order.clockAtCancel);
        if (orderAhead || cancelAhead) awaitingClock_[kept++] = id;
    }
    awaitingClock_.resize(kept);
    nextAwaitedArrival_ = next;
}

void BacktestEngine::refuseArrivingAfterClose(Heap* heap) {
    if (!ordersWaitForTheirSymbol() || lastQuotationTime == 0) return;
    const auto arrivingAfterClose = [&](const GeneralOrderInfo& order) {
        if (!goesToBookAsPlain(order) || order.hasEnded() || order.tradeQty != 0 || order.timestamp == NULL_LONG) {
            return false;
        }
        const long long arrival = Rules::effectiveTime(order.timestamp, config.latency);
        // Reached by a quote of its symbol, the simulator has judged it already.
        if (arrival <= lastQuotationTime && order.reachedBook) return false;
        return !Rules::inStockTradingHours(Rules::timeOfDay(arrival));
    };
    closeOpenOrdersAtDayEnd(arrivingAfterClose, true, [&](GeneralOrderInfo& order) {
        // Acknowledged (unless it was when taken) and refused as the close's quote would, at the
        // engine's first quote at or after its arrival, or the day's last quote.
        const long long arrival = Rules::effectiveTime(order.timestamp, config.latency);
        order.updateTime = order.clockAtArrival != 0 ? order.clockAtArrival : noLaterThanQuote(arrival, order.timestamp);
        if (!config.immediateOrderConfirmation) endOwnOrder(heap, order, 4, std::string());
        endOwnOrder(heap, order, -1, MatchingEnginePlugin::RejectText::kOutsideTradingHours);
        // A refused mother ends as the book's refusal ends it: it filled nothing to watch.
        if (order.algoOrderType != 0) {
            order.isFinished = true;
            algoOrderHandler.finishedAlgoMothers[order.orderId] = order;
        }
    });
}

void BacktestEngine::acknowledgeArrivedUnreported(Heap* heap) {
    if (!ordersWaitForTheirSymbol() || config.immediateOrderConfirmation || lastQuotationTime == 0) return;
    // Those arriving outside the hours were refused already; one arriving after the day's last quote
    // is acknowledged at it, or at its own time when stamped ahead of it.
    const auto arrivedUnreported = [&](const GeneralOrderInfo& order) {
        return goesToBookAsPlain(order) && !order.hasEnded() && !order.reachedBook && order.timestamp != NULL_LONG;
    };
    closeOpenOrdersAtDayEnd(arrivedUnreported, false, [&](GeneralOrderInfo& order) {
        const long long arrival = Rules::effectiveTime(order.timestamp, config.latency);
        order.updateTime = order.clockAtArrival != 0 ? order.clockAtArrival : noLaterThanQuote(arrival, order.timestamp);
        endOwnOrder(heap, order, 4, std::string());
    });
}

void BacktestEngine::answerArrivedCancels(Heap* heap) {
    if (!ordersWaitForTheirSymbol() || lastQuotationTime == 0) return;
    // One arriving at the close or later, or before the open, has no quote of the session to meet it.
    const auto arrivedCancel = [&](const GeneralOrderInfo& order) {
        return order.algoOrderType == 0 && !order.hasEnded() && order.clockAtCancel != 0 &&
               Rules::inStockTradingHours(Rules::timeOfDay(order.cancelArrival));
    };
    closeOpenOrdersAtDayEnd(arrivedCancel, false, [&](GeneralOrderInfo& order) {
        const long long at = order.clockAtCancel;
        const bool inWindow = Rules::inStockNoCancelWindow(Rules::timeOfDay(order.cancelArrival)) ||
                              (at > order.cancelArrival && Rules::inStockNoCancelWindow(Rules::timeOfDay(at)));
        order.cancelArrival = order.clockAtCancel = 0;
        if (inWindow) {
            refuseCancel(heap, openOrders.at(order.orderId), at, MatchingEnginePlugin::RejectText::kNoCancelWindow);
            return;
        }
        openOrders.erase(order.orderId);
        order.updateTime = at;
        order.cancelQty = static_cast<double>(order.orderQty - order.tradeQty);
        endOwnOrder(heap, order, 2, std::string());
    });
}

}  // namespace BacktestPlugin
}  // namespace hcx
