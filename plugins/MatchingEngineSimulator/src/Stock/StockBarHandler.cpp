// The bar handler's state, order intake, bar step, reset and result rows. The matching rules
// are in StockBarMatching.cpp.
#include "Stock/StockBarHandler.h"

#include "hcx/Clock.h"
#include "mes/ArrivalQueue.h"
#include "mes/MESUtil.h"
#include "mes/TradingRules.h"
#include "mes/RejectionTexts.h"

namespace hcx {
namespace MatchingEnginePlugin {

using ExtraType::UserOrderInfo;
namespace Rules = TradingRules;

namespace {

constexpr int MARKET = 0;
constexpr int LIMIT = 5;
constexpr int CANCEL = 6;

}  // namespace

MidLowSnapshotHandler::MidLowSnapshotHandler(const std::string& symbol, const std::string& exchange, Config* config,
                                             const OutputTableList& tables, ExtraType::MESExtraConfig& extra)
    : StockHandler(symbol, exchange, config, tables, extra), dayMode(config->dataType != 4) {
    // Only the snapshot handlers report their rows as composite records.
    writer.skipOrderDetailRecords();
}

long long MidLowSnapshotHandler::stamp() const {
    return config->outputTimeInfo ? Util::getNanoEpochTime() + localOffset : 0;
}

void MidLowSnapshotHandler::addResting(const UserOrderInfo& order) {
    (order.isBuy ? buyOrders : sellOrders).emplace(order, OrderRemainInfo{order.remainQty, 0});
}

void MidLowSnapshotHandler::insertUserOrder(UserOrderInfo& order) {
    insertUserOrderInternal(order);
    outTradeDetail();
}

void MidLowSnapshotHandler::insertUserOrderInternal(UserOrderInfo& order) {
    startMatchTime = stamp();
    const long long now = lastQuoteTime;
    order.insertTime = now;
    // An unlimited latency is no delay.
    order.effectiveTime = Rules::effectiveTime(order.sendingTime, config->latency);

    if (const char* why = RejectText::symbolRefusal(symbol)) {
        if (order.orderType == CANCEL) {
            rejectOrder(order, now, CANCEL_REJECTED, why);
        } else {
            outputEntrustInfo(order, now, 0, false);
            rejectOrder(order, now, ORDER_REJECTED, why);
        }
        return;
    }
    if (order.orderType != MARKET && order.orderType != LIMIT && order.orderType != CANCEL) {
        outputEntrustInfo(order, now, 0, false);
        fillMatchResultTable(symbol, order, now, 0.0, 0, ORDER_REJECTED, 0, RejectText::badOrderType(order.orderType),
                             false);
        return;
    }
    const std::string invalid = intakeRefusal(order);
    if (!invalid.empty()) {
        outputEntrustInfo(order, now, 0, false);
        rejectOrder(order, now, ORDER_REJECTED, invalid);
        return;
    }
    if (order.orderType == CANCEL) {
        // Once a day bar has come, a cancel is answered at once: no later bar of the day would
        // execute it. Before the symbol's first bar it waits for that bar, as its order does.
        if (now != 0 && (dayMode || now >= order.effectiveTime)) {
            cancelUserOrder(order, now, false);
        } else {
            queueByArrival(unhandledCancels, order);
        }
        return;
    }
    if (dayMode) {
        if (now != 0) {
            handleDayUserOrder(currentBar, order, now);
        } else {
            queueByArrival(unhandledOrders, order);
        }
        return;
    }
    if (config->outputOrderTradeFlag) activeOrderIds.insert(order.orderId);
    if (order.orderType == MARKET) {
        // Before any bar its rows carry the order's own time, not the empty quote time (1970).
        handleMinuteMarketUserOrder(currentBar, order, now != 0 ? now : order.effectiveTime, now);
        return;
    }
    const int mode = config->matchingMode;
    const bool matchable = now != 0 && ((mode == 1 && currentBar.tradeTime > order.effectiveTime) ||
                                        (mode == 2 && currentBar.tradeTime >= order.effectiveTime));
    if (!matchable) {
        queueByArrival(unhandledOrders, order);
        return;
    }
    outputEntrustInfo(order, now, 0, true);
    if (mode == 2 && now == order.effectiveTime) {
        matchUserOrder(currentBar, order, currentBar.close, now);
    } else {
        matchUserOrder(currentBar, order, order.isBuy ? currentBar.low : currentBar.high, now);
    }
    if (order.remainQty == 0) {
        activeOrderIds.erase(order.orderId);
    } else {
        addResting(order);
    }
}

void MidLowSnapshotHandler::insertQuote(const MidLowFreqHqInfo& bar) {
    startMatchTime = stamp();
    const long long time = bar.tradeTime;
    if (dayMode) {
        setCurrentBar(bar);
        lastQuoteTime = time;
    }
    // Minute bars: orders that became due meet the bar that was current until now first.
    matchUnhandledOrders(time);
    outTradeDetail();
    // A day bar is current already, with what its waiting orders took of its share.
    if (!dayMode) setCurrentBar(bar);
    lastQuoteTime = time;
    matchRemainedOrders(time);
    outTradeDetail();
}

void MidLowSnapshotHandler::matchUnhandledOrders(long long time) {
    if (dayMode) {
        // Cancellations sent before this bar come first: the orders they name have not traded yet.
        runDueCancels(time);
        while (!unhandledOrders.empty()) {
            UserOrderInfo order = unhandledOrders.front();
            unhandledOrders.pop_front();
            handleDayUserOrder(currentBar, order, time);
        }
        return;
    }
    while (!unhandledOrders.empty() && unhandledOrders.front().effectiveTime < time) {
        // Cancels sent before the order go first; one of them may take the order itself out of
        // the list, so the front is looked at again after each.
        if (!unhandledCancels.empty() && unhandledCancels.front().effectiveTime < unhandledOrders.front().effectiveTime) {
            UserOrderInfo cancel = unhandledCancels.front();
            unhandledCancels.pop_front();
            cancelUserOrder(cancel, time, false);
            continue;
        }
        UserOrderInfo order = unhandledOrders.front();
        unhandledOrders.pop_front();
        if (order.orderType == LIMIT) {
            outputEntrustInfo(order, time, 0, true);
            if (order.effectiveTime == lastQuoteTime && config->matchingMode == 2)
                matchUserOrder(currentBar, order, currentBar.close, time);
            // The rest meets the new bar in the same step.
            if (order.remainQty != 0) addResting(order);
        } else {
            handleMinuteMarketUserOrder(currentBar, order, time, time);
        }
    }
    runDueCancels(time);
}

void MidLowSnapshotHandler::runDueCancels(long long time) {
    while (!unhandledCancels.empty() && unhandledCancels.front().effectiveTime <= time) {
        UserOrderInfo cancel = unhandledCancels.front();
        unhandledCancels.pop_front();
        cancelUserOrder(cancel, time, false);
    }
}

void MidLowSnapshotHandler::matchRemainedOrders(long long time) {
    if (dayMode) return;
    const long long barTime = lastQuoteTime;
    matchInTimeOrder(sellOrders, buyOrders, [barTime](const UserOrderInfo& o) { return o.effectiveTime < barTime; },
                     timeOrder,
                     [&](UserOrderInfo& o) {
                         matchUserOrder(currentBar, o, o.isBuy ? currentBar.low : currentBar.high, time);
                     });
}

void MidLowSnapshotHandler::reset(bool cancelOpenOrders) {
    const long long time = lastQuoteTime;
    if (cancelOpenOrders) {
        MESUtil::ScopedFlag atQuoteTime(refusingAtIntake);
        for (UserOrderInfo& order : unhandledOrders) {
            outputEntrustInfo(order, time, LLONG_MIN, false);
            fillMatchResultTable(symbol, order, time, 0.0, order.remainQty, ORDER_CANCELLED, LLONG_MIN, std::string(),
                                 true);
        }
        for (RestingOrders* side : {&buyOrders, &sellOrders})
            for (const auto& [order, remain] : *side)
                fillMatchResultTable(symbol, order, time, 0.0, remain.remainQty, ORDER_CANCELLED, LLONG_MIN,
                                     std::string(), true);
    }
    // Cleared before the flush: rows an append refuses stay queued for the next flush, and the
    // handler is reset all the same.
    unhandledOrders.clear();
    unhandledCancels.clear();
    buyOrders.clear();
    sellOrders.clear();
    activeOrderIds.clear();
    startMatchTime = endMatchTime = 0;
    lastQuoteTime = 0;
    setCurrentBar(MidLowFreqHqInfo());
    upLimitPrice = LLONG_MAX;
    downLimitPrice = 0;
    outTradeDetail();
}

void MidLowSnapshotHandler::fillMatchResultTable(const std::string&, const UserOrderInfo& order, long long time,
                                                 double tradePrice, long long tradeQty, int status, long long,
                                                 const std::string& text, bool) {
    logRejection(status, text);
    // Bars carry no queue: the position values stay null.
    TradeDetail detail = buildDetail(order, time, tradePrice, tradeQty, status, text);
    detail.tradeTime = time;
    if (status == ORDER_PARTIALLY_FILLED || status == ORDER_FILLED) {
        // The first fill of an order taken in on a minute bar is a new order's; later ones are a
        // resting order's. Every day-bar fill is a new order's.
        detail.orderTradeFlag = dayMode || activeOrderIds.erase(order.orderId) > 0 ? 2 : 1;
    } else if (status != ORDER_ACCEPTED) {
        activeOrderIds.erase(order.orderId);
    }
    writer.add(std::move(detail));
    startMatchTime = stamp();
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
