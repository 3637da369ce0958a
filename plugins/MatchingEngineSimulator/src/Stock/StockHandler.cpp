/*
 * Holds one symbol's user orders around matching: refuses those that break a rule, carries out
 * cancels, lists what is open and builds the output rows. Resting orders sit in buyOrders and
 * sellOrders, orders not yet in effect in unhandledOrders, and waiting cancels in
 * unhandledCancels. The checks return a refusal text, empty when the order passes, and rejectOrder
 * turns such a text into a row. Acknowledgement, fill, cancel and refusal rows alike go through
 * fillMatchResultTable, whose time stamps depend on refusingAtIntake.
 */
#include "mes/StockHandler.h"

#include <algorithm>

#include "hcx/Clock.h"
#include "hcx/simulator/SimulatorManager.h"
#include "mes/MESUtil.h"
#include "mes/SimulatorLog.h"
#include "mes/TradingRules.h"
#include "mes/RejectionTexts.h"

namespace hcx {
namespace MatchingEnginePlugin {

using ExtraType::UserOrderInfo;
namespace Rules = TradingRules;

namespace {

constexpr int LIMIT = 5;
constexpr int CANCEL = 6;

// A refused cancel request shows no quantity, no price and the buy direction.
void clearCancelRequest(UserOrderInfo& cancel) {
    // noDirection is cleared too, because buildDetail would otherwise show a null direction
    // instead of 1.
    cancel.orderQty = 0;
    cancel.price = 0;
    cancel.limitPrice = 0;
    cancel.isBuy = true;
    cancel.noDirection = false;
}

}  // namespace

// Only "XSHG" gets exchangeCode 0; whatever else is passed gets 2 and so follows the other branch
// of each exchange test.
StockHandler::StockHandler(const std::string& symbol, const std::string& exchange, Config* config,
                           const OutputTableList& tables, ExtraType::MESExtraConfig& extra)
    : symbol(symbol), config(config), outputTables(tables), writer(config, exchange, tables, &extra),
      noLatency(Rules::isNoLatency(config->latency)), boardKind(Rules::stockBoardKind(symbol, exchange, config->dataType)),
      priceGrid(Rules::stockPriceGrid(symbol, exchange)),
      exchangeCode(exchange == "XSHG" ? 0 : 2), isDayBar(config->dataType == 5), extraConfig(&extra) {
    long long now = Util::getNanoEpochTime();
    // The distance from epoch to local time is measured once, so that later clock readings need an
    // addition only. At UTC+8 it is 28,800,000,000,000 ns.
    localOffset = Util::toLocalNanoTimestamp(now) - now;
    const bool withPosition = config->outputQueuePosition != 0;
    // Names and types must follow the same flag, which openOrders also reads before it fills the
    // position columns.
    openOrderNames = withPosition ? SimulatorManager::OPEN_ORDER_NAMES_WITH_POSITION : SimulatorManager::OPEN_ORDER_NAMES;
    openOrderTypes = withPosition ? SimulatorManager::OPEN_ORDER_TYPES_WITH_POSITION : SimulatorManager::OPEN_ORDER_TYPES;
}

StockHandler::~StockHandler() = default;

// Judges an order about to take effect: hours first, then quantity, then price limits, so an order
// that breaks several rules reports the first. Neither mutualTrigger mode nor day bars check the
// hours.
std::string StockHandler::isValidUserOrder(const UserOrderInfo& order, long long quoteTime) const {
    if (!extraConfig->mutualTrigger && !isDayBar) {
        bool inHours = Rules::inStockTradingHours(Rules::timeOfDay(order.effectiveTime));
        // An order stamped within hours still fails if the quote is later and outside them. A
        // quoteTime that is not later, such as 0, leaves the first answer standing.
        if (inHours && quoteTime > order.effectiveTime)
            inHours = Rules::inStockTradingHours(Rules::timeOfDay(quoteTime));
        if (!inHours) return RejectText::kOutsideTradingHours;
    }
    if (!Rules::stockQtyAllowed(boardKind, order.isBuy, order.orderQty, order.orderType == LIMIT, isDayBar))
        return RejectText::kBadQty;
    // These types bring no price of their own, so there is nothing to hold against the limits.
    if (isMarketWithoutPrice(order.orderType)) return std::string();
    if (order.price > upLimitPrice || order.price < downLimitPrice) return RejectText::kOutsideLimits;
    // Needed besides the limit test: with a downLimitPrice of 0, a price of 0 is not below the
    // limit and would pass.
    if (readsPrice(order.orderType) && order.price <= 0) return RejectText::kOutsideLimits;
    return std::string();
}

// Checks what can be judged on arrival without a quote. Cancels pass here because cancelUserOrder
// judges them against the order they name.
std::string StockHandler::intakeRefusal(const UserOrderInfo& order) const {
    if (order.orderType == CANCEL) return std::string();
    if (!venueRefusal.empty()) return venueRefusal;
    // Read as a sell, an empty direction would sell what nobody asked to.
    if (order.noDirection) return RejectText::kNoDirection;
    if (order.orderQty <= 0) return RejectText::kBadQty;
    // Every type that reads `price` is held to a limit order's checks of it, since it may rest at
    // it; a Shenzhen 7 to 10 is refused by its type instead.
    if (!readsPrice(order.orderType)) return std::string();
    if (Rules::outsidePriceRange(order.offGridPrice, 1000)) return Rules::priceRangeRefusal(symbol, order.offGridPrice, 1000);
    // Read as 0, an empty price would be a limit nobody gave: a buy resting at 0, a sell taking any bid.
    if (order.offGridPrice == NULL_DOUBLE) return RejectText::kNoPrice;
    if (order.price <= 0) return RejectText::kOutsideLimits;
    // A nonzero offGridPrice keeps the price as it was sent, and the refusal is built from that;
    // with 0, `price` itself is tested against the symbol's grid.
    if (order.offGridPrice != 0) return Rules::offThousandthsRefusal(symbol, order.offGridPrice, priceGrid);
    return Rules::priceGridRefusal(symbol, order.price, priceGrid);
}

// Gives its answer in two ways: a text for bad hours or quantity, or wrongType with an empty text.
// A caller must therefore read wrongType before it takes an empty text as a pass.
std::string StockHandler::unquotedRefusal(const UserOrderInfo& order, bool& wrongType) const {
    wrongType = false;
    if (order.orderType == CANCEL) return std::string();
    if (!extraConfig->mutualTrigger && !isDayBar &&
        !Rules::inStockTradingHours(Rules::timeOfDay(order.effectiveTime)))
        return RejectText::kOutsideTradingHours;
    if (!Rules::stockQtyAllowed(boardKind, order.isBuy, order.orderQty, order.orderType == LIMIT, isDayBar))
        return RejectText::kBadQty;
    // Both exchanges take 0 to 3 and 5; Shenzhen 4 too, Shanghai 7 to 10.
    const int type = order.orderType;
    // So type 8 is taken with exchangeCode 0 and is wrong with 2, while type 4 is the reverse.
    const bool taken = (type >= 0 && type <= 3) || type == 5 ||
                       (exchangeCode == 0 ? type >= 7 && type <= 10 : type == 4);
    wrongType = !taken;
    return std::string();
}

// The scoped flag makes buildDetail stamp the row with the given time, even when the order's
// effectiveTime is later.
void StockHandler::rejectOrder(UserOrderInfo& order, long long time, OrderStatus status, const std::string& reason) {
    MESUtil::ScopedFlag refusing(refusingAtIntake);
    if (order.orderType == 6) {
        clearCancelRequest(order);
    } else {
        // With nothing left open, a later cancelRemainQty on this order writes no second closing
        // row.
        order.remainQty = 0;
        if (isMarketWithoutPrice(order.orderType)) order.price = 0;
    }
    fillMatchResultTable(symbol, order, time, 0.0, 0, status, 0, reason, true);
}

// Writes the acceptance row at most once per order. The acknowledged flag is a field of the order
// itself, so an order moved on to the book is not accepted twice.
void StockHandler::outputEntrustInfo(UserOrderInfo& order, long long time, long long queueQty, bool withPosition) {
    if (!config->outputAcknowledgement) return;
    if (!withPosition && isMarketWithoutPrice(order.orderType)) order.price = 0;
    if (order.acknowledged) return;
    fillMatchResultTable(symbol, order, time, 0.0, 0, ORDER_ACCEPTED, queueQty, std::string(), withPosition);
    order.acknowledged = true;
}

// Closes whatever is still open. The row reports the cancelled quantity in the trade quantity with
// a trade price of 0, so remainQty is zeroed only after it is written.
void StockHandler::cancelRemainQty(UserOrderInfo& order, long long time, long long queueQty, bool withPosition) {
    if (order.remainQty == 0) return;
    fillMatchResultTable(symbol, order, time, 0.0, order.remainQty, ORDER_CANCELLED, queueQty, std::string(), withPosition);
    order.remainQty = 0;
}

// Searches both books, then the orders not yet in effect. `time` stamps the cancelled rows and
// refusalTime the refusals; a refusalTime of LLONG_MIN means that `time` serves for both.
void StockHandler::cancelUserOrder(UserOrderInfo& cancel, long long time, bool, long long refusalTime) {
    const long long refused = refusalTime == LLONG_MIN ? time : refusalTime;
    if (!extraConfig->mutualTrigger && !isDayBar) {
        bool inWindow = Rules::inStockNoCancelWindow(Rules::timeOfDay(cancel.effectiveTime));
        // The window is tested at the latest quote's time too, so a request stamped before the
        // window is refused once a quote inside it has come.
        if (!inWindow && lastQuoteTime > cancel.effectiveTime)
            inWindow = Rules::inStockNoCancelWindow(Rules::timeOfDay(lastQuoteTime));
        if (inWindow) {
            rejectOrder(cancel, refused, CANCEL_REJECTED, RejectText::kNoCancelWindow);
            return;
        }
    }
    bool found = false;
    for (RestingOrders* side : {&buyOrders, &sellOrders}) {
        auto entry = std::find_if(side->begin(), side->end(),
                                  [&](const auto& e) { return e.first.orderId == cancel.orderId; });
        if (entry == side->end()) continue;
        found = true;
        // The request must be sent strictly later than its order: an order sent at 100 is
        // cancelled by a request sent at 101 and kept against one sent at 100.
        if (cancel.sendingTime > entry->first.sendingTime) {
            fillMatchResultTable(symbol, entry->first, time, 0.0, entry->second.remainQty, ORDER_CANCELLED,
                                 entry->second.queueQty, std::string(), true);
            // Erased only after the row is written, since the row reads the order and its
            // remaining quantity from this entry.
            side->erase(entry);
        } else {
            // rejectOrder wipes the request's quantity, price and direction, so it gets a copy and
            // the request stays whole for the rest of the search.
            UserOrderInfo copy = cancel;
            rejectOrder(copy, refused, CANCEL_REJECTED, RejectText::kCancelTooEarly);
        }
    }
    // An order that has not taken effect yet is found too, whatever the latency: a cancel never
    // misses an order the engine holds.
    auto pending = std::find_if(unhandledOrders.begin(), unhandledOrders.end(),
                                [&](const UserOrderInfo& o) { return o.orderId == cancel.orderId; });
    if (pending != unhandledOrders.end()) {
        if (cancel.sendingTime <= pending->sendingTime) {
            rejectOrder(cancel, refused, CANCEL_REJECTED, RejectText::kCancelTooEarly);
            return;
        }
        if (isMarketWithoutPrice(pending->orderType)) pending->price = 0;
        // Accepted first, if that has not happened yet, so the cancelled row never precedes the
        // acceptance when acknowledgements are on.
        outputEntrustInfo(*pending, time, LLONG_MIN, false);
        fillMatchResultTable(symbol, *pending, time, 0.0, pending->remainQty, ORDER_CANCELLED, LLONG_MIN, std::string(), true);
        unhandledOrders.erase(pending);
        return;
    }
    // `found` is also set when a resting order was matched but the request came too early, which
    // keeps that request from being refused a second time as unknown.
    if (!found) rejectOrder(cancel, refused, CANCEL_REJECTED, RejectText::kCancelUnknown);
}

// Empties both waiting lists without matching anything: each waiting cancel is refused, market
// kinds are accepted and then refused, and other orders enter the book if isValidUserOrder passes
// them.
void StockHandler::triggerMarketOrderAfter1500InMutualTrigger(long long time) {
    for (UserOrderInfo& cancel : unhandledCancels) {
        clearCancelRequest(cancel);
        fillMatchResultTable(symbol, cancel, time, 0.0, 0, CANCEL_REJECTED, 0,
                             RejectText::kCancelAfterCloseQuote, true);
    }
    unhandledCancels.clear();
    for (UserOrderInfo& order : unhandledOrders) {
        // Types 7 to 10 carry a price, so they are named here explicitly; otherwise they would go
        // on to rest in the book.
        const bool market = isMarketWithoutPrice(order.orderType) || (order.orderType >= 7 && order.orderType <= 10);
        if (config->outputAcknowledgement) {
            if (isMarketWithoutPrice(order.orderType)) order.price = 0;
            if (!order.acknowledged) {
                fillMatchResultTable(symbol, order, time, 0.0, 0, ORDER_ACCEPTED, LLONG_MIN, std::string(), false);
                order.acknowledged = true;
            }
        }
        if (market) {
            order.remainQty = 0;
            if (isMarketWithoutPrice(order.orderType)) order.price = 0;
            // Written directly, because rejectOrder would raise refusingAtIntake and stamp the row
            // with `time` even before the order's effectiveTime.
            fillMatchResultTable(symbol, order, time, 0.0, 0, ORDER_REJECTED, 0,
                                 RejectText::kMarketOrderAfterCloseQuote, true);
            continue;
        }
        std::string reason = isValidUserOrder(order);
        if (!reason.empty()) {
            rejectOrder(order, time, ORDER_REJECTED, reason);
            continue;
        }
        (order.isBuy ? buyOrders : sellOrders).emplace(order, OrderRemainInfo{order.remainQty, 0});
    }
    unhandledOrders.clear();
}

// Lists buys, then sells, then orders not yet in effect; isMatching is true only for the resting
// ones. The open quantity of a resting order comes from the map's value, that of a waiting one
// from the order itself.
std::vector<OpenOrderRow> StockHandler::openOrders() const {
    const bool withPosition = config->outputQueuePosition != 0;
    std::vector<OpenOrderRow> rows;
    rows.reserve(buyOrders.size() + sellOrders.size() + unhandledOrders.size());
    auto rowOf = [this](const UserOrderInfo& order, long long openQty, bool resting) {
        OpenOrderRow row;
        row.orderId = order.orderId;
        row.timestamp = order.sendingTime;
        row.symbol = symbol;
        // Prices are held in thousandths: 10500 is shown as 10.5.
        row.price = static_cast<double>(order.limitPrice) / 1000.0;
        row.totalQty = order.orderQty;
        row.openQty = openQty;
        row.direction = order.isBuy ? 1 : 2;
        row.isMatching = resting;
        return row;
    };
    for (const RestingOrders* side : {&buyOrders, &sellOrders}) {
        for (const auto& [order, remain] : *side) {
            rows.push_back(rowOf(order, remain.remainQty, true));
            if (withPosition) {
                addQueuePosition(rows.back(), order);
                rows.back().updateTime = lastQuoteTime;
            }
        }
    }
    for (const UserOrderInfo& order : unhandledOrders) {
        rows.push_back(rowOf(order, order.remainQty, false));
        // Before the first quote lastQuoteTime is 0, and the row keeps its default updateTime
        // instead.
        if (withPosition && lastQuoteTime != 0) rows.back().updateTime = lastQuoteTime;
    }
    return rows;
}

void StockHandler::logRejection(int status, const std::string& reason) {
    if (status == ORDER_REJECTED) mesLog<severity_type::debug>("reject user order: ", reason);
    if (status == CANCEL_REJECTED) mesLog<severity_type::debug>("reject cancel user order: ", reason);
}

// Fills one output row from the order and the handler's state, and changes neither.
TradeDetail StockHandler::buildDetail(const UserOrderInfo& order, long long time, double tradePrice, long long tradeQty,
                                      int status, const std::string& text) const {
    TradeDetail d;
    d.orderId = order.orderId;
    d.symbol = symbol;
    d.direction = order.noDirection ? NULL_INT : order.isBuy ? 1 : 2;
    d.sendingTime = order.sendingTime;
    // An off-grid price is refused as sent, and shown as sent, not as the thousandths it was read to.
    const double limitPrice =
        order.offGridPrice != 0 ? order.offGridPrice : static_cast<double>(order.limitPrice) / 1000.0;
    // clearCancelRequest leaves offGridPrice alone, so a refused cancel has its price forced to 0
    // here.
    d.limitPrice = status == CANCEL_REJECTED ? 0.0 : limitPrice;
    d.orderQty = order.orderQty;
    // Never shown before the order took effect; but a refused order never takes effect, and the
    // rows of a refusal or a reset carry the time given (the latest quote's), not a later stamp.
    d.tradeTime = refusingAtIntake ? time : std::max(time, order.effectiveTime);
    // Under mutualTrigger all symbols share the engine's clock: a symbol's quote stamped before
    // another symbol's later one never stamps a row behind the rows that later quote wrote.
    if (extraConfig->mutualTrigger) d.tradeTime = std::max(d.tradeTime, extraConfig->latestQuoteTime);
    d.tradePrice = tradePrice;
    d.tradeQty = tradeQty;
    d.orderStatus = status;
    d.receiveTime = order.receiveTime;
    d.userOrderId = order.userOrderId;
    d.text = text;
    const bool fill = status == ORDER_PARTIALLY_FILLED || status == ORDER_FILLED;
    // Acceptance gives 0, a fill during newOrderPhase 2, any other fill 1, and cancels and
    // refusals 3.
    d.orderTradeFlag = status == ORDER_ACCEPTED ? 0 : fill ? (newOrderPhase ? 2 : 1) : 3;
    d.insertTime = order.insertTime;
    const bool timeInfo = config->outputTimeInfo;
    // Rows that are not fills carry LLONG_MIN; a fill carries 0 when time information is switched
    // off.
    d.startMatchTime = fill ? (timeInfo ? startMatchTime : 0) : LLONG_MIN;
    d.endMatchTime = fill ? (timeInfo ? endMatchTime : 0) : LLONG_MIN;
    return d;
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
