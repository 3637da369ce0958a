// Waiting user orders and cancels of a tick handler becoming due: in time order with the cancels
// interleaved, the opening call's orders as one batch in price-time priority at the first record of
// continuous trading, the sweep after the close, and the mutualTrigger step.
#include <algorithm>
#include <queue>

#include "Stock/StockTickClock.h"
#include "Stock/StockTickHandler.h"
#include "mes/TradingRules.h"

namespace hcx {
namespace MatchingEnginePlugin {

using ExtraType::UserOrderInfo;
using TradingRules::timeOfDay;
using namespace TickClock;

namespace {

// Batch priority: better price, then earlier effect, then the larger id leaves first.
struct BatchAfter {
    bool operator()(const UserOrderInfo& a, const UserOrderInfo& b) const {
        if (a.price != b.price) return a.isBuy ? a.price < b.price : a.price > b.price;
        if (a.effectiveTime != b.effectiveTime) return a.effectiveTime > b.effectiveTime;
        return a.orderId < b.orderId;
    }
};
using BatchQueue = std::priority_queue<UserOrderInfo, std::vector<UserOrderInfo>, BatchAfter>;

}  // namespace

void StockTickHandler::matchWaitingOrders(long long time) {
    if (extraConfig->mutualTrigger) {
        triggerUserOrder(time, true);
        return;
    }
    if (unhandledOrders.empty() && unhandledCancels.empty()) return;
    const long long tod = timeOfDay(time);
    const bool unlimited = config->latency == UNLIMITED_LATENCY;
    auto active = [&](const UserOrderInfo& o) { return unlimited || o.effectiveTime < time; };
    const bool orderPhase = isDayBar || ((tod < OPENING_CALL_START || tod >= CONTINUOUS_START) && tod < CLOSING_START);
    while (orderPhase && !unhandledOrders.empty() && active(unhandledOrders.front())) {
        refreshSnapshot();
        if (isPictureCrossed()) return cancelRestingPastCrossedBook(time, cancelUnhandledOrder(time));
        const long long headTime = unhandledOrders.front().effectiveTime;
        while (!unhandledCancels.empty() && unhandledCancels.front().effectiveTime < headTime) {
            cancelUserOrder(unhandledCancels.front(), time, cancelUnhandledOrder(time));
            unhandledCancels.pop_front();
        }
        if (unhandledOrders.empty()) break;
        UserOrderInfo& head = unhandledOrders.front();
        if (tod < CONTINUOUS_START || timeOfDay(head.effectiveTime) >= CONTINUOUS_START) {
            handleUserOrderAndAddRemain(snapshot, head, time);
            unhandledOrders.pop_front();
        } else {
            matchOpeningBatch(time);
        }
    }
    while (!unhandledCancels.empty() && unhandledCancels.front().effectiveTime <= time) {
        refreshSnapshot();
        if (isPictureCrossed()) return cancelRestingPastCrossedBook(time, cancelUnhandledOrder(time));
        cancelUserOrder(unhandledCancels.front(), time, cancelUnhandledOrder(time));
        unhandledCancels.pop_front();
    }
    if (tod < CLOSE) return;
    for (UserOrderInfo& order : unhandledOrders) {
        if (isMarketKind(order.orderType)) {
            // Refused as any order is: its acknowledgement first.
            outputEntrustInfo(order, time, 0, false);
            rejectOrder(order, time, ORDER_REJECTED, "after market close, market order is not allowed. ");
            continue;
        }
        const std::string reason = isValidUserOrder(order);
        if (!reason.empty()) {
            outputEntrustInfo(order, time, LLONG_MIN, false);
            rejectOrder(order, time, ORDER_REJECTED, reason);
        }
        if (order.orderType == 5 && order.remainQty != 0) {
            (order.isBuy ? buyOrders : sellOrders).emplace(order, OrderRemainInfo{order.remainQty, 0});
        } else if (order.remainQty != 0) {
            // An unknown kind still ends with a row.
            rejectWrongKind(order, time);
        }
    }
    unhandledOrders.clear();
}

void StockTickHandler::matchOpeningBatch(long long time) {
    BatchQueue buys, sells;
    while (!unhandledOrders.empty() && timeOfDay(unhandledOrders.front().effectiveTime) < CONTINUOUS_START) {
        UserOrderInfo& order = unhandledOrders.front();
        if (isMarketKind(order.orderType)) {
            outputEntrustInfo(order, time, 0, false);
            rejectOrder(order, time, ORDER_REJECTED, "before market open, market order is not allowed. ");
        } else {
            (order.isBuy ? buys : sells).push(order);
        }
        unhandledOrders.pop_front();
    }
    for (BatchQueue* queue : {&buys, &sells}) {
        while (!queue->empty()) {
            UserOrderInfo copy = queue->top();
            queue->pop();
            handleUserOrderAndAddRemain(snapshot, copy, time);
        }
    }
    while (!unhandledCancels.empty() && unhandledCancels.front().effectiveTime <= time) {
        cancelUserOrder(unhandledCancels.front(), time, cancelUnhandledOrder(time));
        unhandledCancels.pop_front();
    }
}

void StockTickHandler::triggerUserOrder(long long time, bool matchDue) {
    // The symbol's own records call it with their own time, which owes no row before it.
    moveBookClockPastOwedRow(time);
    const long long tod = timeOfDay(time);
    if (tod >= CLOSING_START) {
        if (tod >= CLOSE) triggerMarketOrderAfter1500InMutualTrigger(time);
        outTradeDetail();
        return;
    }
    refreshSnapshot();
    newOrderPhase = true;
    const bool crossed = isPictureCrossed();
    auto position = unhandledOrders.begin();
    auto cancelFirst = [&] {
        UserOrderInfo cancel = unhandledCancels.front();
        unhandledCancels.pop_front();
        if (lastQuoteTime != 0) position = findUserOrderAndMatch(cancel.orderId, cancel.effectiveTime, time, position);
        cancelUserOrder(cancel, time, false);
    };
    while (position != unhandledOrders.end() && position->effectiveTime <= time) {
        if (!crossed) {
            while (!unhandledCancels.empty() && !unhandledOrders.empty() &&
                   unhandledCancels.front().effectiveTime < unhandledOrders.front().effectiveTime) {
                cancelFirst();
                if (position == unhandledOrders.end() || position->effectiveTime > time) break;
            }
            if (position == unhandledOrders.end()) break;
            if (position->effectiveTime > time) continue;
        }
        if (matchDue && position->effectiveTime < time && lastQuoteTime != 0 && !crossed) {
            position = findUserOrderAndMatch(position->orderId, -1, time, position);
            continue;
        }
        if (config->outputAcknowledgement) {
            if (isMarketWithoutPrice(position->orderType)) position->price = 0;
            if (!position->acknowledged) {
                fillMatchResultTable(symbol, *position, time, 0.0, 0, ORDER_ACCEPTED, 0, std::string(), false);
                position->acknowledged = true;
            }
        }
        ++position;
    }
    if (crossed) {
        cancelRestingPastCrossedBook(time, false);
    } else {
        while (!unhandledCancels.empty() && unhandledCancels.front().effectiveTime <= time) cancelFirst();
    }
    outTradeDetail();
}

// A crossed picture holds back what would match against it, and with it a cancel whose order still
// waits to be matched (that order, live before the cancel, acts first). Any other due cancel reads
// no book and is answered now: a cross that lasts because trade records never come must not leave
// the cancel unanswered while later exchange flow fills the order it names.
void StockTickHandler::cancelRestingPastCrossedBook(long long time, bool allowWaiting) {
    auto waits = [this](long long orderId) {
        return std::any_of(unhandledOrders.begin(), unhandledOrders.end(),
                           [orderId](const UserOrderInfo& o) { return o.orderId == orderId; });
    };
    for (auto cancel = unhandledCancels.begin(); cancel != unhandledCancels.end();) {
        if (cancel->effectiveTime > time || waits(cancel->orderId)) {
            ++cancel;
            continue;
        }
        cancelUserOrder(*cancel, time, allowWaiting);
        cancel = unhandledCancels.erase(cancel);
    }
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
