// Base of the per-symbol crypto handlers (snapshots and bars): the symbol's books of resting
// orders, the orders and cancellations not yet due, the price limits, and the reject,
// acknowledgement, cancel and reset procedures both handlers share. Every outcome becomes a
// queued result row, written through the core's ResultWriter when the public operation ends.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "Crypto/CryptoRecords.h"
#include "mes/IndexedOrderSide.h"
#include "mes/MESExtraType.h"
#include "mes/OpenOrders.h"
#include "mes/RejectionTexts.h"
#include "mes/ResultWriter.h"
#include "mes/TradingRules.h"

namespace hcx::MatchingEnginePlugin {

// One side of the resting orders; cancellations find theirs through the id index.
using CryptoBook = IndexedOrderSide<CryptoUserOrderInfo, CryptoOrderRemainInfo, CryptoUserOrderCmp>;

class CryptoHandler {
public:
    CryptoHandler(std::string symbol, const Config* config, const OutputTableList& outputTables, int scale,
                  ExtraType::MESExtraConfig& extraConfig);
    virtual ~CryptoHandler() = default;
    CryptoHandler(const CryptoHandler&) = delete;
    CryptoHandler& operator=(const CryptoHandler&) = delete;

    virtual void insertUserOrder(CryptoUserOrderInfo& order) = 0;
    virtual void reset(bool cancelOpen) = 0;
    // Resting buys, resting sells (each in book order), then pending orders in arrival order.
    std::vector<OpenOrderRow> openOrders() const;

    // Stores the symbol's limits (raw at the engine's scale). An up limit of 0 means none; an up
    // limit below the down limit is refused before anything changes.
    void setLimitPrices(Scaled up, Scaled down);
    Scaled upLimitPrice() const noexcept { return upLimitPrice_; }
    Scaled downLimitPrice() const noexcept { return downLimitPrice_; }
    int64_t lastQuoteTime() const noexcept { return lastQuoteTime_; }
    const std::string& symbol() const noexcept { return symbol_; }

protected:
    // Queues one result row for `order`.
    virtual void fillMatchResultTable(const CryptoUserOrderInfo& order, int64_t time, Scaled price, Scaled qty,
                                      int32_t status, std::string_view text) = 0;
    // The open-order row's queue-position columns of a resting order; none by default.
    virtual void addQueuePosition(OpenOrderRow& row, const CryptoUserOrderInfo& order) const {}

    // The fields every row shares; the caller sets trade time, trigger kind and positions.
    TradeDetail makeTradeDetail(const CryptoUserOrderInfo& order, Scaled price, Scaled qty, int32_t status,
                                std::string_view text) const;
    void queueTradeDetail(TradeDetail&& detail);

    void rejectOrder(CryptoUserOrderInfo& order, int64_t time, int32_t status, std::string_view text);
    // The acknowledgement row, when configured; `clearMarketPrice` shows a market order at 0.
    void outputEntrustInfo(CryptoUserOrderInfo& order, int64_t time, bool clearMarketPrice);
    // A cancellation executed now: finds the order in either book, or still pending.
    void cancelUserOrder(CryptoUserOrderInfo& cancellation, int64_t time);
    // A handler made for the empty symbol, an order of an unknown type, or one no later quote can
    // mend (direction outside 1 to 4, a quantity that is not positive, a limit order without a
    // positive price): the order is refused with its rows; true when refused.
    bool refuseAtIntake(CryptoUserOrderInfo& order);
    void bookOrder(const CryptoUserOrderInfo& order);
    // Rows for what is open when `cancelOpen` (at the last quote time), then the state of a new handler.
    void resetOrders(bool cancelOpen);
    void outTradeDetail() { writer_.flush(); }

    int64_t localNanoTime() const;
    int64_t timeInfoNow() const { return config_->outputTimeInfo ? localNanoTime() : 0; }
    int64_t effectiveTimeOf(int64_t orderTime) const { return TradingRules::effectiveTime(orderTime, config_->latency); }
    bool noLatency() const noexcept { return config_->latency == UNLIMITED_LATENCY; }
    CryptoBook& bookOf(bool isBuy) noexcept { return isBuy ? buyOrders_ : sellOrders_; }
    [[noreturn]] static void throwWrongOrderType(int32_t orderType);

    std::string symbol_;
    const Config* config_;
    ResultWriter writer_;
    int scale_;
    CryptoBook buyOrders_;
    CryptoBook sellOrders_;
    std::list<CryptoUserOrderInfo> pendingOrders_;
    std::list<CryptoUserOrderInfo> pendingCancels_;
    int64_t lastQuoteTime_ = 0;
    bool latencyDisabled_;
    int64_t startMatchTime_ = 0;
    int64_t endMatchTime_ = 0;
    Scaled upLimitPrice_ = kDecimalMax;
    Scaled downLimitPrice_ = 0;
    int64_t localTimeOffset_ = 0;
    int64_t orderBookRatioPercent_;
    int64_t matchingRatioPercent_;
    bool triggeredByOrder_ = false;
};

// The whole-percent form of a ratio (halves away from zero); a ratio above 1 or below 0 would
// take more than the evidence holds or a negative quantity, so it is clamped to [0, 100].
int64_t ratioPercent(double ratio);
// pool x percent / 100 (percent 0 to 100), truncated toward zero. Divided first so that no pool
// of the 128-bit range overflows: (100q + r) x p / 100 = q x p + r x p / 100, exactly.
inline Scaled percentOf(Scaled pool, int64_t percent) { return pool / 100 * percent + pool % 100 * percent / 100; }

}  // namespace hcx::MatchingEnginePlugin
