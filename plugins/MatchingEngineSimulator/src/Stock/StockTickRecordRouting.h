// Where an exchange record goes in a tick book: trades, trade cancellations, order cancellations
// and new orders. Both books take the same calls.
#pragma once

#include "Stock/HqTickOrderInfo.h"

namespace hcx {
namespace MatchingEnginePlugin {

template <class Book>
void applyRecordToBook(Book& book, const HqTickOrderInfo& r) {
    const long long named = r.buyNo != 0 ? r.buyNo : r.sellNo;
    if (r.sourceType == 1) {
        if (r.orderType == 0) {
            book.addTrade(r.seqNum, r.timestamp, r.price, r.qty, r.buyNo, r.sellNo);
        } else if (r.orderType == 1) {
            book.cancelOrder(r.seqNum, r.timestamp, r.qty, named);
        }
    } else if (r.sourceType == 0) {
        if (r.orderType == 10) {
            book.cancelOrder(r.seqNum, r.timestamp, r.qty, named);
        } else {
            const long long own = r.isBuy ? r.buyNo : r.sellNo;
            book.addOrder(own != 0 ? own : r.seqNum, r.seqNum, r.timestamp, r.price, r.qty, r.orderType, r.isBuy);
        }
    }
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
