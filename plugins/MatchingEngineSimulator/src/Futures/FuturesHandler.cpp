#include "Futures/FuturesHandler.h"

#include <string>
#include <utility>

#include "hcx/Clock.h"
#include "hcx/Exceptions.h"
#include "mes/MESUtil.h"
#include "mes/SimulatorLog.h"

namespace hcx::MatchingEnginePlugin {

FuturesHandler::FuturesHandler(std::string symbol, const std::string& exchange, const Config* config,
                               const OutputTableList& outputTables, ExtraType::MESExtraConfig& extraConfig)
    : symbol_(std::move(symbol)),
      config_(config),
      writer_(config, exchange, outputTables, &extraConfig),
      immediateMode_(TradingRules::isNoLatency(config->latency)),
      kind_(Futures::exchangeKindOf(exchange)),
      priceScale_(Futures::priceScaleOf(kind_)) {
    const long long now = Util::getNanoEpochTime();
    localTimeOffset_ = Util::toLocalNanoTimestamp(now) - now;
}

int64_t FuturesHandler::localNanoTime() const { return Util::getNanoEpochTime() + localTimeOffset_; }

void FuturesHandler::setLimitPrices(int64_t up, int64_t down) {
    MESUtil::checkStoredLimits(up, down);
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
    if (!config_->outputAcknowledgement) return;
    if (!withPosition && order.orderType == 0) order.price = 0;
    fillMatchResultTable(order, time, 0.0, 0, ORDER_ACCEPTED, {}, withPosition);
}

void FuturesHandler::cancelUserOrder(const FuturesUserOrderInfo& cancellation, int64_t time) {
    FuturesUserOrderInfo c = cancellation;
    const char* refusal = Futures::cancelRefusal(kind_, Futures::timeOfDay(c.effectiveTime));
    // A cancellation stamped before the latest quote is judged by that quote's time as well.
    if (!refusal && c.effectiveTime < lastQuoteTime_)
        refusal = Futures::cancelRefusal(kind_, Futures::timeOfDay(lastQuoteTime_));
    if (refusal) {
        rejectOrder(c, time, CANCEL_REJECTED, refusal);
        return;
    }

    bool found = false;
    bool refused = false;
    for (Futures::OrderSide* side : {&buyOrders_, &sellOrders_}) {
        auto it = side->find(c.orderId);
        if (it == side->end()) continue;
        found = true;
        if (it->first.orderTime < c.orderTime) {
            fillMatchResultTable(it->first, time, 0.0, it->second.remainQty, ORDER_CANCELLED, {}, true);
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
            fillMatchResultTable(*it, time, 0.0, it->remainQty, ORDER_CANCELLED, {}, true);
            it = pendingOrders_.erase(it);
        } else {
            refused = true;
            ++it;
        }
    }
    if (refused) rejectOrder(c, time, CANCEL_REJECTED, RejectText::kCancelTooEarly);
    if (!found) rejectOrder(c, time, CANCEL_REJECTED, RejectText::kCancelUnknown);
}

bool FuturesHandler::refuseForEmptySymbol(FuturesUserOrderInfo& o) {
    if (!symbol_.empty()) return false;
    if (o.orderType == 6) {
        rejectOrder(o, lastQuoteTime_, CANCEL_REJECTED, RejectText::kEmptySymbol);
    } else {
        outputEntrustInfo(o, lastQuoteTime_, false);
        rejectOrder(o, lastQuoteTime_, ORDER_REJECTED, RejectText::kEmptySymbol);
    }
    return true;
}

bool FuturesHandler::refuseInvalidOrder(FuturesUserOrderInfo& o) {
    if (o.orderType == 6) return false;
    std::string_view text;
    if (o.direction < 1 || o.direction > 4) text = RejectText::kBadDirection;
    else if (o.orderQty <= 0) text = RejectText::kBadQty;
    else if (o.orderType == 5 && o.price <= 0) text = RejectText::kOutsideLimits;
    else return false;
    outputEntrustInfo(o, lastQuoteTime_, false);
    rejectOrder(o, lastQuoteTime_, ORDER_REJECTED, text);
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
        fillMatchResultTable(*it, time, 0.0, it->remainQty, ORDER_CANCELLED, {}, true);
        it = pendingOrders_.erase(it);
    }
    for (Futures::OrderSide* side : {&buyOrders_, &sellOrders_}) {
        for (auto it = side->begin(); it != side->end();) {
            if (!affected(it->first)) {
                ++it;
                continue;
            }
            fillMatchResultTable(it->first, time, 0.0, it->second.remainQty, ORDER_CANCELLED, {}, true);
            it = side->erase(it);
        }
    }
}

