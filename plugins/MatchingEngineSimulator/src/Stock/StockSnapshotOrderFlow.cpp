// The snapshot handlers' order flow: intake, waiting for the latency, release by time or by a
// quote, cancels, the after-close sweep, and the resting orders at each new snapshot.
#include "Stock/StockSnapshotHandler.h"

#include <algorithm>

#include "mes/ArrivalQueue.h"
#include "mes/MESUtil.h"
#include "mes/TradingRules.h"
#include "mes/RejectionTexts.h"

namespace hcx {
namespace MatchingEnginePlugin {

using ExtraType::HqSnapshotInfo;
using ExtraType::UserOrderInfo;
// List iterators stay valid while other entries are inserted or erased; the release loop keeps its
// cursor across such changes.
typedef std::list<UserOrderInfo>::iterator PendingCursor;
namespace Rules = TradingRules;

namespace {

const char* const AFTER_CLOSE_TEXT = "Market orders cannot be handled after the close.";
// Milliseconds since midnight, 15 * 3600 * 1000, compared with the time of day of a quote.
constexpr long long CLOSE = 54000000;  // 15:00:00.000

// Type 6 is handled as a cancel and type 5 is the one that may rest after the close; every other
// type counts as a market kind.
bool isMarketKind(int orderType) { return orderType != 5 && orderType != 6; }

}  // namespace

void StockSnapshotHandler::insertUserOrder(UserOrderInfo& order) {
    flushing([&] { insertUserOrderInternal(order); });
}

// Takes an order through the refusals first, then splits off cancels, then either handles the
// order against the current quote or leaves it in a waiting queue. The refusals come first so that
// nothing invalid reaches a queue.
void StockSnapshotHandler::insertUserOrderInternal(UserOrderInfo& order) {
    const bool mutual = extraConfig->mutualTrigger;
    // With mutual triggering the clock is the later of this symbol's last quote and the latest
    // quote time held in the shared settings; otherwise only this symbol's quotes move it.
    const long long now = mutual ? std::max(lastQuoteTime, extraConfig->latestQuoteTime) : lastQuoteTime;
    startMatchClock();
    newOrderPhase = true;
    order.insertTime = lastQuoteTime;
    order.effectiveTime = Rules::effectiveTime(order.sendingTime, config->latency);
    const bool quoteSeen = lastQuoteTime != 0;

    if (const char* why = RejectText::symbolRefusal(symbol)) {
        MESUtil::ScopedFlag refusing(refusingAtIntake);
        // A refused cancel gets its rejection row alone, while a refused order is acknowledged
        // first.
        if (order.orderType == 6) {
            rejectOrder(order, now, CANCEL_REJECTED, why);
        } else {
            outputEntrustInfo(order, now, 0, false);
            rejectOrder(order, now, ORDER_REJECTED, why);
        }
        return;
    }
    const std::string invalid = intakeRefusal(order);
    if (!invalid.empty()) {
        MESUtil::ScopedFlag refusing(refusingAtIntake);
        outputEntrustInfo(order, now, 0, false);
        rejectOrder(order, now, ORDER_REJECTED, invalid);
        return;
    }
    if (isMarketKind(order.orderType) && !quoteSeen && noLatency) {
        // The symbol has no quote time yet, so both rows carry the order's own effective time.
        outputEntrustInfo(order, order.effectiveTime, 0, false);
        rejectOrder(order, order.effectiveTime, ORDER_REJECTED, RejectText::kNoQuoteForMarketOrder);
        return;
    }
    if (order.orderType == 6) {
        if (mutual) {
            // A cancel that is not yet effective waits. One that is effective first lets its
            // target trade if that order took effect strictly earlier, then cancels what is left.
            // An order of 09:30:01.000 with a cancel of 09:30:01.500 thus gets its chance to match
            // when now is 09:30:02.000.
            if (order.effectiveTime > now) {
                queueByArrival(unhandledCancels, order);
                return;
            }
            // Nothing is being walked here; the cursor only satisfies the signature of
            // findUserOrderAndMatch.
            PendingCursor cursor = unhandledOrders.begin();
            if (quoteSeen) findUserOrderAndMatch(order.orderId, order.effectiveTime, now, cursor);
            cancelUserOrder(order, now, false);
        } else if (unlimitedLatency()) {
            // Executed without waiting, but never stamped earlier than the cancel's own effective
            // time.
            cancelUserOrder(order, std::max(now, order.effectiveTime), false, now);
        } else if (order.effectiveTime > now || !quoteSeen) {
            queueByArrival(unhandledCancels, order);
        } else {
            cancelUserOrder(order, now, false);
        }
        return;
    }
    if (unlimitedLatency()) {
        if (quoteSeen) {
            handleUserOrderAndAddRemain(currentQuote(), order, lastQuoteTime);
            return;
        }
        // Before the symbol's first quote too, what no quote could mend is refused at once.
        bool wrongType = false;
        const std::string unmendable = unquotedRefusal(order, wrongType);
        if (wrongType) {
            refuseOrderType(order, now);
            return;
        }
        if (!unmendable.empty()) {
            MESUtil::ScopedFlag refusing(refusingAtIntake);
            outputEntrustInfo(order, now, LLONG_MIN, false);
            rejectOrder(order, now, ORDER_REJECTED, unmendable);
            return;
        }
        if (extraConfig->immediateOrderConfirmation) ackWaiting(order, now);
        queueByArrival(unhandledOrders, order);
        return;
    }
    // Without latency a quote of the order's own time is enough; with latency the quote must be
    // strictly later. An order effective at 09:30:00.500 and a last quote of 09:30:00.500 are due
    // only in the first case. matchUnhandledOrders draws the same line for waiting orders.
    const bool due = config->latency == 0 ? lastQuoteTime >= order.effectiveTime : lastQuoteTime > order.effectiveTime;
    if (due) {
        handleUserOrderAndAddRemain(currentQuote(), order, lastQuoteTime);
        return;
    }
    if (mutual) {
        // The order may be effective by the shared clock while its own symbol's quote is still
        // behind; it is acknowledged now and goes on waiting.
        if (order.effectiveTime <= now || extraConfig->immediateOrderConfirmation) ackWaiting(order, now);
    } else if (extraConfig->immediateOrderConfirmation) {
        ackWaiting(order, lastQuoteTime);
    }
    queueByArrival(unhandledOrders, order);
}

void StockSnapshotHandler::ackWaiting(UserOrderInfo& order, long long quoteTime) {
    // Acknowledged before it reaches the book: stamped with the quotes' clock (empty before the first
    // quote), never its own later time, which no quote may ever reach.
    MESUtil::ScopedFlag atQuoteTime(refusingAtIntake);
    outputEntrustInfo(order, quoteTime, 0, false);
}

void StockSnapshotHandler::cancelKeepingCursor(UserOrderInfo& cancel, long long time, PendingCursor& cursor) {
    if (cursor == unhandledOrders.end() || cursor->orderId != cancel.orderId) {
        cancelUserOrder(cancel, time, false);
        return;
    }
    // The cancel may take the cursor's own order out of the list.
    const PendingCursor next = std::next(cursor);
    // A changed list size is the sign that the cancel removed the cursor's order. Only then is the
    // saved successor used; otherwise the cursor stays where it was.
    const size_t before = unhandledOrders.size();
    cancelUserOrder(cancel, time, false);
    if (unhandledOrders.size() != before) cursor = next;
}

void StockSnapshotHandler::triggerUserOrder(long long time, bool matchDue) {
    flushing([&] { releaseDueOrders(time, matchDue); });
}

// Merges the two waiting queues by effective time up to and including the given time. With
// matchDue, orders strictly before that time are handled against the current quote; the others are
// only acknowledged and stay in the list.
void StockSnapshotHandler::releaseDueOrders(long long time, bool matchDue) {
    newOrderPhase = true;
    const bool quoteSeen = lastQuoteTime != 0;
    auto cancel = unhandledCancels.begin();
    PendingCursor order = unhandledOrders.begin();
    // The target gets its match before the cancel takes the rest. Both steps receive the cursor,
    // since either may erase the order it points at.
    auto executeCancel = [&] {
        if (quoteSeen) findUserOrderAndMatch(cancel->orderId, cancel->effectiveTime, time, order);
        cancelKeepingCursor(*cancel, time, order);
        cancel = unhandledCancels.erase(cancel);
    };
    while (order != unhandledOrders.end() && order->effectiveTime <= time) {
        bool orderGone = false;
        while (cancel != unhandledCancels.end() && !unhandledOrders.empty() &&
               cancel->effectiveTime < unhandledOrders.front().effectiveTime) {
            executeCancel();
            // A cancel can push the cursor to the end or to an order that is not due, so it is
            // tested again before the code below dereferences it.
            if (order == unhandledOrders.end() || order->effectiveTime > time) {
                orderGone = true;
                break;
            }
        }
        if (orderGone) break;
        if (matchDue && order->effectiveTime < time && quoteSeen) {
            // Here -1 switches the time limit off. The callee moves the cursor on before it erases
            // the entry, so no increment is needed on this path.
            findUserOrderAndMatch(order->orderId, -1, time, order);
        } else {
            outputEntrustInfo(*order, time, 0, false);
            ++order;
        }
    }
    while (cancel != unhandledCancels.end() && cancel->effectiveTime <= time) executeCancel();
}

// Drains the waiting orders from the front, so the queue has to be in ascending effective time.
// With unlimited latency the due test is passed over and every waiting order is handled.
void StockSnapshotHandler::matchUnhandledOrders(long long time, bool ofQuoteTime) {
    if (extraConfig->mutualTrigger) {
        releaseDueOrders(time, true);
        outTradeDetail();
        return;
    }
    const bool unlimited = unlimitedLatency();
    // Without latency an order of the installed quote's own time is due, as it is at intake.
    const long long dueBefore = ofQuoteTime && config->latency == 0 ? time + 1 : time;
    while (!unhandledOrders.empty()) {
        if (unhandledOrders.front().effectiveTime < dueBefore) {
            // Cancels that took effect before the order are executed first.
            while (!unhandledCancels.empty() &&
                   unhandledCancels.front().effectiveTime < unhandledOrders.front().effectiveTime) {
                cancelUserOrder(unhandledCancels.front(), time, false);
                unhandledCancels.pop_front();
                // The cancel may have removed the front order or brought up one that is not due
                // yet; later cancels must then wait for the loop below.
                if (unhandledOrders.empty() || unhandledOrders.front().effectiveTime >= dueBefore) break;
            }
            if (unhandledOrders.empty()) break;
        }
        UserOrderInfo& order = unhandledOrders.front();
        if (order.effectiveTime >= dueBefore && !unlimited) break;
        // The order reference dies in this call, which erases its list entry.
        handleAndRemove(order, time, unhandledOrders.begin());
    }
    while (!unhandledCancels.empty() && unhandledCancels.front().effectiveTime <= time) {
        cancelUserOrder(unhandledCancels.front(), time, false);
        unhandledCancels.pop_front();
    }
    // From 15:00:00.000 on, whatever still waits is closed out; a quote of 14:59:59.999 leaves it
    // waiting.
    if (Rules::timeOfDay(time) >= CLOSE) closeUnhandledOrders(time);
}

void StockSnapshotHandler::closeUnhandledOrders(long long time) {
    while (!unhandledOrders.empty()) {
        // Taken out of the list before any row is written, so an exception further down cannot
        // leave the order waiting.
        UserOrderInfo order = std::move(unhandledOrders.front());
        unhandledOrders.pop_front();
        // An order still on its way when the quote comes is refused as of its arrival: its rows are
        // never stamped before it reached the exchange, nor its refusal before its acknowledgement.
        const long long stamp = std::max(time, order.effectiveTime);
        const std::string reason = isValidUserOrder(order);
        if (!reason.empty()) {
            outputEntrustInfo(order, stamp, LLONG_MIN, false);
            rejectOrder(order, stamp, ORDER_REJECTED, reason);
        }
        if (order.remainQty == 0) continue;
        // A valid order of this type is booked with nothing queued ahead of it.
        if (order.orderType == 5) {
            (order.isBuy ? buyOrders : sellOrders).emplace(order, OrderRemainInfo{order.remainQty, 0});
            continue;
        }
        // A market order that is still valid (day bars skip the hours check) cannot trade any
        // more; it gets a row instead of disappearing.
        outputEntrustInfo(order, stamp, LLONG_MIN, false);
        rejectOrder(order, stamp, ORDER_REJECTED, AFTER_CLOSE_TEXT);
    }
}

// Handles the waiting order with this id, if there is one. Despite its name, notAfter is an
// exclusive bound: an order effective at exactly that time is left alone. A cursor on the entry is
// advanced first, because the erase would invalidate it.
void StockSnapshotHandler::findUserOrderAndMatch(long long orderId, long long notAfter, long long time,
                                                 PendingCursor& cursor) {
    auto entry = std::find_if(unhandledOrders.begin(), unhandledOrders.end(),
                              [&](const UserOrderInfo& o) { return o.orderId == orderId; });
    if (entry == unhandledOrders.end()) return;
    if (notAfter != -1 && entry->effectiveTime >= notAfter) return;
    if (cursor == entry) ++cursor;
    handleAndRemove(*entry, time, entry);
}

// The order must be the element that entry points at. The entry is erased last on both paths
// because the handling still works on the reference.
void StockSnapshotHandler::handleAndRemove(UserOrderInfo& order, long long time, PendingCursor entry) {
    // An order whose handling raised is not tried again: left waiting it would raise at every quote
    // and hold up the orders behind it.
    try {
        handleUserOrderAndAddRemain(currentQuote(), order, time);
    } catch (...) {
        unhandledOrders.erase(entry);
        throw;
    }
    unhandledOrders.erase(entry);
}

// Matches the order, then rests what is left together with the quantity displayed at its price on
// its own side. For a buy at 10000 with bids of 300 at 10010 and 800 at 10000, the queue ahead is
// 800; a price not displayed gives 0.
void StockSnapshotHandler::handleUserOrderAndAddRemain(HqSnapshotInfo& quote, UserOrderInfo& order, long long time) {
    handleUserOrder(quote, order, time);
    // This value stays when no queue is tracked.
    long long queueQty = LLONG_MIN;
    if (tracksQueue()) {
        const long long* prices = order.isBuy ? quote.bidPrice : quote.offerPrice;
        const long long* qtys = order.isBuy ? quote.bidQty : quote.offerQty;
        // The clamp keeps the search inside the fixed level arrays whatever level count the quote
        // carries.
        const int levels = std::clamp(order.isBuy ? quote.bidLevels : quote.offerLevels, 0, ExtraType::SNAPSHOT_LEVELS);
        const long long* level = std::find(prices, prices + levels, order.price);
        queueQty = level != prices + levels ? qtys[level - prices] : 0;
    }
    if (order.remainQty != 0)
        (order.isBuy ? buyOrders : sellOrders).emplace(order, OrderRemainInfo{order.remainQty, queueQty});
}

// The replay must come first: it fills orders and lowers the queue quantities that the pass over
// the book then reads.
void StockSnapshotHandler::matchRemainedOrders(long long time) {
    if (config->matchingMode == 2) matchIntervalTrades(currentQuote(), time);
    matchRemainedOrders(buyOrders, time);
    matchRemainedOrders(sellOrders, time);
}

void StockSnapshotHandler::matchRemainedOrders(RestingOrders& orders, long long time) {
    for (auto entry = orders.begin(); entry != orders.end();) {
        // The interval replay steps over entries with nothing left and does not erase them; they
        // are dropped here without ending the walk.
        if (entry->second.remainQty == 0) {
            entry = orders.erase(entry);
            continue;
        }
        // The map key is constant and keeps its old quantity, so the match runs on a copy carrying
        // the current remainder, which is written back to the mapped value.
        UserOrderInfo working = entry->first;
        working.remainQty = entry->second.remainQty;
        bool matched = false;
        matchLimitOrderByCurrentBook(currentQuote(), time, working, true, matched, entry->second.queueQty);
        if (working.remainQty != 0) {
            entry->second.remainQty = working.remainQty;
            ++entry;
        } else {
            entry = orders.erase(entry);
        }
        // Worse-priced orders behind one that could not trade cannot trade either.
        if (!matched) break;
    }
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
