// The user-order core of a per-symbol handler, generic over its order record and so over its
// price (an integer at the exchange's scale, or the digits of a 128-bit decimal): the two books of
// resting orders with their id index, the orders and cancellations not yet due, the price limits,
// and the reject, acknowledgement, cancel and reset procedures. Every outcome becomes a queued
// result row, written through the ResultWriter when the public operation ends. A family adds its
// matching, its result-row and open-order-row layouts and, if any, its cancel windows.
//
// Traits: Order (orderId, isBuy, orderType 0 market / 5 limit / 6 cancel, direction, orderQty,
// remainQty, price, orderTime), Remain (remainQty), Cmp (book priority), Price, Qty, RowPrice (the
// price type of a result row), kNoUpLimit, and shownPrice(order): the price result rows show.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hcx/Clock.h"
#include "hcx/Exceptions.h"
#include "mes/IndexedOrderSide.h"
#include "mes/MESExtraType.h"
#include "mes/MESUtil.h"
#include "mes/OpenOrders.h"
#include "mes/RejectionTexts.h"
#include "mes/ResultWriter.h"
#include "mes/SimulatorLog.h"
#include "mes/TradingRules.h"

namespace hcx::MatchingEnginePlugin {

template <class Traits>
class UserOrderCore {
public:
    using Order = typename Traits::Order;
    using Price = typename Traits::Price;
    using Qty = typename Traits::Qty;
    using RowPrice = typename Traits::RowPrice;
    using Side = IndexedOrderSide<Order, typename Traits::Remain, typename Traits::Cmp>;
    static constexpr Price kNoUpLimit = Traits::kNoUpLimit;

    virtual ~UserOrderCore() = default;
    UserOrderCore(const UserOrderCore&) = delete;
    UserOrderCore& operator=(const UserOrderCore&) = delete;

    virtual void insertUserOrder(Order& order) = 0;
    virtual void reset(bool cancelOpen) = 0;

    // Resting buys, resting sells (each in priority order), then pending orders in arrival order.
    std::vector<OpenOrderRow> openOrders() const {
        std::vector<OpenOrderRow> rows;
        rows.reserve(buyOrders_.size() + sellOrders_.size() + pendingOrders_.size());
        for (const Side* side : {&buyOrders_, &sellOrders_})
            for (const auto& [order, remain] : *side) {
                rows.push_back(openOrderRow(order, remain.remainQty, true));
                addQueuePosition(rows.back(), order);
            }
        for (const Order& order : pendingOrders_) rows.push_back(openOrderRow(order, order.remainQty, false));
        return rows;
    }

    // Stores the symbol's limits (at the engine's scale). An up limit of 0 means none; a down limit
    // above a real up limit is refused before anything changes.
    void setLimitPrices(Price up, Price down) {
        MESUtil::checkStoredLimits(up, down);
        upLimitPrice_ = up == 0 ? kNoUpLimit : up;
        downLimitPrice_ = down;
    }

    const std::string& symbol() const noexcept { return symbol_; }
    Price upLimitPrice() const noexcept { return upLimitPrice_; }
    Price downLimitPrice() const noexcept { return downLimitPrice_; }
    int64_t lastQuoteTime() const noexcept { return lastQuoteTime_; }

protected:
    // `decimalScale`: the scale of decimal amounts in the result rows (ignored by integer prices).
    UserOrderCore(std::string symbol, const Config* config, const std::string& exchange,
                  const OutputTableList& outputTables, ExtraType::MESExtraConfig& extraConfig, int decimalScale = 0)
        : symbol_(std::move(symbol)),
          config_(config),
          writer_(config, exchange, outputTables, &extraConfig, decimalScale),
          latencyDisabled_(TradingRules::isNoLatency(config->latency)) {
        const long long now = Util::getNanoEpochTime();
        localTimeOffset_ = Util::toLocalNanoTimestamp(now) - now;
    }

    // Queues one result row for `order`; `withPosition` asks for its queue-position columns where
    // the family has them.
    virtual void fillMatchResultTable(const Order& order, int64_t time, RowPrice price, Qty qty, int32_t status,
                                      std::string_view text, bool withPosition) = 0;
    // The open-order row of an order; `resting` orders are those in the books.
    virtual OpenOrderRow openOrderRow(const Order& order, Qty openQty, bool resting) const = 0;
    // Queue-position columns of a resting order's open-order row; none by default.
    virtual void addQueuePosition(OpenOrderRow& row, const Order& order) const {}
    // The text refusing a cancellation at its time (an exchange's cancel window), or null.
    virtual const char* cancelWindowRefusal(const Order& cancellation) const { return nullptr; }
    // The refusal of a limit price between two points of the engine's price scale or beyond its
    // range, or empty.
    virtual std::string limitPriceGridRefusal(const Order&) const { return std::string(); }

