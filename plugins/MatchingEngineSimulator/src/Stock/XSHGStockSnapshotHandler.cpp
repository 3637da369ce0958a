// Shanghai: best-five market orders (0, and 7 bounded by its price) cancel what they cannot take;
// types 1 and 8 take at most five levels and rest the rest as a limit order at the last fill price.
#include "Stock/XSHGStockSnapshotHandler.h"

#include <algorithm>

namespace hcx {
namespace MatchingEnginePlugin {

void XSHGStockSnapshotHandler::matchOrderByCurrentBook(ExtraType::HqSnapshotInfo& quote,
                                                       ExtraType::UserOrderInfo& order, long long time) {
    // Read once, before matching changes the order, so the calls below all use the same value.
    const long long queueQty = rowQueueQty(order);
    const int type = order.orderType;
    long long lastTradePrice = 0;
    switch (type) {
        case 5: {
            outputEntrustInfo(order, time, queueQty, true);
            bool matched = false;
            matchLimitOrderByCurrentBook(quote, time, order, false, matched, queueQty);
            return;
        }
        case 0:
        case 7:
            // A best price of 0 means the opposite side has nothing to trade with: the order is
            // reported and cancelled without a matching walk.
            if (bestPrice(quote, !order.isBuy) == 0) {
                // Type 7 keeps its price, which is its bound; type 0 is reported with 0.
                if (type == 0) order.price = 0;
                outputEntrustInfo(order, time, queueQty, true);
                cancelRemainQty(order, time, queueQty, false);
                return;
            }
            outputEntrustInfo(order, time, queueQty, true);
            matchMarketOrderByCurrentBook(quote, time, order, lastTradePrice, true, queueQty, 5);
            cancelRemainQty(order, time, queueQty, true);
            return;
        case 1:
        case 8: {
            outputEntrustInfo(order, time, queueQty, true);
            matchMarketOrderByCurrentBook(quote, time, order, lastTradePrice, true, queueQty, 5);
            // Still 0 means no level was filled. Otherwise the order becomes a limit order at the
            // last fill: after fills at 10000 and 10010 it rests at 10010, subject to
            // withinLimitTable.
            if (lastTradePrice != 0) {
                order.orderType = 5;
                order.price = order.limitPrice = withinLimitTable(order.isBuy, lastTradePrice);
                return;
            }
            // Without the negation used above, this is the order's own side; if it is empty there
            // is no price to rest at.
            const long long best = bestPrice(quote, order.isBuy);
            if (best == 0) {
                cancelRemainQty(order, time, queueQty, true);
                return;
            }
            order.orderType = 5;
            // A buy priced 10050 with the best bid at 10000 rests at 10000, while one priced 9990
            // stays at 9990. A sell takes the higher of the two prices.
            order.price = order.limitPrice =
                withinLimitTable(order.isBuy, order.isBuy ? std::min(order.price, best) : std::max(order.price, best));
            return;
        }
        default:
            refuseOrderType(order, time);
    }
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
