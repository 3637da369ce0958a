// Base of the per-symbol futures handlers: the symbol's resting and pending orders, the
// exchange's scale and cancel windows, and the reject, acknowledgement and cancel procedures
// that both the snapshot and the bar handler use. Every outcome becomes a queued result row,
// written when the public operation ends.
#pragma once

#include <cstdint>
#include <limits>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "Futures/FuturesExchangeRules.h"
#include "Futures/FuturesOrderSide.h"
#include "Futures/FuturesRecords.h"
#include "mes/MESExtraType.h"
#include "mes/OpenOrders.h"
#include "mes/RejectionTexts.h"
#include "mes/ResultWriter.h"
#include "mes/TradingRules.h"

namespace hcx::MatchingEnginePlugin {

class FuturesHandler {
public:
    static constexpr int64_t kNoUpLimit = std::numeric_limits<int64_t>::max();

    FuturesHandler(std::string symbol, const std::string& exchange, const Config* config,
                   const OutputTableList& outputTables, ExtraType::MESExtraConfig& extraConfig);
    virtual ~FuturesHandler() = default;
    FuturesHandler(const FuturesHandler&) = delete;
    FuturesHandler& operator=(const FuturesHandler&) = delete;

    virtual void insertUserOrder(FuturesUserOrderInfo& order) = 0;
    virtual void reset(bool cancelOpen) = 0;
    // Resting buys, resting sells (each in priority order), then pending orders in arrival order.
    std::vector<OpenOrderRow> openOrders() const;

    // Stores the symbol's limits (already scaled). An up limit of 0 means none; a down limit above
    // a real up limit is refused before anything changes.
    void setLimitPrices(int64_t up, int64_t down);

    const std::string& symbol() const noexcept { return symbol_; }
    Futures::ExchangeKind exchangeKind() const noexcept { return kind_; }
    double priceScale() const noexcept { return priceScale_; }
    int64_t upLimitPrice() const noexcept { return upLimitPrice_; }
    int64_t downLimitPrice() const noexcept { return downLimitPrice_; }
    int64_t lastQuoteTime() const noexcept { return lastQuoteTime_; }

protected:
    // Turns one outcome into a queued row. `price` is already divided by the scale.
    virtual void fillMatchResultTable(const FuturesUserOrderInfo& order, int64_t time, double price, int64_t qty,
                                      int32_t status, std::string_view text, bool withPosition) = 0;

    void rejectOrder(FuturesUserOrderInfo& order, int64_t time, int32_t status, std::string_view text);
    // The acknowledgement row, when configured. Without `withPosition` a market order shows price 0.
    void outputEntrustInfo(FuturesUserOrderInfo& order, int64_t time, bool withPosition);
    void cancelUserOrder(const FuturesUserOrderInfo& cancellation, int64_t time);
    // A handler made for the empty symbol refuses every order and cancellation; true when refused.
    bool refuseForEmptySymbol(FuturesUserOrderInfo& order);
    // An order no later quote can mend is refused when it arrives (direction outside 1 to 4, a
    // quantity that is not positive, a limit order without a positive price); true when refused.
    // Cancellations pass.
    bool refuseInvalidOrder(FuturesUserOrderInfo& order);
    // Cancels what was entered before the commodity day session (`all`: everything open).
    void cancelAllOrders(int64_t time, bool all);
    // Writes the queued rows in order. A failed append raises and keeps the unwritten rows queued.
    void outTradeDetail() { writer_.flush(); }

    // The fields both handlers fill alike; the caller sets direction, time, position and fill role.
    TradeDetail makeTradeDetail(const FuturesUserOrderInfo& order, double price, int64_t qty, int32_t status,
                                std::string_view text) const;
    void queueTradeDetail(TradeDetail&& detail);
    // The open-order row of an order; `resting` orders are those in the books.
    OpenOrderRow openOrderRow(const FuturesUserOrderInfo& order, int64_t openQty, bool resting) const;
    // Queue-position columns of a resting order's open-order row; none by default.
    virtual void addQueuePosition(OpenOrderRow& row, const FuturesUserOrderInfo& order) const {}

