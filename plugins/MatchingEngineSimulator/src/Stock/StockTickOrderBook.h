// The order book a tick handler rebuilds from one symbol's tick-by-tick stream. The Shenzhen and
// Shanghai books (XSHEStockOrderBook, XSHGStockOrderBook) share this layout and its views; they
// differ in the records they accept and in how they treat inconsistent ones.
//
// Orders live in slots of one vector: an order's slot is its identity while it rests, and the slot
// of an order that left the book (filled or cancelled) is given to the next new order, so that the
// book's memory follows the orders resting, not the records replayed. Each side maps price to the
// level of orders resting there, and each level threads a FIFO queue (the time priority) through
// its orders. Only prices with resting orders are in the maps, so a walk from the best price never
// steps over empty prices. Adding an order at a price near the recent ones costs one array read
// (PriceLevelWindow), elsewhere one map lookup; a fill or a cancel costs O(1), plus O(1) amortised
// when its level empties. A record naming an order no longer in the book is
// logged as naming an unknown order.
//
// The book never raises on an inconsistent stream (the Shanghai book's refusal of non-limit orders
// aside): it writes one log line and stays consistent. Quantities never go negative.
#pragma once

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "Stock/HqTickOrderInfo.h"
#include "Stock/LevelNodePool.h"
#include "Stock/OrderBookSnapshot.h"
#include "Stock/OrderNumberIndex.h"
#include "Stock/PriceLevelWindow.h"
#include "Stock/StorageWarmer.h"
#include "mes/MESUtil.h"
#include "mes/OrderLastPosition.h"

namespace hcx {
namespace MatchingEnginePlugin {

constexpr long long NO_BID = 0;
constexpr long long NO_OFFER = LLONG_MAX;
// Time of day from which the Shenzhen price cage holds back aggressive limit orders (09:30:00.000).
constexpr long long PRICE_CAGE_START_MS = 34200000;

// One side's orders resting at one price.
struct PriceLevel {
    long long qty = 0;  // sum of the resting orders' remaining quantities
    int count = 0;      // number of resting orders
    int head = -1;      // oldest resting order (index), -1 when none
    int tail = -1;      // newest
};

using PriceLevelMap =
    std::map<long long, PriceLevel, std::less<long long>, LevelNodeAllocator<std::pair<const long long, PriceLevel>>>;

struct BookOrder {
    long long orderNo = 0;
    long long price = 0;  // x 1000; an exchange market order gets its price on entry
    long long qty = 0;    // remaining; 0 once traded away or cancelled
    long long time = 0;   // ms, the order record's timestamp
    bool isBuy = false;
    int prev = -1;        // neighbours in the level's queue while the order rests
    int next = -1;
    PriceLevelMap::iterator level;  // valid while the order rests (qty > 0)
};

class StockTickOrderBook {
public:
    StockTickOrderBook(const StockTickOrderBook&) = delete;
    StockTickOrderBook& operator=(const StockTickOrderBook&) = delete;

    // Slot of the resting order with that number, or -1.
    int findOrder(long long orderNo) const;
    // Starts loading the index entry of an order that a later record names, so that applying the
    // record does not wait on memory.
    void prefetchOrderNumber(long long orderNo) const { orderIndex_.prefetch(orderNo); }
    // Starts loading the order itself; its index entry should be loaded by now.
    void prefetchOrder(long long orderNo) const {
        const int index = orderIndex_.guess(orderNo);
        if (index < 0) return;
        // An order may straddle two cache lines.
        MESUtil::prefetchLine(orders_.data() + index);
        MESUtil::prefetchLine(reinterpret_cast<const char*>(orders_.data() + index + 1) - 1);
    }
    // Adds the book's storage (order slots, index, level nodes and windows) to what `warmer`
    // fetches, for a book out of the caches that a run of records will touch all over.
    void addStorage(StorageWarmer& warmer) const {
        warmer.add(levelWindows_, sizeof(levelWindows_));
        warmer.add(orders_.data(), orders_.size() * sizeof(BookOrder));
        warmer.add(orderIndex_.storage(), orderIndex_.storageBytes());
        levelNodes_.forEachChunk([&](const void* begin, std::size_t bytes) { warmer.add(begin, bytes); });
    }
    // Number of orders resting.
    std::size_t restingOrders() const { return orderIndex_.size(); }
    // Starts loading the book's own fields and the level-window entry of a price a later new order
    // rests at.
    void prefetchBook(long long price, bool isBuy) const {
        const char* fields = reinterpret_cast<const char*>(this);
        for (const char* line = fields; line < reinterpret_cast<const char*>(levelWindows_); line += 64)
            MESUtil::prefetchLine(line);
        if (const auto* entry = levelWindow(isBuy).entry(price)) MESUtil::prefetchLine(entry);
    }
    // Starts loading the level a later new order rests at, when the window knows it.
    void prefetchLevel(long long price, bool isBuy) const {
        const LevelWindow& window = levelWindow(isBuy);
        const auto* entry = window.entry(price);
        if (entry != nullptr && *entry != window.none()) MESUtil::prefetchLine(&**entry);
    }

