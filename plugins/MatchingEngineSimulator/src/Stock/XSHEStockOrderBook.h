// Shenzhen tick order book: accepts market orders (priced on entry from the book) and limit orders,
// and for symbols beginning with "3" keeps the 2% price cage: from 09:30 on the book's clock (the
// latest record time, never going back) a limit order priced more than 2% through the reference
// rests in its level without counting for the best price until the reference moves.
#pragma once

#include "Stock/StockTickOrderBook.h"

namespace hcx {
namespace MatchingEnginePlugin {

class XSHEStockOrderBook : public StockTickOrderBook {
public:
    // `preClosePrice` (x 1000) is the cage's last fallback reference.
    XSHEStockOrderBook(const std::string& symbol, long long preClosePrice);

    // Order types: 1 market (priced at the opposite best), 2 limit, 3 own-side best.
    void addOrder(long long orderNo, long long seqNum, long long timestamp, long long price, long long qty,
                  int orderType, bool isBuy);
    // Needs both orders in the book; otherwise nothing changes.
    void addTrade(long long seqNum, long long timestamp, long long price, long long qty, long long buyNo,
                  long long sellNo);
    // Removes the order's whole remaining quantity; `qty` only goes into log lines.
    void cancelOrder(long long seqNum, long long timestamp, long long qty, long long orderNo);

    bool priceCageEnabled() const { return priceCageEnabled_; }
    long long preClosePrice() const { return preClosePrice_; }

private:
    // After a trade that moved a best price: the kept-out levels of the other side that the moved
    // price now allows come back.
    void readmitCagedLevels(bool bidMoved, bool offerMoved);
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
