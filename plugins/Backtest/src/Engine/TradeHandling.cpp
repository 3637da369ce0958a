// The simulator's reports on user orders: rows queued while an order is inserted, a batch handled
// in a fixed order (the order's state, the asset engine's positions, the trade details, the
// onTrade message, finished orders, onOrder), fills made without the simulator, two-sided quotes
// split into their children, and the end-of-day reset of the order bookkeeping.
// The strategy's onOrder and onTrade are called here for every engine: through the engine's
// strategy caller when it has one (the caller takes the messages as dictionaries, compiled or
// not), else through the bound callbacks.
#include <algorithm>
#include <string>
#include <vector>

#include "Callers/UserPolicy.h"
#include "backtest/OnOrderDataBilateral.h"
#include "backtest/TradeRecordList.h"
#include "backtest/SymbolUtil.h"
#include "backtest/engine/BacktestEngine.h"
#include "hcx/Exceptions.h"
#include "hcx/VectorFactory.h"
#include "backtest/MessagePrefix.h"

namespace hcx {
namespace BacktestPlugin {

namespace {


bool isFill(int status) { return status == 0 || status == 1; }

}  // namespace

long long filledQuantity(const GeneralOrderInfo& order) {
    if (order.status != 2) return order.tradeQty;
    return order.tradeQty - static_cast<long long>(order.cancelQty);
}

bool BacktestEngine::queueTradeRow(const std::vector<ConstantSP>& row) {
    // The simulator refills the row's values for its next report: keep copies.
    std::vector<ConstantSP> copy;
    copy.reserve(row.size() + 5);
    for (const ConstantSP& value : row) copy.push_back(value->getValue());
    pendingTrades.push_back(std::move(copy));
    return !isInsertingOrder;
}

void BacktestEngine::handleTradeRecords(Heap* heap, const PositionUpdate& updatePosition) {
    struct HandlingScope {
        bool& flag;
        bool saved;
        explicit HandlingScope(bool& f) : flag(f), saved(f) { flag = true; }
        ~HandlingScope() { flag = saved; }
    } handling(handlingTrade);
    TradeRecordList list(pendingTrades);
    // The orders this pass finishes leave the open orders even when a callback raises (a strategy
    // error, a stop it caught): still listed, a filled order would be ended again at the settlement.
    struct FinishedOrdersScope {
        BacktestEngine& engine;
        const std::vector<long long>& ids;
        ~FinishedOrdersScope() {
            for (long long id : ids) engine.openOrders.erase(id);
        }
    } finished{*this, list.finishedOrderIds};
    TradeRecordData& record = list.current;
    for (std::vector<ConstantSP>& row : list.rows) {
        fillTradeRecordData(record, row);
        const long long orderId = getOrderID(record);
        // A stop raised inside a fill's callback leaves the simulator mid-report: the reset of the
        // stop's settlement then reports orders the engine has already ended. Those rows are stale.
        if (endingOwedStop_ && openOrders.count(orderId) == 0) continue;
        stampNoEarlierThanOrder(record, row, orderId);
        stampNoLaterThanQuote(record, row);
        GeneralOrderInfo* order = updateUserOrderInfo(record, orderId);
        if (order == nullptr) continue;
        if (order->status != 4) updatePosition(record, order->direction, *order);
        long long seqNum = 0;
        long long tradeSeqNum = 0;
        updateTradeData(row, order, seqNum, tradeSeqNum, record.direction);
        // Counted finished before any callback of the pass, which may raise.
        updateFinishTradeOrders(orderId, order, list.finishedOrderIds);
        if (isFill(order->status)) {
            queueFillMessage(heap, list, *order, record, reportedFillFee(*order), seqNum, tradeSeqNum);
        }
        callOnOrder(heap, *order);
    }
    callOnTrade(heap, list);
}

void BacktestEngine::queueFillMessage(Heap* heap, TradeRecordList& list, const GeneralOrderInfo& order,
                                      const TradeRecordData& record, double fee, long long seqNum,
                                      long long tradeSeqNum) {
    if (userPolicy) {
        // With the dictionary results of createBacktester each fill's onTrade comes at once, just
        // before its onOrder; otherwise the pass's fills go to onTrade together, after its onOrder
        // calls.
        DictionarySP trade = onTradeData.setTradeDict(order, record.orderPrice, record.tradeTime, record.tradePrice,
                                                      record.tradeQty, fee, seqNum, tradeSeqNum, openOrders, -1);
        if (config.fromCreateBacktester) {
            userPolicy->onTrade(heap, trade);
        } else {
            list.trades->append(trade);
        }
        return;
    }
    if (config.jit) {
        list.onTradeResultJIT(order, record, fee);
        list.fillInfo.seqNum = seqNum;
        list.fillInfo.tradeSeqNum = tradeSeqNum;
        list.jitTrades.emplace_back(list.fillInfo, order.account);
        return;
    }
    const int side = profile.twoSidedQuotes ? record.direction : -1;
    list.trades->append(onTradeData.setTradeDict(order, record.orderPrice, record.tradeTime, record.tradePrice,
                                                 record.tradeQty, fee, seqNum, tradeSeqNum, openOrders, side));
}

void BacktestEngine::fillTradeRecordData(TradeRecordData& record, const std::vector<ConstantSP>& row) const {
    record.orderId = row[0]->getLong(0);
    record.symbol = row[1]->getString(0);
    record.direction = row[2]->getInt(0);
    record.orderPrice = row[4]->getDouble(0);
    record.tradeTime = row[6]->getLong(0);
    record.tradePrice = row[7]->getDouble(0);
    record.tradeQty = row[8]->getLong(0);
    record.orderStatus = row[9]->getInt(0);
}

long long BacktestEngine::getOrderID(const TradeRecordData& record) const {
    const auto& ids = matchIdMapOf(record.symbol);
    auto it = ids.find(record.orderId);
    if (it == ids.end()) {
        throw RuntimeException(PREFIX + "cannot find simulator order id " + std::to_string(record.orderId) + ".");
    }
    return it->second;
}

GeneralOrderInfo* BacktestEngine::findUserOrder(long long orderId) {
    auto it = openOrders.find(orderId);
    if (it != openOrders.end()) return &it->second;
    auto cancelled = cancelledOrders.find(orderId);
    return cancelled != cancelledOrders.end() ? &cancelled->second : nullptr;
}

void BacktestEngine::stampNoEarlierThanOrder(TradeRecordData& record, std::vector<ConstantSP>& row,
                                             long long orderId) {
    if (findUserOrder(orderId) == nullptr) return;
    // The simulator fills a market order against its symbol's latest quote and stamps it with that
    // quote's time, which may precede the order: the report comes no earlier than the order reached
    // the simulator (the row's sendTime there), at that quote's price. Before its symbol's first quote
    // of the day the simulator's clock is empty: a row it gives then (an acknowledgement at once, a
    // refusal at intake) is stamped at that sendTime too.
    long long earliest = row[3]->getLong(0);
    if (orderId == cancelSentOrderId && cancelSentTime != 0 && (earliest == NULL_LONG || earliest < cancelSentTime)) {
        earliest = cancelSentTime;
    }
    if (earliest == NULL_LONG || (record.tradeTime != NULL_LONG && record.tradeTime >= earliest)) return;
    record.tradeTime = earliest;
    row[6]->setLong(0, earliest);
}

void BacktestEngine::stampNoLaterThanQuote(TradeRecordData& record, std::vector<ConstantSP>& row) {
    // The simulator refuses an order still on its way at the close as of its arrival, which may lie
    // after the day's last quote: the engine's clock is that quote's time, and the day is settled at it.
    const long long stamp = noLaterThanQuote(record.tradeTime, row[3]->getLong(0));
    if (stamp == record.tradeTime) return;
    record.tradeTime = stamp;
    row[6]->setLong(0, stamp);
}

GeneralOrderInfo* BacktestEngine::updateUserOrderInfo(const TradeRecordData& record, long long orderId) {
    GeneralOrderInfo* order = findUserOrder(orderId);
    if (order == nullptr) {
        if (record.orderStatus == -2) return nullptr;
        throw RuntimeException(PREFIX + "cannot find the user order info of id " + std::to_string(orderId) + ".");
    }
    // A refused cancellation reports the cancel request (price 0), not the order: the order keeps
    // its price, quantities and values.
    if (record.orderStatus == -2) {
        // Answered: the cancellation no longer waits for the engine's clock.
        order->cancelArrival = order->clockAtCancel = 0;
        order->updateTime = record.tradeTime;
        setOrderState(*order, record.orderStatus);
        return order;
    }
    if (profile.twoSidedQuotes) {
        if (record.orderStatus == 2) {
            order->cancelQty = static_cast<double>(record.tradeQty);
            order->cancelOnBidSide = record.direction == 1;
        }
        if (record.direction == 1) {
            order->bidTradeQty += record.tradeQty;
            order->bidPrice = record.orderPrice;
            order->bidTradeValue += static_cast<double>(record.tradeQty) * record.tradePrice;
        } else if (record.direction == 2) {
            order->askTradeQty += record.tradeQty;
            order->askPrice = record.orderPrice;
            order->askTradeValue += static_cast<double>(record.tradeQty) * record.tradePrice;
        } else {
            throw RuntimeException(PREFIX + "Invalid trade buy sell flag.");
        }
    } else {
        double value = static_cast<double>(record.tradeQty) * record.tradePrice;
        if (profile.contractMultiplier) {
            value *= getCoefficient(order->symbol, order->direction);
        }
        order->tradeValue += value;
        order->price = record.orderPrice;
        order->tradeQty += record.tradeQty;
        if (record.orderStatus == 2) order->cancelQty = static_cast<double>(record.tradeQty);
    }
    order->updateTime = record.tradeTime;
    // The acknowledgement given when the order is taken (immediateOrderConfirmation) comes before it
    // reaches its book.
    if (record.orderStatus != 4 || !config.immediateOrderConfirmation) order->reachedBook = true;
    setOrderState(*order, record.orderStatus);
    return order;
}

void BacktestEngine::setOrderState(GeneralOrderInfo& order, int status) const {
    switch (status) {
        case 4:
        case 0:
        case 1:
        case 2:
        case -1:
        case -2:
            order.status = status;
            return;
        default:
            throw RuntimeException(PREFIX + "wrong trade order state " + std::to_string(status) + ".");
    }
}

void BacktestEngine::updateFinishTradeOrders(long long orderId, GeneralOrderInfo* order,
                                             std::vector<long long>& finishedIds) {
    if (order->status == 2) {
        auto open = openOrders.find(orderId);
        if (open != openOrders.end()) cancelledOrders[orderId] = open->second;
    }
    if (order->status != 1 && order->status != 2 && order->status != -1) return;
    order->isFinished = true;
    if (config.enableAlgoOrder && order->algoOrderType != 0) {
        algoOrderHandler.finishedAlgoMothers[order->orderId] = *order;
    }
    finishedIds.push_back(orderId);
}

void BacktestEngine::callOnOrder(Heap* heap, GeneralOrderInfo& order) {
    callOnOrderOnce(heap, order);
    if (!applyingRowsBeforeStop_) raiseOwedStop();
}

void BacktestEngine::callOnOrderOnce(Heap* heap, GeneralOrderInfo& order) {
    highestToldOrderId_ = std::max(highestToldOrderId_, order.orderId);
    if (userPolicy) {
        // An interpreted leg of a two-sided quote reports its mother's state.
        const bool leg = order.submitType == BILATERAL_SUBMIT_TYPE && !config.jit;
        ConstantSP message =
            leg ? onOrderData.getOnOrderBilateralArgs(order, openOrders) : onOrderData.getOnOrderArgs(order);
        userPolicy->onOrder(heap, message);
        return;
    }
    if (config.jit) {
        onOrderData.callOnOrderJIT(heap, order, commonContext.contextValue);
    } else {
        onOrderData.callOnOrder(heap, order, context, openOrders);
    }
}

void BacktestEngine::callOnTrade(Heap* heap, TradeRecordList& list) {
    callOnTradeOnce(heap, list);
    if (!applyingRowsBeforeStop_) raiseOwedStop();
}

void BacktestEngine::callOnTradeOnce(Heap* heap, TradeRecordList& list) {
    if (userPolicy) {
        // createBacktester's fills went to onTrade one by one.
        if (config.fromCreateBacktester || list.trades.isNull() || list.trades->size() == 0) return;
        userPolicy->onTrade(heap, list.trades);
        return;
    }
    if (config.jit) {
        onTradeData.callOnTradeJIT(heap, list.jitTrades, commonContext.contextValue);
    } else {
        onTradeData.callOnTrade(heap, list.trades, context);
    }
}

void BacktestEngine::triggerTradeOrderCallBack(Heap* heap, GeneralOrderInfo& order, double price, double orderPrice) {
    const bool bond = profile.twoSidedQuotes;
    if (bond && order.direction != 1 && order.direction != 2) {
        throw RuntimeException(PREFIX + "Invalid bond order direction to update position.");
    }
    long long seqNum = 0;
    long long tradeSeqNum = 0;
    fillPriceTradeOrRejectTradeDetail(order, false, seqNum, tradeSeqNum, price, std::string(), BondBilateralOrder());
    order.status = 1;
    if (bond) {
        order.bidTradeQty = order.bidQty;
        order.askTradeQty = order.askQty;
        order.bidTradeValue = static_cast<double>(order.bidQty) * price;
        order.askTradeValue = static_cast<double>(order.askQty) * price;
    } else {
        order.tradeQty += order.orderQty;
        order.tradeValue += static_cast<double>(order.orderQty) * price;
    }
    callOnOrder(heap, order);
    const double fee = computeTotalFee(order);
    if (bond) {
        DictionarySP trade = onTradeData.setTradeDict(order, price, order.timestamp, price, order.bidQty + order.askQty,
                                                      fee, seqNum, tradeSeqNum, openOrders, order.direction == 1 ? 1 : 2);
        onTradeData.callOnTrade(heap, context, trade);
        return;
    }
    const double messageOrderPrice = fillMessageShowsOrderPrice() ? orderPrice : price;
    if (userPolicy) {
        DictionarySP trade = onTradeData.setTradeDict(order, messageOrderPrice, order.timestamp, price, order.orderQty,
                                                      fee, seqNum, tradeSeqNum, openOrders, -1);
        if (config.fromCreateBacktester) {
            userPolicy->onTrade(heap, trade);
            return;
        }
        VectorSP one = Util::createVector(DT_ANY, 0, 1);
        one->append(trade);
        userPolicy->onTrade(heap, one);
        return;
    }
    if (config.jit) {
        onTradeData.getOnTradeInfo(order, messageOrderPrice, order.timestamp, price, order.orderQty, fee);
        onTradeData.callOnTradeJIT(heap, commonContext.contextValue, order.account, seqNum, tradeSeqNum);
    } else {
        DictionarySP trade = onTradeData.setTradeDict(order, messageOrderPrice, order.timestamp, price, order.orderQty,
                                                      fee, seqNum, tradeSeqNum, openOrders, -1);
        onTradeData.callOnTrade(heap, context, trade);
    }
}

std::vector<GeneralOrderInfo> BacktestEngine::handleBilateralQuoteHelper(GeneralOrderInfo& quote) {
    GeneralOrderInfo bid = constructOrder(nextOrderId, quote.symbol, quote.timestamp, quote.orderType, quote.bidQty,
                                          quote.bidPrice, quote.bidOffsetFlag, quote.label, quote.account);
    GeneralOrderInfo ask = constructOrder(nextOrderId, quote.symbol, quote.timestamp, quote.orderType, quote.askQty,
                                          quote.askPrice, quote.askOffsetFlag, quote.label, quote.account);
    quote.bidStatus = bid.status;
    quote.askStatus = ask.status;
    quote.bidOffsetFlag = bid.direction;
    quote.askOffsetFlag = ask.direction;
    quote.bidChildOrderId = bid.orderId;
    quote.askChildOrderId = ask.orderId;
    for (GeneralOrderInfo* child : {&bid, &ask}) {
        child->motherOrderId = quote.orderId;
        child->motherAlgoType = quote.algoOrderType;
        // The order and trade messages of a leg show its mother's state.
        child->submitType = BILATERAL_SUBMIT_TYPE;
    }
    openOrders[quote.orderId] = quote;
    return {bid, ask};
}

void BacktestEngine::getBacktestIDAndLabel(long long matchOrderId, long long& orderId, std::string& label,
                                           const std::string& symbol) const {
    const auto& ids = matchIdMapOf(symbol);
    auto id = ids.find(matchOrderId);
    if (id == ids.end()) throw RuntimeException(PREFIX + "Miss corresponding backtest id.");
    orderId = id->second;
    auto order = openOrders.find(orderId);
    if (order == openOrders.end()) throw RuntimeException(PREFIX + "Miss the corresponding user order.");
    label = order->second.label;
}

BacktestEngine::DayEndClosingScope::DayEndClosingScope(BacktestEngine& engine)
    : engine(engine), before(std::move(engine.closingAtDayEnd_)) {
    std::vector<long long>& ids = engine.closingAtDayEnd_;
    ids.clear();
    ids.reserve(engine.openOrders.size());
    for (const auto& entry : engine.openOrders) ids.push_back(entry.first);
    std::sort(ids.begin(), ids.end());
}

BacktestEngine::DayEndClosingScope::~DayEndClosingScope() { engine.closingAtDayEnd_ = std::move(before); }

void BacktestEngine::closeOpenOrdersAtDayEnd(const std::function<bool(const GeneralOrderInfo&)>& picked, bool takeOut,
                                             const std::function<void(GeneralOrderInfo&)>& close) {
    std::vector<long long> ids;
    for (const auto& [id, order] : openOrders) {
        if (picked(order)) ids.push_back(id);
    }
    if (ids.empty()) return;
    std::sort(ids.begin(), ids.end());
    // Every order open now closes at this day's end.
    const DayEndClosingScope closing(*this);
    for (long long id : ids) {
        auto it = openOrders.find(id);
        if (it == openOrders.end()) continue;
        GeneralOrderInfo order = it->second;
        if (takeOut) openOrders.erase(it);
        close(order);
    }
}

void BacktestEngine::rejectUnquotedAtClose(Heap* heap) {
    // Tick records may name a symbol without pricing it (its orders alone): there a symbol without a
    // price may still have been quoted.
    if (profile.quotation.isTick()) return;
    const auto unquoted = [&](const GeneralOrderInfo& order) {
        // A two-sided bond quote keeps its own end-of-day reporting; an order that traded was quoted.
        if (order.algoOrderType != 0 || order.hasEnded() || order.tradeQty != 0 ||
            (profile.twoSidedQuotes && order.direction == 3))
            return false;
        return lastPrices.count(order.symbol) == 0;
    };
    // No quotation priced the symbol (another exchange's code, a typo): the order could never have
    // traded. Its reservation is released with the day's.
    closeOpenOrdersAtDayEnd(unquoted, true, [&](GeneralOrderInfo& order) {
        order.updateTime = refusalTime(order.timestamp);
        long long seqNum = 0;
        long long tradeSeqNum = 0;
        fillPriceTradeOrRejectTradeDetail(order, true, seqNum, tradeSeqNum, 0.0,
                                          "No price of " + order.symbol +
                                              " was received by the close: the order could not trade.",
                                          BondBilateralOrder());
        callOnOrder(heap, order);
    });
}

void BacktestEngine::reportOrdersOpenAtSettlement(Heap* heap) {
    const auto open = [](const GeneralOrderInfo& order) { return order.algoOrderType != 8 && !order.hasEnded(); };
    closeOpenOrdersAtDayEnd(open, false, [&](GeneralOrderInfo& order) {
        order.status = ORDER_OPEN_AT_SETTLEMENT;
        order.updateTime = openAtSettlementTime(order);
        callOnOrder(heap, order);
    });
}

void BacktestEngine::clearUserOrderInfo() {
    recordDailyOpenOrders();
    if (restartsSeqNumbersWithOpenOrders()) {
        nextTradeSeqNum = 1;
        nextSeqNum = 1;
    }
    if (config.enableAlgoOrder) {
        for (const auto& [id, order] : openOrders) {
            if (order.algoOrderType != 0) algoOrderHandler.finishedAlgoMothers[id] = order;
        }
        rearmUnfilledClosings();
    }
    openOrders.clear();
    cancelledOrders.clear();
    matchIdToOrderId.clear();
    xshgMatchIdToOrderId.clear();
    xsheMatchIdToOrderId.clear();
}

}  // namespace BacktestPlugin
}  // namespace hcx