    // Empties the book. Last, high and low prices stay: they carry the cage's fallback reference and
    // the snapshot's high and low over a handler reset.
    void clear();

    // True when a limit order at `price` on that side lies outside the 2% price cage. Always false
    // for a book without a cage, and before 09:30 on the book's clock: the opening call shows and
    // prices every order.
    bool isTooAggressive(long long price, bool isBuy) const;
    // Moves the book's clock forward to `timestamp` (an earlier one leaves it). Each record moves it;
    // a handler moves it to the time it matches at. True when the cage starts or stops acting, which
    // changes the views (and, as it starts, may keep out a crossing the opening call left).
    bool advanceClock(long long timestamp);
    // Whether advanceClock(timestamp) would start or stop the cage.
    bool clockChangesCage(long long timestamp) const;
    // A replay starts the clock again: its opening call shows every order, however early its times.
    void restartClock();

    // Queue position of a user order (side, working price, effective time) given the last exchange
    // record. `tickInBook`: the record is already applied to the book; `projectTick`: project the
    // record's effect onto the queue.
    void getPosition(bool isBuy, long long price, long long effectiveTime, OrderLastPosition& position,
                     const HqTickOrderInfo& lastTick, bool projectTick, bool tickInBook) const;
    template <class UserOrder>
    void getPosition(const UserOrder& order, OrderLastPosition& position, const HqTickOrderInfo& lastTick,
                     bool projectTick, bool tickInBook) const {
        getPosition(order.isBuy, order.price, order.effectiveTime, position, lastTick, projectTick, tickInBook);
    }
    // getPosition's projection of a record onto one volume.
    static void setVolume(long long& volume, long long tickQty, long long remain, bool projectTick, bool tickInBook);

    // Rebuilds `result`: up to `depth` levels per side from the best prices, completed with filler
    // levels. With `withDetail`, each level lists its queue by order time; a non-zero `maxQty`
    // then bounds the offer side by the quantity seen instead of by the depth.
    void snapshot(int depth, bool withDetail, OrderBookSnapshot& result, long long maxQty) const;
    // The totals, last, high, low and best prices of `result`, as snapshot() sets them.
    void fillFigures(OrderBookSnapshot& result) const;
    // Counts the changes to the book's orders, levels and prices: a view taken at one count holds
    // the same levels as long as the count stays.
    unsigned long long changes() const { return changes_; }
    // The trades the book has made since it was built; clear() keeps the count.
    unsigned long long trades() const { return trades_; }
    // Extends one side of `result` past its last level until `qty` more is covered.
    void appendSnapshot(OrderBookSnapshot& result, long long qty, bool isBid) const;

    // The handler zeroes the interval's trade totals after each snapshot row it writes.
    void resetTradeTotals();

    const std::string& symbol() const { return symbol_; }
    long long bestBid() const { return bestBid_; }
    long long bestOffer() const { return bestOffer_; }
    long long lastPrice() const { return lastPrice_; }
    long long highPrice() const { return highPrice_; }
    long long lowPrice() const { return lowPrice_; }
    long long totalBidQty() const { return totalBidQty_; }
    long long totalOfferQty() const { return totalOfferQty_; }
    double totalBidAmount() const { return totalBidAmount_; }
    double totalOfferAmount() const { return totalOfferAmount_; }
    // The order slots, resting orders and free slots alike (a free slot's qty is 0).
    const std::vector<BookOrder>& orders() const { return orders_; }
    const PriceLevelMap& bidLevels() const { return bids_; }
    const PriceLevelMap& offerLevels() const { return offers_; }

protected:
    StockTickOrderBook(const std::string& symbol, bool priceCageEnabled, long long preClosePrice);
    ~StockTickOrderBook();

