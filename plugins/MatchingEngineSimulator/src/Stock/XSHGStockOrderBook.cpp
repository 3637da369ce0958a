// Shanghai tick order book: limit orders only; trades skip the sides the book never saw.
#include "Stock/XSHGStockOrderBook.h"

#include "hcx/Exceptions.h"

namespace hcx {
namespace MatchingEnginePlugin {

XSHGStockOrderBook::XSHGStockOrderBook(const std::string& symbol) : StockTickOrderBook(symbol, false, 0) {}

void XSHGStockOrderBook::addOrder(long long orderNo, long long seqNum, long long timestamp, long long price,
                                  long long qty, int orderType, bool isBuy) {
    if (orderType != 2) throw RuntimeException("XSHG Stock Tick Mode: the order type must be LIMIT_ORDER(2)");
    // A negative result from restNewOrder leaves the best price alone.
    if (restNewOrder(orderNo, seqNum, timestamp, price, qty, isBuy) >= 0) countForBestPrice(price, isBuy);
}

// Each side is handled on its own: findOrder gives a negative index for an unknown number, and
// that side is passed over.
void XSHGStockOrderBook::addTrade(long long seqNum, long long timestamp, long long price, long long qty,
                                  long long buyNo, long long sellNo) {
    if (!isValidTradeQty(symbol_, seqNum, qty)) return;
    const int bi = findOrder(buyNo);
    if (bi >= 0 && isTradable(bi, true, seqNum, qty)) {
        // The level is remembered before the take and erased last, because bidFrom still starts
        // from its iterator.
        const auto level = orders_[bi].level;
        takeTrade(bi, qty, seqNum);
        // Only a trade at or above the best bid can move it: with the best at 10000, emptying the
        // 9990 level changes nothing.
        if (level->first >= bestBid_) bestBid_ = bidFrom(level);
        eraseIfEmpty(bids_, level);
    }
    const int si = findOrder(sellNo);
    if (si >= 0 && isTradable(si, false, seqNum, qty)) {
        const auto level = orders_[si].level;
        takeTrade(si, qty, seqNum);
        // For offers lower is better: with the best at 10010, a trade on the 10020 level leaves it
        // alone.
        if (level->first <= bestOffer_) bestOffer_ = offerFrom(level);
        eraseIfEmpty(offers_, level);
    }
    // Reached even when neither order is known, but not when the quantity check at the top fails.
    recordTrade(price, qty, buyNo, sellNo);
}

void XSHGStockOrderBook::cancelOrder(long long seqNum, long long timestamp, long long qty, long long orderNo) {
    const int index = findOrder(orderNo);
    if (index >= 0) cancelKnownOrder(index, seqNum, qty);
}

bool XSHGStockOrderBook::isMarketOrderTrade(long long buyNo, long long sellNo) const {
    return findOrder(buyNo) < 0 || findOrder(sellNo) < 0;
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
