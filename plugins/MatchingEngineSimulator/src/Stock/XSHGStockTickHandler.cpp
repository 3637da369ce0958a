/*
 * Rebuilds one symbol's Shanghai book from the exchange records and matches user orders against
 * it. User orders are matched on a picture of the book, whose levels are used up as they fill, so
 * later orders on the same picture find less. Exchange records go into orderBook itself, and
 * matchRemainedOrders decides whether a record may also fill user orders already resting, and from
 * which side. That decision looks up the trade's orders in orderBook, so it depends on whether the
 * record has been applied yet.
 */
#include "Stock/XSHGStockTickHandler.h"

#include <algorithm>

#include "Stock/StockTickRecordRouting.h"
#include "mes/MESUtil.h"

namespace hcx {
namespace MatchingEnginePlugin {

using ExtraType::UserOrderInfo;

namespace {

constexpr int MARKET_LEVELS = 5;

}  // namespace

// The base is constructed before the orderBook member, so its constructor may keep the reference
// but must not use the book yet.
XSHGStockTickHandler::XSHGStockTickHandler(const std::string& symbol, Config* config, const OutputTableList& tables,
                                           ExtraType::MESExtraConfig& extra)
    : StockTickHandler(symbol, "XSHG", config, tables, extra, orderBook), orderBook(symbol) {}

void XSHGStockTickHandler::matchOrderByCurrentBook(OrderBookSnapshot& picture, UserOrderInfo& order, long long time) {
    const int kind = order.orderType;
    if (kind == 5) {
        outputEntrustInfo(order, time, 0, true);
        matchLimitOrderByCurrentBook(picture, order, time);
        return;
    }
    const bool restRest = kind == 1 || kind == 8;
    if (kind != 0 && kind != 7 && !restRest) return rejectWrongKind(order, time);
    const std::vector<OrderBookLevel>& opposite = oppositeLevels(picture, order.isBuy);
    // A first level priced 0 counts as an empty side, the same as no levels at all.
    const bool present = !opposite.empty() && opposite.front().price != 0;
    if (!restRest) {
        // Has to precede outputEntrustInfo, so that the order is reported with the price 0.
        if (!present && kind == 0) order.price = 0;
        outputEntrustInfo(order, time, 0, true);
        long long lastFillPrice = 0;
        if (present) matchMarketOrderByCurrentBook(MARKET_LEVELS, picture, order, lastFillPrice, time);
        if (order.remainQty != 0) {
            // The cancel row needs the remaining quantity, so it is written before that is set to
            // 0.
            fillMatchResultTable(symbol, order, time, 0.0, order.remainQty, ORDER_CANCELLED, 0, std::string(), present);
            order.remainQty = 0;
        }
        return;
    }
    long long lastFillPrice = 0;
    outputEntrustInfo(order, time, 0, true);
    matchMarketOrderByCurrentBook(MARKET_LEVELS, picture, order, lastFillPrice, time);
    if (order.remainQty == 0) return;
    if (lastFillPrice > 0) {
        // Needs no withinLimitTable: the walk stops before any level beyond the limit table, so a
        // fill price is already inside it.
        order.price = lastFillPrice;
    } else {
        // Nothing filled: the rest waits at the best price of its own side, within its own price.
        const std::vector<OrderBookLevel>& own = order.isBuy ? picture.bidLevels : picture.offerLevels;
        if (own.empty() || own.front().price == 0) return cancelRemainQty(order, time, 0, false);
        // A buy priced 10050 with the best bid at 10000 waits at 10000; a sell priced 9950 with
        // the best offer at 10010 waits at 10010.
        order.price = withinLimitTable(order.isBuy, order.isBuy ? std::min(order.price, picture.bestBid)
                                                                : std::max(order.price, picture.bestOffer));
    }
    order.orderType = 5;
    order.limitPrice = order.price;
}

void XSHGStockTickHandler::matchMarketOrderByCurrentBook(int maxLevels, OrderBookSnapshot& picture, UserOrderInfo& order,
                                                         long long& lastFillPrice, long long time) {
    std::vector<OrderBookLevel>& levels = oppositeLevels(picture, order.isBuy);
    // The index counts levels looked at, not levels filled, so a level skipped below still uses up
    // one of maxLevels.
    for (size_t i = 0; static_cast<long long>(i) < maxLevels && i < levels.size() && order.remainQty > 0; ++i) {
        OrderBookLevel& level = levels[i];
        // A buy at 10020 facing offers at 10000, 10010 and 10030 can take the first two and stops
        // at the third.
        if (level.price == 0 || (order.isBuy ? level.price > order.price : level.price < order.price) ||
            beyondLimitTable(order.isBuy, level.price))
            break;
        const long long fill = roundToTradingUnit(std::min(order.remainQty, levelShare(level)), order.isBuy);
        // Rounding to the trading unit can leave nothing to take here, yet a deeper level may
        // still offer enough.
        if (fill <= 0) continue;
        consumeLevel(level, fill);
        lastFillPrice = level.price;
        writeFill(order, time, level.price, fill);
    }
}

void XSHGStockTickHandler::handleHqOrder(const HqTickOrderInfo& record) { applyRecordToBook(orderBook, record); }

void XSHGStockTickHandler::matchRemainedOrders(const HqTickOrderInfo& record) {
    // Without resting orders nobody fills: the two order look-ups below are not needed.
    if (buyOrders.empty() && sellOrders.empty()) return;
    // An exchange order may fill resting user orders from its own side; a trade may do so only if
    // the check below allows it.
    bool usable = record.sourceType == 0;
    bool buyAggressor = record.isBuy;
    // A trade naming an order the book never held executed an order that never rested.
    if (!usable && orderBook.isMarketOrderTrade(record.buyNo, record.sellNo)) {
        usable = true;
        // The higher order number is taken as the later arrival, hence the aggressor: buyNo 120
        // against sellNo 95 makes the buyer the aggressor.
        buyAggressor = record.buyNo > record.sellNo;
    }
    fillRestingFrom(record, usable, buyAggressor);
}

bool XSHGStockTickHandler::prepareFlowRecord(HqTickOrderInfo& record, OrderBookSnapshot& view) {
    // A record without a price is turned away before the snapshot is taken, leaving the view
    // untouched.
    if (record.price == 0) return false;
    orderBook.snapshot(config->depth, true, view, record.qty);
    return true;
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
