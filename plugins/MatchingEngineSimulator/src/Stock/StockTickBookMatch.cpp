// Matching a user order that became active against the tick handler's picture of its book: the
// limit walk both exchanges share, trading-unit rounding and the fill row.
#include <algorithm>

#include "Stock/StockTickHandler.h"
#include "hcx/Clock.h"
#include "mes/MESUtil.h"
#include "mes/RejectionTexts.h"

namespace hcx {
namespace MatchingEnginePlugin {

using ExtraType::UserOrderInfo;

// Rounds down only. For kind 0 a buy of 250 becomes 200 and a buy of 99 becomes 0, while sells
// keep odd quantities; for kind 2 both sides go to tens, so 259 becomes 250.
long long StockTickHandler::roundToTradingUnit(long long qty, bool isBuy) const {
    switch (boardKind) {
        case 0:
            return isBuy ? qty / 100 * 100 : qty;
        case 2:
            return qty / 10 * 10;
        default:
            return qty;
    }
}

// The smaller of two bounds: the ratio applied to what the level still holds, and what is left of
// its share once earlier takings are counted.
long long StockTickHandler::levelShare(const OrderBookLevel& level) const {
    const double ratio = config->orderBookMatchingRatio;
    return std::min(MESUtil::ratioShare(level.qty, ratio), MESUtil::shareLeft(level.qty, level.taken, ratio));
}

// The sum of both fields stays the same, so levelShare can still tell how much was taken: 1000 and
// 0 become 700 and 300 after taking 300.
void StockTickHandler::consumeLevel(OrderBookLevel& level, long long qty) {
    level.qty -= qty;
    level.taken += qty;
}

void StockTickHandler::stampMatchEnd() {
    endMatchTime = config->outputTimeInfo ? Util::getNanoEpochTime() + localOffset : 0;
}

// The quantity must not exceed the order's remainder. The status is chosen before the remainder
// shrinks, as an exact match means filled.
void StockTickHandler::writeFill(UserOrderInfo& order, long long time, long long price, long long qty) {
    stampMatchEnd();
    const int status = qty == order.remainQty ? ORDER_FILLED : ORDER_PARTIALLY_FILLED;
    fillMatchResultTable(symbol, order, time, static_cast<double>(price) / 1000.0, qty, status, 0, std::string(), true);
    order.remainQty -= qty;
}

void StockTickHandler::rejectWrongKind(UserOrderInfo& order, long long time) {
    // Acknowledged first, as every other refusal of a taken-in order is.
    MESUtil::ScopedFlag refusing(refusingAtIntake);
    outputEntrustInfo(order, time, 0, false);
    rejectOrder(order, time, ORDER_REJECTED, RejectText::wrongOrderType(order.orderType, ""));
}

void StockTickHandler::cancelUnmatchable(UserOrderInfo& order, long long time) {
    outputEntrustInfo(order, time, 0, true);
    cancelRemainQty(order, time, 0, false);
}

void StockTickHandler::matchLimitOrderByCurrentBook(OrderBookSnapshot& picture, UserOrderInfo& order, long long time) {
    std::vector<OrderBookLevel>& levels = oppositeLevels(picture, order.isBuy);
    auto acceptable = [&order](long long price) {
        // A price of 0 ends the walk; for a buy it would otherwise pass as better than any
        // positive limit.
        return price != 0 && (order.isBuy ? price <= order.price : price >= order.price);
    };
    // Indices: an extension appends to `levels` while the walk runs.
    for (size_t i = 0; i < levels.size() && order.remainQty > 0 && acceptable(levels[i].price); ++i)
        takeFromLevel(picture, i, order, time, true);
}

// Takes one level's share for the order. With report off no row is written, but the level and the
// order are still reduced.
void StockTickHandler::takeFromLevel(OrderBookSnapshot& picture, size_t index, UserOrderInfo& order, long long time,
                                     bool report) {
    std::vector<OrderBookLevel>& levels = oppositeLevels(picture, order.isBuy);
    // This reference holds only until extendPicture, which may append to the same vector and move
    // its elements.
    OrderBookLevel& level = levels[index];
    const long long fill = roundToTradingUnit(std::min(order.remainQty, levelShare(level)), order.isBuy);
    const bool lastHeld = index + 1 == levels.size();
    if (fill > 0) {
        const long long price = level.price;
        consumeLevel(level, fill);
        if (report) {
            writeFill(order, time, price, fill);
        } else {
            order.remainQty -= fill;
        }
        if (lastHeld && order.remainQty > 0) extendPicture(picture, order.isBuy, order.remainQty);
    } else if (lastHeld) {
        // A last level whose share rounds to 0 must not end the walk, so deeper levels are
        // requested for the whole remainder.
        extendPicture(picture, order.isBuy, order.remainQty);
    }
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