    void rejectOrder(Order& order, int64_t time, int32_t status, std::string_view text) {
        MESUtil::ScopedFlag refusing(refusingAtIntake_);
        if (order.orderType == 6) {
            order.orderQty = 0;
            order.price = 0;
            Traits::shownPrice(order) = 0;
            order.isBuy = true;
            order.direction = 1;
        } else {
            order.remainQty = 0;
            if (order.orderType == 0) order.price = 0;
        }
        fillMatchResultTable(order, time, RowPrice{}, Qty{}, status, text, true);
    }

    // The acknowledgement row, when configured. Without `withPosition` a market order shows price 0.
    void outputEntrustInfo(Order& order, int64_t time, bool withPosition) {
        if (!config_->outputAcknowledgement) return;
        if (!withPosition && order.orderType == 0) order.price = 0;
        fillMatchResultTable(order, time, RowPrice{}, Qty{}, ORDER_ACCEPTED, {}, withPosition);
    }

    // A cancellation executed now: cancels its order in either book or still pending, when the
    // order was sent before the cancellation. A refused one's row carries `refusalTime` when given
    // (the latest quote's), else `time`.
    void cancelUserOrder(const Order& cancellation, int64_t time, int64_t refusalTime = INT64_MIN) {
        const int64_t refused = refusalTime == INT64_MIN ? time : refusalTime;
        Order c = cancellation;
        if (const char* refusal = cancelWindowRefusal(c)) {
            rejectOrder(c, refused, CANCEL_REJECTED, refusal);
            return;
        }
        bool found = false;
        bool tooEarly = false;
        for (Side* side : {&buyOrders_, &sellOrders_}) {
            auto it = side->find(c.orderId);
            if (it == side->end()) continue;
            found = true;
            if (it->first.orderTime < c.orderTime) {
                fillMatchResultTable(it->first, time, RowPrice{}, it->second.remainQty, ORDER_CANCELLED, {}, true);
                side->erase(it);
            } else {
                tooEarly = true;
            }
        }
        // An order that is not yet due can be cancelled as well.
        for (auto it = pendingOrders_.begin(); it != pendingOrders_.end();) {
            if (it->orderId != c.orderId) {
                ++it;
                continue;
            }
            found = true;
            if (it->orderTime < c.orderTime) {
                // Its rows start with its acknowledgement, as those of an order taken in do.
                outputEntrustInfo(*it, time, false);
                fillMatchResultTable(*it, time, RowPrice{}, it->remainQty, ORDER_CANCELLED, {}, true);
                it = pendingOrders_.erase(it);
            } else {
                tooEarly = true;
                ++it;
            }
        }
        if (tooEarly) rejectOrder(c, refused, CANCEL_REJECTED, RejectText::kCancelTooEarly);
        if (!found) rejectOrder(c, refused, CANCEL_REJECTED, RejectText::kCancelUnknown);
    }

    // A handler made for an empty or blank symbol, or one holding a NUL, refuses every order and
    // cancellation; true when refused.
    bool refuseForEmptySymbol(Order& order) {
        const char* why = RejectText::symbolRefusal(symbol_);
        if (why == nullptr) return false;
        MESUtil::ScopedFlag refusing(refusingAtIntake_);
        if (order.orderType == 6) {
            rejectOrder(order, lastQuoteTime_, CANCEL_REJECTED, why);
        } else {
            outputEntrustInfo(order, lastQuoteTime_, false);
            rejectOrder(order, lastQuoteTime_, ORDER_REJECTED, why);
        }
        return true;
    }

    // An order no later quote can mend is refused when it arrives (direction empty or outside 1 to 4, a
    // quantity that is not positive, a limit order without a positive price, with one the engine's
    // price cannot hold or with one between two points of its scale); true when refused.
    // Cancellations pass. `ackWithPosition` as for outputEntrustInfo.
    bool refuseInvalidOrder(Order& order, bool ackWithPosition) {
        if (order.orderType == 6) return false;
        std::string_view text;
        std::string offGrid;
        if (order.direction == NULL_INT) text = RejectText::kNoDirection;
        else if (order.direction < 1 || order.direction > 4) text = RejectText::kBadDirection;
        else if (order.orderQty <= 0) text = RejectText::kBadQty;  // a null decimal is the most negative value
        else if (order.orderType == 5 && !(offGrid = limitPriceGridRefusal(order)).empty()) text = offGrid;
        else if (order.orderType == 5 && order.price <= 0) text = RejectText::kOutsideLimits;
        else return false;
        MESUtil::ScopedFlag refusing(refusingAtIntake_);
        outputEntrustInfo(order, lastQuoteTime_, ackWithPosition);
        rejectOrder(order, lastQuoteTime_, ORDER_REJECTED, text);
        return true;
    }

