// A crypto account's order flow: orders checked and frozen by the manager and sent to the
// account's simulator engine, whose reports come back through the trade table into onTrade.
#include <algorithm>
#include <exception>
#include <string>

#include "backtest/ReferenceColumns.h"
#include "backtest/CryptocurrencyEngine.h"
#include "Callers/UserPolicy.h"
#include "backtest/BacktestLog.h"
#include "backtest/MessagePrefix.h"
#include "backtest/ReferenceRange.h"
#include "backtest/ReferenceColumns.h"
#include "hcx/Exceptions.h"
#include "mes/RecordEntry.h"
#include "mes/TradingRules.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

using MatchingEnginePlugin::CryptoUserOrderInfo;

constexpr int CANCEL_ORDER_TYPE = 6;

MatchingEnginePlugin::RecordEntry& recordEntryOf(const ConstantSP& engine) {
    auto* entry = dynamic_cast<MatchingEnginePlugin::RecordEntry*>(engine.get());
    if (entry == nullptr) throw RuntimeException(PREFIX + "Internal error: the account has no simulator engine.");
    return *entry;
}

// The trade rows' fields by position; with queue positions five columns stand before the last.
struct TradeRowColumns {
    const ConstantSP* orderId;
    const ConstantSP* tradeTime;
    const ConstantSP* tradePrice;
    const ConstantSP* tradeQty;
    const ConstantSP* status;
    const ConstantSP* tradeFlag;

    explicit TradeRowColumns(const std::vector<ConstantSP>& columns) {
        if (columns.size() != 12 && columns.size() != 17) {
            throw RuntimeException(PREFIX + "Internal error: a crypto trade row has " + std::to_string(columns.size()) +
                                   " columns.");
        }
        orderId = &columns[0];
        tradeTime = &columns[6];
        tradePrice = &columns[7];
        tradeQty = &columns[8];
        status = &columns[9];
        tradeFlag = &columns.back();
    }
};

}  // namespace

template <class Record>
void CryptocurrencyEngine::submitToSimulator(const std::string& symbol, Record& record) {
    try {
        recordEntryOf(matchEngine).insertRecord(symbol, record);
    } catch (...) {
        // The first failure ends the call; a cash failure left pending would surface at a later one.
        cashShortfall_.clear();
        throw;
    }
    raiseCashShortfall();
}

void CryptocurrencyEngine::raiseCashShortfall() {
    if (cashShortfall_.empty()) return;
    const std::string failure = std::move(cashShortfall_);
    cashShortfall_.clear();
    throw RuntimeException(failure);
}

void CryptocurrencyEngine::insertBar(const std::string& symbol, const MatchingEnginePlugin::CryptoMidFreqHqInfo& bar) {
    submitToSimulator(symbol, bar);
}

namespace {

// A decimal as its shortest double text: the whole part and the places converted apart, so that a
// whole amount past 2^53 is named as given (1e+21, not 9.999999999999999e+20).
std::string shownDecimal(decimal128 value) {
    constexpr __int128 ONE = 100000000;
    return shownValue(static_cast<double>(value.raw() / ONE) + static_cast<double>(value.raw() % ONE) / 1e8);
}

}  // namespace

void CryptocurrencyEngine::checkOrder(const OrderInfo& info) const {
    // Refused as an unknown symbol is, but shown whole: read up to the NUL it would be another.
    if (const std::string nul = symbolNulText(info.symbol); !nul.empty()) {
        throw IllegalArgumentException("submitOrder", PREFIX + nul);
    }
    if (!manager->hasSecurity(info.symbol)) {
        throw IllegalArgumentException("submitOrder",
                                       PREFIX + "unknown symbol " + info.symbol + " in " + accountTypeName + " account");
    }
    if (isSpot_ && info.direction != 1 && info.direction != 3) {
        throw IllegalArgumentException("submitOrder", PREFIX + "spot does not support sell_open/buy_close");
    }
    // A null quantity (a NaN given) is below zero as a decimal: refused here, before any arithmetic.
    if (info.orderQty <= decimal128()) {
        throw IllegalArgumentException("submitOrder", PREFIX + "order quantity should be greater than zero.");
    }
    // A positive price between two places (1E-9 too, though it rounds to 0) is refused as off the grid.
    if (info.orderType != 0 && info.offGridPrice > 0) {
        namespace Rules = MatchingEnginePlugin::TradingRules;
        throw IllegalArgumentException("submitOrder", PREFIX + Rules::offGridRefusal(info.symbol, info.offGridPrice,
                                                                                     Rules::scaleGridText(CRYPTO_PRICE_SCALE)));
    }
    if (orderPrice(info) <= decimal128()) {
        throw IllegalArgumentException("submitOrder", PREFIX + "order price should greater than zero.");
    }
    // The order's value, price by quantity, is what its cash or margin is reckoned from: one no
    // decimal of eight places holds is refused naming both, before the order takes an id.
    const decimal128 price = orderPrice(info);
    try {
        static_cast<void>(price * info.orderQty);
    } catch (const std::exception& fault) {
        std::string cause = fault.what();
        if (cause.rfind(PREFIX, 0) == 0) cause.erase(0, PREFIX.size());
        throw IllegalArgumentException("submitOrder", PREFIX + "The order value, price " + shownDecimal(price) +
                                                           " by quantity " + shownDecimal(info.orderQty) +
                                                           ", is beyond what a decimal of eight places holds: " + cause);
    }
}

