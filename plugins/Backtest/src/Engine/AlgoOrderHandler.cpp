// Algorithm orders: which submit types an engine admits, the price rules of stop-loss/take-profit
// orders, the automatic open/close direction, and the monitoring that turns a reached price into
// a child order closing what the mother filled.
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backtest/engine/BacktestEngine.h"
#include "hcx/Exceptions.h"
#include "backtest/MessagePrefix.h"
#include "Engine/CashTexts.h"
#include "Position/QuantitySums.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// The lower of the two prices a closing limit sell (after a buy) can take; a closing buy, priced
// above its trigger, is always above zero.
double lowestClosingSellPrice(const GeneralOrderInfo& order) {
    return std::min(order.stopPrice, order.takeProfitPrice) - order.slippage;
}

}  // namespace

AlgorithmOrder algorithmOrderOf(const GeneralOrderInfo& order) {
    AlgorithmOrder entry;
    entry.orderId = order.orderId;
    entry.symbol = order.symbol;
    entry.symbolSource = order.symbolSource;
    entry.algoType = order.algoOrderType;
    entry.qty = filledQuantity(order);
    entry.direction = order.direction;
    return entry;
}

std::string BacktestEngine::takenAlgoOrderTypes() const {
    if (takesPlainOrdersOnly()) return "0";
    std::string types = "0";
    if (takesStopLossOrders()) types += ", 5, 6";
    if (profile.bilateralQuoteOrders) types += ", 8, 9";
    return types;
}

bool BacktestEngine::checkAlgoOrder(int submitType) const {
    if (submitType == 0) return false;
    // Taken as a plain order, a mistyped type (7 for 6) would send an order without its stop.
    const bool stops = submitType == 5 || submitType == 6, quotes = submitType == 8 || submitType == 9;
    const bool taken =
        !takesPlainOrdersOnly() && ((stops && takesStopLossOrders()) || (quotes && profile.bilateralQuoteOrders));
    if (!taken)
        throw RuntimeException(algoOrderTypeText(submitType, engineKindName(config), takenAlgoOrderTypes()));
    if (quotes && config.jit) throw RuntimeException(PREFIX + "Not support algorithm type 8 and 9 in JIT mode.");
    if (!config.enableAlgoOrder) {
        throw RuntimeException(PREFIX + "Invalid config: need set enableAlgoOrder to enable order type other than 0.");
    }
    return submitType == 5 || submitType == 6;
}

bool BacktestEngine::checkInvalidAlgoSubmit(bool isAlgo, GeneralOrderInfo& order, std::string& reason) const {
    if (!isAlgo) return false;
    if (order.price <= 0 || order.stopPrice <= 0 || order.takeProfitPrice <= 0) {
        reason = "orderPrice, stopPrice and takeProfitPrice must be greater than zero";
    } else if (order.direction == 1 && order.stopPrice >= order.takeProfitPrice) {
        reason = "takeProfitPrice price must be greater than stopPrice when direction is 1";
    } else if (order.direction == 2 && order.stopPrice <= order.takeProfitPrice) {
        reason = "takeProfitPrice price must be less than stopPrice when direction is 2";
    } else if (!std::isfinite(order.slippage) || order.slippage == NULL_DOUBLE) {
        // Read as a number the empty value would price the closing order at about 1.8e308.
        reason = "slippage must be a finite number, not empty";
    } else if (order.slippage < 0) {
        // Below zero it would price the closing order better than its trigger, beyond the day's
        // limits at worst, and the order would be refused when the trigger comes.
        reason = "slippage must not be less than zero";
    } else if (order.algoOrderType == 5 && order.direction == 1 && lowestClosingSellPrice(order) <= 0) {
        // Known now: the closing limit order would be refused only when the trigger comes, leaving
        // the position open. A closing market order (6) is sent without a price.
        reason = "stopPrice and takeProfitPrice less the slippage must be greater than zero";
    } else if (order.algoOrderType == 5) {
        reason = closingLimitRefusal(order);
    }
    return !reason.empty();
}