    // Appends a new order and rests it at its price. Refuses (with a log line, returning -1) a
    // quantity that is not positive, a negative price and a number already in the book.
    int restNewOrder(long long orderNo, long long seqNum, long long timestamp, long long price, long long qty,
                     bool isBuy);
    // A new order that counts raises the best bid or lowers the best offer to its price.
    void countForBestPrice(long long price, bool isBuy);
    // Takes up to `qty` from a resting order and returns what was taken. An order left with nothing
    // leaves its queue; its level stays in the map, possibly empty, until `eraseIfEmpty`, so that the
    // best-price steps can start from it.
    long long takeFromOrder(int index, long long qty);
    // Best bid from a level down: that level while it holds quantity, else the next lower one, else none.
    long long bidFrom(PriceLevelMap::iterator level) const;
    // Best offer from a level up: that level while it holds quantity, else the next higher one, else none.
    long long offerFrom(PriceLevelMap::iterator level) const;
    void eraseIfEmpty(PriceLevelMap& side, PriceLevelMap::iterator level);
    // Removes a level from its side (and from its window).
    void eraseLevel(PriceLevelMap& side, PriceLevelMap::iterator level);
    // Records a trade in the interval totals and the last, high and low prices.
    void recordTrade(long long price, long long qty, long long buyNo, long long sellNo);
    // Cancels the order at `index` (found by number): removes its whole remaining quantity and moves
    // the best price when its level empties. An order that no longer rests is logged and left alone.
    void cancelKnownOrder(int index, long long seqNum, long long qty);
    // Whether a trade may take from the order at `index` as its buy (or sell) order; logs why not.
    bool isTradable(int index, bool asBuy, long long seqNum, long long qty) const;
    // Takes a trade's quantity from a tradable order. A trade larger than what remains is logged and
    // takes only what remains.
    void takeTrade(int index, long long qty, long long seqNum);
    static bool isValidTradeQty(const std::string& symbol, long long seqNum, long long qty);

    std::string symbol_;
    std::vector<BookOrder> orders_;
    LevelNodePool levelNodes_;  // before the maps: they give their nodes back to it
    PriceLevelMap bids_{std::less<long long>(), PriceLevelMap::allocator_type(&levelNodes_)};
    PriceLevelMap offers_{std::less<long long>(), PriceLevelMap::allocator_type(&levelNodes_)};
    OrderNumberIndex orderIndex_;
    // What the index checks its entries against: the number of the order in a slot.
    auto numberOfSlot() const {
        return [this](int slot) { return orders_[slot].orderNo; };
    }
    using LevelWindow = PriceLevelWindow<PriceLevelMap::iterator>;
    LevelWindow& levelWindow(bool isBuy) { return levelWindows_[isBuy ? 1 : 0]; }
    const LevelWindow& levelWindow(bool isBuy) const { return levelWindows_[isBuy ? 1 : 0]; }
    int freeSlot_ = -1;   // first free slot, the others chained through `next`
    int lastAdded_ = -1;  // slot of the newest order: most trades name the order that just arrived
    long long bestBid_ = NO_BID;
    long long bestOffer_ = NO_OFFER;
    long long totalBidQty_ = 0;
    long long totalOfferQty_ = 0;
    double totalBidAmount_ = 0.0;
    double totalOfferAmount_ = 0.0;
    double bidTradedQty_ = 0.0;  // the traded quantities summed without a cap, for the averages
    double offerTradedQty_ = 0.0;
    long long lastPrice_ = 0;
    long long highPrice_ = 0;
    long long lowPrice_ = LLONG_MAX;
    bool priceCageEnabled_ = false;
    bool cageActs_ = false;          // the cage is enabled and the clock is at or past 09:30
    long long clock_ = LLONG_MIN;    // latest time the book was moved to
    long long preClosePrice_ = 0;
    unsigned long long changes_ = 0;
    unsigned long long trades_ = 0;

private:
    // When the cage starts acting: the best price of the side that came later leaves the best price
    // while the other side's best keeps it out.
    void keepOutCallCrossing();
    // Takes a finished order out of its level's queue and out of the index, and frees its slot.
    void release(int index);
    void unlinkFromLevel(BookOrder& order);
    long long queuedNotLaterThan(const PriceLevel& level, long long time) const;
    void takeLevels(const PriceLevelMap& side, bool isBid, int depth, bool withDetail, long long maxQty,
                    std::vector<OrderBookLevel>& out) const;
    // The level at a price of one side (the map's end when none), from the window when it knows it.
    PriceLevelMap::const_iterator levelAt(const PriceLevelMap& side, bool isBid, long long price) const;

    // Last: the fields before them are the ones every record reads. Offers first, then bids.
    LevelWindow levelWindows_[2];
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
