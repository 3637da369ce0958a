// Shanghai tick order book: limit orders only, no price cage. Trades may name orders the book never
// saw (orders that traded on arrival); such a side is skipped and the trade still counts.
#pragma once

#include "Stock/StockTickOrderBook.h"

namespace hcx {
namespace MatchingEnginePlugin {

class XSHGStockOrderBook : public StockTickOrderBook {
public:
    explicit XSHGStockOrderBook(const std::string& symbol);

    // Raises RuntimeException for any order type but 2 (limit), changing nothing.
    void addOrder(long long orderNo, long long seqNum, long long timestamp, long long price, long long qty,
                  int orderType, bool isBuy);
    void addTrade(long long seqNum, long long timestamp, long long price, long long qty, long long buyNo,
                  long long sellNo);
    // An unknown order number is ignored silently: the stream cancels orders the book never saw.
    void cancelOrder(long long seqNum, long long timestamp, long long qty, long long orderNo);
    // True when either order of a trade is not in the book: the trade executed an order that never rested.
    bool isMarketOrderTrade(long long buyNo, long long sellNo) const;
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