std::string BacktestEngine::closingLimitRefusal(const GeneralOrderInfo& order) const {
    const bool sells = order.direction == 1;
    const std::pair<const char*, double> triggers[] = {{"stopPrice", order.stopPrice},
                                                       {"takeProfitPrice", order.takeProfitPrice}};
    for (const auto& [name, trigger] : triggers) {
        // The price submitAlgoSubOrderHelper gives the closing order, computed alike.
        const double price = sells ? trigger - order.slippage : trigger + order.slippage;
        std::string why = fixedPriceRefusal(order.symbol, price);
        if (why.empty()) continue;
        if (why.back() == '.') why.pop_back();
        const char* const side = sells ? " less the slippage would be refused when the trigger comes ("
                                       : " plus the slippage would be refused when the trigger comes (";
        return std::string("the closing order at ") + name + side + why + ")";
    }
    return std::string();
}

void BacktestEngine::handleAutoAlgoOrder(GeneralOrderInfo& order, long long available) const {
    if (order.direction != 1 && order.direction != 2) {
        throw RuntimeException(PREFIX + "Only support direction 1 and 2 in algorithm type 9 order.");
    }
    if (order.orderQty <= available) order.direction = order.direction == 1 ? 3 : 4;
}

GeneralOrderInfo BacktestEngine::submitAlgoSubOrderHelper(const AlgorithmOrder& algo, const GeneralOrderInfo& mother,
                                                          long long time) {
    if (mother.direction != 1 && mother.direction != 2) {
        throw RuntimeException(PREFIX + "Invalid direction of an algorithm order.");
    }
    GeneralOrderInfo child;
    if (mother.direction == 1) {
        child.price = (algo.triggerKind == TAKE_PROFIT ? mother.takeProfitPrice : mother.stopPrice) - mother.slippage;
        child.direction = 3;
    } else {
        child.price = (algo.triggerKind == STOP_LOSS ? mother.stopPrice : mother.takeProfitPrice) + mother.slippage;
        child.direction = 4;
    }
    child.symbol = algo.symbol;
    child.symbolSource = mother.symbolSource;
    child.status = 4;
    child.timestamp = child.updateTime = time;
    child.orderType = mother.algoOrderType == 5 ? 5 : 0;
    // A closing market order fills at the quote's price: it goes without one, as a user's market
    // order may, and its rows show so.
    if (child.orderType == 0) child.price = 0;
    // Computed, a price on the grid may miss its point by a double's error (3600 - 0.2f).
    child.price = gridPriceOf(child.price);
    child.orderQty = algo.qty;
    child.orderId = nextOrderId++;
    child.motherOrderId = algo.orderId;
    child.motherAlgoType = algo.algoType;
    return child;
}

ClosingSplit BacktestEngine::closingSplit(const AlgorithmOrder& entry, const GeneralOrderInfo& mother) {
    // What the mother filled (not what a cancellation added to its traded quantity), or the rest an
    // earlier closing order left.
    const long long armed = entry.armedQty >= 0 ? entry.armedQty : filledQuantity(mother);
    ClosingSplit split;
    // Under T+1 shares the order itself bought today wait for a later day. Whatever else was bought
    // today takes nothing from it, and holds nothing of it back.
    if (armed > 0 && !entry.boughtBeforeToday && closesOnlyEarlierDaysBuys(mother)) {
        split.waits = true;
        return split;
    }
    const long long sellable = std::max(sellableToClose(mother), 0LL);
    split.send = std::min(armed, sellable);
    // Shares other open orders closing the side hold (the strategy's own sales, other brackets'
    // closing orders) are still held: the part they cover waits for them, the rest was sold.
    long long reserved = 0;
    for (const auto& [id, rest] : restingClosesOf(mother)) {
        reserved = saturatedQuantitySum(reserved, rest);
        split.heldBack.holders.push_back(id);
    }
    split.heldBack.qty = std::min(armed - split.send, reserved);
    // Under T+1 shares bought today (by other orders, after the order's own were sold by hand) are
    // held but not free today: a closing order for them could only be refused, so the part they
    // cover waits for the day's end, when they become sellable.
    const long long boughtToday = std::max(heldToClose(mother) - sellable, 0LL);
    split.heldBack.boughtToday = std::min(armed - split.send - split.heldBack.qty, boughtToday);
    // With nothing held at all the whole is sent, and its refusal tells why nothing was closed.
    if (split.send == 0 && split.heldBack.qty == 0 && split.heldBack.boughtToday == 0) split.send = armed;
    return split;
}

