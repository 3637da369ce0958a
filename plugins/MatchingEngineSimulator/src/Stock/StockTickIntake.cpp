// How a user order enters a tick handler: the checks that end it at once, the choice between
// matching it now and letting it wait, the entry into matching, and the handler's reset.
#include <algorithm>
#include <climits>

#include "Stock/StockTickClock.h"
#include "Stock/StockTickHandler.h"
#include "mes/ArrivalQueue.h"
#include "mes/MESUtil.h"
#include "hcx/Clock.h"
#include "mes/TradingRules.h"
#include "mes/RejectionTexts.h"

namespace hcx {
namespace MatchingEnginePlugin {

using ExtraType::UserOrderInfo;
using TradingRules::timeOfDay;
using namespace TickClock;

namespace {

bool inOpeningCall(long long tod) { return tod >= OPENING_CALL_START && tod < CONTINUOUS_START; }

// Opening call or closing window: orders wait for continuous trading.
bool inAuctionWindow(long long tod) { return inOpeningCall(tod) || tod >= CLOSING_START; }

}  // namespace

// Both best prices shown and the offer not above the bid.
bool StockTickHandler::isPictureCrossed() const {
    if (snapshot.bidLevels.empty() || snapshot.offerLevels.empty()) return false;
    const long long bid = snapshot.bidLevels.front().price;
    const long long offer = snapshot.offerLevels.front().price;
    return bid != 0 && offer != 0 && offer <= bid;
}

void StockTickHandler::refreshSnapshot() {
    if (!bookDirty) return;
    tickBook().snapshot(config->depth, false, snapshot, 0);
    bookDirty = false;
}

long long StockTickHandler::now() const {
    return extraConfig->mutualTrigger ? std::max(lastQuoteTime, extraConfig->latestQuoteTime) : lastQuoteTime;
}

bool StockTickHandler::cancelUnhandledOrder(long long time) {
    const long long tod = timeOfDay(time);
    return tod >= OPENING_CALL_START && tod < CANCEL_TO_WAITING_END;
}

void StockTickHandler::insertUserOrder(UserOrderInfo& order) {
    const long long current = now();
    lastTickInBook = true;
    newOrderPhase = true;
    startMatchTime = config->outputTimeInfo ? Util::getNanoEpochTime() + localOffset : 0;
    order.insertTime = isShanghai() ? current : lastQuoteTime;
    order.effectiveTime = TradingRules::effectiveTime(order.sendingTime, config->latency);
    const bool unlimited = config->latency == UNLIMITED_LATENCY;
    const bool cancel = order.orderType == 6;
    auto ack = [this](UserOrderInfo& o, long long t) { outputEntrustInfo(o, t, 0, false); };
    auto refuse = [&](long long t, const char* text) {
        if (!cancel) ack(order, t);
        rejectOrder(order, t, cancel ? CANCEL_REJECTED : ORDER_REJECTED, text);
        outTradeDetail();
    };
    // An order acknowledged before it reaches the book is stamped with the quotes' clock (empty
    // before the first quote), never its own later time, which no quote may ever reach.
    auto ackWaiting = [&](UserOrderInfo& o) {
        MESUtil::ScopedFlag atQuoteTime(refusingAtIntake);
        ack(o, current);
    };
    auto wait = [&]() {
        if (extraConfig->immediateOrderConfirmation) ackWaiting(order);
        queueByArrival(unhandledOrders, order);
    };

    const char* symbolWrong = RejectText::symbolRefusal(symbol);
    const std::string invalid = symbolWrong != nullptr ? std::string() : intakeRefusal(order);
    if (symbolWrong != nullptr || !invalid.empty()) {
        MESUtil::ScopedFlag refusing(refusingAtIntake);
        return refuse(current, symbolWrong != nullptr ? symbolWrong : invalid.c_str());
    }
    if (isMarketKind(order.orderType) && lastQuoteTime == 0 && noLatency)
        return refuse(order.effectiveTime, RejectText::kNoQuoteForMarketOrder);
    if (unlimited) {
        const long long tod = timeOfDay(order.sendingTime);
        if (tod <= OPENING_CALL_START || tod >= CLOSE) {
            MESUtil::ScopedFlag refusing(refusingAtIntake);
            return refuse(current, cancel ? RejectText::kCancelOutsideTradingHours : RejectText::kOutsideTradingHours);
        }
    }
    refreshSnapshot();
    const long long tod = timeOfDay(current);
    const bool crossed = isPictureCrossed();
    const bool blocked = (!isDayBar && inAuctionWindow(tod)) || holdsExchangeMarketOrder() || crossed;

    if (cancel) {
        if (!extraConfig->mutualTrigger) {
            if (!unlimited && (current < order.effectiveTime || lastQuoteTime == 0 || crossed))
                queueByArrival(unhandledCancels, order);
            else if (unlimited)
                // Takes effect as it arrives: at its own time, never before it was sent; refused at the quote's.
                cancelUserOrder(order, std::max(current, order.effectiveTime), cancelUnhandledOrder(current), current);
            else
                cancelUserOrder(order, current, cancelUnhandledOrder(current));
        } else {
            // Refused at once: stamped with the engine's time, never the request's own later one.
            if (timeOfDay(order.effectiveTime) >= CLOSE) {
                rejectOrder(order, current, CANCEL_REJECTED, RejectText::kCancelAfterClose);
            } else if (tod >= CLOSE) {
                rejectOrder(order, current, CANCEL_REJECTED,
                            RejectText::kCancelAfterCloseQuote);
            } else if (tod >= CLOSING_START || current < order.effectiveTime || (lastQuoteTime != 0 && crossed)) {
                queueByArrival(unhandledCancels, order);
            } else {
                // A waiting target that was live before the cancel acts first.
                if (lastQuoteTime != 0)
                    findUserOrderAndMatch(order.orderId, order.effectiveTime, current, unhandledOrders.begin());
                cancelUserOrder(order, current, false);
            }
        }
    } else if (unlimited) {
        bool wrongType = false;
        const std::string unmendable = lastQuoteTime == 0 ? unquotedRefusal(order, wrongType) : std::string();
        if (wrongType) {
            rejectWrongKind(order, current);
        } else if (!unmendable.empty()) {
            MESUtil::ScopedFlag refusing(refusingAtIntake);
            ack(order, current);
            rejectOrder(order, current, ORDER_REJECTED, unmendable);
        } else if (lastQuoteTime == 0 || blocked ||
                   (!isDayBar && inAuctionWindow(timeOfDay(std::max(current, order.effectiveTime))))) {
            // Without latency an order later than the latest record arrives at its own time: a
            // call running then holds it as one the records show running.
            wait();
        } else {
            handleUserOrderAndAddRemain(snapshot, order, lastQuoteTime);
        }
    } else if (!extraConfig->mutualTrigger) {
        const bool due = noLatency ? lastQuoteTime >= order.effectiveTime : lastQuoteTime > order.effectiveTime;
        if (!due || blocked)
            wait();
        else
            handleUserOrderAndAddRemain(snapshot, order, lastQuoteTime);
    } else {
        if (timeOfDay(order.effectiveTime) >= CLOSE || tod >= CLOSE) {
            // Refused at once: stamped with the engine's time, never the order's own later one.
            MESUtil::ScopedFlag refusing(refusingAtIntake);
            ack(order, current);
            rejectOrder(order, current, ORDER_REJECTED,
                        timeOfDay(order.effectiveTime) >= CLOSE ? RejectText::kOrderAfterClose
                                                                : RejectText::kOrderAfterCloseQuote);
        } else if (tod >= CLOSING_START) {
            if (extraConfig->immediateOrderConfirmation) ackWaiting(order);
            queueByArrival(unhandledOrders, order);
        } else if (order.effectiveTime < lastQuoteTime && (isDayBar || !inOpeningCall(tod)) &&
                   !holdsExchangeMarketOrder() && !crossed) {
            handleUserOrderAndAddRemain(snapshot, order, lastQuoteTime);
        } else {
            if (order.effectiveTime <= current || extraConfig->immediateOrderConfirmation) ackWaiting(order);
            queueByArrival(unhandledOrders, order);
        }
    }
    outTradeDetail();
}

std::list<UserOrderInfo>::iterator StockTickHandler::findUserOrderAndMatch(long long orderId, long long notBefore,
                                                                          long long time,
                                                                          std::list<UserOrderInfo>::iterator position) {
    auto entry = std::find_if(unhandledOrders.begin(), unhandledOrders.end(),
                              [orderId](const UserOrderInfo& o) { return o.orderId == orderId; });
    if (entry == unhandledOrders.end()) return position;
    if (notBefore != -1 && entry->effectiveTime >= notBefore) return position;
    // Acknowledged, when not yet, as it meets the book: with its queue position.
    handleUserOrderAndAddRemain(snapshot, *entry, time);
    // List positions other than the removed entry stay valid.
    if (position == entry) ++position;
    unhandledOrders.erase(entry);
    return position;
}

void StockTickHandler::handleUserOrderAndAddRemain(OrderBookSnapshot& picture, UserOrderInfo& order, long long time) {
    handleUserOrder(picture, order, time);
    if (order.remainQty == 0) return;
    (order.isBuy ? buyOrders : sellOrders).emplace(order, OrderRemainInfo{order.remainQty, 0});
}

void StockTickHandler::handleUserOrder(OrderBookSnapshot& picture, UserOrderInfo& order, long long time) {
    const std::string reason = isValidUserOrder(order);
    if (!reason.empty()) {
        MESUtil::ScopedFlag refusing(refusingAtIntake);
        outputEntrustInfo(order, time, 0, false);
        rejectOrder(order, time, ORDER_REJECTED, reason);
        return;
    }
    if (isShanghai() && lastQuoteTime == 0) {
        MESUtil::ScopedFlag refusing(refusingAtIntake);
        outputEntrustInfo(order, time, 0, false);
        rejectOrder(order, time, ORDER_REJECTED,
                    RejectText::kNoQuoteYet);
        return;
    }
    startMatchTime = config->outputTimeInfo ? Util::getNanoEpochTime() + localOffset : 0;
    if (isMarketWithoutPrice(order.orderType)) order.price = order.isBuy ? LLONG_MAX : 0;
    const int kind = order.orderType;
    const bool ownSide = kind == 2 || (isShanghai() && kind == 9);
    const bool otherSide = kind == 3 || (isShanghai() && kind == 10);
    if (ownSide || otherSide) {
        // A buy of the own side takes the bid; a buy of the other side the offer; sells the reverse.
        const bool fromBids = order.isBuy == ownSide;
        const std::vector<OrderBookLevel>& side = fromBids ? picture.bidLevels : picture.offerLevels;
        const long long sidePrice = side.empty() ? 0 : side.front().price;
        if (sidePrice == 0) {
            if (kind == 2 || kind == 3) order.price = 0;
            outputEntrustInfo(order, time, 0, true);
            cancelRemainQty(order, time, 0, false);
            return;
        }
        // A given price caps the side price (kinds 2 and 3 carry none that binds).
        order.price = withinLimitTable(order.isBuy, order.isBuy ? std::min(order.price, sidePrice)
                                                                : std::max(order.price, sidePrice));
        order.limitPrice = order.price;
        order.orderType = 5;
    }
    matchOrderByCurrentBook(picture, order, time);
}

void StockTickHandler::reset(bool cancelOpenOrders) {
    if (cancelOpenOrders) {
        const long long t = now();
        // A waiting order's rows carry the quote time too, not its own later one.
        MESUtil::ScopedFlag atQuoteTime(refusingAtIntake);
        for (UserOrderInfo& order : unhandledOrders) {
            if (config->outputAcknowledgement) {
                if (isMarketWithoutPrice(order.orderType)) order.price = 0;
                if (!order.acknowledged) {
                    fillMatchResultTable(symbol, order, t, 0.0, 0, ORDER_ACCEPTED, 0, std::string(), false);
                    order.acknowledged = true;
                }
            }
            fillMatchResultTable(symbol, order, t, 0.0, order.remainQty, ORDER_CANCELLED, 0, std::string(), true);
        }
        const bool unlimited = config->latency == UNLIMITED_LATENCY;
        for (RestingOrders* side : {&buyOrders, &sellOrders}) {
            for (const auto& [order, remain] : *side)
                fillMatchResultTable(symbol, order, MESUtil::resetCancelTime(t, order.effectiveTime, unlimited), 0.0,
                                     remain.remainQty, ORDER_CANCELLED, 0, std::string(), true);
        }
    }
    outTradeDetail();
    tickBook().clear();
    tickBook().restartClock();
    unhandledOrders.clear();
    unhandledCancels.clear();
    buyOrders.clear();
    sellOrders.clear();
    startMatchTime = endMatchTime = 0;
    lastQuoteTime = 0;
    lastSnapshotTime = NO_SNAPSHOT_YET;
    owedRowKept_ = false;
    bookDirty = true;
    upLimitPrice = LLONG_MAX;
    downLimitPrice = 0;
    lastTick.qty = 0;
    resetOwnState();
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
