// Base of the per-symbol futures handlers: the symbol's resting and pending orders, the
// exchange's scale and cancel windows, and the reject, acknowledgement and cancel procedures
// that both the snapshot and the bar handler use. Every outcome becomes a queued result row,
// written when the public operation ends.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "Futures/FuturesExchangeRules.h"
#include "Futures/FuturesOrderSide.h"
#include "Futures/FuturesRecords.h"
#include "mes/UserOrderCore.h"

namespace hcx::MatchingEnginePlugin {

// Futures prices are integers at the exchange's scale; result rows show them divided by it.
struct FuturesOrderTraits {
    using Order = FuturesUserOrderInfo;
    using Remain = OrderRemainInfo;
    using Cmp = FuturesUserOrderCmp;
    using Price = int64_t;
    using Qty = int64_t;
    using RowPrice = double;
    static constexpr Price kNoUpLimit = std::numeric_limits<int64_t>::max();
    static Price& shownPrice(Order& order) noexcept { return order.originalPrice; }
};

class FuturesHandler : public UserOrderCore<FuturesOrderTraits> {
public:
    FuturesHandler(std::string symbol, const std::string& exchange, const Config* config,
                   const OutputTableList& outputTables, ExtraType::MESExtraConfig& extraConfig);

    Futures::ExchangeKind exchangeKind() const noexcept { return kind_; }
    double priceScale() const noexcept { return priceScale_; }
    // The engine's scale when it is finer than the exchange's; set before the first order.
    void setPriceScale(double scale) noexcept { priceScale_ = scale; }

protected:
    // An exchange's cancel window; a cancellation stamped before the latest quote is judged by
    // that quote's time as well.
    const char* cancelWindowRefusal(const FuturesUserOrderInfo& cancellation) const override;
    std::string limitPriceGridRefusal(const FuturesUserOrderInfo& order) const override;
    OpenOrderRow openOrderRow(const FuturesUserOrderInfo& order, int64_t openQty, bool resting) const override;
    // Cancels what was entered before the commodity day session (`all`: everything open).
    void cancelAllOrders(int64_t time, bool all);
    // The fields both handlers fill alike; the caller sets direction, time, position and fill role.
    TradeDetail makeTradeDetail(const FuturesUserOrderInfo& order, double price, int64_t qty, int32_t status,
                                std::string_view text) const;
    // Rows for what is open when `cancelOpen`, then the state of a new handler.
    void resetFuturesOrders(bool cancelOpen) {
        daySessionStarted_ = false;
        resetOrders(cancelOpen);
    }

    // The price as the order-detail columns show it.
    double unscaled(int64_t price) const noexcept { return static_cast<double>(price) / priceScale_; }
    // A ratio above 1 would take more than the evidence holds; below 0 (or NaN) none.
    static double usableRatio(double ratio) noexcept { return ratio > 1.0 ? 1.0 : (ratio > 0.0 ? ratio : 0.0); }

    Futures::ExchangeKind kind_;
    double priceScale_;
    bool daySessionStarted_ = false;
    bool entryPhase_ = false;
};

}  // namespace hcx::MatchingEnginePlugin
