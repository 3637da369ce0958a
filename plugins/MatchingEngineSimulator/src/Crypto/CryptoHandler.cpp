/*
 * Turns crypto orders into the rows that report them and turns away at intake those that cannot be
 * matched. The result and open-order builders fill the fields shared by the bar and snapshot
 * handlers, while the derived handler adds what depends on its own quotes. Prices and quantities
 * stay raw digits at scale_ throughout, and the two matching ratios are turned into whole percents
 * once, at construction.
 */
#include "Crypto/CryptoHandler.h"

#include <cmath>
#include <utility>

#include "hcx/DecimalScaling.h"
#include "mes/MESUtil.h"
#include "mes/RejectionTexts.h"

namespace hcx::MatchingEnginePlugin {

int64_t ratioPercent(double ratio) {
    // Written as a negated test so that NaN, which fails every comparison, also gives 0. Rounding
    // can reach the ends too: 0.256 gives 26, but 0.004 gives 0.
    if (!(ratio > 0.0)) return 0;
    if (ratio > 1.0) return 100;
    return static_cast<int64_t>(std::llround(ratio * 100.0));
}

CryptoHandler::CryptoHandler(std::string symbol, const Config* config, const OutputTableList& outputTables, int scale,
                             ExtraType::MESExtraConfig& extraConfig)
    : UserOrderCore(std::move(symbol), config, std::string(), outputTables, extraConfig, scale),
      scale_(scale),
      orderBookRatioPercent_(ratioPercent(config->orderBookMatchingRatio)),
      matchingRatioPercent_(ratioPercent(config->matchingRatio)) {}

TradeDetail CryptoHandler::makeTradeDetail(const CryptoUserOrderInfo& order, Scaled price, Scaled qty, int32_t status,
                                           std::string_view text) const {
    logRefusal(status, text);
    TradeDetail d;
    d.orderId = order.orderId;
    d.symbol = symbol_;
    d.direction = order.direction;
    d.sendingTime = order.orderTime;
    // Rows show displayPrice, not price, because matching overwrites price for market orders.
    d.decimalLimitPrice = status == CANCEL_REJECTED ? 0 : order.displayPrice;
    d.decimalOrderQty = order.orderQty;
    d.decimalTradePrice = price;
    d.decimalTradeQty = qty;
    d.orderStatus = status;
    d.receiveTime = order.receiveTime;
    d.userOrderId = order.userOrderId;
    d.text = std::string(text);
    d.decimalPositionValues[3] = kDecimalNull;
    // A default that the bar handler replaces for fills, where it tells the first from the later
    // ones.
    d.orderTradeFlag = status == ORDER_ACCEPTED ? 0 : 3;
    d.insertTime = order.insertTime;
    if (status == ORDER_PARTIALLY_FILLED || status == ORDER_FILLED) {
        d.startMatchTime = startMatchTime_;
        d.endMatchTime = endMatchTime_;
    }
    return d;
}

bool CryptoHandler::refuseAtIntake(CryptoUserOrderInfo& o) {
    if (refuseForEmptySymbol(o)) return true;
    if (o.orderType != 0 && o.orderType != 5 && o.orderType != 6) {
        MESUtil::ScopedFlag refusing(refusingAtIntake_);
        outputEntrustInfo(o, lastQuoteTime_, true);
        rejectOrder(o, lastQuoteTime_, ORDER_REJECTED, RejectText::badOrderType(o.orderType));
        return true;
    }
    return refuseInvalidOrder(o, true);
}

std::string CryptoHandler::limitPriceGridRefusal(const CryptoUserOrderInfo& order) const {
    // Null must be tested first: it is the most negative value and would otherwise be reported as
    // a price below 0.
    if (order.displayPrice == kDecimalNull) return RejectText::kNoPrice;
    if (order.displayPrice >= 0) return std::string();
    return "The order price " + decimal_scaling::toText(order.displayPrice, scale_) + " of " + symbol_ +
           " is below 0: a price is a number from 0.";
}

OpenOrderRow CryptoHandler::openOrderRow(const CryptoUserOrderInfo& o, Scaled openQty, bool resting) const {
    OpenOrderRow r;
    r.orderId = o.orderId;
    r.timestamp = o.orderTime;
    r.symbol = symbol_;
    r.decimalPrice = o.displayPrice;
    r.decimalTotalQty = o.orderQty;
    r.decimalOpenQty = openQty;
    r.direction = o.direction;
    r.isMatching = resting;
    for (Scaled& v : r.decimalPositionValues) v = kDecimalNull;
    r.updateTime = lastQuoteTime_;
    return r;
}

}  // namespace hcx::MatchingEnginePlugin
