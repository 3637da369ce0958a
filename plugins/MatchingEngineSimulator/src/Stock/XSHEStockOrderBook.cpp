// Shenzhen tick order book: market-order pricing, the price cage and its re-admission step.
#include "Stock/XSHEStockOrderBook.h"

#include <algorithm>
#include <iterator>

#include "Stock/StockBookLog.h"
#include "mes/TradingRules.h"

namespace hcx {
namespace MatchingEnginePlugin {

XSHEStockOrderBook::XSHEStockOrderBook(const std::string& symbol, long long preClosePrice)
    : StockTickOrderBook(symbol, !symbol.empty() && symbol[0] == '3', preClosePrice) {}

void XSHEStockOrderBook::addOrder(long long orderNo, long long seqNum, long long timestamp, long long price,
                                  long long qty, int orderType, bool isBuy) {
    advanceClock(timestamp);
    long long assigned;
    switch (orderType) {
        case 1:  // market: the opposite best
            assigned = isBuy ? bestOffer_ : bestBid_;
            break;
        case 2:
            assigned = price;
            break;
        case 3:  // the own side's best
            assigned = isBuy ? bestBid_ : bestOffer_;
            break;
        default:
            logBookError("addOrder Fail symbol = ", symbol_, " seq ", seqNum, " orderNo = ", orderNo,
                         " orderType = ", orderType, " The order type must be 1, 2 or 3.");
            return;
    }
    // Kept out by the book's clock, which a record stamped before the latest one does not move back:
    // counted by its own earlier time, a crossing order would cross the levels the cage then hides.
    const bool caged = orderType == 2 && isTooAggressive(assigned, isBuy);
    if (restNewOrder(orderNo, seqNum, timestamp, assigned, qty, isBuy) >= 0 && !caged) {
        countForBestPrice(assigned, isBuy);
    }
}

void XSHEStockOrderBook::addTrade(long long seqNum, long long timestamp, long long price, long long qty,
                                  long long buyNo, long long sellNo) {
    advanceClock(timestamp);
    const int bi = findOrder(buyNo);
    const int si = findOrder(sellNo);
    if (bi < 0 || si < 0) {
        logBookError("addTrade Fail symbol = ", symbol_, " seq ", seqNum, " buyOrderNo = ", buyNo,
                     " sellOrderNo = ", sellNo, " qty = ", qty, " Can't find order.");
        return;
    }
    if (!isValidTradeQty(symbol_, seqNum, qty) || !isTradable(bi, true, seqNum, qty) ||
        !isTradable(si, false, seqNum, qty)) {
        return;
    }
    const auto buyLevel = orders_[bi].level;
    const auto sellLevel = orders_[si].level;
    takeTrade(bi, qty, seqNum);
    takeTrade(si, qty, seqNum);

    const long long oldBid = bestBid_;
    const long long oldOffer = bestOffer_;
    // Only the level that gives a best price moves it. A level beyond it is kept out by the cage: a
    // trade naming one of its orders leaves it kept out, since only the re-admission walks below
    // bring a kept-out level back, and as a best price it would hide the other side's levels.
    bool bidMoved = false;
    if (buyLevel->first == oldBid) {
        bestBid_ = bidFrom(buyLevel);
        bidMoved = bestBid_ != NO_BID && bestBid_ != oldBid;
    }
    bool offerMoved = false;
    if (sellLevel->first == oldOffer) {
        bestOffer_ = offerFrom(sellLevel);
        offerMoved = bestOffer_ != NO_OFFER && bestOffer_ != oldOffer;
    }
    eraseIfEmpty(bids_, buyLevel);
    eraseIfEmpty(offers_, sellLevel);
    if (priceCageEnabled_ && TradingRules::timeOfDay(timestamp) >= PRICE_CAGE_START_MS) {
        readmitCagedLevels(bidMoved, offerMoved);
    }
    recordTrade(price, qty, buyNo, sellNo);
}

void XSHEStockOrderBook::readmitCagedLevels(bool bidMoved, bool offerMoved) {
    // The kept-out levels are those beyond the best prices. A moved offer is a new reference for
    // buys: kept-out bids that it now allows become the best bid, the highest admissible one last,
    // up to the first still kept out.
    if (offerMoved) {
        for (auto it = bids_.upper_bound(bestBid_); it != bids_.end(); ++it) {
            if (isTooAggressive(it->first, true)) break;
            bestBid_ = it->first;
        }
    }
    if (bidMoved) {
        const auto start = bestOffer_ == NO_OFFER ? offers_.end() : offers_.lower_bound(bestOffer_);
        for (auto it = std::make_reverse_iterator(start); it != offers_.rend(); ++it) {
            if (isTooAggressive(it->first, false)) break;
            bestOffer_ = it->first;
        }
    }
}

void XSHEStockOrderBook::cancelOrder(long long seqNum, long long timestamp, long long qty, long long orderNo) {
    advanceClock(timestamp);
    const int index = findOrder(orderNo);
    if (index < 0) {
        logBookError("cancelTrade Fail symbol = ", symbol_, " seq ", seqNum, " orderNo = ", orderNo, " qty = ", qty,
                     " Can't find order.");
        return;
    }
    cancelKnownOrder(index, seqNum, qty);
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
