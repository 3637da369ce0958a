// State and shared mutations of the tick order books: resting, taking from and cancelling orders,
// best-price steps, trade totals and the price cage test.
#include "Stock/StockTickOrderBook.h"

#include <algorithm>
#include <tuple>

#include "Stock/StockBookLog.h"
#include "mes/MESUtil.h"
#include "mes/TradingRules.h"

namespace hcx {
namespace MatchingEnginePlugin {

StockTickOrderBook::StockTickOrderBook(const std::string& symbol, bool priceCageEnabled, long long preClosePrice)
    : symbol_(symbol), priceCageEnabled_(priceCageEnabled), preClosePrice_(preClosePrice) {
    levelWindow(false).reset(offers_.end());
    levelWindow(true).reset(bids_.end());
}

StockTickOrderBook::~StockTickOrderBook() = default;

int StockTickOrderBook::findOrder(long long orderNo) const {
    if (lastAdded_ >= 0 && orders_[lastAdded_].orderNo == orderNo && orders_[lastAdded_].qty > 0) return lastAdded_;
    return orderIndex_.find(orderNo, numberOfSlot());
}

void StockTickOrderBook::clear() {
    ++changes_;
    orders_.clear();
    orders_.shrink_to_fit();
    bids_.clear();
    offers_.clear();
    orderIndex_.clear();
    levelWindow(false).reset(offers_.end());
    levelWindow(true).reset(bids_.end());
    freeSlot_ = -1;
    lastAdded_ = -1;
    bestBid_ = NO_BID;
    bestOffer_ = NO_OFFER;
    resetTradeTotals();
}

void StockTickOrderBook::resetTradeTotals() {
    totalBidQty_ = 0;
    totalOfferQty_ = 0;
    totalBidAmount_ = 0.0;
    totalOfferAmount_ = 0.0;
    bidTradedQty_ = 0.0;
    offerTradedQty_ = 0.0;
}

void StockTickOrderBook::restartClock() {
    clock_ = LLONG_MIN;
    if (cageActs_) ++changes_;
    cageActs_ = false;
}

bool StockTickOrderBook::clockChangesCage(long long timestamp) const {
    return timestamp > clock_ &&
           (priceCageEnabled_ && TradingRules::timeOfDay(timestamp) >= PRICE_CAGE_START_MS) != cageActs_;
}

bool StockTickOrderBook::advanceClock(long long timestamp) {
    if (timestamp <= clock_) return false;
    const bool changes = clockChangesCage(timestamp);
    clock_ = timestamp;
    if (!changes) return false;
    cageActs_ = !cageActs_;
    ++changes_;
    if (cageActs_) keepOutCallCrossing();
    return true;
}

void StockTickOrderBook::keepOutCallCrossing() {
    // The opening call counts every order, so its best bid and best offer may lie further apart than
    // the cage allows. The cage's references must be prices the book shows: of the two, the one that
    // came later leaves the best price if the other keeps it out, as it would have been kept out had
    // it come under the cage, and the next level of its side is judged in its place. "Later" goes by
    // the order numbers, which the exchange gives in the order orders come: a record's own stamp may
    // lie behind the book's clock.
    while (bestBid_ != NO_BID && bestOffer_ != NO_OFFER) {
        const auto bid = bids_.find(bestBid_);
        const auto offer = offers_.find(bestOffer_);
        if (bid == bids_.end() || offer == offers_.end() || bid->second.head < 0 || offer->second.head < 0) return;
        const bool bidLater = orders_[bid->second.head].orderNo > orders_[offer->second.head].orderNo;
        if (!isTooAggressive(bidLater ? bestBid_ : bestOffer_, bidLater)) return;
        ++changes_;
        if (bidLater) {
            bestBid_ = bid == bids_.begin() ? NO_BID : bidFrom(std::prev(bid));
        } else {
            bestOffer_ = offerFrom(std::next(offer));
        }
    }
}

bool StockTickOrderBook::isTooAggressive(long long price, bool isBuy) const {
    if (!cageActs_) return false;
    // The reference falls back from the opposite best to the own best, the last trade and the
    // previous close. The bounds saturate: a resting market buy makes the reference LLONG_MAX.
    long long reference = isBuy ? bestOffer_ : bestBid_;
    if (reference == (isBuy ? NO_OFFER : NO_BID)) reference = isBuy ? bestBid_ : bestOffer_;
    if (reference == (isBuy ? NO_BID : NO_OFFER)) reference = lastPrice_;
    if (reference == 0) reference = preClosePrice_;
    const long long cage = reference / 50;
    return isBuy ? price > MESUtil::saturatingAdd(reference, cage) : price < MESUtil::saturatingAdd(reference, -cage);
}

void StockTickOrderBook::countForBestPrice(long long price, bool isBuy) {
    ++changes_;
    if (isBuy) {
        bestBid_ = std::max(bestBid_, price);
    } else {
        bestOffer_ = std::min(bestOffer_, price);
    }
}

int StockTickOrderBook::restNewOrder(long long orderNo, long long seqNum, long long timestamp, long long price,
                                     long long qty, bool isBuy) {
    ++changes_;
    if (qty <= 0) {
        logBookError("addOrder Fail symbol = ", symbol_, " seq ", seqNum, " orderNo = ", orderNo, " qty = ", qty, " ",
                     kOrderQtyNotPositive);
        return -1;
    }
    if (price < 0) {
        logBookError("addOrder Fail symbol = ", symbol_, " seq ", seqNum, " orderNo = ", orderNo, " price = ", price,
                     " The order price must not be negative.");
        return -1;
    }
    if (freeSlot_ < 0 && orders_.size() >= static_cast<std::size_t>(INT_MAX)) {
        logBookError("addOrder Fail symbol = ", symbol_, " seq ", seqNum, " orderNo = ", orderNo,
                     " The book is full.");
        return -1;
    }
    const int index = freeSlot_ >= 0 ? freeSlot_ : static_cast<int>(orders_.size());
    PriceLevelMap& side = isBuy ? bids_ : offers_;
    // Grow both containers first, so that a failed allocation leaves the book as it was.
    if (freeSlot_ < 0 && orders_.size() == orders_.capacity())
        orders_.reserve(std::max<std::size_t>(64, orders_.capacity() * 2));
    PriceLevelMap::iterator* known = levelWindow(isBuy).entryMovingTo(price);
    PriceLevelMap::iterator level;
    bool created = false;
    if (known != nullptr && *known != side.end()) {
        level = *known;
    } else {
        std::tie(level, created) = side.try_emplace(price);
    }
    bool duplicate;
    try {
        duplicate = !orderIndex_.add(orderNo, index, numberOfSlot());
    } catch (...) {
        if (created) side.erase(level);
        throw;
    }
    if (duplicate) {
        if (created) side.erase(level);
        logBookError("addOrder Fail symbol = ", symbol_, " seq ", seqNum, " orderNo = ", orderNo,
                     " The order number is already in the book.");
        return -1;
    }

    if (known != nullptr) *known = level;
    if (index == freeSlot_) {
        freeSlot_ = orders_[index].next;
        // The next new order goes to the next free slot, which has likely left the caches.
        if (freeSlot_ >= 0) MESUtil::prefetchLine(orders_.data() + freeSlot_);
    } else {
        orders_.emplace_back();
    }
    lastAdded_ = index;
    BookOrder& order = orders_[index];
    order.orderNo = orderNo;
    order.price = price;
    order.qty = qty;
    order.time = timestamp;
    order.isBuy = isBuy;
    order.level = level;
    order.next = -1;
    PriceLevel& l = level->second;
    order.prev = l.tail;
    if (l.tail >= 0) {
        orders_[l.tail].next = index;
    } else {
        l.head = index;
    }
    l.tail = index;
    // Saturates: a level's quantity is a sum of exchange quantities, which may be any LONG.
    l.qty = MESUtil::saturatingAdd(l.qty, qty);
    l.count += 1;
    return index;
}

void StockTickOrderBook::unlinkFromLevel(BookOrder& order) {
    PriceLevel& l = order.level->second;
    if (order.prev >= 0) {
        orders_[order.prev].next = order.next;
    } else {
        l.head = order.next;
    }
    if (order.next >= 0) {
        orders_[order.next].prev = order.prev;
    } else {
        l.tail = order.prev;
    }
    order.prev = order.next = -1;
    l.count -= 1;
}

void StockTickOrderBook::release(int index) {
    BookOrder& order = orders_[index];
    unlinkFromLevel(order);
    orderIndex_.remove(order.orderNo, numberOfSlot());
    order.next = freeSlot_;
    freeSlot_ = index;
}

long long StockTickOrderBook::takeFromOrder(int index, long long qty) {
    ++changes_;
    BookOrder& order = orders_[index];
    const long long taken = std::min(qty, order.qty);
    order.qty -= taken;
    order.level->second.qty -= taken;
    if (order.qty == 0) release(index);
    return taken;
}

long long StockTickOrderBook::bidFrom(PriceLevelMap::iterator level) const {
    for (;;) {
        if (level->second.qty > 0) return level->first;
        if (level == bids_.begin()) return NO_BID;
        --level;
    }
}

long long StockTickOrderBook::offerFrom(PriceLevelMap::iterator level) const {
    for (; level != offers_.end(); ++level) {
        if (level->second.qty > 0) return level->first;
    }
    return NO_OFFER;
}

void StockTickOrderBook::eraseIfEmpty(PriceLevelMap& side, PriceLevelMap::iterator level) {
    if (level->second.count == 0) eraseLevel(side, level);
}

void StockTickOrderBook::eraseLevel(PriceLevelMap& side, PriceLevelMap::iterator level) {
    levelWindow(&side == &bids_).forget(level->first, level);
    side.erase(level);
}

void StockTickOrderBook::cancelKnownOrder(int index, long long seqNum, long long qty) {
    ++changes_;
    BookOrder& order = orders_[index];
    if (order.qty == 0) {
        logBookError("cancelTrade Fail symbol = ", symbol_, " seq ", seqNum, " orderNo = ", order.orderNo, " qty = ",
                     qty, " The order is already finished.");
        return;
    }
    PriceLevelMap& side = order.isBuy ? bids_ : offers_;
    const auto level = order.level;
    level->second.qty -= order.qty;
    order.qty = 0;
    release(index);
    if (level->second.count == 0) {
        if (order.isBuy && bestBid_ == level->first) {
            bestBid_ = level == bids_.begin() ? NO_BID : std::prev(level)->first;
        } else if (!order.isBuy && bestOffer_ == level->first) {
            const auto higher = std::next(level);
            bestOffer_ = higher == offers_.end() ? NO_OFFER : higher->first;
        }
        eraseLevel(side, level);
    }
}

bool StockTickOrderBook::isValidTradeQty(const std::string& symbol, long long seqNum, long long qty) {
    if (qty > 0) return true;
    logBookError("addTrade Fail symbol = ", symbol, " seq ", seqNum, " qty = ", qty,
                 " The trade quantity must be positive.");
    return false;
}

bool StockTickOrderBook::isTradable(int index, bool asBuy, long long seqNum, long long qty) const {
    const BookOrder& order = orders_[index];
    if (order.isBuy != asBuy) {
        logBookError("addTrade Fail symbol = ", symbol_, " seq ", seqNum, " orderNo = ", order.orderNo, " qty = ", qty,
                     " The order is on the other side.");
        return false;
    }
    if (order.qty == 0) {
        logBookError("addTrade Fail symbol = ", symbol_, " seq ", seqNum, " orderNo = ", order.orderNo, " qty = ", qty,
                     " The order is already finished.");
        return false;
    }
    return true;
}

void StockTickOrderBook::takeTrade(int index, long long qty, long long seqNum) {
    const BookOrder& order = orders_[index];
    if (qty > order.qty) {
        logBookError("addTrade symbol = ", symbol_, " seq ", seqNum, " orderNo = ", order.orderNo, " qty = ", qty,
                     " remaining = ", order.qty, " The trade exceeds the order's remaining quantity.");
    }
    takeFromOrder(index, qty);
}

void StockTickOrderBook::recordTrade(long long price, long long qty, long long buyNo, long long sellNo) {
    ++changes_;
    ++trades_;
    // A trade is buyer-initiated when the buy order is the younger one.
    const double amount = static_cast<double>(price) / 1000.0 * static_cast<double>(qty);
    // The LONG columns stop at their end, as the levels do; the averages divide by the true sums.
    if (buyNo > sellNo) {
        totalBidQty_ = MESUtil::saturatingAdd(totalBidQty_, qty);
        totalBidAmount_ += amount;
        bidTradedQty_ += static_cast<double>(qty);
    } else {
        totalOfferQty_ = MESUtil::saturatingAdd(totalOfferQty_, qty);
        totalOfferAmount_ += amount;
        offerTradedQty_ += static_cast<double>(qty);
    }
    lastPrice_ = price;
    highPrice_ = std::max(highPrice_, price);
    lowPrice_ = std::min(lowPrice_, price);
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
