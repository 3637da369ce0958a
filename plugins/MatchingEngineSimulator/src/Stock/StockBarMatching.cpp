// How one user order meets one bar: price limits, the tradability of the bar's price, the price
// test, the share of the bar's volume (one share for all the orders the bar fills) in whole trading
// units, and the market and day-bar wrappers that cancel what the single match leaves.
#include <algorithm>

#include "Stock/StockBarHandler.h"
#include "mes/MESUtil.h"
#include "mes/RejectionTexts.h"

namespace hcx {
namespace MatchingEnginePlugin {

using ExtraType::UserOrderInfo;

namespace {

// A working price of 0 (a market sell) or INT64_MAX (a market buy) is no limit.
bool isSetPrice(long long price) { return price != 0 && price != LLONG_MAX; }

}  // namespace

bool MidLowSnapshotHandler::tradableBarPrice(const MidLowFreqHqInfo& bar, long long barPrice, bool isBuy) const {
    if (barPrice > upLimitPrice || barPrice < downLimitPrice) return false;
    if (bar.upLimitPrice != 0 && barPrice > bar.upLimitPrice) return false;
    if (bar.downLimitPrice != 0 && barPrice < bar.downLimitPrice) return false;
    // Nobody sells at the upper limit of a bar locked there, nor buys at its lower limit.
    if (isBuy) return barPrice != upLimitPrice && !(bar.upLimitPrice != 0 && barPrice == bar.upLimitPrice);
    return barPrice != downLimitPrice && !(bar.downLimitPrice != 0 && barPrice == bar.downLimitPrice);
}

long long MidLowSnapshotHandler::tradableQty(const MidLowFreqHqInfo& bar, const UserOrderInfo& order) const {
    // Truncated toward zero; a negative or null volume (or a NaN ratio) offers nothing. The orders
    // of one bar share its one share.
    const long long available =
        MESUtil::shareLeft(std::max(bar.volume, 0LL) - barVolumeTaken, barVolumeTaken, config->orderBookMatchingRatio);
    long long qty = std::min(order.remainQty, available);
    if (boardKind == 0 && order.isBuy) qty = qty / 100 * 100;
    if (boardKind == 2) qty = qty / 10 * 10;
    return std::max(qty, 0LL);
}

void MidLowSnapshotHandler::matchUserOrder(const MidLowFreqHqInfo& bar, UserOrderInfo& order, long long barPrice,
                                           long long time) {
    const std::string reason = isValidUserOrder(order);
    if (!reason.empty()) {
        rejectOrder(order, time, ORDER_REJECTED, reason);
        return;
    }
    if (order.orderType != 0 && order.orderType != 5)
        throw RuntimeException(RejectText::wrongOrderType(order.orderType, ""));
    const bool limited = isSetPrice(order.price);
    if (limited) {
        const long long p = order.price;
        if (p > upLimitPrice || p < downLimitPrice || (bar.upLimitPrice != 0 && p > bar.upLimitPrice) ||
            (bar.downLimitPrice != 0 && p < bar.downLimitPrice)) {
            rejectOrder(order, time, ORDER_REJECTED, RejectText::kOutsideLimits);
            return;
        }
    }
    // A bar without this price (null in its column) has nothing to trade at.
    if (!isSetPrice(barPrice)) return;
    if (!tradableBarPrice(bar, barPrice, order.isBuy)) return;
    if (order.isBuy ? order.price < barPrice : order.price > barPrice) return;
    const long long qty = tradableQty(bar, order);
    if (qty == 0) return;
    const bool full = qty == order.remainQty;
    order.remainQty -= qty;
    barVolumeTaken += qty;
    endMatchTime = stamp();
    // A limit order trades at its own price whenever the bar reaches it.
    const long long price = limited ? order.price : barPrice;
    fillMatchResultTable(symbol, order, time, static_cast<double>(price) / 1000.0, qty,
                         full ? ORDER_FILLED : ORDER_PARTIALLY_FILLED, 0, std::string(), true);
}

void MidLowSnapshotHandler::handleMinuteMarketUserOrder(const MidLowFreqHqInfo& bar, UserOrderInfo& order,
                                                        long long time, long long quoteTime) {
    outputEntrustInfo(order, time, 0, true);
    if (quoteTime == 0) {
        rejectOrder(order, time, ORDER_REJECTED, RejectText::kNoBarForMarketOrder);
        return;
    }
    order.price = order.isBuy ? LLONG_MAX : 0;
    // A market order sent without a price shows the close it was measured against, if there is one.
    if (order.limitPrice == 0) order.limitPrice = std::max(bar.close, 0LL);
    matchUserOrder(bar, order, bar.close, time);
    cancelRemainQty(order, time, 0, true);
}

void MidLowSnapshotHandler::handleDayUserOrder(const MidLowFreqHqInfo& bar, UserOrderInfo& order, long long time) {
    outputEntrustInfo(order, time, 0, true);
    if (lastQuoteTime == 0) {
        rejectOrder(order, time, ORDER_REJECTED, RejectText::kNoQuoteYet);
        return;
    }
    const long long price = config->matchingMode == 1 ? bar.close : bar.open;
    if (order.orderType == 0) {
        order.price = order.isBuy ? LLONG_MAX : 0;
        if (order.limitPrice == 0) order.limitPrice = std::max(price, 0LL);
    }
    matchUserOrder(bar, order, price, time);
    // A day order never rests.
    cancelRemainQty(order, time, 0, true);
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
