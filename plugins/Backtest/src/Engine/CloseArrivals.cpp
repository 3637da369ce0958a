// The stock and credit engines on snapshot and tick data: an order whose latency carries it to the
// close or later is refused at the close's quote as outside the trading hours. A day whose last quote
// comes before that arrival (no 15:00:00 snapshot or record) has no such quote: the day's end refuses
// it the same way.
#include "backtest/engine/BacktestEngine.h"
#include "mes/RejectionTexts.h"
#include "mes/TradingRules.h"

namespace hcx {
namespace BacktestPlugin {

namespace Rules = MatchingEnginePlugin::TradingRules;

long long BacktestEngine::noLaterThanQuote(long long stamp, long long sent) const {
    if (!profile.venueSymbols || lastQuotationTime == 0 || stamp == NULL_LONG || stamp <= lastQuotationTime) return stamp;
    // An order stamped ahead of the engine keeps its own time (see stampNoEarlierThanOrder).
    if (sent != NULL_LONG && sent > lastQuotationTime) return stamp;
    return lastQuotationTime;
}

void BacktestEngine::refuseArrivingAfterClose(Heap* heap) {
    if (!profile.venueSymbols || profile.quotation.isBar() || isMatchingMode3 || config.mutualTrigger ||
        Rules::isNoLatency(config.latency) || lastQuotationTime == 0)
        return;
    const auto arrivingAfterClose = [&](const GeneralOrderInfo& order) {
        // A stop-loss/take-profit mother (5, 6) goes to the book as a plain order does.
        const bool plainInBook = order.algoOrderType == 0 || order.algoOrderType == 5 || order.algoOrderType == 6;
        if (!plainInBook || order.hasEnded() || order.tradeQty != 0 || order.timestamp == NULL_LONG) return false;
        const long long arrival = Rules::effectiveTime(order.timestamp, config.latency);
        // Reached by a quote, the simulator has judged it already.
        if (arrival <= lastQuotationTime) return false;
        return !Rules::inStockTradingHours(Rules::timeOfDay(arrival));
    };
    closeOpenOrdersAtDayEnd(arrivingAfterClose, true, [&](GeneralOrderInfo& order) {
        // Acknowledged (unless it was when taken) and refused as the close's quote would, at the day's
        // last quote.
        order.updateTime = noLaterThanQuote(Rules::effectiveTime(order.timestamp, config.latency), order.timestamp);
        if (!config.immediateOrderConfirmation) endOwnOrder(heap, order, 4, std::string());
        endOwnOrder(heap, order, -1, MatchingEnginePlugin::RejectText::kOutsideTradingHours);
        // A refused mother ends as the book's refusal ends it: it filled nothing to watch.
        if (order.algoOrderType != 0) {
            order.isFinished = true;
            algoOrderHandler.finishedAlgoMothers[order.orderId] = order;
        }
    });
}

}  // namespace BacktestPlugin
}  // namespace hcx
