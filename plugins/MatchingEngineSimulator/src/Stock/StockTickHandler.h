// What the Shenzhen and Shanghai tick handlers share beyond the stock rules: the symbol's order book
// (owned by the subclass), the last exchange record, result rows that carry the queue position the
// book reports, the open orders' queue positions, and the book's snapshot rows, one per output
// interval. Intake and matching are the subclasses'.
#pragma once

#include <climits>
#include <list>
#include <memory>
#include <vector>

#include "Stock/HqTickOrderInfo.h"
#include "Stock/SnapshotBlock.h"
#include "Stock/SnapshotRow.h"
#include "Stock/StockTickOrderBook.h"
#include "mes/StockHandler.h"

namespace hcx {
namespace MatchingEnginePlugin {

// Stamp of the interval boundary that first follows `time`: floored, so that a time before 1970
// (negative) lands in its own interval rather than the one nearer 0.
inline long long firstBoundaryAfter(long long time, long long interval) {
    const long long quotient = time / interval - (time % interval < 0 ? 1 : 0);
    return MESUtil::saturatingMultiply(quotient + 1, interval);
}

class StockTickHandler : public StockHandler {
public:
    // No record seen yet: no time takes the null of LONG.
    static constexpr long long NO_SNAPSHOT_YET = LLONG_MIN;
    // The row of one event of a user order. With queue positions on, acknowledgements, fills and
    // cancellations asked `withPosition` carry the order's place in the book's queue as the last
    // record left it; every other row carries nulls.
    void fillMatchResultTable(const std::string& symbol, const ExtraType::UserOrderInfo& order, long long time,
                              double tradePrice, long long tradeQty, int status, long long queueQty,
                              const std::string& text, bool withPosition) override;

    // Called with each exchange record's time before the record is applied: when the record lies
    // past the next interval boundary, writes one snapshot row stamped with that boundary, showing the
    // book and the interval's trade totals as they stood, then starts a new interval. A record exactly
    // on the boundary writes nothing yet. The row goes to `intervalRows` when that is set (the
    // engine appends them to the output table later, in blocks), else straight to the output table.
    void checkAndOutputSnapshot(long long time) {
        if (config->outputOrderBook && (lastSnapshotTime == NO_SNAPSHOT_YET || time > lastSnapshotTime)) passIntervalBoundary(time);
    }
    SnapshotBlock* intervalRows = nullptr;
    // Adds the book as it stands, at the latest record's time, to a snapshot table being built.
    // The interval's totals are left running.
    void appendSnapshot(SnapshotBlock& rows);

    StockTickOrderBook& tickBook() { return book_; }
    const StockTickOrderBook& tickBook() const { return book_; }
    // Starts loading, for a record further on, the handler's first fields, then the book's fields
    // and (for a new order at `price`) its level, then the orders named: each step reads what the
    // step before loaded.
    static constexpr int HOT_LINES = 12;  // the fields a record reads lie in the handler's first lines
    void prefetchHandler() const {
        for (int line = 0; line < HOT_LINES; ++line) MESUtil::prefetchLine(reinterpret_cast<const char*>(this) + 64 * line);
    }
    void prefetchBook(long long price, bool isBuy) const { book_.prefetchBook(price, isBuy); }
    void prefetchLevel(long long price, bool isBuy) const { book_.prefetchLevel(price, isBuy); }
    // Starts loading the index entries of the book orders that a record further on names, then
    // (closer to the record) the orders themselves.
    void prefetchOrderNumbers(long long buyNo, long long sellNo) const {
        if (buyNo != 0) book_.prefetchOrderNumber(buyNo);
        if (sellNo != 0) book_.prefetchOrderNumber(sellNo);
    }
    void prefetchOrders(long long buyNo, long long sellNo) const {
        if (buyNo != 0) book_.prefetchOrder(buyNo);
        if (sellNo != 0) book_.prefetchOrder(sellNo);
    }

    // ---- intake (StockTickIntake.cpp) ----
    // Takes one user order or cancel request: validates it, matches it now against the book picture
    // or queues it until it may act, and writes its rows before returning.
    void insertUserOrder(ExtraType::UserOrderInfo& order);
    // Back to the initial trading state; with cancelOpenOrders, every waiting and resting order
    // first gets its cancellation row (waiting ones their acknowledgement before it).
    void reset(bool cancelOpenOrders);
    // True from 09:15:00.000 to 09:19:59.999, when a cancel may reach an order still waiting.
    static bool cancelUnhandledOrder(long long time);
    // The handler's clock: the latest quote, or the engine's latest in mutualTrigger mode.
    long long now() const;
    // Activates the first waiting order with that id (if it took effect before `notBefore`, unless
    // that is -1), and returns `position` still valid after the order left the waiting list.
    std::list<ExtraType::UserOrderInfo>::iterator findUserOrderAndMatch(long long orderId, long long notBefore,
                                                                       long long time,
                                                                       std::list<ExtraType::UserOrderInfo>::iterator position);
    // Matches an order that became active against `picture` and rests what is left of it.
    void handleUserOrderAndAddRemain(OrderBookSnapshot& picture, ExtraType::UserOrderInfo& order, long long time);
    void handleUserOrder(OrderBookSnapshot& picture, ExtraType::UserOrderInfo& order, long long time);

