// Shenzhen: best-five (0) and all-level (1) market orders cancel what they cannot take; type 4 is
// fill or kill; only limit orders rest.
#include "Stock/XSHEStockSnapshotHandler.h"

namespace hcx {
namespace MatchingEnginePlugin {

void XSHEStockSnapshotHandler::matchOrderByCurrentBook(ExtraType::HqSnapshotInfo& quote,
                                                       ExtraType::UserOrderInfo& order, long long time) {
    const long long queueQty = rowQueueQty(order);
    const int type = order.orderType;
    if (type == 5) {
        outputEntrustInfo(order, time, queueQty, true);
        bool matched = false;
        matchLimitOrderByCurrentBook(quote, time, order, false, matched, queueQty);
        return;
    }
    if (type != 0 && type != 1 && type != 4) {
        refuseOrderType(order, time);
        return;
    }
    if (bestPrice(quote, !order.isBuy) == 0) {
        order.price = 0;
        outputEntrustInfo(order, time, queueQty, true);
        cancelRemainQty(order, time, queueQty, false);
        return;
    }
    outputEntrustInfo(order, time, queueQty, true);
    long long lastTradePrice = 0;
    if (type == 4) {
        // Probe on copies: the real levels change only when the whole quantity can be taken.
        ExtraType::HqSnapshotInfo probeQuote = quote;
        ExtraType::UserOrderInfo probeOrder = order;
        matchMarketOrderByCurrentBook(probeQuote, time, probeOrder, lastTradePrice, false, queueQty, -1);
        if (probeOrder.remainQty == 0)
            matchMarketOrderByCurrentBook(quote, time, order, lastTradePrice, true, queueQty, -1);
    } else {
        matchMarketOrderByCurrentBook(quote, time, order, lastTradePrice, true, queueQty, type == 0 ? 5 : -1);
    }
    cancelRemainQty(order, time, queueQty, true);
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
