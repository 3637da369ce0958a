// Depth views of a tick order book: the best levels of each side, optionally with the queue of each
// level by order time, plus the trade totals of the current output interval.
#pragma once

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace hcx {
namespace MatchingEnginePlugin {

// Remaining quantity per exchange-order time within one level, in ascending time. Orders with the
// same time share an entry. A sorted vector: queues arrive almost in time order, so an add is
// nearly always an append, and walking it touches one contiguous block.
class OrderDetail {
public:
    using Entry = std::pair<long long, long long>;  // order time, quantity
    using const_iterator = std::vector<Entry>::const_iterator;

    void add(long long time, long long qty) {
        if (entries_.empty() || entries_.back().first < time) {
            entries_.emplace_back(time, qty);
            return;
        }
        auto it = std::lower_bound(entries_.begin(), entries_.end(), time,
                                   [](const Entry& e, long long t) { return e.first < t; });
        if (it != entries_.end() && it->first == time) {
            it->second += qty;
        } else {
            entries_.insert(it, Entry(time, qty));
        }
    }

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const Entry& operator[](std::size_t i) const { return entries_[i]; }
    void clear() { entries_.clear(); }

private:
    std::vector<Entry> entries_;
};

// One level of a view. A filler level (price 0, quantity 0, count 0) completes a side to the
// requested depth.
struct OrderBookLevel {
    long long price = 0;  // x 1000
    long long qty = 0;
    int count = 0;
    // What user orders took from this level of the picture: they share one share of it.
    long long taken = 0;
    OrderDetail orderDetail;  // filled only by views taken with detail

    bool isFiller() const { return qty == 0 && count == 0; }
};

struct OrderBookSnapshot {
    std::vector<OrderBookLevel> offerLevels;  // best (lowest) first
    std::vector<OrderBookLevel> bidLevels;    // best (highest) first
    long long totalBidQty = 0;                // buyer-initiated traded quantity of the interval, capped at LLONG_MAX
    long long totalOfferQty = 0;
    double avgBidPrice = 0.0;                 // 0 with no trade
    double avgOfferPrice = 0.0;
    long long lastPrice = 0;                  // 0 before any trade
    long long highPrice = 0;
    long long lowPrice = 0;                   // 0 when the book has seen no trade
    long long bestBid = 0;                    // 0: no bid
    long long bestOffer = LLONG_MAX;          // LLONG_MAX: no offer
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