std::vector<std::pair<long long, long long>> BacktestEngine::restingClosesOf(const GeneralOrderInfo& mother) const {
    const int closing = mother.direction == 1 ? 3 : 4;
    std::vector<std::pair<long long, long long>> resting;
    for (const auto& [id, order] : openOrders) {
        if (order.symbol != mother.symbol || order.direction != closing || order.hasEnded()) continue;
        const long long rest = order.orderQty - filledQuantity(order);
        if (rest > 0) resting.emplace_back(id, rest);
    }
    std::sort(resting.begin(), resting.end());
    return resting;
}

long long BacktestEngine::unfilledRestOf(long long id) const {
    // A cancelled order freed its rest (a hand sale the strategy took back): those shares are held.
    auto cancelled = cancelledOrders.find(id);
    const GeneralOrderInfo* order = cancelled != cancelledOrders.end() ? &cancelled->second : nullptr;
    if (order == nullptr) {
        auto open = openOrders.find(id);
        if (open == openOrders.end() || open->second.hasEnded()) return 0;
        order = &open->second;
    }
    return std::max(order->orderQty - filledQuantity(*order), 0LL);
}

void BacktestEngine::rearmUnfilledClosings() {
    AlgoOrderHandler& h = algoOrderHandler;
    // What each order closing a side left unfilled this day: shares still held that it no longer
    // holds. A mother's own closing order's rest is its own; what other orders left goes, in the
    // order the mothers were sent, to those whose trigger found these orders holding their shares.
    std::unordered_map<long long, long long> left;
    auto leftOf = [&](long long id) -> long long& {
        auto found = left.find(id);
        if (found == left.end()) found = left.emplace(id, unfilledRestOf(id)).first;
        return found->second;
    };
    std::map<long long, long long> rests;
    for (const auto& [id, order] : openOrders) {
        if ((order.motherAlgoType == 5 || order.motherAlgoType == 6) && !order.hasEnded()) {
            long long& rest = leftOf(id);
            rests[order.motherOrderId] += rest;
            rest = 0;
        }
    }
    for (const auto& [motherId, held] : h.heldBackCloses) {
        long long wanted = held.qty;
        for (long long holder : held.holders) {
            long long& rest = leftOf(holder);
            const long long taken = std::min(wanted, rest);
            rest -= taken;
            wanted -= taken;
        }
        rests[motherId] += held.qty - wanted + held.boughtToday;
    }
    // Never armed again for more than a side holds.
    std::map<std::pair<std::string, int>, long long> holding;
    for (const auto& [motherId, rest] : rests) {
        auto mother = h.closingMothers.find(motherId);
        if (mother == h.closingMothers.end() || rest <= 0) continue;
        const GeneralOrderInfo& order = mother->second;
        auto side = holding.find({order.symbol, order.direction});
        if (side == holding.end()) {
            long long held = std::max(heldToClose(order), 0LL);
            for (const auto& resting : restingClosesOf(order)) held = saturatedQuantitySum(held, resting.second);
            side = holding.emplace(std::make_pair(order.symbol, order.direction), held).first;
        }
        const long long qty = std::min(rest, side->second);
        side->second -= qty;
        if (qty <= 0) continue;
        // The trigger holds on a later day as well: a closing limit order reached at a day's last
        // bar under matchingMode 1 could not have traded at all.
        GeneralOrderInfo armed = order;
        armed.isFinished = true;
        AlgorithmOrder entry = algorithmOrderOf(armed);
        entry.armedQty = qty;
        h.algoOrders[armed.symbol].push_back(entry);
        h.finishedAlgoMothers[armed.orderId] = armed;
    }
    h.closingMothers.clear();
    h.heldBackCloses.clear();
    for (auto& [symbol, entries] : h.algoOrders) {
        for (AlgorithmOrder& entry : entries) entry.boughtBeforeToday = true;
    }
}

