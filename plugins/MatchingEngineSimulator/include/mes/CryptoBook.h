// One side of a crypto symbol's resting user orders: the order of the book and the value each
// resting order keeps, over the id-indexed order side (cancellations never walk the book).
#pragma once

#include "mes/CryptoRecords.h"
#include "mes/IndexedOrderSide.h"

namespace hcx::MatchingEnginePlugin {

// Value of a resting order in a book.
struct CryptoOrderRemainInfo {
    Scaled remainQty = 0;
    Scaled queueAhead = 0;
};

// Book order of one side: better price first, then earlier effective time, then lower id.
struct CryptoUserOrderCmp {
    bool operator()(const CryptoUserOrderInfo& a, const CryptoUserOrderInfo& b) const {
        if (a.price != b.price) return a.isBuy ? a.price > b.price : a.price < b.price;
        if (a.effectiveTime != b.effectiveTime) return a.effectiveTime < b.effectiveTime;
        return a.orderId < b.orderId;
    }
};

using CryptoBook = IndexedOrderSide<CryptoUserOrderInfo, CryptoOrderRemainInfo, CryptoUserOrderCmp>;

}  // namespace hcx::MatchingEnginePlugin