decimal128 CryptocurrencyEngine::orderPrice(const OrderInfo& info) const {
    // A market order, opening or closing, is priced at the last price: its own price is no limit.
    return info.orderType == 0 ? manager->securityOf(info.symbol).lastPrice : info.price;
}

int CryptocurrencyEngine::submitOrder(long long orderId, OrderInfo& info) {
    checkOrder(info);
    info.sendTime = clockTime();
    info.price = orderPrice(info);
    SecurityOrder order;
    order.isLong = info.direction == 1 || info.direction == 3;
    order.isOpen = info.direction == 1 || info.direction == 2;
    order.qty = info.orderQty;
    order.price = info.price;
    if (!manager->prepareOrder(info.symbol, order)) {
        rejectUserOrder(orderId, info);
        return 0;
    }
    openOrders.emplace(orderId, info);
    manager->commitOrder(orderId, info.symbol, order);
    CryptoUserOrderInfo record;
    record.orderId = orderId;
    record.orderType = info.orderType;
    record.orderQty = info.orderQty.raw();
    record.price = info.price.raw();
    record.direction = info.direction;
    record.timeInForce = info.timeInForce;
    // Before the first quotation the account's time (-1) precedes every quote: the simulator
    // matches the order against the first ones.
    record.orderTime = currentTime;
    try {
        recordEntryOf(matchEngine).insertRecord(info.symbol, record);
    } catch (...) {
        // An order the simulator did not take is no order: nothing stays booked or frozen.
        if (openOrders.erase(orderId) != 0) manager->cancelOrder(orderId, info.symbol);
        cashShortfall_.clear();
        throw;
    }
    raiseCashShortfall();
    return 0;
}

void CryptocurrencyEngine::cancelOrder(long long orderId) {
    auto it = openOrders.find(orderId);
    if (it == openOrders.end()) return;
    CryptoUserOrderInfo record;
    record.orderId = orderId;
    record.orderType = CANCEL_ORDER_TYPE;
    // Before the first quotation it comes after the order it cancels, which precedes every quote.
    record.orderTime = clockTime();
    submitToSimulator(it->second.symbol, record);
}

void CryptocurrencyEngine::cancelOrder(const std::vector<long long>& orderIds, const std::string& symbol,
                                       const std::string& label) {
    auto selected = [&](const OrderInfo& info) {
        return (symbol.empty() || info.symbol == symbol) && (label.empty() || info.label == label);
    };
    std::vector<long long> targets;
    if (orderIds.empty()) {
        for (const auto& [id, info] : openOrders) {
            if (selected(info)) targets.push_back(id);
        }
    } else {
        for (long long id : orderIds) {
            auto it = openOrders.find(id);
            if (it != openOrders.end() && selected(it->second)) targets.push_back(id);
        }
    }
    // A cancellation answered at once changes openOrders, so the ids are taken first.
    for (long long id : targets) cancelOrder(id);
}

void CryptocurrencyEngine::callOrderCallback() {
    if (userPolicy) userPolicy->onOrder(callbackHeap, orderTradeDict.orderDict);
}

void CryptocurrencyEngine::callTradeCallback() {
    if (userPolicy) userPolicy->onTrade(callbackHeap, orderTradeDict.tradeDict);
}

void CryptocurrencyEngine::rejectUserOrder(long long orderId, OrderInfo& info) {
    info.status = OrderState::rejected;
    info.updateTime = clockTime();
    tradeDetailRecords.emplace_back(orderId, info);
    appendTradeDetailRealtimeTable(orderId, info);
    orderTradeDict.setValues(orderId, info);
    callOrderCallback();
}

