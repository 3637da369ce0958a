// Active orders against the levels of a snapshot: validation against the snapshot's own limits, the
// conversion of market kinds, and the market and limit level walks both exchanges share.
#include <algorithm>
#include <string>

#include "Stock/StockSnapshotHandler.h"
#include "hcx/Clock.h"
#include "mes/MESUtil.h"
#include "mes/RejectionTexts.h"

namespace hcx {
namespace MatchingEnginePlugin {

using ExtraType::HqSnapshotInfo;
using ExtraType::UserOrderInfo;

namespace {

// A quote's own count is clamped before it bounds an array: a negative one becomes 0, one above
// SNAPSHOT_LEVELS becomes SNAPSHOT_LEVELS.
int levelCount(int count) { return std::clamp(count, 0, ExtraType::SNAPSHOT_LEVELS); }

}  // namespace

// Returns 0 for a side without levels, which handleUserOrder reads as no price to convert to.
long long StockSnapshotHandler::bestPrice(const HqSnapshotInfo& quote, bool bids) {
    if (bids) return levelCount(quote.bidLevels) > 0 ? quote.bidPrice[0] : 0;
    return levelCount(quote.offerLevels) > 0 ? quote.offerPrice[0] : 0;
}

// Uses up quantity from the best level downward: taking 300 from levels of 100 and 500 leaves 0
// and 300. What exceeds all levels is dropped.
void StockSnapshotHandler::takeFromOppositeLevels(HqSnapshotInfo& quote, bool isBuy, long long qty) {
    long long* qtys = isBuy ? quote.offerQty : quote.bidQty;
    const int levels = levelCount(isBuy ? quote.offerLevels : quote.bidLevels);
    for (int level = 0; level < levels && qty > 0; ++level) {
        // A negative level counts as 0; otherwise `taken` would be negative and increase the
        // quantity still to take.
        const long long taken = std::min(std::max(qtys[level], 0LL), qty);
        qtys[level] -= taken;
        qty -= taken;
    }
}

void StockSnapshotHandler::takeFromOppositeTotal(HqSnapshotInfo& quote, bool isBuy, long long qty) {
    long long& total = isBuy ? quote.totalOfferQty : quote.totalBidQty;
    total = std::max(total - qty, 0LL);
}

// Finds the level of the order's own side at exactly its price; a price the snapshot does not show
// gives 0.
long long StockSnapshotHandler::ownLevelQty(const HqSnapshotInfo& quote, const UserOrderInfo& order) {
    const long long* prices = order.isBuy ? quote.bidPrice : quote.offerPrice;
    const long long* qtys = order.isBuy ? quote.bidQty : quote.offerQty;
    const int levels = levelCount(order.isBuy ? quote.bidLevels : quote.offerLevels);
    const long long* level = std::find(prices, prices + levels, order.price);
    return level != prices + levels ? qtys[level - prices] : 0;
}

// LLONG_MIN marks a row without a queue quantity, as distinct from 0, a price with nothing shown.
long long StockSnapshotHandler::rowQueueQty(const UserOrderInfo& order) const {
    return tracksQueue() ? ownLevelQty(currentQuote(), order) : LLONG_MIN;
}

// Rounds down to what the board trades: for kind 0 a buy of 250 becomes 200 while a sell stays
// 250, and for kind 2 both 258s become 250.
long long StockSnapshotHandler::boardQty(long long qty, bool isBuy) const {
    switch (boardKind) {
        case 0: return isBuy ? qty - qty % 100 : qty;
        case 2: return qty - qty % 10;
        default: return qty;
    }
}

long long StockSnapshotHandler::tradableQty(long long available, double ratio, const UserOrderInfo& order) const {
    // Compared as a double before any cast, since casting a product beyond the range of long long
    // is undefined. With 1250 available, ratio 0.5 and 1000 wanted, 625 results, which boardQty
    // cuts to 600 for a kind 0 buy.
    const double scaled = static_cast<double>(available) * ratio;
    // Truncated toward zero; a ratio above 1 never takes more than the order still wants.
    long long qty = scaled >= static_cast<double>(order.remainQty) ? order.remainQty : static_cast<long long>(scaled);
    qty = std::min(std::max(qty, 0LL), order.remainQty);
    return boardQty(qty, order.isBuy);
}

long long StockSnapshotHandler::levelTradableQty(const HqSnapshotInfo& quote, int level,
                                                 const UserOrderInfo& order) const {
    const long long left = (order.isBuy ? quote.offerQty : quote.bidQty)[level];
    const long long taken = quote.takenAt(order.isBuy, level);
    const long long qty = tradableQty(left, config->orderBookMatchingRatio, order);
    // The second cap takes account of what was already taken from this level. The result is
    // rounded again because that cap need not be a whole lot.
    return boardQty(std::min(qty, MESUtil::shareLeft(left, taken, config->orderBookMatchingRatio)), order.isBuy);
}

// Both updates belong together: levelTradableQty works out an order's share from the quantity left
// and the quantity taken.
void StockSnapshotHandler::takeFromLevel(HqSnapshotInfo& quote, int level, bool isBuy, long long qty) {
    (isBuy ? quote.offerQty : quote.bidQty)[level] -= qty;
    quote.addTaken(isBuy, level, qty);
}

void StockSnapshotHandler::stopMatchClock() {
    endMatchTime = config->outputTimeInfo ? Util::getNanoEpochTime() + localOffset : 0;
}

void StockSnapshotHandler::refuseOrderType(UserOrderInfo& order, long long time) {
    MESUtil::ScopedFlag refusing(refusingAtIntake);
    // The flag is raised before this call as well, because rejectOrder raises it only for its own
    // row; both rows then carry the given time.
    outputEntrustInfo(order, time, LLONG_MIN, false);
    rejectOrder(order, time, ORDER_REJECTED, RejectText::wrongOrderType(order.orderType, " "));
}

// Brings an order into effect: checks it, gives market kinds a working price or turns them into
// limit orders, then matches it against the snapshot.
void StockSnapshotHandler::handleUserOrder(HqSnapshotInfo& quote, UserOrderInfo& order, long long time) {
    // On release at the first quote 0 is passed, so only the order's own time is tested against
    // trading hours.
    const std::string reason = isValidUserOrder(order, releasingAtFirstQuote ? 0 : lastQuoteTime);
    if (!reason.empty()) {
        MESUtil::ScopedFlag refusing(refusingAtIntake);
        outputEntrustInfo(order, time, LLONG_MIN, false);
        rejectOrder(order, time, ORDER_REJECTED, reason);
        return;
    }
    // Every type that reads `price` may rest at it: held to the quote's limits as a limit order is.
    if (readsPrice(order.orderType) &&
        ((quote.upLimitPrice != 0 && order.price > quote.upLimitPrice) ||
         (quote.downLimitPrice != 0 && order.price < quote.downLimitPrice))) {
        MESUtil::ScopedFlag refusing(refusingAtIntake);
        outputEntrustInfo(order, time, LLONG_MIN, false);
        rejectOrder(order, time, ORDER_REJECTED, RejectText::kOutsideLimits);
        return;
    }
    startMatchClock();
    // Turns the order into a limit order at `best`, or accepts and cancels it and returns false
    // when that side is empty. When bounded, a buy at 10500 becomes 10500 against a best of 10600,
    // and 10400 against a best of 10400.
    auto becomeLimitAt = [&](long long best, bool bounded) {
        if (best == 0) {
            if (!bounded) order.price = 0;
            outputEntrustInfo(order, time, LLONG_MIN, true);
            cancelRemainQty(order, time, LLONG_MIN, false);
            return false;
        }
        if (bounded) best = order.isBuy ? std::min(order.price, best) : std::max(order.price, best);
        best = withinLimitTable(order.isBuy, best);
        order.orderType = 5;
        order.price = order.limitPrice = best;
        return true;
    };
    const int type = order.orderType;
    if (type >= 0 && type <= 4) {
        // The widest price for each side, so the price test in the market walk stops no level.
        // Types 2 and 3 replace it at once: 2 with the best of the order's own side, 3 with the
        // best of the opposite side.
        order.price = order.isBuy ? LLONG_MAX : 0;
        if (type == 2 && !becomeLimitAt(bestPrice(quote, order.isBuy), false)) return;
        if (type == 3 && !becomeLimitAt(bestPrice(quote, !order.isBuy), false)) return;
    } else if (exchangeCode == 0 && (type == 9 || type == 10)) {
        // The order's price protects it: the new price is never beyond it.
        if (!becomeLimitAt(bestPrice(quote, type == 9 ? order.isBuy : !order.isBuy), true)) return;
    }
    matchOrderByCurrentBook(quote, order, time);
}

// Walks the opposite levels from the best, filling at each level's price. A maxLevels of -1 sets
// no cap, and lastTradePrice is left untouched if nothing trades. Without writeRows the quantities
// are still taken from the order and the quote.
void StockSnapshotHandler::matchMarketOrderByCurrentBook(HqSnapshotInfo& quote, long long time, UserOrderInfo& order,
                                                         long long& lastTradePrice, bool writeRows, long long queueQty,
                                                         int maxLevels) {
    const long long* prices = order.isBuy ? quote.offerPrice : quote.bidPrice;
    int n = levelCount(order.isBuy ? quote.offerLevels : quote.bidLevels);
    if (maxLevels != -1) n = std::min(n, maxLevels);
    if (n <= 0 || order.remainQty == 0 || prices[0] == 0) return;
    for (int level = 0; level < n && prices[level] != 0; ++level) {
        // Only with exchangeCode 0 does the order's own price end the walk; the limit table below
        // applies to both exchanges.
        if (exchangeCode == 0 && (order.isBuy ? prices[level] > order.price : prices[level] < order.price)) break;
        if (beyondLimitTable(order.isBuy, prices[level])) break;
        const long long qty = levelTradableQty(quote, level, order);
        // A share that rounds to 0 skips this level only, since a deeper one may still hold a full
        // lot.
        if (qty == 0) continue;
        lastTradePrice = prices[level];
        if (writeRows) {
            stopMatchClock();
            fillMatchResultTable(symbol, order, time, prices[level] / 1000.0, qty,
                                 qty == order.remainQty ? ORDER_FILLED : ORDER_PARTIALLY_FILLED, queueQty, "", true);
        }
        // Lowered only after the row, whose status compares qty with what was still wanted.
        order.remainQty -= qty;
        takeFromLevel(quote, level, order.isBuy, qty);
        if (order.remainQty == 0) break;
    }
}

// Matches a limit order level by level while prices are no worse than its own. A resting order in
// matching mode 1 is first matched on duration data, so the remaining quantity is tested after
// that.
void StockSnapshotHandler::matchLimitOrderByCurrentBook(HqSnapshotInfo& quote, long long time, UserOrderInfo& order,
                                                        bool resting, bool& matched, long long queueQty) {
    if (resting && config->matchingMode == 1 && config->matchingRatio != 0 &&
        (order.isBuy ? quote.totalOfferQty : quote.totalBidQty) > 0)
        matchWithDurationDataMode1(quote, time, order, matched);
    const long long* prices = order.isBuy ? quote.offerPrice : quote.bidPrice;
    const long long* qtys = order.isBuy ? quote.offerQty : quote.bidQty;
    const int n = levelCount(order.isBuy ? quote.offerLevels : quote.bidLevels);
    auto beyond = [&](long long price) { return order.isBuy ? price > order.price : price < order.price; };
    if (n <= 0 || order.remainQty == 0 || prices[0] == 0 || beyond(prices[0])) return;
    for (int level = 0; level < n; ++level) {
        // After the close a resting order trades only when it is strictly better than the close.
        if (resting && closePrice != 0 && (order.isBuy ? closePrice >= order.price : closePrice <= order.price)) return;
        const double scaled = static_cast<double>(qtys[level]) * config->orderBookMatchingRatio;
        // Set from the share before lot rounding: half of a level of 100 is 50, which marks a kind
        // 0 buy as matched although it rounds to 0 and writes no fill.
        if (scaled >= 1.0 && order.remainQty > 0) matched = true;
        const long long qty = levelTradableQty(quote, level, order);
        if (qty != 0) {
            // A buy at 10500 against an offer of 10400 fills at 10.5 when resting and at 10.4 when
            // newly arrived; a known closePrice replaces either.
            long long fillPrice = resting ? order.price : prices[level];
            if (closePrice != 0) fillPrice = closePrice;
            stopMatchClock();
            fillMatchResultTable(symbol, order, time, fillPrice / 1000.0, qty,
                                 qty == order.remainQty ? ORDER_FILLED : ORDER_PARTIALLY_FILLED, queueQty, "", true);
            order.remainQty -= qty;
            takeFromLevel(quote, level, order.isBuy, qty);
            // The side's total shrinks too, because the duration matching above runs only while
            // that total is positive.
            takeFromOppositeTotal(quote, order.isBuy, qty);
        }
        if (order.remainQty == 0 || level + 1 >= n || prices[level + 1] == 0 || beyond(prices[level + 1])) return;
    }
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
