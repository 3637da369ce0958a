// The bond handler's order intake: validation, latency, and matching against the latest quote by
// order type and lot rule.
#include <algorithm>

#include "XBond/XBondSnapshotHandler.h"
#include "mes/ArrivalQueue.h"
#include "mes/MESUtil.h"
#include "mes/TradingRules.h"
#include "mes/RejectionTexts.h"

namespace hcx::MatchingEnginePlugin {

namespace {

// The other leg of a two-sided order, as an order of its own.
XBondUserOrderExtraInfo otherLegOf(const XBondUserOrderExtraInfo& leg) {
    // The copy keeps the order id, the times and the settlement type. It serves only to test
    // whether that leg would be refused and is never matched.
    XBondUserOrderExtraInfo other = leg;
    other.isBuy = !leg.isBuy;
    other.price = other.displayPrice = leg.otherLegPrice;
    other.orderQty = other.remainQty = leg.otherLegQty;
    other.offGridPrice = leg.otherLegOffGridPrice;
    other.twoSidedLeg = false;
    return other;
}

// The first level of a side with this settlement type and a price, or -1.
long long firstPricedLevel(const BondQuoteSide& side, int settlType) {
    for (size_t i = 0; i < side.size(); ++i)
        if (side.settlType[i] == settlType && isBondLevel(side.price[i])) return static_cast<long long>(i);
    return -1;
}

}  // namespace

void XBondSnapshotHandler::insertUserOrder(XBondUserOrderExtraInfo& order) {
    insertUserOrderInternal(order);
    outTradeDetail();
}

// Takes an order or cancellation through its gates in a fixed order: symbol, missing quote,
// cancellation, refusals on the order alone, then latency. An order that is due is matched at once
// and its remainder rested; one not yet due waits in pendingOrders_ for insertQuote. The call of
// outTradeDetail is left to the caller.
void XBondSnapshotHandler::insertUserOrderInternal(XBondUserOrderExtraInfo& order) {
    markMatchStart();
    order.insertTime = lastQuoteTime_;
    order.effectiveTime = TradingRules::effectiveTime(order.orderTime, config_->latency);
    triggeredByOrder_ = true;

    if (const char* why = RejectText::symbolRefusal(symbol_)) {
        // While the flag is set, fillMatchResultTable keeps the quote time given here instead of
        // raising it to the order's later effective time.
        MESUtil::ScopedFlag refusing(refusingAtIntake_);
        if (order.orderType == BOND_CANCEL) {
            rejectOrder(order, lastQuoteTime_, CANCEL_REJECTED, why);
        } else {
            outputEntrustInfo(order, lastQuoteTime_, 0, false);
            rejectOrder(order, lastQuoteTime_, ORDER_REJECTED, why);
        }
        return;
    }
    const bool needsQuote = isBondMarketType(order.orderType) || order.orderType == BOND_LIMIT_CANCEL_REST ||
                            order.orderType == BOND_FILL_OR_KILL;
    // Without latency such an order would have to act now, with no level to match, so it is
    // refused instead of queued. As there is no quote time to show, both rows carry its effective
    // time.
    if (needsQuote && lastQuoteTime_ == 0 && latencyDisabled_) {
        outputEntrustInfo(order, order.effectiveTime, 0, false);
        rejectOrder(order, order.effectiveTime, ORDER_REJECTED, RejectText::kNoQuoteForMarketOrder);
        return;
    }
    if (order.orderType == BOND_CANCEL) {
        // A cancellation is due on a quote at its effective time or later, while an order under
        // latency needs a strictly later quote: with both effective at 100, a quote of 100 lets
        // the cancellation act and the order wait. Unlimited latency skips the wait, even before
        // the first quote.
        if (unlimitedLatency_ || (lastQuoteTime_ != 0 && lastQuoteTime_ >= order.effectiveTime)) {
            cancelUserOrder(order, std::max(lastQuoteTime_, order.effectiveTime), lastQuoteTime_);
        } else if (immediateCancel_) {
            // It acts now, ahead of its own time: its rows carry the latest quote time (empty before
            // the first), never a time no quote has reached.
            MESUtil::ScopedFlag atQuoteTime(refusingAtIntake_);
            cancelUserOrder(order, lastQuoteTime_, lastQuoteTime_);
        } else {
            queueByArrival(pendingCancels_, order);
        }
        return;
    }
    std::string refusal = intakeRefusal(order);
    // A two-sided order stands or falls as a whole, so each leg is refused if the other would be.
    // The text is swapped so that the row says the fault lies in the other leg.
    if (refusal.empty() && order.twoSidedLeg) {
        const std::string other = intakeRefusal(otherLegOf(order));
        if (other == RejectText::kNoYield) refusal = RejectText::kOtherLegNoYield;
        else if (other == RejectText::kNoPrice) refusal = RejectText::kOtherLegNoPrice;
        else if (!other.empty()) refusal = RejectText::kOtherLegRefused;
    }
    if (!refusal.empty()) {
        MESUtil::ScopedFlag refusing(refusingAtIntake_);
        outputEntrustInfo(order, lastQuoteTime_, LLONG_MIN, false);
        rejectOrder(order, lastQuoteTime_, ORDER_REJECTED, refusal);
        return;
    }
    // With the latest quote at 100, an order effective at 100 is due now without latency, while
    // under latency it must be effective at 99 or earlier. With unlimited latency the existence of
    // a quote is enough.
    bool now;
    if (unlimitedLatency_ && lastQuoteTime_ != 0) now = true;
    else if (latencyDisabled_) now = order.effectiveTime <= lastQuoteTime_;
    else now = order.effectiveTime < lastQuoteTime_;
    if (immediateOrderConfirmation_ && now && refusedOnQuote(currentQuote_, order)) {
        // Refused as it meets the quote: all its rows carry the quote time, as without the key.
        MESUtil::ScopedFlag atQuoteTime(refusingAtIntake_);
        outputEntrustInfo(order, lastQuoteTime_, 0, false);
    } else if (immediateOrderConfirmation_ && now) {
        outputEntrustInfo(order, std::max(lastQuoteTime_, order.effectiveTime), 0, false);
    } else if (immediateOrderConfirmation_) {
        // One that waits is acknowledged on the quotes' clock (empty before the first quote), never
        // at its own later time, which no quote may ever reach.
        MESUtil::ScopedFlag atQuoteTime(refusingAtIntake_);
        outputEntrustInfo(order, lastQuoteTime_, 0, false);
    }
    if (!now) {
        // isCompleteOrder finds a waiting or resting second leg by its order id, so the flag has
        // done its work; left set, it would keep the order from ever reaching ORDER_FILLED.
        order.anotherLegFollows = false;
        queueByArrival(pendingOrders_, order);
        return;
    }
    handleUserOrder(currentQuote_, order, lastQuoteTime_);
    // A refused, cancelled or filled order comes back with remainQty 0, which restOrder skips, so
    // only a true remainder enters a book.
    restOrder(order);
}

// No later quote can mend an empty direction, a quantity below 1, nor a priced order with an empty
// price or yield, without a positive price (a yield may be negative), with one the
// engine cannot hold, or with one between two points of the scale, which rounded might trade beyond
// it: refused now, never listed as open.
std::string XBondSnapshotHandler::intakeRefusal(const XBondUserOrderExtraInfo& order) const {
    if (order.noDirection) return RejectText::kNoDirection;
    if (order.orderQty < 1) return RejectText::kBadQty;
    if (!isBondMarketType(order.orderType)) {
        const bool yields = config_->bondPriceQuote == 0;
        // offGridPrice is NULL_DOUBLE for an empty price, 0 for one that lies on the scale, and
        // otherwise the price as sent. The empty case goes first, or the range test would take the
        // null for a number.
        if (order.offGridPrice == NULL_DOUBLE) return yields ? RejectText::kNoYield : RejectText::kNoPrice;
        if (TradingRules::outsidePriceRange(order.offGridPrice, kBondPriceScale, yields))
            return TradingRules::priceRangeRefusal(symbol_, order.offGridPrice, kBondPriceScale, yields);
        if (!yields && order.price <= 0) return RejectText::kOutsideLimits;
        if (order.offGridPrice != 0)
            return TradingRules::offGridRefusal(symbol_, order.offGridPrice, TradingRules::scaleGridText(kBondPriceScale));
    }
    // With latency -1 what the symbol's first quote would refuse whatever it shows is refused now,
    // never held for that quote.
    if (unlimitedLatency_ && lastQuoteTime_ == 0) {
        if (!acceptsOrderQty(lotRule_, order.isBuy, order.orderQty)) return RejectText::kBadQty;
        if (!isBondOrderType(order.orderType))
            return RejectText::wrongOrderType(order.orderType, " ");
    }
    return std::string();
}

// The quantity quoted on the order's own side at exactly its price and settlement type, or 0 if
// that price is not quoted. A buy at 100 with 500 bid there stands behind 500.
long long XBondSnapshotHandler::queueAheadAt(const XBondUserOrderExtraInfo& order) const {
    const BondQuoteSide& side = order.isBuy ? currentQuote_.bid : currentQuote_.offer;
    for (size_t i = 0; i < side.size(); ++i)
        if (isBondLevel(side.price[i]) && side.price[i] == order.price && side.settlType[i] == order.settlType)
            return side.qty[i];
    return 0;
}

// Puts what is left of an order into its book. From then on OrderRemainInfo holds the live
// quantity, while remainQty inside the stored order stays as it was on entry. The queue ahead is
// taken from the current quote here, and later only traded volume reduces it.
void XBondSnapshotHandler::restOrder(XBondUserOrderExtraInfo& order) {
    if (order.remainQty <= 0) return;
    order.anotherLegFollows = false;
    OrderRemainInfo remain;
    remain.remainQty = order.remainQty;
    remain.queueQty = queueAheadAt(order);
    (order.isBuy ? buyOrders_ : sellOrders_).emplace(order, remain);
}

const char* XBondSnapshotHandler::orderRefusal(const XBondUserOrderExtraInfo& order) const {
    if (const char* own = ownOrderRefusal(order)) return own;
    if (order.twoSidedLeg && ownOrderRefusal(otherLegOf(order)) != nullptr) return RejectText::kOtherLegRefused;
    return nullptr;
}

const char* XBondSnapshotHandler::ownOrderRefusal(const XBondUserOrderExtraInfo& order) const {
    if (order.orderQty < 1) return RejectText::kBadQty;
    // Both limits are inclusive, and reset opens them to the full range. Market orders are let
    // through because handleUserOrder takes their price from these limits later.
    if (!isBondMarketType(order.orderType) && (order.price > upLimitPrice || order.price < downLimitPrice))
        return RejectText::kOutsideLimits;
    if (!acceptsOrderQty(lotRule_, order.isBuy, order.orderQty)) return RejectText::kBadQty;
    return nullptr;
}

// Foretells whether handleUserOrder or matchOrderByCurrentBook will refuse the order, so that an
// immediate acknowledgement gets the same time as the refusal after it. A new refusal in either
// method has to be mirrored here, or the two rows would show different times.
bool XBondSnapshotHandler::refusedOnQuote(const XBondSnapshotExtraInfo& quote,
                                          const XBondUserOrderExtraInfo& order) const {
    return orderRefusal(order) != nullptr || quote.timestamp == 0 || !isBondOrderType(order.orderType);
}

// Gives an order its outcome on the quote. On return a remainQty above 0 may go into a book: only
// limit orders, and market orders turned into one, keep any.
void XBondSnapshotHandler::handleUserOrder(XBondSnapshotExtraInfo& quote, XBondUserOrderExtraInfo& order,
                                           long long time) {
    const char* failure = orderRefusal(order);
    auto refuse = [&](const std::string& text) {
        MESUtil::ScopedFlag refusing(refusingAtIntake_);
        if (!immediateOrderConfirmation_) outputEntrustInfo(order, time, LLONG_MIN, false);
        order.remainQty = 0;
        if (isBondMarketType(order.orderType)) order.price = 0;
        fillMatchResultTable(order, time, 0.0, 0, ORDER_REJECTED, 0, text, std::string(), true);
    };
    if (failure != nullptr) {
        refuse(failure);
        return;
    }
    markMatchStart();
    if (quote.timestamp == 0) {
        refuse(RejectText::kNoQuoteYet);
        return;
    }
    // A market order reaches every level within the limit table's limits (a sell, without one, every
    // bid, a negative yield too), as a limit order is held to them.
    if (isBondMarketType(order.orderType))
        order.price = order.isBuy ? upLimitPrice : std::max(downLimitPrice, config_->bondPriceQuote ? 0LL : LLONG_MIN);
    matchOrderByCurrentBook(quote, order, time);
}

void XBondSnapshotHandler::cancelRemainder(XBondUserOrderExtraInfo& order, long long time, long long queueAhead,
                                           bool withPosition) {
    fillMatchResultTable(order, time, 0.0, order.remainQty, ORDER_CANCELLED, queueAhead, std::string(), std::string(),
                         withPosition);
    order.remainQty = 0;
}

void XBondSnapshotHandler::matchOrderByCurrentBook(XBondSnapshotExtraInfo& quote, XBondUserOrderExtraInfo& order,
                                                   long long time) {
    if (!isBondOrderType(order.orderType)) {
        // Every order ends with a row: a type no rule serves is refused, never dropped in silence.
        MESUtil::ScopedFlag refusing(refusingAtIntake_);
        if (!immediateOrderConfirmation_) outputEntrustInfo(order, time, LLONG_MIN, false);
        order.remainQty = 0;
        fillMatchResultTable(order, time, 0.0, 0, ORDER_REJECTED, 0,
                             RejectText::wrongOrderType(order.orderType, " "),
                             std::string(), true);
        return;
    }
    const long long q = queueAheadAt(order);
    if (!immediateOrderConfirmation_) outputEntrustInfo(order, time, q, true);
    const BondQuoteSide& opposite = order.isBuy ? quote.offer : quote.bid;
    switch (order.orderType) {
        case BOND_LIMIT:
        case BOND_LIMIT_CANCEL_REST:
            matchLimitOrderByCurrentBook(quote, time, order, false, q, true);
            if (order.orderType == BOND_LIMIT_CANCEL_REST && order.remainQty > 0) cancelRemainder(order, time, q, true);
            break;
        case BOND_FILL_OR_KILL: {
            // The trial walk runs on a copy with output off, so the quote, the taken quantities
            // and the rows stay untouched. If an order of 100 can get 60 and 30, the trial leaves
            // 10 and all 100 are cancelled without a fill; if it can get 60 and 50, the second
            // walk fills 60 and 40.
            XBondUserOrderExtraInfo probe = order;
            matchLimitOrderByCurrentBook(quote, time, probe, false, q, false);
            if (probe.remainQty > 0) cancelRemainder(order, time, q, true);
            else matchLimitOrderByCurrentBook(quote, time, order, false, q, true);
            break;
        }
        case BOND_MARKET_CANCEL_REST: {
            if (firstPricedLevel(opposite, order.settlType) < 0) {
                order.price = 0;
                cancelRemainder(order, time, q, false);
                break;
            }
            long long lastPrice = 0;
            matchMarketOrderByCurrentBook(quote, time, order, &lastPrice, q);
            if (order.remainQty > 0) cancelRemainder(order, time, q, true);
            break;
        }
        case BOND_MARKET_REST_TO_LIMIT: {
            long long lastPrice = 0;
            const long long before = order.remainQty;
            matchMarketOrderByCurrentBook(quote, time, order, &lastPrice, q);
            if (order.remainQty <= 0) break;
            const BondQuoteSide& own = order.isBuy ? quote.bid : quote.offer;
            const long long level = firstPricedLevel(own, order.settlType);
            // The remainder turns into a limit order: a buy of 100 that took 60 at 101 and 10 at
            // 102 rests 30 at 102. If nothing filled, it joins the first priced level of its own
            // side, held within the limits; with no such level it is cancelled.
            if (order.remainQty != before) {
                order.orderType = BOND_LIMIT;
                order.price = order.displayPrice = lastPrice;
            } else if (level >= 0) {
                order.orderType = BOND_LIMIT;
                const long long best = own.price[static_cast<size_t>(level)];
                order.price = order.displayPrice =
                    order.isBuy ? std::min(best, upLimitPrice) : std::max(best, downLimitPrice);
            } else {
                cancelRemainder(order, time, q, true);
            }
            break;
        }
        default: break;
    }
}

// useOwnPrice is true for resting orders, which trade at their own price, and false for arriving
// ones, which get the price of the level. Output is off only for the fill-or-kill trial.
void XBondSnapshotHandler::matchLimitOrderByCurrentBook(XBondSnapshotExtraInfo& quote, long long time,
                                                        XBondUserOrderExtraInfo& order, bool useOwnPrice,
                                                        long long queueAhead, bool output) {
    walkOppositeSide(quote, time, order, true, useOwnPrice, queueAhead, output, nullptr);
}

void XBondSnapshotHandler::matchMarketOrderByCurrentBook(XBondSnapshotExtraInfo& quote, long long time,
                                                         XBondUserOrderExtraInfo& order, long long* lastPrice,
                                                         long long queueAhead) {
    // Bounded by the price handleUserOrder gave it: the limit table's.
    walkOppositeSide(quote, time, order, true, false, queueAhead, true, lastPrice);
}

// Fills the order against the opposite side until its quantity, the price bound or the levels run
// out. The levels must run from the best price outwards, since the first one out of bounds ends
// the walk. With output on, it lowers the quoted quantities, so later orders on the same quote
// find less.
void XBondSnapshotHandler::walkOppositeSide(XBondSnapshotExtraInfo& quote, long long time,
                                            XBondUserOrderExtraInfo& order, bool priceBound, bool useOwnPrice,
                                            long long queueAhead, bool output, long long* lastPrice) {
    BondQuoteSide& side = order.isBuy ? quote.offer : quote.bid;
    // `quote` is always the current quote.
    std::vector<long long>& taken = order.isBuy ? offerTaken_ : bidTaken_;
    const double ratio = config_->orderBookMatchingRatio;
    for (size_t i = 0; i < side.size() && order.remainQty > 0; ++i) {
        const long long level = side.price[i];
        if (!isBondLevel(level)) break;
        if (priceBound && (order.isBuy ? level > order.price : level < order.price)) break;
        if (side.settlType[i] != order.settlType) continue;
        const long long takenHere = i < taken.size() ? taken[i] : 0;
        // Both shares depend on orderBookMatchingRatio. The first looks at the quantity standing
        // now, the second also at what earlier fills took since the quote arrived, and the smaller
        // one counts.
        const long long available =
            std::min(MESUtil::ratioShare(side.qty[i], ratio), MESUtil::shareLeft(side.qty[i], takenHere, ratio));
        const long long fill = lotFill(lotRule_, order.isBuy, std::min(available, order.remainQty));
        if (fill <= 0) continue;
        if (lastPrice != nullptr) *lastPrice = level;
        if (!output) {
            order.remainQty -= fill;
            continue;
        }
        // Must be settled before the subtraction. An emptied leg of a two-sided order is still
        // reported as partially filled while its other leg is open.
        const bool empties = fill == order.remainQty;
        order.remainQty -= fill;
        const int status = empties && isCompleteOrder(order) ? ORDER_FILLED : ORDER_PARTIALLY_FILLED;
        markMatchEnd();
        const long long price = useOwnPrice ? order.price : level;
        fillMatchResultTable(order, time, fromBondPrice(price), fill, status, queueAhead, std::string(),
                             side.partyAt(i), true);
        side.qty[i] -= fill;
        if (taken.size() <= i) taken.resize(side.size(), 0);
        taken[i] += fill;
    }
}

// True if no other leg with this order id is still to come, resting in the opposite book or
// waiting in pendingOrders_. Callers check themselves that this leg is empty. A leg that was
// cancelled no longer counts and does not hold back ORDER_FILLED.
bool XBondSnapshotHandler::isCompleteOrder(const XBondUserOrderExtraInfo& order) const {
    if (order.anotherLegFollows) return false;
    const Book& otherSide = order.isBuy ? sellOrders_ : buyOrders_;
    for (const auto& entry : otherSide)
        if (entry.first.orderId == order.orderId) return false;
    for (const XBondUserOrderExtraInfo& pending : pendingOrders_)
        if (pending.orderId == order.orderId && pending.isBuy != order.isBuy) return false;
    return true;
}

}  // namespace hcx::MatchingEnginePlugin