TradeDetail FuturesHandler::makeTradeDetail(const FuturesUserOrderInfo& order, double price, int64_t qty,
                                            int32_t status, std::string_view text) const {
    if ((status == ORDER_REJECTED || status == CANCEL_REJECTED) &&
        PluginMatchingEngineSimulatorPLUGIN_LOG_LEVEL <= static_cast<int>(severity_type::debug))
        mesLog<severity_type::debug>(status == ORDER_REJECTED ? "reject user order: " : "reject cancel user order: ",
                                     std::string(text));
    TradeDetail d;
    d.orderId = order.orderId;
    d.symbol = symbol_;
    d.sendingTime = order.orderTime;
    d.orderQty = order.orderQty;
    d.receiveTime = order.receiveTime;
    d.userOrderId = order.userOrderId;
    d.tradePrice = price;
    d.tradeQty = qty;
    d.orderStatus = status;
    d.text = std::string(text);
    d.limitPrice = status == CANCEL_REJECTED ? 0.0 : unscaled(order.originalPrice);
    d.orderTradeFlag = status == ORDER_ACCEPTED ? 0 : 3;
    d.insertTime = order.entryQuoteTime;
    if (status == ORDER_PARTIALLY_FILLED || status == ORDER_FILLED) {
        d.startMatchTime = handleSysTime_;
        d.endMatchTime = matchSysTime_;
    }
    return d;
}

void FuturesHandler::queueTradeDetail(TradeDetail&& detail) {
    writer_.add(std::move(detail));
    stampHandleTime();
}

std::string FuturesHandler::wrongOrderTypeText(int32_t orderType) {
    return "appendMsg:: UserOrder wrong order Type " + std::to_string(orderType);
}

void FuturesHandler::throwWrongOrderType(int32_t orderType) { throw RuntimeException(wrongOrderTypeText(orderType)); }

void FuturesHandler::restOrder(const FuturesUserOrderInfo& order) { sideOf(order.isBuy).insert(order, OrderRemainInfo{order.remainQty, 0}); }

void FuturesHandler::resetOrders(bool cancelOpen) {
    if (cancelOpen) {
        for (FuturesUserOrderInfo& o : pendingOrders_) {
            outputEntrustInfo(o, lastQuoteTime_, false);
            fillMatchResultTable(o, lastQuoteTime_, 0.0, o.remainQty, ORDER_CANCELLED, {}, true);
        }
        for (Futures::OrderSide* side : {&buyOrders_, &sellOrders_})
            for (const auto& [order, remain] : *side)
                fillMatchResultTable(order, lastQuoteTime_, 0.0, remain.remainQty, ORDER_CANCELLED, {}, true);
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

OpenOrderRow FuturesHandler::openOrderRow(const FuturesUserOrderInfo& order, int64_t openQty, bool resting) const {
    OpenOrderRow row;
    row.orderId = order.orderId;
    row.timestamp = order.orderTime;
    row.symbol = symbol_;
    row.price = unscaled(order.originalPrice);
    row.totalQty = order.orderQty;
    row.openQty = openQty;
    row.direction = order.direction;
    row.isMatching = resting;
    row.updateTime = lastQuoteTime_;
    return row;
}

std::vector<OpenOrderRow> FuturesHandler::openOrders() const {
    std::vector<OpenOrderRow> rows;
    rows.reserve(buyOrders_.size() + sellOrders_.size() + pendingOrders_.size());
    for (const Futures::OrderSide* side : {&buyOrders_, &sellOrders_})
        for (const auto& [order, remain] : *side) {
            rows.push_back(openOrderRow(order, remain.remainQty, true));
            addQueuePosition(rows.back(), order);
        }
    for (const FuturesUserOrderInfo& order : pendingOrders_) rows.push_back(openOrderRow(order, order.remainQty, false));
    return rows;
}

}  // namespace hcx::MatchingEnginePlugin