    // Rows for what is open when `cancelOpen` (at the last quote time, never a waiting order's later
    // own time), then the state of a new handler, then the rows are written: a failed write leaves
    // no open order to cancel twice.
    void resetOrders(bool cancelOpen) {
        if (cancelOpen) {
            MESUtil::ScopedFlag atQuoteTime(refusingAtIntake_);
            for (Order& o : pendingOrders_) {
                outputEntrustInfo(o, lastQuoteTime_, false);
                fillMatchResultTable(o, lastQuoteTime_, RowPrice{}, o.remainQty, ORDER_CANCELLED, {}, true);
            }
            for (const Side* side : {&buyOrders_, &sellOrders_})
                for (const auto& [order, remain] : *side)
                    fillMatchResultTable(order, MESUtil::resetCancelTime(lastQuoteTime_, order.effectiveTime, noLatency()),
                                         RowPrice{}, remain.remainQty, ORDER_CANCELLED, {}, true);
        }
        buyOrders_.clear();
        sellOrders_.clear();
        pendingOrders_.clear();
        pendingCancels_.clear();
        startMatchTime_ = 0;
        endMatchTime_ = 0;
        lastQuoteTime_ = 0;
        upLimitPrice_ = kNoUpLimit;
        downLimitPrice_ = 0;
        outTradeDetail();
    }

    // Takes up due pending orders in arrival order; before each, the pending cancellations that
    // became effective earlier run, and one of them may take the order itself.
    template <typename IsDue, typename Handle>
    void takeUpPendingOrders(int64_t time, IsDue isDue, Handle handle) {
        while (!pendingOrders_.empty()) {
            const Order* front = &pendingOrders_.front();
            if (!isDue(*front)) break;
            const int64_t effectiveTime = front->effectiveTime;
            runPendingCancels(time, [effectiveTime](const Order& c) { return c.effectiveTime < effectiveTime; });
            // A cancellation took the order: look at the new front. No list node is created
            // meanwhile, so a surviving front cannot share the erased node's address.
            if (pendingOrders_.empty() || &pendingOrders_.front() != front) continue;
            Order order = pendingOrders_.front();
            pendingOrders_.pop_front();
            handle(order);
        }
    }
    // Runs the cancellations at the front of the pending list while `isDue` holds.
    template <typename IsDue>
    void runPendingCancels(int64_t time, IsDue isDue) {
        while (!pendingCancels_.empty() && isDue(pendingCancels_.front())) {
            Order cancellation = pendingCancels_.front();
            pendingCancels_.pop_front();
            cancelUserOrder(cancellation, time);
        }
    }

    void restOrder(const Order& order) { sideOf(order.isBuy).insert(order, typename Traits::Remain{order.remainQty, 0}); }
    Side& sideOf(bool isBuy) noexcept { return isBuy ? buyOrders_ : sellOrders_; }

    // Logs a refusal at debug level (result rows carry the text).
    static void logRefusal(int32_t status, std::string_view text) {
        if ((status == ORDER_REJECTED || status == CANCEL_REJECTED) &&
            PluginMatchingEngineSimulatorPLUGIN_LOG_LEVEL <= static_cast<int>(severity_type::debug))
            mesLog<severity_type::debug>(status == ORDER_REJECTED ? "reject user order: " : "reject cancel user order: ",
                                         std::string(text));
    }
    void queueTradeDetail(TradeDetail&& detail) {
        writer_.add(std::move(detail));
        // The next row's start time is the end of this row's queueing.
        stampHandleTime();
    }
    // Writes the queued rows in order. A failed append raises and keeps the unwritten rows queued.
    void outTradeDetail() { writer_.flush(); }

    int64_t localNanoTime() const { return Util::getNanoEpochTime() + localTimeOffset_; }
    int64_t timeInfoNow() const { return config_->outputTimeInfo ? localNanoTime() : 0; }
    int64_t effectiveTimeOf(int64_t orderTime) const { return TradingRules::effectiveTime(orderTime, config_->latency); }
    bool noLatency() const noexcept { return config_->latency == UNLIMITED_LATENCY; }
    void stampHandleTime() { startMatchTime_ = timeInfoNow(); }
    void stampMatchTime() { endMatchTime_ = timeInfoNow(); }
    static std::string wrongOrderTypeText(int32_t orderType) { return RejectText::wrongOrderType(orderType, " "); }
    [[noreturn]] static void throwWrongOrderType(int32_t orderType) { throw RuntimeException(wrongOrderTypeText(orderType)); }

    std::string symbol_;
    const Config* config_;
    // Shares the engine's extra options, so sequence numbers run across the engine's symbols.
    ResultWriter writer_;
    Side buyOrders_;
    Side sellOrders_;
    std::list<Order> pendingOrders_;
    std::list<Order> pendingCancels_;
    int64_t lastQuoteTime_ = 0;
    // While an order or cancellation is refused: its rows carry the time given (the latest quote's),
    // never the order's own later timestamp, whatever the latency.
    bool refusingAtIntake_ = false;
    bool latencyDisabled_;
    // The match timing columns of fill rows.
    int64_t startMatchTime_ = 0;
    int64_t endMatchTime_ = 0;
    Price upLimitPrice_ = kNoUpLimit;
    Price downLimitPrice_ = 0;
    int64_t localTimeOffset_ = 0;
};

}  // namespace hcx::MatchingEnginePlugin
