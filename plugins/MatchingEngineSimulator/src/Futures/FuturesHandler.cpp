#include "FuturesHandler.h"

#include <string>
#include <utility>

#include "hcx/Clock.h"
#include "hcx/Exceptions.h"

namespace hcx::MatchingEnginePlugin {

namespace {

constexpr std::string_view kCancelTooEarly = "The cancelation of an order must be made later than the order time.";
constexpr std::string_view kCancelUnknown = "The order to be canceled does not exist or has been fully traded.";
constexpr int32_t kNoLatency = std::numeric_limits<int32_t>::max();

}  // namespace

FuturesHandler::FuturesHandler(std::string symbol, std::string_view exchange, const Config* config,
                               FuturesRowSink* sink, ExtraType::MESExtraConfig& extraConfig)
    : symbol_(std::move(symbol)),
      config_(config),
      sink_(sink),
      extraConfig_(extraConfig),
      immediateMode_(config->latency == 0 || config->latency == kNoLatency),
      kind_(Futures::exchangeKindOf(exchange)),
      priceScale_(Futures::priceScaleOf(kind_)) {
    const long long now = Util::getNanoEpochTime();
    localTimeOffset_ = Util::toLocalNanoTimestamp(now) - now;
}

int64_t FuturesHandler::localNanoTime() const { return Util::getNanoEpochTime() + localTimeOffset_; }

int64_t FuturesHandler::addLatency(int64_t time, int64_t latency) noexcept {
    int64_t result;
    if (__builtin_add_overflow(time, latency, &result)) return latency > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return result;
}

void FuturesHandler::setLimitPrices(int64_t up, int64_t down) {
    if (up != 0 && down > up) throw RuntimeException("upLimitPrice must be not less than downLimitPrice");
    upLimitPrice_ = up == 0 ? kNoUpLimit : up;
    downLimitPrice_ = down;
}

void FuturesHandler::rejectOrder(FuturesUserOrderInfo& order, int64_t time, int32_t status, std::string_view text) {
    if (order.orderType == 6) {
        order.orderQty = 0;
        order.price = 0;
        order.isBuy = true;
        order.direction = 1;
    } else {
        order.remainQty = 0;
        if (order.orderType == 0) order.price = 0;
    }
    fillMatchResultTable(order, time, 0.0, 0, status, text, true);
}

void FuturesHandler::outputEntrustInfo(FuturesUserOrderInfo& order, int64_t time, bool withPosition) {
    if (!config_->outputAck) return;
    if (!withPosition && order.orderType == 0) order.price = 0;
    fillMatchResultTable(order, time, 0.0, 0, OrderStatus::ACCEPTED, {}, withPosition);
}

void FuturesHandler::cancelUserOrder(const FuturesUserOrderInfo& cancellation, int64_t time) {
    FuturesUserOrderInfo c = cancellation;
    const char* refusal = Futures::cancelRefusal(kind_, Futures::timeOfDay(c.effectiveTime));
    // A cancellation stamped before the latest quote is judged by that quote's time as well.
    if (!refusal && c.effectiveTime < lastQuoteTime_)
        refusal = Futures::cancelRefusal(kind_, Futures::timeOfDay(lastQuoteTime_));
    if (refusal) {
        rejectOrder(c, time, OrderStatus::CANCEL_REJECTED, refusal);
        return;
    }

    bool found = false;
    bool refused = false;
    for (Futures::OrderSide* side : {&buyOrders_, &sellOrders_}) {
        auto it = side->find(c.orderId);
        if (it == side->end()) continue;
        found = true;
        if (it->first.orderTime < c.orderTime) {
            fillMatchResultTable(it->first, time, 0.0, it->second.remainQty, OrderStatus::CANCELED, {}, true);
            side->erase(it);
        } else {
            refused = true;
        }
    }
    // An order that is not yet effective can be cancelled as well.
    for (auto it = pendingOrders_.begin(); it != pendingOrders_.end();) {
        if (it->orderId != c.orderId) {
            ++it;
            continue;
        }
        found = true;
        if (it->orderTime < c.orderTime) {
            fillMatchResultTable(*it, time, 0.0, it->remainQty, OrderStatus::CANCELED, {}, true);
            it = pendingOrders_.erase(it);
        } else {
            refused = true;
            ++it;
        }
    }
    if (refused) rejectOrder(c, time, OrderStatus::CANCEL_REJECTED, kCancelTooEarly);
    if (!found) rejectOrder(c, time, OrderStatus::CANCEL_REJECTED, kCancelUnknown);
}

bool FuturesHandler::refuseForEmptySymbol(FuturesUserOrderInfo& o) {
    if (!symbol_.empty()) return false;
    if (o.orderType == 6) {
        rejectOrder(o, lastQuoteTime_, OrderStatus::CANCEL_REJECTED, Futures::Text::kEmptySymbol);
    } else {
        outputEntrustInfo(o, lastQuoteTime_, false);
        rejectOrder(o, lastQuoteTime_, OrderStatus::REJECTED, Futures::Text::kEmptySymbol);
    }
    return true;
}

void FuturesHandler::cancelAllOrders(int64_t time, bool all) {
    const int64_t cutoff = Futures::commodityDayCutoff(time);
    auto affected = [&](const FuturesUserOrderInfo& o) { return all || o.effectiveTime < cutoff; };
    for (auto it = pendingOrders_.begin(); it != pendingOrders_.end();) {
        if (!affected(*it)) {
            ++it;
            continue;
        }
        outputEntrustInfo(*it, time, false);
        fillMatchResultTable(*it, time, 0.0, it->remainQty, OrderStatus::CANCELED, {}, true);
        it = pendingOrders_.erase(it);
    }
    for (Futures::OrderSide* side : {&buyOrders_, &sellOrders_}) {
        for (auto it = side->begin(); it != side->end();) {
            if (!affected(it->first)) {
                ++it;
                continue;
            }
            fillMatchResultTable(it->first, time, 0.0, it->second.remainQty, OrderStatus::CANCELED, {}, true);
            it = side->erase(it);
        }
    }
}

FutureTradeDetail FuturesHandler::makeTradeDetail(const FuturesUserOrderInfo& order, double price, int64_t qty,
                                                  int32_t status, std::string_view text) {
    FutureTradeDetail d;
    d.orderId = order.orderId;
    d.symbol = HalcyraString(symbol_);
    d.orderTime = order.orderTime;
    d.orderQty = order.orderQty;
    d.receiveTime = order.receiveTime;
    d.userOrderId = order.userOrderId;
    d.tradePrice = price;
    d.tradeQty = qty;
    d.status = status;
    d.text = HalcyraString(text);
    d.orderPrice = status == OrderStatus::CANCEL_REJECTED ? 0.0 : unscaled(order.originalPrice);
    d.fillRole = status == OrderStatus::ACCEPTED ? 0 : 3;
    if (extraConfig_.outputSeqNum) d.seqNum = extraConfig_.seqNum++;
    d.entryQuoteTime = order.entryQuoteTime;
    if (status == OrderStatus::PARTIAL_FILLED || status == OrderStatus::FILLED) {
        d.handleSysTime = handleSysTime_;
        d.matchSysTime = matchSysTime_;
    }
    return d;
}

void FuturesHandler::queueTradeDetail(FutureTradeDetail&& detail) {
    tradeDetails_.push_back(std::move(detail));
    stampHandleTime();
}

void FuturesHandler::outTradeDetail() {
    if (tradeDetails_.empty()) return;
    std::vector<FutureTradeDetail> rows = std::move(tradeDetails_);
    tradeDetails_.clear();
    size_t written = 0;
    try {
        for (; written < rows.size(); ++written) sink_->append(rows[written]);
    } catch (...) {
        // Unwritten rows go back in front of anything queued meanwhile, for the next flush.
        rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(written));
        for (FutureTradeDetail& d : tradeDetails_) rows.push_back(std::move(d));
        tradeDetails_ = std::move(rows);
        throw;
    }
}