    // ---- matching against the book picture (StockTickBookMatch.cpp) ----
    // Dispatches by order kind; kinds the exchange does not take end with a rejection row.
    virtual void matchOrderByCurrentBook(OrderBookSnapshot& picture, ExtraType::UserOrderInfo& order,
                                         long long time) = 0;
    // Fills a limit order from the opposite side's levels its price accepts, consuming them.
    void matchLimitOrderByCurrentBook(OrderBookSnapshot& picture, ExtraType::UserOrderInfo& order, long long time);
    // Takes what the order may from one level of the picture's opposite side (the level's quantity
    // times the matching ratio, in trading units), writing the fill row when `report`; past the last
    // level held, extends the picture by the book's next levels for what stays open.
    void takeFromLevel(OrderBookSnapshot& picture, size_t index, ExtraType::UserOrderInfo& order, long long time,
                       bool report);
    // What one order may take from a level of the picture: the ratio of what it still holds, within
    // what is left of the level's one share after the orders before it.
    long long levelShare(const OrderBookLevel& level) const;
    static void consumeLevel(OrderBookLevel& level, long long qty);
    // The fill quantity rounded down to the board's trading unit for the order's side.
    long long roundToTradingUnit(long long qty, bool isBuy) const;
    // Stamps the match end and writes one fill row; status 1 when it takes all that was open.
    void writeFill(ExtraType::UserOrderInfo& order, long long time, long long price, long long qty);

    // ---- exchange flow (StockTickFlow.cpp) ----
    // Applies one exchange record: waiting orders act, resting orders the record reaches fill, the
    // record enters the book, and the rows are written.
    void insertQuote(const HqTickOrderInfo& record) {
        if (withoutUserOrders()) {
            applyRecordWithoutUserOrders(record);
        } else {
            applyRecordWithUserOrders(record);
        }
    }
    // Fills resting user orders that the record's flow reaches.
    virtual void matchRemainedOrders(const HqTickOrderInfo& record) = 0;
    // Applies the record to the book.
    virtual void handleHqOrder(const HqTickOrderInfo& record) = 0;
    // ---- waiting orders (StockTickPending.cpp) ----
    // Lets the waiting orders and cancels act at `time`. Most records find none waiting: that test
    // stays inline.
    void matchUnhandledOrders(long long time) {
        if (extraConfig->mutualTrigger || !unhandledOrders.empty() || !unhandledCancels.empty())
            matchWaitingOrders(time);
    }
    void matchWaitingOrders(long long time);
    // The opening call's waiting orders, matched as one batch in price-time priority.
    void matchOpeningBatch(long long time);
    // While the picture is crossed: answers the due cancels whose order does not wait to be matched.
    void cancelRestingPastCrossedBook(long long time, bool allowWaiting);
    // mutualTrigger: moves the waiting orders and cancels forward to `time`; with matchDue, orders
    // due strictly before it are matched, else only acknowledged.
    void triggerUserOrder(long long time, bool matchDue);
    // Closing auction: a trade fills every resting order of one side priced strictly better, best first.
    void matchUserOrderByTrade(const HqTickOrderInfo& trade, bool buySide);

    // The picture of the book that intake and matching judge orders by; retaken when bookDirty.
    OrderBookSnapshot snapshot;

    HqTickOrderInfo lastTick;         // the latest exchange record
    bool lastTickInBook = false;      // lastTick is already applied to the book
    long long lastSnapshotTime = NO_SNAPSHOT_YET;  // stamp of the next snapshot row

protected:
    // `book` is the subclass's member: it is only used once the handler works.
    StockTickHandler(const std::string& symbol, const std::string& exchange, Config* config,
                     const OutputTableList& tables, ExtraType::MESExtraConfig& extra, StockTickOrderBook& book);

    void addQueuePosition(OpenOrderRow& row, const ExtraType::UserOrderInfo& order) const override;

    // Most records of a replay meet no user order in the handler: none waits or rests, none is due
    // after the record (mutualTrigger or unlimited latency) and the record is not the symbol's first.
    // Such a record only moves the clock, the interval rows and the book, which the lean path does
    // in one call; its result is that of the full path.
    bool withoutUserOrders() const {
        return lastQuoteTime != 0 && buyOrders.empty() && sellOrders.empty() && unhandledOrders.empty() &&
               unhandledCancels.empty() && !extraConfig->mutualTrigger && config->latency != UNLIMITED_LATENCY;
    }
    void applyRecordWithoutUserOrders(const HqTickOrderInfo& record) {
        lastTickInBook = false;
        checkAndOutputSnapshot(record.timestamp);
        startMatchTime = config->outputTimeInfo ? matchClock() : 0;
        lastTick = record;
        lastQuoteTime = record.timestamp;
        newOrderPhase = false;
        applyToBookOnly(record);
        bookDirty = true;
    }
    void applyRecordWithUserOrders(const HqTickOrderInfo& record);
    // The exchange's own steps of a record when no user order exists: the bookkeeping the user-order
    // steps rely on later (Shenzhen's held market order) and the book.
    virtual void applyToBookOnly(const HqTickOrderInfo& record) = 0;
    long long matchClock() const;

