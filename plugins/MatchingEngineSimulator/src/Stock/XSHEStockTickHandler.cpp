#include "Stock/XSHEStockTickHandler.h"

#include <climits>

#include "Stock/StockTickRecordRouting.h"
#include "mes/MESUtil.h"

namespace hcx {
namespace MatchingEnginePlugin {

using ExtraType::UserOrderInfo;

XSHEStockTickHandler::XSHEStockTickHandler(const std::string& symbol, Config* config, const OutputTableList& tables,
                                           ExtraType::MESExtraConfig& extra, long long preClose)
    : StockTickHandler(symbol, "XSHE", config, tables, extra, orderBook), orderBook(symbol, preClose) {}

void XSHEStockTickHandler::matchOrderByCurrentBook(OrderBookSnapshot& picture, UserOrderInfo& order, long long time) {
    const int kind = order.orderType;
    if (kind == 5) {
        outputEntrustInfo(order, time, 0, true);
        matchLimitOrderByCurrentBook(picture, order, time);
        return;
    }
    if (kind != 0 && kind != 1 && kind != 4) return rejectWrongKind(order, time);
    const std::vector<OrderBookLevel>& opposite = oppositeLevels(picture, order.isBuy);
    if (opposite.empty() || opposite.front().price == 0) {
        order.price = 0;
        return cancelUnmatchable(order, time);
    }
    outputEntrustInfo(order, time, 0, true);
    if (kind == 4) {
        // Fill or kill: a probe on copies decides; the real picture is consumed only by a full fill.
        OrderBookSnapshot probePicture = picture;
        UserOrderInfo probeOrder = order;
        matchMarketOrderByCurrentBook(INT_MAX, probePicture, probeOrder, time, false);
        if (probeOrder.remainQty != 0) return cancelRemainQty(order, time, LLONG_MIN, true);
        matchMarketOrderByCurrentBook(INT_MAX, picture, order, time, true);
        return;
    }
    matchMarketOrderByCurrentBook(kind == 0 ? 5 : INT_MAX, picture, order, time, true);
    cancelRemainQty(order, time, 0, true);
}

void XSHEStockTickHandler::matchMarketOrderByCurrentBook(int maxLevels, OrderBookSnapshot& picture, UserOrderInfo& order,
                                                         long long time, bool report) {
    std::vector<OrderBookLevel>& levels = oppositeLevels(picture, order.isBuy);
    // Indices: an extension appends to `levels` while the walk runs.
    for (size_t i = 0; static_cast<long long>(i) < maxLevels && i < levels.size() && order.remainQty > 0 &&
                       levels[i].price != 0 && !beyondLimitTable(order.isBuy, levels[i].price);
         ++i)
        takeFromLevel(picture, i, order, time, report);
}

void XSHEStockTickHandler::handleHqOrder(const HqTickOrderInfo& record) { applyRecordToBook(orderBook, record); }

void XSHEStockTickHandler::applyToBookOnly(const HqTickOrderInfo& record) {
    // beforeRecord and matchRemainedOrders as they run without user orders: the held market order
    // is still followed, so that user orders arriving later are held back while it executes.
    if (pendingTaken && record.sourceType == 0) {
        pendingTaken = false;
        if (heldOrder.qty > 0) heldOrder.price = orderBook.lastPrice();
    }
    bool usable = false, buyAggressor = false;
    followMarketOrder(record, usable, buyAggressor);
    applyRecordToBook(orderBook, record);
}

void XSHEStockTickHandler::beforeRecord(const HqTickOrderInfo& record, long long previous) {
    if (pendingTaken) {
        // User orders wait while the held market order's trades come in.
        if (record.sourceType != 0) return;
        pendingTaken = false;
        if (heldOrder.qty > 0) {
            // What the market order did not get from its trades acts as a limit at the last price.
            newOrderPhase = false;
            heldOrder.price = orderBook.lastPrice();
            matchRemainedOrders(heldOrder);
        }
    }
    StockTickHandler::beforeRecord(record, previous);
}

bool XSHEStockTickHandler::followMarketOrder(const HqTickOrderInfo& record, bool& usable, bool& buyAggressor) {
    if (record.sourceType == 1 && record.orderType == 1) {
        pendingTaken = false;
        return false;
    }
    if (record.sourceType == 0 && record.orderType == 1) {
        // An exchange market order fills nobody itself; its trades will.
        pendingTaken = true;
        heldOrder = record;
        heldOrder.orderType = 2;
        heldOrder.price = record.isBuy ? orderBook.bestOffer() : orderBook.bestBid();
        return false;
    }
    usable = record.sourceType == 0;
    buyAggressor = record.isBuy;
    if (!usable && pendingTaken) {
        // A trade without a positive quantity takes nothing from the held order.
        if (record.qty > 0) heldOrder.qty = MESUtil::saturatingAdd(heldOrder.qty, -record.qty);
        usable = true;
        buyAggressor = heldOrder.isBuy;
    }
    return true;
}

void XSHEStockTickHandler::matchRemainedOrders(const HqTickOrderInfo& record) {
    bool usable = false, buyAggressor = false;
    if (followMarketOrder(record, usable, buyAggressor)) fillRestingFrom(record, usable, buyAggressor);
}

bool XSHEStockTickHandler::prepareFlowRecord(HqTickOrderInfo& record, OrderBookSnapshot& view) {
    orderBook.snapshot(config->depth, true, view, record.qty);
    if (record.orderType == 3) {
        const std::vector<OrderBookLevel>& own = record.isBuy ? view.bidLevels : view.offerLevels;
        record.price = own.empty() ? 0 : own.front().price;
    }
    return record.price != 0 && !orderBook.isTooAggressive(record.price, record.isBuy);
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
