// The options engine's end of a trading day: reservations released, expired options closed at
// their latest price, the order and trade sequence numbers restarted, afterTrading and the day's
// records.
#include <string>

#include "backtest/OptionBacktestEngine.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

const char* const AUTO_CLOSE_LABEL = "__auto_close_position_on_last_trading_day";

}  // namespace

void OptionBacktestEngine::closeExpiredPositions() {
    GeneralOrderInfo order;
    order.label = AUTO_CLOSE_LABEL;
    order.timestamp = lastQuotationTime;
    order.updateTime = lastQuotationTime;
    order.account = "option";
    double total = 0;
    auto closeSide = [&](PositionMap& side, bool isLong) {
        for (auto& [symbol, p] : side) {
            // On or before: an expiry without data on its own date still closes at the next day's end.
            if (p->positionQty == 0 || p->lastTradingDay <= 0 || p->lastTradingDay > currentTradeDate) continue;
            auto known = lastPrices.find(symbol);
            const double price = known == lastPrices.end() ? 0.0 : known->second;
            if (known == lastPrices.end()) lastPrices[symbol] = 0.0;
            order.orderId = nextOrderId++;
            order.symbol = symbol;
            order.direction = isLong ? 3 : 4;
            order.orderQty = p->positionQty;
            order.price = price;
            total += p->closePosition(price, p->positionQty, isLong, true);
            long long seqNum = 0;
            long long tradeSeqNum = 0;
            fillPriceTradeOrRejectTradeDetail(order, false, seqNum, tradeSeqNum, price, std::string(),
                                              BondBilateralOrder());
        }
    };
    closeSide(longPositions, true);
    closeSide(shortPositions, false);
    accountInfo->cash += total;
    realizedProfit += total;
}

void OptionBacktestEngine::exerciseBeforeDayEnd(Heap* heap) {
    if (config.isMultiAssetSubEngine) exerciseOnLastTradingDay(heap);
}

void OptionBacktestEngine::releaseDayReservations() {
    for (auto& entry : openOrders) {
        GeneralOrderInfo& order = entry.second;
        // A buy-open order took its funds from the cash when it was accepted.
        if (order.direction == 1 || order.direction == 3) accountInfo->cash += order.frozenCash;
        order.frozenCash = 0;
    }
    releaseCloseReservations();
}

void OptionBacktestEngine::resetDailyCounters() {
    nextSeqNum = 1;
    nextTradeSeqNum = 1;
}

void OptionBacktestEngine::recordDay() {
    computeDailyPosition(true);
    computePortfoliosHelper(true, false, true);
}

void OptionBacktestEngine::handleAccountSettment(bool countDay) {
    if (countDay) ++summary.settledDays;
    summary.accountSettled = false;
    computeDailyPosition(countDay);
    if (isSharedAccount) return;
    computePortfoliosHelper(true, false, countDay);
    computeDailyPortfolios(portfolios.dailyColumns);
}

}  // namespace BacktestPlugin
}  // namespace hcx
