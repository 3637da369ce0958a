// What the Shenzhen and Shanghai level-2 snapshot handlers share: the snapshots they keep (the one
// that stands for the book, the one before it, and a copy for queue positions), the per-snapshot
// step that decides which orders meet which snapshot, and the life of a user order from intake
// through waiting for its latency to resting. How an order trades against the levels is the
// exchange subclasses'.
#pragma once

#include <list>

#include "mes/OrderLastPosition.h"
#include "mes/StockHandler.h"

namespace hcx {
namespace MatchingEnginePlugin {

class StockSnapshotHandler : public StockHandler {
public:
    StockSnapshotHandler(const std::string& symbol, const std::string& exchange, Config* config,
                         const OutputTableList& tables, ExtraType::MESExtraConfig& extra);

    // Back to the state before the first quote; with cancelOpenOrders every open order first gets its
    // cancellation row (a waiting one its acknowledgement too, when that was not written yet).
    void reset(bool cancelOpenOrders);
    // One snapshot of the symbol. An accepted quote's trade lists move into the handler.
    void insertQuote(ExtraType::HqSnapshotInfo& quote);
    void insertUserOrder(ExtraType::UserOrderInfo& order);
    // Time passes without a quote of this symbol: due orders are acknowledged (or, with matchDue,
    // traded against the held snapshot) and due cancels executed.
    void triggerUserOrder(long long time, bool matchDue);

    void fillMatchResultTable(const std::string& symbol, const ExtraType::UserOrderInfo& order, long long time,
                              double tradePrice, long long tradeQty, int status, long long queueQty,
                              const std::string& text, bool withPosition) override;
    // Counted over the levels of the latest quote on the order's side.
    OrderLastPosition getOrderPosition(bool isBuy, long long price) const;

    const ExtraType::HqSnapshotInfo& current() const { return currentQuote(); }
    long long getClosePrice() const { return closePrice; }

protected:
    // Validation, acknowledgement, the conversion of market kinds and the first match of an order
    // that has become active; leaves its open quantity in remainQty.
    virtual void handleUserOrder(ExtraType::HqSnapshotInfo& quote, ExtraType::UserOrderInfo& order, long long time);
    // What each order kind does on the exchange; throws for a kind the exchange does not know.
    virtual void matchOrderByCurrentBook(ExtraType::HqSnapshotInfo& quote, ExtraType::UserOrderInfo& order,
                                         long long time) = 0;
    // Takes the opposite levels from the best, at most maxLevels of them (-1: all); Shanghai walks
    // stop at the order's price. Without writeRows nothing but the arguments changes (a probe).
    void matchMarketOrderByCurrentBook(ExtraType::HqSnapshotInfo& quote, long long time,
                                       ExtraType::UserOrderInfo& order, long long& lastTradePrice, bool writeRows,
                                       long long queueQty, int maxLevels);
    // Matches an order at its own price against the levels of `quote`; `resting` marks an order
    // that met an earlier snapshot already (it trades at its own price, after the interval's volume
    // in matching mode 1). Sets `matched` when some level offered quantity at an acceptable price.
    virtual void matchLimitOrderByCurrentBook(ExtraType::HqSnapshotInfo& quote, long long time,
                                              ExtraType::UserOrderInfo& order, bool resting, bool& matched,
                                              long long queueQty);
    // Resting orders of both sides against the trades of the interval that ends at `quote`.
    virtual void matchIntervalTrades(ExtraType::HqSnapshotInfo& quote, long long time);
    // Matching mode 1: a resting order takes from the opposite total when the last price reached it.
    void matchWithDurationDataMode1(ExtraType::HqSnapshotInfo& quote, long long time, ExtraType::UserOrderInfo& order,
                                    bool& matched);
    // One trade of the interval against one side; the running values carry across the trades.
    struct SideReplay {
        long long levelPrice = 0;
        long long filledAtLevel = 0;
        long long consumed = 0;
    };
    void matchForTradeData(SideReplay& side, long long time, RestingOrders::iterator& cursor, RestingOrders& orders,
                           TradeInfo& trades, long long& tradeQty);
    // The interval's volume before the next unused trade at or through the order's price.
    static long long getSkipQty(const TradeInfo& trades, const ExtraType::UserOrderInfo& order);
    // A fill quantity from an available one: the ratio, truncated, capped at the open quantity, in
    // whole trading units of the board.
    long long tradableQty(long long available, double ratio, const ExtraType::UserOrderInfo& order) const;
    long long boardQty(long long qty, bool isBuy) const;
    // What an order may take from one opposite level of `quote`: its ratio of what the level still
    // holds, within what is left of the level's share after the earlier orders of the quote.
    long long levelTradableQty(const ExtraType::HqSnapshotInfo& quote, int level,
                               const ExtraType::UserOrderInfo& order) const;
    static void takeFromLevel(ExtraType::HqSnapshotInfo& quote, int level, bool isBuy, long long qty);
    // The quantity of the order's own side of `quote` at its price; 0 when no level has it.
    static long long ownLevelQty(const ExtraType::HqSnapshotInfo& quote, const ExtraType::UserOrderInfo& order);
    // The queue value of the rows of one match: tracked only where the queue model needs it.
    long long rowQueueQty(const ExtraType::UserOrderInfo& order) const;
    static long long bestPrice(const ExtraType::HqSnapshotInfo& quote, bool bids);
    // The opposite total and the opposite levels show the same resting quantity: a fill taken through
    // one of them lowers the other too, so one quote never gives the same shares twice.
    static void takeFromOppositeLevels(ExtraType::HqSnapshotInfo& quote, bool isBuy, long long qty);
    static void takeFromOppositeTotal(ExtraType::HqSnapshotInfo& quote, bool isBuy, long long qty);
    void stopMatchClock();
    // Refuses an order of a kind the exchange does not know with its rows. It does not raise: an order
    // met by a quote would otherwise stop the rest of the quote message, as in the tick handlers.
    void refuseOrderType(ExtraType::UserOrderInfo& order, long long time);