void FuturesHandler::throwWrongOrderType(int32_t orderType) {
    throw RuntimeException("appendMsg:: UserOrder wrong order Type " + std::to_string(orderType));
}

void FuturesHandler::restOrder(const FuturesUserOrderInfo& order) { sideOf(order.isBuy).insert(order, order.remainQty); }

void FuturesHandler::resetOrders(bool cancelOpen) {
    if (cancelOpen) {
        for (FuturesUserOrderInfo& o : pendingOrders_) {
            outputEntrustInfo(o, lastQuoteTime_, false);
            fillMatchResultTable(o, lastQuoteTime_, 0.0, o.remainQty, OrderStatus::CANCELED, {}, true);
        }
        for (Futures::OrderSide* side : {&buyOrders_, &sellOrders_})
            for (const auto& [order, remain] : *side)
                fillMatchResultTable(order, lastQuoteTime_, 0.0, remain.remainQty, OrderStatus::CANCELED, {}, true);
    }
    outTradeDetail();
    buyOrders_.clear();
    sellOrders_.clear();
    pendingOrders_.clear();
    pendingCancels_.clear();
    handleSysTime_ = 0;
    matchSysTime_ = 0;
    lastQuoteTime_ = 0;
    upLimitPrice_ = kNoUpLimit;
    downLimitPrice_ = 0;
    daySessionStarted_ = false;
}

std::vector<FuturesOpenOrder> FuturesHandler::openOrders() const {
    std::vector<FuturesOpenOrder> rows;
    rows.reserve(buyOrders_.size() + sellOrders_.size() + pendingOrders_.size());
    for (const Futures::OrderSide* side : {&buyOrders_, &sellOrders_})
        for (const auto& [order, remain] : *side) rows.push_back({order, remain.remainQty, true, false, {}});
    for (const FuturesUserOrderInfo& order : pendingOrders_) rows.push_back({order, order.remainQty, false, false, {}});
    return rows;
}

}  // namespace hcx::MatchingEnginePlugin
