// Read-only views of the tick order books: depth snapshots, their extension, and the queue
// position of a user order.
#include <algorithm>
#include <iterator>

#include "Stock/StockTickOrderBook.h"
#include "mes/MESUtil.h"

namespace hcx {
namespace MatchingEnginePlugin {

namespace {

// Visits the levels of one side from `first` on, in walking order, and appends those that show
// (quantity above 0, not caged) to `out`. `goOn(taken, running)` decides before each level.
template <class Iterator, class GoOn, class Caged, class Orders>
void collectLevels(Iterator first, Iterator last, bool withDetail, long long maxQty, const Orders& orders,
                   GoOn goOn, Caged caged, std::vector<OrderBookLevel>& out) {
    // Counts only the levels appended; empty and caged ones are passed over without using up
    // depth.
    int taken = 0;
    // Grows only while order details are collected, so a quantity bound takes effect only together
    // with withDetail.
    long long running = 0;
    for (Iterator it = first; it != last && goOn(taken, running); ++it) {
        const PriceLevel& level = it->second;
        if (level.qty <= 0 || caged(it->first)) continue;
        OrderBookLevel& shown = out.emplace_back();
        shown.price = it->first;
        shown.qty = level.qty;
        shown.count = level.count;
        if (withDetail) {
            for (int i = level.head; i >= 0; i = orders[i].next) {
                shown.orderDetail.add(orders[i].time, orders[i].qty);
                running = MESUtil::saturatingAdd(running, orders[i].qty);
                if (running >= maxQty) break;
            }
        }
        ++taken;
    }
}

// Pads with default levels up to the requested depth and leaves a longer list as it is.
// appendSnapshot reads a filler at the end as the sign that the side is exhausted.
void completeWithFillers(std::vector<OrderBookLevel>& levels, int depth) {
    while (static_cast<int>(levels.size()) < depth) levels.emplace_back();
}

}  // namespace

// Starts at the tracked best price, not at the edge of the map. If there is no best price or no
// level for it, the output stays empty and the caller's padding supplies the depth.
void StockTickOrderBook::takeLevels(const PriceLevelMap& side, bool isBid, int depth, bool withDetail,
                                    long long maxQty, std::vector<OrderBookLevel>& out) const {
    auto caged = [this, isBid](long long price) { return isTooAggressive(price, isBid); };
    if (isBid) {
        // The bid side never takes more than `depth` levels.
        auto goOn = [depth, maxQty](int taken, long long running) {
            return taken < depth && (maxQty == 0 || running < maxQty);
        };
        if (bestBid_ == NO_BID) return;
        const auto best = levelAt(side, true, bestBid_);
        if (best == side.end()) return;
        // A reverse iterator refers to the element before its base, so the base is one past the
        // best bid and the walk begins with the best bid itself.
        collectLevels(std::make_reverse_iterator(std::next(best)), side.rend(), withDetail, maxQty, orders_, goOn,
                      caged, out);
    } else {
        // A quantity bound takes offer levels until it is covered, however many that is.
        auto goOn = [depth, maxQty](int taken, long long running) {
            return (taken < depth && maxQty == 0) || (maxQty != 0 && running < maxQty);
        };
        if (bestOffer_ == NO_OFFER) return;
        const auto best = levelAt(side, false, bestOffer_);
        if (best == side.end()) return;
        collectLevels(best, side.end(), withDetail, maxQty, orders_, goOn, caged, out);
    }
}

// Looks in the window of known iterators first and falls back to a map search when the price lies
// outside it or its slot is unset.
PriceLevelMap::const_iterator StockTickOrderBook::levelAt(const PriceLevelMap& side, bool isBid, long long price) const {
    const LevelWindow& window = levelWindow(isBid);
    const auto* known = window.entry(price);
    if (known != nullptr && *known != window.none()) return *known;
    return side.find(price);
}

// Both sides are cleared first, so the same result object can be used again. The offer side can
// come out longer than depth when a quantity bound is given, as the padding only adds.
void StockTickOrderBook::snapshot(int depth, bool withDetail, OrderBookSnapshot& result, long long maxQty) const {
    result.offerLevels.clear();
    result.bidLevels.clear();
    takeLevels(offers_, false, depth, withDetail, maxQty, result.offerLevels);
    completeWithFillers(result.offerLevels, depth);
    takeLevels(bids_, true, depth, withDetail, maxQty, result.bidLevels);
    completeWithFillers(result.bidLevels, depth);
    fillFigures(result);
}

void StockTickOrderBook::fillFigures(OrderBookSnapshot& result) const {
    result.totalBidQty = totalBidQty_;
    result.totalOfferQty = totalOfferQty_;
    // With no traded quantity the average is 0 and the division is skipped.
    result.avgBidPrice = bidTradedQty_ == 0 ? 0.0 : totalBidAmount_ / bidTradedQty_;
    result.avgOfferPrice = offerTradedQty_ == 0 ? 0.0 : totalOfferAmount_ / offerTradedQty_;
    result.lastPrice = lastPrice_;
    result.highPrice = highPrice_;
    // LLONG_MAX stands for no low price so far and is shown as 0.
    result.lowPrice = lowPrice_ == LLONG_MAX ? 0 : lowPrice_;
    result.bestBid = bestBid_;
    result.bestOffer = bestOffer_;
}

// Adds deeper levels to one side until the book quantity passed reaches qty. With qty 500 and next
// levels of 200 (caged), 200 and 300, the running sum goes 200, 400, 700, and the last two levels
// are appended. They carry no order details.
void StockTickOrderBook::appendSnapshot(OrderBookSnapshot& result, long long qty, bool isBid) const {
    std::vector<OrderBookLevel>& levels = isBid ? result.bidLevels : result.offerLevels;
    // A side that ends in a filler level already shows every level the book lets it show.
    if (levels.empty() || levels.back().isFiller() || qty <= 0) return;
    const long long last = levels.back().price;
    long long running = 0;
    // Caged levels are not shown but count toward the quantity covered.
    auto visit = [&](long long price, const PriceLevel& level) {
        if (level.qty > 0 && !isTooAggressive(price, isBid)) {
            OrderBookLevel& shown = levels.emplace_back();
            shown.price = price;
            shown.qty = level.qty;
            shown.count = level.count;
        }
        running = MESUtil::saturatingAdd(running, level.qty);
        return running < qty;
    };
    if (isBid) {
        // lower_bound finds the first price not below the last one shown, and reversing it gives
        // the next lower price. With bids at 98, 99 and 100 and 99 shown last, the walk starts at
        // 98, so no level is repeated.
        for (auto it = std::make_reverse_iterator(bids_.lower_bound(last)); it != bids_.rend(); ++it) {
            if (!visit(it->first, it->second)) break;
        }
    } else {
        for (auto it = offers_.upper_bound(last); it != offers_.end(); ++it) {
            if (!visit(it->first, it->second)) break;
        }
    }
}

// Corrects a volume for the last tick. If the tick is already counted in the book, its full
// quantity is replaced by what remains of it; if it is only projected, the remainder is added;
// otherwise nothing changes. A tick of 500 with 200 remaining gives -300, +200 or 0.
void StockTickOrderBook::setVolume(long long& volume, long long tickQty, long long remain, bool projectTick,
                                   bool tickInBook) {
    if (tickInBook) {
        volume += remain - tickQty;
    } else if (projectTick) {
        volume += remain;
    }
}

// Sums the orders at or before the given time. The whole chain is read, so the result does not
// depend on its order; a negative index ends it.
long long StockTickOrderBook::queuedNotLaterThan(const PriceLevel& level, long long time) const {
    long long sum = 0;
    for (int i = level.head; i >= 0; i = orders_[i].next) {
        if (orders_[i].time <= time) sum += orders_[i].qty;
    }
    return sum;
}

// Walks the user's side of the book from its best price and sorts the quantities into better,
// equal and worse than the order's price. The effect of the last tick, if it was a new order, is
// worked in during the walk for an opposite order and after it for one on the same side.
void StockTickOrderBook::getPosition(bool isBuy, long long price, long long effectiveTime,
                                     OrderLastPosition& position, const HqTickOrderInfo& lastTick,
                                     bool projectTick, bool tickInBook) const {
    long long better = 0;
    long long worse = 0;
    long long atPrice = 0;
    long long prior = 0;
    int depth = 0;
    // Only a new exchange order can change the queue; a trade or a cancellation is already in the book.
    const bool newOrder = lastTick.sourceType == 0 && lastTick.orderType != 10;
    const bool sameSide = newOrder && lastTick.isBuy == isBuy;
    const bool oppositeSide = newOrder && projectTick && lastTick.isBuy != isBuy;
    // A negative tick quantity counts as 0.
    long long remain = std::max(lastTick.qty, 0LL);
    auto isBetter = [isBuy](long long p, long long than) { return isBuy ? p > than : p < than; };

    auto visit = [&](long long p, const PriceLevel& level) {
        long long q = level.qty;
        long long crossed = 0;
        // An incoming opposite order takes from this side's best levels first.
        if (oppositeSide && (isBuy ? p >= lastTick.price : p <= lastTick.price)) {
            // For a user buy at 10000, bids of 300 at 10010 and 500 at 10000, and a projected sell
            // of 400 at 10000, the sell uses up the better level and takes 100 of the second,
            // which leaves 400 at the order's price.
            crossed = std::min(remain, q);
            remain -= crossed;
            q -= crossed;
        }
        if (p == price) {
            // The crossing quantity is taken from the front of the queue. It can exceed what was
            // queued in time, for example 300 against 400, and the negative result must not be
            // added to prior.
            const long long ahead = queuedNotLaterThan(level, effectiveTime) - crossed;
            atPrice = MESUtil::saturatingAdd(atPrice, q);
            if (ahead > 0) prior = MESUtil::saturatingAdd(prior, ahead);
        } else if (isBetter(p, price)) {
            better = MESUtil::saturatingAdd(better, q);
            // A level the incoming order uses up completely no longer counts toward the depth.
            if (q != 0) ++depth;
        } else {
            worse = MESUtil::saturatingAdd(worse, q);
        }
    };
    if (isBuy) {
        // Without a best price, or if its level is absent, the walk is left out and this side
        // contributes nothing.
        const auto best = bestBid_ == NO_BID ? bids_.end() : bids_.find(bestBid_);
        if (best != bids_.end()) {
            for (auto it = std::make_reverse_iterator(std::next(best)); it != bids_.rend(); ++it) {
                visit(it->first, it->second);
            }
        }
    } else {
        const auto best = bestOffer_ == NO_OFFER ? offers_.end() : offers_.find(bestOffer_);
        for (auto it = best; it != offers_.end(); ++it) visit(it->first, it->second);
    }

    if (sameSide) {
        // What the new order leaves after crossing the opposite side joins this side's queue.
        if (isBuy) {
            // A new buy of 500 at 10000 facing offers of 200 at 9990 and 100 at 10000 keeps 200
            // for its own side's queue.
            for (auto it = offers_.begin(); remain > 0 && it != offers_.end() && it->first <= lastTick.price; ++it) {
                remain = std::max(0LL, remain - it->second.qty);
            }
        } else {
            for (auto it = bids_.rbegin(); remain > 0 && it != bids_.rend() && it->first >= lastTick.price; ++it) {
                remain = std::max(0LL, remain - it->second.qty);
            }
        }
        if (tickInBook) {
            const PriceLevelMap& own = isBuy ? bids_ : offers_;
            const auto level = own.find(lastTick.price);
            if (remain == 0 && level != own.end() && level->second.qty == lastTick.qty) --depth;
        } else if (projectTick && remain > 0 && isBetter(lastTick.price, price)) {
            ++depth;
        }
        if (isBetter(lastTick.price, price)) {
            setVolume(better, lastTick.qty, remain, projectTick, tickInBook);
        } else if (isBetter(price, lastTick.price)) {
            setVolume(worse, lastTick.qty, remain, projectTick, tickInBook);
        } else {
            setVolume(atPrice, lastTick.qty, remain, projectTick, tickInBook);
            // Among orders at the same price, the new one stands ahead only if its time is not
            // later than the user order's; equal times count as ahead, as in queuedNotLaterThan.
            if (lastTick.timestamp <= effectiveTime) setVolume(prior, lastTick.qty, remain, projectTick, tickInBook);
        }
    }
    position.openVolumeWithBetterPrice = better;
    position.openVolumeWithWorsePrice = worse;
    position.openVolumeAtOrderPrice = atPrice;
    position.priorOpenVolumeAtOrderPrice = prior;
    position.depthWithBetterPrice = depth;
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
