#include "Crypto/CryptoHandler.h"

#include <cmath>
#include <utility>

#include "hcx/Clock.h"
#include "hcx/Exceptions.h"
#include "mes/MESUtil.h"
#include "mes/SimulatorLog.h"

namespace hcx::MatchingEnginePlugin {

int64_t ratioPercent(double ratio) {
    if (!(ratio > 0.0)) return 0;
    if (ratio > 1.0) return 100;
    return static_cast<int64_t>(std::llround(ratio * 100.0));
}

CryptoHandler::CryptoHandler(std::string symbol, const Config* config, const OutputTableList& outputTables, int scale,
                             ExtraType::MESExtraConfig& extraConfig)
    : symbol_(std::move(symbol)),
      config_(config),
      writer_(config, std::string(), outputTables, &extraConfig, scale),
      scale_(scale),
      latencyDisabled_(TradingRules::isNoLatency(config->latency)),
      orderBookRatioPercent_(ratioPercent(config->orderBookMatchingRatio)),
      matchingRatioPercent_(ratioPercent(config->matchingRatio)) {
    const long long now = Util::getNanoEpochTime();
    localTimeOffset_ = Util::toLocalNanoTimestamp(now) - now;
}

int64_t CryptoHandler::localNanoTime() const { return Util::getNanoEpochTime() + localTimeOffset_; }

void CryptoHandler::setLimitPrices(Scaled up, Scaled down) {
    MESUtil::checkStoredLimits(up, down);
    downLimitPrice_ = down;
    upLimitPrice_ = up == 0 ? kDecimalMax : up;
}

TradeDetail CryptoHandler::makeTradeDetail(const CryptoUserOrderInfo& order, Scaled price, Scaled qty, int32_t status,
                                           std::string_view text) const {
    if ((status == ORDER_REJECTED || status == CANCEL_REJECTED) &&
        PluginMatchingEngineSimulatorPLUGIN_LOG_LEVEL <= static_cast<int>(severity_type::debug))
        mesLog<severity_type::debug>(status == ORDER_REJECTED ? "reject user order: " : "reject cancel user order: ",
                                     std::string(text));
    TradeDetail d;
    d.orderId = order.orderId;
    d.symbol = symbol_;
    d.direction = order.direction;
    d.sendingTime = order.orderTime;
    d.decimalLimitPrice = status == CANCEL_REJECTED ? 0 : order.displayPrice;
    d.decimalOrderQty = order.orderQty;
    d.decimalTradePrice = price;
    d.decimalTradeQty = qty;
    d.orderStatus = status;
    d.receiveTime = order.receiveTime;
    d.userOrderId = order.userOrderId;
    d.text = std::string(text);
    d.decimalPositionValues[3] = kDecimalNull;
    d.orderTradeFlag = status == ORDER_ACCEPTED ? 0 : 3;
    d.insertTime = order.insertTime;
    if (status == ORDER_PARTIALLY_FILLED || status == ORDER_FILLED) {
        d.startMatchTime = startMatchTime_;
        d.endMatchTime = endMatchTime_;
    }
    return d;
}

void CryptoHandler::queueTradeDetail(TradeDetail&& detail) {
    writer_.add(std::move(detail));
    // The next row's start time is the end of this row's writing.
    startMatchTime_ = timeInfoNow();
}

void CryptoHandler::rejectOrder(CryptoUserOrderInfo& order, int64_t time, int32_t status, std::string_view text) {
    if (order.orderType == 6) {
        order.orderQty = 0;
        order.price = 0;
        order.displayPrice = 0;
        order.isBuy = true;
        order.direction = 1;
    } else {
        order.remainQty = 0;
        if (order.orderType == 0) order.price = 0;
    }
    fillMatchResultTable(order, time, 0, 0, status, text);
}

void CryptoHandler::outputEntrustInfo(CryptoUserOrderInfo& order, int64_t time, bool clearMarketPrice) {
    if (!config_->outputAcknowledgement) return;
    if (clearMarketPrice && order.orderType == 0) order.price = 0;
    fillMatchResultTable(order, time, 0, 0, ORDER_ACCEPTED, {});
}

void CryptoHandler::cancelUserOrder(CryptoUserOrderInfo& c, int64_t time) {
    bool found = false;
    bool tooEarly = false;
    for (CryptoBook* book : {&buyOrders_, &sellOrders_}) {
        auto it = book->find(c.orderId);
        if (it == book->end()) continue;
        found = true;
        if (c.orderTime > it->first.orderTime) {
            fillMatchResultTable(it->first, time, 0, it->second.remainQty, ORDER_CANCELLED, {});
            book->erase(it);
        } else {
            tooEarly = true;
        }
    }
    // An order that is not yet due can be cancelled as well.
    if (!found) {
        for (auto it = pendingOrders_.begin(); it != pendingOrders_.end(); ++it) {
            if (it->orderId != c.orderId) continue;
            found = true;
            if (c.orderTime > it->orderTime) {
                fillMatchResultTable(*it, time, 0, it->remainQty, ORDER_CANCELLED, {});
                pendingOrders_.erase(it);
            } else {
                tooEarly = true;
            }
            break;
        }
    }
    if (tooEarly) rejectOrder(c, time, CANCEL_REJECTED, RejectText::kCancelTooEarly);
    if (!found) rejectOrder(c, time, CANCEL_REJECTED, RejectText::kCancelUnknown);
}

bool CryptoHandler::refuseAtIntake(CryptoUserOrderInfo& o) {
    if (symbol_.empty()) {
        if (o.orderType == 6) {
            rejectOrder(o, lastQuoteTime_, CANCEL_REJECTED, RejectText::kEmptySymbol);
        } else {
            outputEntrustInfo(o, lastQuoteTime_, true);
            rejectOrder(o, lastQuoteTime_, ORDER_REJECTED, RejectText::kEmptySymbol);
        }
        return true;
    }
    if (o.orderType != 0 && o.orderType != 5 && o.orderType != 6) {
        outputEntrustInfo(o, lastQuoteTime_, false);
        rejectOrder(o, lastQuoteTime_, ORDER_REJECTED, RejectText::kBadOrderType);
        return true;
    }
    if (o.orderType == 6) return false;
    std::string_view text;
    if (o.direction < 1 || o.direction > 4) text = RejectText::kBadDirection;
    else if (o.orderQty <= 0) text = RejectText::kBadQty;  // a null quantity is the most negative value
    else if (o.orderType == 5 && o.price <= 0) text = RejectText::kOutsideLimits;
    else return false;
    outputEntrustInfo(o, lastQuoteTime_, false);
    rejectOrder(o, lastQuoteTime_, ORDER_REJECTED, text);
    return true;
}

void CryptoHandler::bookOrder(const CryptoUserOrderInfo& order) {
    bookOf(order.isBuy).insert(order, CryptoOrderRemainInfo{order.remainQty, 0});
}

void CryptoHandler::throwWrongOrderType(int32_t orderType) {
    throw RuntimeException("appendMsg:: UserOrder wrong order Type " + std::to_string(orderType));
}

void CryptoHandler::resetOrders(bool cancelOpen) {
    if (cancelOpen) {
        for (CryptoUserOrderInfo& o : pendingOrders_) {
            outputEntrustInfo(o, lastQuoteTime_, true);
            fillMatchResultTable(o, lastQuoteTime_, 0, o.remainQty, ORDER_CANCELLED, {});
        }
        for (CryptoBook* book : {&buyOrders_, &sellOrders_})
            for (const auto& [order, remain] : *book)
                fillMatchResultTable(order, lastQuoteTime_, 0, remain.remainQty, ORDER_CANCELLED, {});
    }
    pendingOrders_.clear();
    pendingCancels_.clear();
    buyOrders_.clear();
    sellOrders_.clear();
    upLimitPrice_ = kDecimalMax;
    downLimitPrice_ = 0;
    lastQuoteTime_ = 0;
    startMatchTime_ = 0;
    endMatchTime_ = 0;
    outTradeDetail();
}

std::vector<OpenOrderRow> CryptoHandler::openOrders() const {
    std::vector<OpenOrderRow> rows;
    rows.reserve(buyOrders_.size() + sellOrders_.size() + pendingOrders_.size());
    auto row = [&](const CryptoUserOrderInfo& o, Scaled open, bool booked) {
        OpenOrderRow r;
        r.orderId = o.orderId;
        r.timestamp = o.orderTime;
        r.symbol = symbol_;
        r.decimalPrice = o.displayPrice;
        r.decimalTotalQty = o.orderQty;
        r.decimalOpenQty = open;
        r.direction = o.direction;
        r.isMatching = booked;
        for (Scaled& v : r.decimalPositionValues) v = kDecimalNull;
        r.updateTime = lastQuoteTime_;
        rows.push_back(r);
    };
    for (const CryptoBook* book : {&buyOrders_, &sellOrders_})
        for (const auto& [order, remain] : *book) {
            row(order, remain.remainQty, true);
            addQueuePosition(rows.back(), order);
        }
    for (const CryptoUserOrderInfo& o : pendingOrders_) row(o, o.remainQty, false);
    return rows;
}

}  // namespace hcx::MatchingEnginePlugin