void BacktestEngine::monitorAlgorithmOrderHelper(Heap* heap, const std::string& symbol, long long time, double price) {
    algoMonitorQueue.clear();
    AlgoOrderHandler& h = algoOrderHandler;
    auto bySymbol = h.algoOrders.find(symbol);
    if (bySymbol == h.algoOrders.end()) return;
    size_t at = 0;
    // The entry is copied before any call that may submit orders (and so register new entries).
    while (true) {
        bySymbol = h.algoOrders.find(symbol);
        if (bySymbol == h.algoOrders.end() || at >= bySymbol->second.size()) break;
        std::vector<AlgorithmOrder>& entries = bySymbol->second;
        AlgorithmOrder entry = entries[at];
        const long long id = entry.orderId;
        auto open = openOrders.find(id);
        auto finished = h.finishedAlgoMothers.find(id);
        if (open == openOrders.end() && finished == h.finishedAlgoMothers.end()) {
            throw RuntimeException(PREFIX + "Can't get user order info of backtest id " + std::to_string(id) + ".");
        }
        if (h.cancelledAlgoIds.count(id) != 0) {
            if (finished != h.finishedAlgoMothers.end()) h.finishedAlgoMothers.erase(finished);
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(at));
            continue;
        }
        const GeneralOrderInfo mother = open != openOrders.end() ? open->second : finished->second;
        if (mother.expireTime != LLONG_MIN && time >= mother.expireTime && !mother.isFinished) {
            algoMonitorQueue.push_back(id);
        }
        bool takeProfit = false;
        bool stopLoss = false;
        if (mother.direction == 1) {
            takeProfit = price >= mother.takeProfitPrice;
            stopLoss = price <= mother.stopPrice;
        } else if (mother.direction == 2) {
            takeProfit = price <= mother.takeProfitPrice;
            stopLoss = price >= mother.stopPrice;
        }
        if ((takeProfit && stopLoss) || (mother.direction != 1 && mother.direction != 2)) {
            throw RuntimeException(PREFIX + "Invalid takeProfitPrice or stopLossPrice of algorithm order.");
        }
        if (!takeProfit && !stopLoss) {
            ++at;
            continue;
        }
        // A trigger ends the order's buying (or selling) whatever it may close now: the rest of a
        // mother still open is cancelled, and the mother stays monitored for what it filled.
        if (!mother.isFinished) {
            algoMonitorQueue.push_back(id);
            h.restCancelsAtTrigger.insert(id);
        }
        ClosingSplit split = closingSplit(entry, mother);
        if (split.waits) {
            ++at;
            continue;
        }
        entry.qty = split.send;
        entry.triggerKind = takeProfit ? TAKE_PROFIT : STOP_LOSS;
        entries[at].triggerKind = entry.triggerKind;
        GeneralOrderInfo motherCopy = mother;
        h.closingMothers[id] = mother;
        if (split.heldBack.qty > 0 || split.heldBack.boughtToday > 0) {
            h.heldBackCloses[id] = std::move(split.heldBack);
        }
        submitAlgoSubOrder(heap, entry, motherCopy, time);
        h.finishedAlgoMothers.erase(id);
        // The child's reports may have registered entries of their own: they only ever join the end.
        std::vector<AlgorithmOrder>& after = h.algoOrders[symbol];
        after.erase(after.begin() + static_cast<std::ptrdiff_t>(at));
    }
    bySymbol = h.algoOrders.find(symbol);
    if (bySymbol != h.algoOrders.end() && bySymbol->second.empty()) h.algoOrders.erase(bySymbol);
}

void BacktestEngine::filldAlgoInfoPriceTrade(bool isAlgo, GeneralOrderInfo& order) {
    if (!isAlgo) return;
    algoOrderHandler.algoOrders[order.symbol].push_back(algorithmOrderOf(order));
    order.isFinished = true;
    order.tradeQty = order.orderQty;
    algoOrderHandler.finishedAlgoMothers[order.orderId] = order;
}

}  // namespace BacktestPlugin
}  // namespace hcx