void CryptocurrencyEngine::onTrade(std::vector<ConstantSP>& columns) {
    const TradeRowColumns row(columns);
    const INDEX rows = columns[0]->size();
    for (INDEX i = 0; i < rows; ++i) {
        const long long orderId = (*row.orderId)->getLong(i);
        const OrderState state = static_cast<OrderState>((*row.status)->getInt(i));
        const bool hasTrade = state == OrderState::partiallyFilled || state == OrderState::filled;
        const SecurityData fill{decimal128((*row.tradeQty)->getDecimal128(i, decimal128::SCALE)),
                                decimal128((*row.tradePrice)->getDecimal128(i, decimal128::SCALE))};
        const bool isTaker = (*row.tradeFlag)->getInt(i) == 2;
        const long long time = reportTimeOf(orderId, (*row.tradeTime)->getLong(i));
        const OrderEvent event = updatePosition(orderId, time, state, hasTrade, fill, isTaker);
        if (event == OrderEvent::notOpen) {
            // A late report of a finished order is no new event for the strategy; those of an
            // order whose rest was rejected for lack of cash are expected.
            if (rejectedForCash_.count(orderId) == 0) {
                backtestLog<severity_type::info>("[PLUGIN::BACKTEST] ", accountTypeName,
                                                 " account ignores a report for order ", orderId,
                                                 ", which is not open.");
            }
            continue;
        }
        if (state == OrderState::filled || state == OrderState::cancelled || state == OrderState::rejected) {
            openOrders.erase(orderId);
        }
        callOrderCallback();
        if (hasTrade) callTradeCallback();
        // Once the event is told: the stop it meets ends every open order before it is raised.
        try {
            checkMaintenanceMargin();
        } catch (const std::exception& stop) {
            if (endOrdersAtStop) {
                endOrdersAtStop(stop.what());
            } else {
                closeOrders();
            }
            throw;
        }
        if (event == OrderEvent::unpaidFill) rejectUnpaidRest(orderId);
    }
}

long long CryptocurrencyEngine::reportTimeOf(long long orderId, long long simulatorTime) const {
    auto it = openOrders.find(orderId);
    return it == openOrders.end() ? simulatorTime : std::max(simulatorTime, it->second.sendTime);
}

void CryptocurrencyEngine::rejectUnpaidRest(long long orderId) {
    const std::string failure = "run out of cash when opening position at timestamp " + std::to_string(currentTime);
    auto it = openOrders.find(orderId);
    if (it != openOrders.end()) {
        OrderInfo& info = it->second;
        rejectedForCash_.insert(orderId);
        manager->cancelOrder(orderId, info.symbol);
        info.status = OrderState::rejected;
        info.updateTime = clockTime();
        info.tradePrice = decimal128();
        info.tradeQty = info.orderQty - info.totalVolume;
        backtestLog<severity_type::info>("[PLUGIN::BACKTEST] ", accountTypeName,
                                         " account rejects the unfilled rest of order ", orderId, ": ", failure);
        tradeDetailRecords.emplace_back(orderId, info);
        appendTradeDetailRealtimeTable(orderId, info);
        orderTradeDict.setValues(orderId, info);
        appendPositionRealtimeTable();
        appendTotalPortfoliosRealtimeTable();
        CryptoUserOrderInfo cancel;
        cancel.orderId = orderId;
        cancel.orderType = CANCEL_ORDER_TYPE;
        // The simulator takes only a cancellation later than the order it cancels.
        cancel.orderTime = std::max(clockTime(), info.sendTime + 1);
        const std::string symbol = info.symbol;
        openOrders.erase(it);
        // The simulator may still hold the rest; its answer is dropped with the order's other reports.
        recordEntryOf(matchEngine).insertRecord(symbol, cancel);
        callOrderCallback();
    }
    // Set last: an order the strategy places from the callbacks above is not the one that failed.
    if (cashShortfall_.empty()) cashShortfall_ = failure;
}