    // Shenzhen holds new user orders back while an exchange market order is being executed.
    virtual bool holdsExchangeMarketOrder() const { return false; }
    // Before a record: the waiting orders act on the book as it stood (Shenzhen first settles a held
    // exchange market order). `previous` is the last record's time, 0 for the first record.
    virtual void beforeRecord(const HqTickOrderInfo& record, long long previous) {
        newOrderPhase = true;
        if (previous != 0) matchUnhandledOrders(record.timestamp);
    }
    // Steps shared by both exchanges once a record's usability and aggressing side are known: the
    // closing auction's trade fills, the time windows, and the queue walk.
    void fillRestingFrom(const HqTickOrderInfo& record, bool usable, bool buyAggressor);
    // Prices the record for the walk and takes the book view it walks (levels with their queues,
    // bounded by the record's quantity); false when the record fills nobody.
    virtual bool prepareFlowRecord(HqTickOrderInfo& record, OrderBookSnapshot& view) = 0;
    // Whether the record's flow may fill resting orders.
    virtual bool recordFillsResting(const HqTickOrderInfo& record) const { return true; }
    // What a subclass resets of its own.
    virtual void resetOwnState() {}
    bool isShanghai() const { return exchangeCode == 0; }
    // Levels of the picture's side opposite to the order.
    static std::vector<OrderBookLevel>& oppositeLevels(OrderBookSnapshot& picture, bool isBuy) {
        return isBuy ? picture.offerLevels : picture.bidLevels;
    }
    // Extends the handler's picture (side opposite to the order) by the book's next levels.
    void extendPicture(OrderBookSnapshot& picture, bool isBuy, long long qty) const {
        book_.appendSnapshot(picture, qty, !isBuy);
    }
    void stampMatchEnd();
    // Waiting orders matched at `time` see the book as the price cage shows it at that time.
    void moveBookClock(long long time) {
        if (book_.advanceClock(time)) bookDirty = true;
    }
    // Another symbol's record at `time` moves the clock: a row the symbol still owes for a boundary
    // before it shows the book as it stood at the boundary, so when the move changes what the cage
    // shows, the row's view is kept first.
    void moveBookClockPastOwedRow(long long time) {
        if (!owedRowKept_ && config->outputOrderBook && lastSnapshotTime != NO_SNAPSHOT_YET &&
            time > lastSnapshotTime && book_.clockChangesCage(time))
            keepOwedRow();
        moveBookClock(time);
    }
    // Resting fills are stamped with the handler's clock.
    long long restingTime() const { return now(); }
    // Fills the resting entry from the record's quantity at the entry's own price; moves `entry` on
    // and erases it when it is filled.
    void matchRemainedOrderWithHqOrder(RestingOrders& side, RestingOrders::iterator& entry, HqTickOrderInfo& record);
    // The queue walk: the record first takes the exchange liquidity ahead of each resting order
    // (by price, then by time within a level), then fills the orders it reaches.
    void walkQueue(HqTickOrderInfo& record, RestingOrders& side, const std::vector<OrderBookLevel>& levels);
    // Refreshes the picture when the book changed.
    void refreshSnapshot();
    bool isPictureCrossed() const;
    // A kind the exchange does not take ends with a rejection row naming it.
    void rejectWrongKind(ExtraType::UserOrderInfo& order, long long time);
    // Cancels the open rest of a market order whose opposite side is empty.
    void cancelUnmatchable(ExtraType::UserOrderInfo& order, long long time);

private:
    // checkAndOutputSnapshot past its inline test.
    void passIntervalBoundary(long long time);
    SnapshotRow& snapshotRow();
    // The book's levels at the snapshot depth and its current figures. The levels are taken again
    // only when the book changed since they were last taken: a period's snapshot request and the
    // interval row of the symbol's next record usually see the same book.
    const OrderBookSnapshot& depthView();
    void keepOwedRow();

    StockTickOrderBook& book_;
    std::unique_ptr<SnapshotRow> snapshotRow_;  // made with the first row
    OrderBookSnapshot depthView_;
    bool depthViewTaken_ = false;
    unsigned long long depthViewChanges_ = 0;
    // The view of the owed interval row, kept before another symbol's record moved the clock past
    // its boundary; written by the symbol's next record.
    OrderBookSnapshot owedRowView_;
    bool owedRowKept_ = false;
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
