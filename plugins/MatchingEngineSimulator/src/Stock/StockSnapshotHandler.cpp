// The snapshot handlers' state, quote step, reset and result rows.
#include "Stock/StockSnapshotHandler.h"

#include <algorithm>

#include "hcx/Clock.h"
#include "mes/MESUtil.h"
#include "mes/TradingRules.h"

namespace hcx {
namespace MatchingEnginePlugin {

using ExtraType::HqSnapshotInfo;
using ExtraType::UserOrderInfo;
namespace Rules = TradingRules;

namespace {

constexpr long long OPENING_CALL_START = 33300000;  // 09:15:00.000
constexpr long long OPENING_CALL_END = 34199999;    // 09:29:59.999
constexpr long long CLOSING_CALL_START = 53820000;  // 14:57:00.000
constexpr long long CLOSE = 54000000;               // 15:00:00.000
constexpr size_t RESERVED_TRADES = 500;

// Floor division: a null (most negative) time has a day too, without overflow.
long long dayOf(long long ms) { return ms / Rules::MS_PER_DAY - (ms % Rules::MS_PER_DAY < 0 ? 1 : 0); }

// Resting orders meet a new snapshot outside the call auctions and after the close.
bool matchesRestingOrders(long long timeOfDay) {
    if (timeOfDay > CLOSE) return true;
    return timeOfDay < OPENING_CALL_START || (timeOfDay > OPENING_CALL_END && timeOfDay < CLOSING_CALL_START);
}

void reserveTrades(HqSnapshotInfo& quote) {
    quote.tradeList.tradePrices.reserve(RESERVED_TRADES);
    quote.tradeList.tradeQtys.reserve(RESERVED_TRADES);
}

// Null or non-positive quote quantities and prices contribute nothing: no fill may come from them.
void dropUnusableValues(HqSnapshotInfo& quote) {
    const auto levels = [](int count) { return std::clamp(count, 0, ExtraType::SNAPSHOT_LEVELS); };
    quote.bidLevels = MESUtil::usableLevels(quote.bidPrice, quote.bidQty, levels(quote.bidLevels));
    quote.offerLevels = MESUtil::usableLevels(quote.offerPrice, quote.offerQty, levels(quote.offerLevels));
    for (long long* value : {&quote.totalBidQty, &quote.totalOfferQty, &quote.lastPrice, &quote.upLimitPrice,
                             &quote.downLimitPrice})
        *value = std::max(*value, 0LL);
    std::vector<long long>& prices = quote.tradeList.tradePrices;
    std::vector<long long>& qtys = quote.tradeList.tradeQtys;
    const size_t trades = std::min(prices.size(), qtys.size());
    size_t kept = 0;
    for (size_t i = 0; i < trades; ++i) {
        if (prices[i] <= 0 || qtys[i] < 0) continue;
        prices[kept] = prices[i];
        qtys[kept] = qtys[i];
        ++kept;
    }
    prices.resize(kept);
    qtys.resize(kept);
}

}  // namespace

StockSnapshotHandler::StockSnapshotHandler(const std::string& symbol, const std::string& exchange, Config* config,
                                           const OutputTableList& tables, ExtraType::MESExtraConfig& extra)
    : StockHandler(symbol, exchange, config, tables, extra) {
    if (config->matchingMode == 2 || config->dataType == 3) {
        reserveTrades(currentQuote());
        reserveTrades(previousQuote());
    }
}

void StockSnapshotHandler::startMatchClock() {
    startMatchTime = config->outputTimeInfo ? Util::getNanoEpochTime() + localOffset : 0;
}

void StockSnapshotHandler::updateHq(const HqSnapshotInfo& quote) {
    if (config->outputQueuePosition != 0) positionQuote = quote;
}

void StockSnapshotHandler::insertQuote(HqSnapshotInfo& quote) {
    flushing([&] { applyQuote(quote); });
}

void StockSnapshotHandler::applyQuote(HqSnapshotInfo& quote) {
    const bool mutual = extraConfig->mutualTrigger;
    dropUnusableValues(quote);
    updateHq(quote);
    startMatchClock();
    const long long prev = lastQuoteTime;
    const long long time = quote.timestamp;
    newOrderPhase = true;
    if (prev != 0) matchUnhandledOrders(time);
    outTradeDetail();

    auto install = [&] {
        currentSlot = 1 - currentSlot;  // the latest becomes the previous one
        currentQuote().takeFrom(quote);
        lastQuoteTime = time;
        bookDirty = true;
    };
    newOrderPhase = false;
    if (mutual) {
        // Other symbols move the clock, but the close is taken as without them: the symbol's first
        // quote after 15:00 fills its resting orders by the close step (its waiting ones placed first
        // when it is the symbol's first quote), and its later quotes of that day fill no resting order.
        const long long e = Rules::timeOfDay(time);
        const bool closedDay = prev != 0 && Rules::timeOfDay(prev) > CLOSE && dayOf(time) <= dayOf(prev);
        if (!closedDay) closePrice = 0;
        install();
        const bool closing = !closedDay && e > CLOSE && !isDayBar;
        if (prev == 0 && closing) {
            releaseAtFirstQuote(time);
            newOrderPhase = false;
        }
        if (closing) closePrice = currentQuote().lastPrice;
        if (!closedDay) matchRemainedOrders(time);
        if (prev == 0 && !closing) releaseAtFirstQuote(time);
        outTradeDetail();
        return;
    } else {
        if (prev != 0 && Rules::timeOfDay(prev) > CLOSE) {
            // Closed for the day; a quote of a later day opens the next one.
            if (dayOf(time) <= dayOf(prev)) return;
            closePrice = 0;
        }
        const long long e = Rules::timeOfDay(time);
        install();
        // A symbol's first quote after the close places its waiting orders before the close step,
        // so the step reaches them as it does when the symbol had an earlier quote.
        if (prev == 0 && e > CLOSE && !isDayBar) {
            releaseAtFirstQuote(time);
            newOrderPhase = false;
            closePrice = currentQuote().lastPrice;
            matchRemainedOrders(time);
            outTradeDetail();
            return;
        }
        if (e > CLOSE) closePrice = currentQuote().lastPrice;
        if (isDayBar || matchesRestingOrders(e)) matchRemainedOrders(time);
    }
    if (prev == 0) releaseAtFirstQuote(time);
    outTradeDetail();
}

void StockSnapshotHandler::releaseAtFirstQuote(long long time) {
    // The first quote is installed before the waiting orders meet it: without latency those of its
    // own time are due on it, at its time, as they would be had they come just after it.
    newOrderPhase = true;
    MESUtil::ScopedFlag placedBefore(releasingAtFirstQuote);
    matchUnhandledOrders(time, true);
}

void StockSnapshotHandler::reset(bool cancelOpenOrders) {
    if (cancelOpenOrders) {
        long long time = lastQuoteTime;
        if (extraConfig->mutualTrigger) time = std::max(time, extraConfig->latestQuoteTime);
        // A waiting order's rows carry the quote time too, not its own later one.
        MESUtil::ScopedFlag atQuoteTime(refusingAtIntake);
        for (UserOrderInfo& order : unhandledOrders) {
            outputEntrustInfo(order, time, LLONG_MIN, false);
            fillMatchResultTable(symbol, order, time, 0.0, order.remainQty, ORDER_CANCELLED, LLONG_MIN, std::string(),
                                 true);
        }
        for (RestingOrders* side : {&buyOrders, &sellOrders})
            for (const auto& [order, remain] : *side)
                fillMatchResultTable(symbol, order, MESUtil::resetCancelTime(time, order.effectiveTime, unlimitedLatency()),
                                     0.0, remain.remainQty, ORDER_CANCELLED, LLONG_MIN, std::string(), true);
    }
    // The rows written so far stay written even when a later append fails.
    unhandledOrders.clear();
    unhandledCancels.clear();
    buyOrders.clear();
    sellOrders.clear();
    startMatchTime = endMatchTime = 0;
    lastQuoteTime = 0;
    bookDirty = true;
    currentQuote().timestamp = 0;
    closePrice = 0;
    upLimitPrice = LLONG_MAX;
    downLimitPrice = 0;
    newOrderPhase = false;
    outTradeDetail();
}

OrderLastPosition StockSnapshotHandler::getOrderPosition(bool isBuy, long long price) const {
    OrderLastPosition position;
    const HqSnapshotInfo& quote = positionQuote;
    const long long* prices = isBuy ? quote.bidPrice : quote.offerPrice;
    const long long* qtys = isBuy ? quote.bidQty : quote.offerQty;
    const int levels = std::clamp(isBuy ? quote.bidLevels : quote.offerLevels, 0, ExtraType::SNAPSHOT_LEVELS);
    for (int level = 0; level < levels; ++level) {
        if (prices[level] != 0) countQuotedLevel(position, isBuy, prices[level], price, qtys[level]);
    }
    return position;
}

void StockSnapshotHandler::fillMatchResultTable(const std::string&, const UserOrderInfo& order, long long time,
                                                double tradePrice, long long tradeQty, int status, long long queueQty,
                                                const std::string& text, bool withPosition) {
    logRejection(status, text);
    TradeDetail detail = buildDetail(order, time, tradePrice, tradeQty, status, text);
    const bool positioned = status == ORDER_ACCEPTED || status == ORDER_PARTIALLY_FILLED || status == ORDER_FILLED ||
                            status == ORDER_CANCELLED;
    if (config->outputQueuePosition != 0 && withPosition && positioned) {
        const OrderLastPosition position = getOrderPosition(order.isBuy, order.price);
        detail.positionValues[0] = position.openVolumeWithBetterPrice;
        detail.positionValues[1] = position.openVolumeWithWorsePrice;
        detail.positionValues[2] = position.openVolumeAtOrderPrice;
        // Only matching mode 2 tracks the queue ahead; an untracked or overtaken queue shows 0.
        if (config->matchingMode == 2) detail.positionValues[3] = std::max(queueQty, 0LL);
        detail.positionValues[4] = position.depthWithBetterPrice;
    }
    writer.add(std::move(detail));
    startMatchClock();
}

void StockSnapshotHandler::addQueuePosition(OpenOrderRow& row, const UserOrderInfo& order) const {
    const OrderLastPosition position = getOrderPosition(order.isBuy, order.price);
    row.positionValues[0] = position.openVolumeWithBetterPrice;
    row.positionValues[1] = position.openVolumeWithWorsePrice;
    row.positionValues[2] = position.openVolumeAtOrderPrice;
    row.depthWithBetterPrice = position.depthWithBetterPrice;
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