CryptocurrencyEngine::OrderEvent CryptocurrencyEngine::updatePosition(long long orderId, long long time,
                                                                      OrderState state, bool hasTrade,
                                                                      SecurityData fill, bool isTaker) {
    auto it = openOrders.find(orderId);
    if (it == openOrders.end()) return OrderEvent::notOpen;
    bool paid = true;
    OrderInfo& info = it->second;
    info.status = state;
    info.updateTime = time;
    if (hasTrade) {
        tradedToday = true;
        info.tradePrice = fill.price;
        info.tradeQty = fill.qty;
        // The manager books fees as negative amounts; the order reports what it has paid so far.
        const decimal128 feesBefore = manager->pnl.fee;
        if (info.direction == 1 || info.direction == 2) {
            // An unpaid fill happened in the market all the same: it is booked and reported, and
            // the caller rejects the rest of the order.
            paid = manager->openPosition(orderId, info.symbol, fill, isTaker);
            if (paid) updateMaxMarginRatio();
        } else {
            manager->closePosition(orderId, info.symbol, fill, isTaker);
        }
        info.totalVolume = info.totalVolume + fill.qty;
        info.totalValue = info.totalValue + fill.price * fill.qty;
        info.totalFee = info.totalFee + (feesBefore - manager->pnl.fee);
    } else if (state == OrderState::cancelled || state == OrderState::rejected) {
        // A refusal by the simulator releases the order as a cancellation does.
        manager->cancelOrder(orderId, info.symbol);
        if (state == OrderState::cancelled) {
            // The cancellation row tells what was cancelled (price 0, the cancelled quantity), as the
            // simulator and the other engines do, not the last fill again.
            info.tradePrice = fill.price;
            info.tradeQty = fill.qty;
        }
    }
    tradeDetailRecords.emplace_back(orderId, info);
    appendTradeDetailRealtimeTable(orderId, info);
    orderTradeDict.setValues(orderId, info);
    appendPositionRealtimeTable();
    appendTotalPortfoliosRealtimeTable();
    return paid ? OrderEvent::booked : OrderEvent::unpaidFill;
}

void CryptocurrencyEngine::closeOrders() {
    // The ids first: onOrder, told of each ending as of every other, may cancel or send orders.
    std::vector<long long> ids;
    ids.reserve(openOrders.size());
    for (const auto& entry : openOrders) ids.push_back(entry.first);
    std::exception_ptr raised;
    for (long long orderId : ids) {
        auto it = openOrders.find(orderId);
        if (it == openOrders.end()) continue;
        OrderInfo info = it->second;
        openOrders.erase(it);
        BacktestEngine::openOrders.erase(orderId);
        info.status = OrderState::closedAtEnd;
        info.tradeQty = info.orderQty - info.totalVolume;
        info.updateTime = clockTime();
        tradeDetailRecords.emplace_back(orderId, info);
        appendTradeDetailRealtimeTable(orderId, info);
        manager->cancelOrder(orderId, info.symbol);
        auto security = manager->securities.find(info.symbol);
        if (security != manager->securities.end()) security->second.orders.erase(orderId);
        orderTradeDict.setValues(orderId, info);
        // A raising onOrder must not leave the orders after it open and without their row.
        try {
            callOrderCallback();
        } catch (...) {
            if (!raised) raised = std::current_exception();
        }
    }
    openOrders.clear();
    BacktestEngine::openOrders.clear();
    for (auto& [symbol, security] : manager->securities) security.orders.clear();
    if (raised) std::rethrow_exception(raised);
}

int CryptocurrencyEngine::updatePrice(const QuotationSnapshot& snapshot) {
    if (!manager->hasSecurity(snapshot.symbol)) {
        throw IllegalArgumentException("updatePrice", PREFIX + "unknown symbol " + snapshot.symbol + " in " +
                                                          accountTypeName + " account");
    }
    // A null last price (a NaN quoted) or one of 0 is no price: the last one stays.
    const bool priced = isValuationPrice(snapshot.lastPrice);
    const int result = priced ? manager->updatePrice(snapshot.symbol, snapshot.lastPrice) : 0;
    if (result != 0) return result;
    if (priced) notePrice(snapshot.symbol);
    updateMaxMarginRatio();
    // One record reused: the simulator hands back older storage, so rows allocate nothing.
    MatchingEnginePlugin::CryptoSnapshotInfoExtra& record = snapshotRecord_;
    auto raws = [](const std::vector<decimal128>& values, std::vector<MatchingEnginePlugin::Scaled>& out) {
        out.resize(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) out[i] = values[i].raw();
    };
    record.timestamp = snapshot.timestamp;
    record.lastPrice = snapshot.lastPrice.raw();
    record.upLimitPrice = snapshot.upLimitPrice.raw();
    record.downLimitPrice = snapshot.downLimitPrice.raw();
    record.totalBidQty = snapshot.totalBidQty.raw();
    record.totalOfferQty = snapshot.totalOfferQty.raw();
    raws(snapshot.bidPrice, record.bidPrice);
    raws(snapshot.bidQty, record.bidQty);
    raws(snapshot.offerPrice, record.offerPrice);
    raws(snapshot.offerQty, record.offerQty);
    record.highPrice = snapshot.highPrice.raw();
    record.lowPrice = snapshot.lowPrice.raw();
    raws(snapshot.tradePrice, record.tradePrice);
    raws(snapshot.tradeQty, record.tradeQty);
    record.reserved = 0;
    submitToSimulator(snapshot.symbol, record);
    return 0;
}

}  // namespace BacktestPlugin
}  // namespace hcx