    void addQueuePosition(OpenOrderRow& row, const ExtraType::UserOrderInfo& order) const override;

    // Order flow (StockSnapshotOrderFlow.cpp).
    void insertUserOrderInternal(ExtraType::UserOrderInfo& order);
    // ofQuoteTime: the quote of `time` is installed, so orders of that very time are due too.
    void matchUnhandledOrders(long long time, bool ofQuoteTime = false);
    void findUserOrderAndMatch(long long orderId, long long notAfter, long long time,
                               std::list<ExtraType::UserOrderInfo>::iterator& cursor);
    void handleUserOrderAndAddRemain(ExtraType::HqSnapshotInfo& quote, ExtraType::UserOrderInfo& order, long long time);
    void matchRemainedOrders(long long time);
    void matchRemainedOrders(RestingOrders& orders, long long time);
    void ackWaiting(ExtraType::UserOrderInfo& order, long long quoteTime);
    // A cancel request that keeps the pending-order cursor valid when it removes the cursor's order.
    void cancelKeepingCursor(ExtraType::UserOrderInfo& cancel, long long time,
                             std::list<ExtraType::UserOrderInfo>::iterator& cursor);
    void releaseDueOrders(long long time, bool matchDue);
    // Handles a waiting order and takes it out of the list, also when its handling raises.
    void handleAndRemove(ExtraType::UserOrderInfo& order, long long time,
                         std::list<ExtraType::UserOrderInfo>::iterator entry);
    // Runs an operation and writes the rows it queued, also the rows queued before it raised.
    template <class Operation>
    void flushing(Operation&& operation) {
        try {
            operation();
        } catch (...) {
            try {
                outTradeDetail();
            } catch (...) {
                // The rows stay queued for the next flush; the first error is the one to report.
            }
            throw;
        }
        outTradeDetail();
    }
    // Sweeps the orders still waiting once the day is over.
    void closeUnhandledOrders(long long time);

    bool unlimitedLatency() const { return config->latency == UNLIMITED_LATENCY; }
    bool tracksQueue() const { return config->dataType == 3 || config->matchingMode == 2 || config->matchingMode == 3; }
    void startMatchClock();
    void updateHq(const ExtraType::HqSnapshotInfo& quote);
    void applyQuote(ExtraType::HqSnapshotInfo& quote);
    // The orders that waited for the symbol's first quote (just installed) meet it.
    void releaseAtFirstQuote(long long time);

    // The latest snapshot and the one before it. A new quote takes the older one's slot, so the
    // latest is never copied (with a thousand symbols the copies cost more than the matching).
    ExtraType::HqSnapshotInfo& currentQuote() { return quoteSlots[currentSlot]; }
    ExtraType::HqSnapshotInfo& previousQuote() { return quoteSlots[1 - currentSlot]; }
    const ExtraType::HqSnapshotInfo& currentQuote() const { return quoteSlots[currentSlot]; }
    ExtraType::HqSnapshotInfo quoteSlots[2];
    int currentSlot = 0;
    ExtraType::HqSnapshotInfo positionQuote;
    long long closePrice = 0;  // last price of the latest quote after 15:00 (x 1000); 0 before
    // Set while the orders that waited for the symbol's first quote meet it: they were placed
    // before it, so they are held to their own time alone, as they are at any later quote.
    bool releasingAtFirstQuote = false;
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