    void restOrder(const FuturesUserOrderInfo& order);
    Futures::OrderSide& sideOf(bool isBuy) noexcept { return isBuy ? buyOrders_ : sellOrders_; }

    // Takes up due pending orders in arrival order; before each, the pending cancellations that
    // became effective earlier run, and one of them may take the order itself.
    template <typename IsDue, typename Handle>
    void takeUpPendingOrders(int64_t time, IsDue isDue, Handle handle);
    // Runs the cancellations at the front of the pending list while `isDue` holds.
    template <typename IsDue>
    void runPendingCancels(int64_t time, IsDue isDue);

    int64_t localNanoTime() const;
    int64_t timeInfoNow() const { return config_->outputTimeInfo ? localNanoTime() : 0; }
    int64_t effectiveTimeOf(int64_t orderTime) const { return TradingRules::effectiveTime(orderTime, config_->latency); }
    bool noLatency() const noexcept { return config_->latency == UNLIMITED_LATENCY; }
    void stampHandleTime() { handleSysTime_ = timeInfoNow(); }
    void stampMatchTime() { matchSysTime_ = timeInfoNow(); }
    // The price as the order-detail columns show it.
    double unscaled(int64_t price) const noexcept { return static_cast<double>(price) / priceScale_; }
    // A ratio above 1 would take more than the evidence holds; below 0 (or NaN) none.
    static double usableRatio(double ratio) noexcept { return ratio > 1.0 ? 1.0 : (ratio > 0.0 ? ratio : 0.0); }
    // Rows for what is open when `cancelOpen` (at the last quote time), then the state of a new handler.
    void resetOrders(bool cancelOpen);
    static std::string wrongOrderTypeText(int32_t orderType);
    [[noreturn]] static void throwWrongOrderType(int32_t orderType);

    std::string symbol_;
    const Config* config_;
    // Shares the engine's extra options, so sequence numbers run across the engine's symbols.
    ResultWriter writer_;
    Futures::OrderSide buyOrders_;
    Futures::OrderSide sellOrders_;
    std::list<FuturesUserOrderInfo> pendingOrders_;
    std::list<FuturesUserOrderInfo> pendingCancels_;
    int64_t lastQuoteTime_ = 0;
    bool immediateMode_ = false;
    int64_t handleSysTime_ = 0;
    int64_t matchSysTime_ = 0;
    int64_t upLimitPrice_ = kNoUpLimit;
    int64_t downLimitPrice_ = 0;
    int64_t localTimeOffset_ = 0;
    Futures::ExchangeKind kind_;
    double priceScale_;
    bool daySessionStarted_ = false;
    bool entryPhase_ = false;
};

template <typename IsDue, typename Handle>
void FuturesHandler::takeUpPendingOrders(int64_t time, IsDue isDue, Handle handle) {
    while (!pendingOrders_.empty()) {
        const FuturesUserOrderInfo* front = &pendingOrders_.front();
        if (!isDue(*front)) break;
        const int64_t effectiveTime = front->effectiveTime;
        runPendingCancels(time, [effectiveTime](const FuturesUserOrderInfo& c) { return c.effectiveTime < effectiveTime; });
        // A cancellation took the order: look at the new front. No list node is created meanwhile,
        // so a surviving front cannot share the erased node's address.
        if (pendingOrders_.empty() || &pendingOrders_.front() != front) continue;
        FuturesUserOrderInfo order = pendingOrders_.front();
        pendingOrders_.pop_front();
        handle(order);
    }
}

template <typename IsDue>
void FuturesHandler::runPendingCancels(int64_t time, IsDue isDue) {
    while (!pendingCancels_.empty() && isDue(pendingCancels_.front())) {
        FuturesUserOrderInfo cancellation = pendingCancels_.front();
        pendingCancels_.pop_front();
        cancelUserOrder(cancellation, time);
    }
}

}  // namespace hcx::MatchingEnginePlugin
