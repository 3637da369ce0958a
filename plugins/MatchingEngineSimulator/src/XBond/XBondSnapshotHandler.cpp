// The bond handler's rows: acknowledgements, rejections, cancellations, queue positions, open
// orders and reset. Intake and matching are in XBondOrderMatching.cpp, quotes in
// XBondQuoteMatching.cpp.
#include "XBond/XBondSnapshotHandler.h"

#include <algorithm>

#include "hcx/Clock.h"
#include "mes/MESUtil.h"
#include "mes/SimulatorLog.h"
#include "mes/TradingRules.h"
#include "mes/RejectionTexts.h"

namespace hcx::MatchingEnginePlugin {

namespace {

// The two rejection statuses are left out: their rows get no queue position, though a rejected
// order still shows its limit price.
bool hasPosition(int status) {
    return status == ORDER_PARTIALLY_FILLED || status == ORDER_FILLED || status == ORDER_CANCELLED ||
           status == ORDER_ACCEPTED;
}

BondLotRule lotRuleOf(bool isCFFEX, bool tradeInLots) {
    if (isCFFEX) return BondLotRule::Cffex;
    return tradeInLots ? BondLotRule::Lots : BondLotRule::FaceValue;
}

}  // namespace

// Latency and the bond settings are turned into flags once, here. The handler keeps pointers to
// config and extraConfig, so both must outlive it.
XBondSnapshotHandler::XBondSnapshotHandler(const std::string& symbol, const std::string& exchange,
                                           const Config* config, const OutputTableList& tables,
                                           const ExtraType::XBondExtraConfig& bondConfig, bool isCFFEX,
                                           ExtraType::MESExtraConfig& extraConfig)
    : symbol_(symbol), config_(config), extraConfig_(&extraConfig),
      writer_(config, exchange, tables, &extraConfig),
      immediateOrderConfirmation_(bondConfig.immediateOrderConfirmation),
      immediateCancel_(bondConfig.immediateCancel), isCFFEX_(isCFFEX),
      lotRule_(lotRuleOf(isCFFEX, bondConfig.tradeInLots)),
      latencyDisabled_(TradingRules::isNoLatency(config->latency)),
      unlimitedLatency_(config->latency == UNLIMITED_LATENCY) {
    // The offset to local time is fixed for the life of the handler, so localNow needs one clock
    // read and an addition.
    const long long now = Util::getNanoEpochTime();
    localTimeOffset_ = Util::toLocalNanoTimestamp(now) - now;
}

long long XBondSnapshotHandler::localNow() const { return Util::getNanoEpochTime() + localTimeOffset_; }

// Builds each output row of the handler from the order, the arguments and shared state:
// refusingAtIntake_ decides its time, triggeredByOrder_ the origin of a fill, and markMatchStart
// and markMatchEnd the match times. These must be set before the call.
void XBondSnapshotHandler::fillMatchResultTable(const XBondUserOrderExtraInfo& order, long long time,
                                                double tradePrice, long long tradeQty, int status,
                                                long long queueAhead, const std::string& text,
                                                const std::string& party, bool withPosition) {
    if ((status == ORDER_REJECTED || status == CANCEL_REJECTED) &&
        PluginMatchingEngineSimulatorPLUGIN_LOG_LEVEL <= static_cast<int>(severity_type::debug))
        mesLog<severity_type::debug>(status == ORDER_REJECTED ? "reject user order: " : "reject cancel user order: ",
                                     text);
    TradeDetail d;
    d.orderId = order.orderId;
    d.symbol = symbol_;
    // isBuy cannot express a missing direction, so noDirection is asked first; the row then shows
    // an empty one.
    d.direction = order.noDirection ? NULL_INT : order.isBuy ? 1 : 2;
    d.sendingTime = order.orderTime;
    // An off-grid price is refused as sent, and shown as sent, not as the scale's point it was read to.
    const double shownPrice = order.offGridPrice != 0 ? order.offGridPrice : fromBondPrice(order.displayPrice);
    // shownPrice draws on displayPrice because price itself is overwritten on market orders, with
    // a limit or with 0.
    d.limitPrice = hasPosition(status) || status == ORDER_REJECTED ? shownPrice : 0.0;
    d.orderQty = order.orderQty;
    // Never shown before the order took effect; but a refused order never takes effect, and the
    // rows of a refusal, a reset or an immediate cancel carry the time given (the latest quote's),
    // not a later stamp.
    d.tradeTime = refusingAtIntake_ ? time : std::max(order.effectiveTime, time);
    d.tradePrice = tradePrice;
    d.tradeQty = tradeQty;
    d.orderStatus = status;
    d.receiveTime = order.receiveTime;
    d.userOrderId = order.userOrderId;
    d.text = text;
    d.yield = NULL_DOUBLE;
    if (isCFFEX_) d.quoteParty = party;
    if (config_->outputQueuePosition != 0 && withPosition && hasPosition(status)) {
        OrderLastPosition p = getOrderPosition(order.isBuy, order.price, order.settlType);
        d.positionValues[0] = p.openVolumeWithBetterPrice;
        d.positionValues[1] = p.openVolumeWithWorsePrice;
        d.positionValues[2] = p.openVolumeAtOrderPrice;
        // queueAhead can be LLONG_MIN, where a caller has none to give, or fall below 0 once
        // trades have outrun the queue; both show as 0.
        d.positionValues[3] = std::max(queueAhead, 0LL);
        d.positionValues[4] = p.depthWithBetterPrice;
    }
    // 0 is an acknowledgement, 1 a fill brought by a quote, 2 a fill brought by an arriving or
    // released order, 3 a cancellation or rejection.
    if (status == ORDER_ACCEPTED) d.orderTradeFlag = 0;
    else if (status == ORDER_PARTIALLY_FILLED || status == ORDER_FILLED) d.orderTradeFlag = triggeredByOrder_ ? 2 : 1;
    else d.orderTradeFlag = 3;
    d.insertTime = order.insertTime;
    if (status == ORDER_PARTIALLY_FILLED || status == ORDER_FILLED) {
        d.startMatchTime = startMatchTime_;
        d.endMatchTime = endMatchTime_;
    }
    writer_.addCompositeFirst(std::move(d));
    // The next fill reports as its start the moment this row was written.
    markMatchStart();
}

void XBondSnapshotHandler::outputEntrustInfo(XBondUserOrderExtraInfo& order, long long time, long long queueAhead,
                                             bool withPosition) {
    if (!config_->outputAcknowledgement) return;
    // This clears the price in the caller's own order; handleUserOrder sets it afresh before a
    // market order is matched.
    if (!withPosition && isBondMarketType(order.orderType)) order.price = 0;
    fillMatchResultTable(order, time, 0.0, 0, ORDER_ACCEPTED, queueAhead, std::string(), std::string(), withPosition);
}

// Writes one rejection row and changes the caller's object: an order loses its remaining quantity,
// so that nothing is left to rest, and a cancellation request loses its quantity, price and side,
// but keeps its order id and time.
void XBondSnapshotHandler::rejectOrder(XBondUserOrderExtraInfo& order, long long time, int status,
                                       const std::string& text) {
    MESUtil::ScopedFlag refusing(refusingAtIntake_);
    if (order.orderType == BOND_CANCEL) {
        order.orderQty = 0;
        order.price = 0;
        order.isBuy = true;
    } else {
        order.remainQty = 0;
        if (isBondMarketType(order.orderType)) order.price = 0;
    }
    fillMatchResultTable(order, time, 0.0, 0, status, 0, text, std::string(), true);
}

// Cancels the legs that carry the request's order id, first in the books, then among the waiting
// orders. A refusalTime of LLONG_MIN means that none was given, and refusals then carry the same
// time as cancellations.
void XBondSnapshotHandler::cancelUserOrder(XBondUserOrderExtraInfo& cancel, long long time, long long refusalTime) {
    const long long refused = refusalTime == LLONG_MIN ? time : refusalTime;
    // Each book holds at most one leg of an order id; a two-sided order may have both legs pending.
    bool found = false;
    for (Book* book : {&buyOrders_, &sellOrders_}) {
        auto it = std::find_if(book->begin(), book->end(),
                               [&](const auto& entry) { return entry.first.orderId == cancel.orderId; });
        if (it == book->end()) continue;
        found = true;
        // The request has to be strictly later than the order: sent at 100 against an order of 100
        // it is refused as too early, at 101 it cancels. Each leg is judged on its own, so one
        // request can yield a row per leg.
        if (cancel.orderTime > it->first.orderTime) {
            // The row is written first, as it reads the entry that erase destroys.
            fillMatchResultTable(it->first, time, 0.0, it->second.remainQty, ORDER_CANCELLED, it->second.queueQty,
                                 std::string(), std::string(), true);
            book->erase(it);
        } else {
            rejectOrder(cancel, refused, CANCEL_REJECTED, RejectText::kCancelTooEarly);
        }
    }
    for (auto it = pendingOrders_.begin(); it != pendingOrders_.end();) {
        if (it->orderId != cancel.orderId) {
            ++it;
            continue;
        }
        found = true;
        if (cancel.orderTime > it->orderTime) {
            // Its rows start with its acknowledgement, unless it had one when it arrived. An
            // immediate cancel stamps both with the latest quote time, as a reset does.
            if (!immediateOrderConfirmation_) outputEntrustInfo(*it, time, LLONG_MIN, false);
            fillMatchResultTable(*it, time, 0.0, it->remainQty, ORDER_CANCELLED, 0, std::string(), std::string(), true);
            it = pendingOrders_.erase(it);
        } else {
            rejectOrder(cancel, refused, CANCEL_REJECTED, RejectText::kCancelTooEarly);
            ++it;
        }
    }
    // An order that was filled, refused or cancelled before is in neither place and counts as
    // unknown.
    if (!found) rejectOrder(cancel, refused, CANCEL_REJECTED, RejectText::kCancelUnknown);
}

// Measures a price against positionQuote_, the quote as it arrived, and not currentQuote_, whose
// quantities shrink as orders fill. Only priced levels of the same settlement type count.
// insertQuote keeps that copy only if outputQueuePosition is on, which the callers check first.
OrderLastPosition XBondSnapshotHandler::getOrderPosition(bool isBuy, long long price, int settlType) const {
    OrderLastPosition out;
    const BondQuoteSide& side = isBuy ? positionQuote_.bid : positionQuote_.offer;
    for (size_t i = 0; i < side.size(); ++i) {
        const long long level = side.price[i];
        if (side.settlType[i] == settlType && isBondLevel(level)) countQuotedLevel(out, isBuy, level, price, side.qty[i]);
    }
    return out;
}

// Lists the resting orders first, then those still waiting. The open quantity comes from
// OrderRemainInfo for a resting order and from the order itself for a waiting one.
std::vector<OpenOrderRow> XBondSnapshotHandler::openOrders() const {
    std::vector<OpenOrderRow> rows;
    rows.reserve(buyOrders_.size() + sellOrders_.size() + pendingOrders_.size());
    const bool withPosition = config_->outputQueuePosition != 0;
    auto base = [&](const XBondUserOrderExtraInfo& o, long long remain, bool resting) {
        OpenOrderRow row;
        row.orderId = o.orderId;
        row.timestamp = o.orderTime;
        row.symbol = symbol_;
        row.price = fromBondPrice(o.displayPrice);
        row.totalQty = o.orderQty;
        row.openQty = remain;
        row.direction = o.isBuy ? 1 : 2;
        row.isMatching = resting;
        return row;
    };
    for (const Book* book : {&buyOrders_, &sellOrders_}) {
        for (const auto& [order, remain] : *book) {
            OpenOrderRow row = base(order, remain.remainQty, true);
            if (withPosition) {
                OrderLastPosition p = getOrderPosition(order.isBuy, order.price, order.settlType);
                row.positionValues[0] = p.openVolumeWithBetterPrice;
                row.positionValues[1] = p.openVolumeWithWorsePrice;
                row.positionValues[2] = p.openVolumeAtOrderPrice;
                row.positionValues[3] = std::max(remain.queueQty, 0LL);
                row.depthWithBetterPrice = p.depthWithBetterPrice;
                // A resting order has met a quote, so there is a time to show; a waiting one may
                // not have, hence the test further down.
                row.updateTime = lastQuoteTime_;
            }
            rows.push_back(std::move(row));
        }
    }
    for (const XBondUserOrderExtraInfo& order : pendingOrders_) {
        OpenOrderRow row = base(order, order.remainQty, false);
        if (withPosition && lastQuoteTime_ != 0) row.updateTime = lastQuoteTime_;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Takes the handler back to waiting for a first quote. With cancelOpen each open order gets a
// cancellation row first, waiting ones before resting ones; without it the orders are dropped
// without a row.
void XBondSnapshotHandler::reset(bool cancelOpen) {
    if (cancelOpen) {
        // Every row at the last quote time, a waiting order's too (not its own later time); a
        // waiting order not acknowledged when it arrived is acknowledged before its cancellation.
        MESUtil::ScopedFlag atQuoteTime(refusingAtIntake_);
        for (auto it = pendingOrders_.begin(); it != pendingOrders_.end(); it = pendingOrders_.erase(it)) {
            if (!immediateOrderConfirmation_) outputEntrustInfo(*it, lastQuoteTime_, LLONG_MIN, false);
            fillMatchResultTable(*it, lastQuoteTime_, 0.0, it->remainQty, ORDER_CANCELLED, LLONG_MIN, std::string(),
                                 std::string(), true);
        }
        for (Book* book : {&buyOrders_, &sellOrders_}) {
            for (auto it = book->begin(); it != book->end(); it = book->erase(it)) {
                fillMatchResultTable(it->first,
                                     MESUtil::resetCancelTime(lastQuoteTime_, it->first.effectiveTime, unlimitedLatency_),
                                     0.0, it->second.remainQty, ORDER_CANCELLED, LLONG_MIN, std::string(),
                                     std::string(), true);
            }
        }
    }
    // The state is cleared before the flush, so a failed append leaves a reset handler behind.
    pendingOrders_.clear();
    // Waiting cancellations are dropped without a row in both cases.
    pendingCancels_.clear();
    buyOrders_.clear();
    sellOrders_.clear();
    startMatchTime_ = endMatchTime_ = 0;
    upLimitPrice = LLONG_MAX;
    downLimitPrice = LLONG_MIN;
    lastQuoteTime_ = 0;
    // A timestamp of 0 marks the quote as absent, and handleUserOrder refuses on it. The old
    // levels may stay, because insertQuote replaces them and clears the taken quantities before
    // anything is matched again.
    currentQuote_.timestamp = 0;
    outTradeDetail();
}

}  // namespace hcx::MatchingEnginePlugin
