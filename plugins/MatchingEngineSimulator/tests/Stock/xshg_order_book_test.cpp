// Shanghai tick order book: limit orders only, trades with orders the book never saw, silent
// cancels of unknown orders.
#include <gtest/gtest.h>

#include "Stock/BookTestSupport.h"
#include "Stock/XSHGStockOrderBook.h"
#include "hcx/Exceptions.h"

namespace booktest {
namespace {

// An order type other than 2 is answered with an exception, where the Shenzhen book logs a bad
// type and goes on. The refusal must come before the book is touched.
TEST(XSHGStockOrderBook, NonLimitOrderIsRefusedAndChangesNothing) {
    XSHGStockOrderBook book("600000");
    replay(book, {buy(1, 10000, 100)});
    for (int type : {1, 3, 0, 10}) {
        try {
            // Priced above the resting bid, so an order that slipped in would move the best bid to
            // 10,100.
            book.addOrder(2, 2, at(9, 31, 0), 10100, 100, type, true);
            // Records the failure without ending the test, so the remaining types are still tried.
            ADD_FAILURE() << "type " << type << " was accepted";
        } catch (const hcx::RuntimeException& e) {
            EXPECT_STREQ(e.what(), "XSHG Stock Tick Mode: the order type must be LIMIT_ORDER(2)");
        }
    }
    // After four refusals there is still one slot, no trace of number 2 and the old best bid.
    EXPECT_EQ(book.orders().size(), 1u);
    EXPECT_EQ(book.findOrder(2), -1);
    EXPECT_EQ(book.bestBid(), 10000);
}

// One record list and the full state expected after it, both sides, totals and last price, so a
// trade that touches the wrong side shows.
struct TradeCase {
    const char* name;
    std::vector<Op> ops;
    std::vector<LevelState> bids;
    std::vector<LevelState> offers;
    long long bestBid;
    long long bestOffer;
    // Traded quantity goes to the side with the higher order number, the later order; the other
    // total stays as it was.
    long long totalBidQty;
    long long totalOfferQty;
    // Stays 0 until a trade has been accepted.
    long long lastPrice;
    // Only the number of log lines is checked here, not their text.
    std::size_t logLines;
};

class XSHGTrade : public ::testing::TestWithParam<TradeCase> {};

TEST_P(XSHGTrade, ChangesTheSidesItKnows) {
    const TradeCase& c = GetParam();
    XSHGStockOrderBook book("600000");
    // Set up before the replay, so the orders in front of the trade must be silent as well.
    LogCapture log;
    replay(book, c.ops);
    EXPECT_EQ(levelsOf(book.bidLevels()), c.bids);
    EXPECT_EQ(levelsOf(book.offerLevels()), c.offers);
    EXPECT_EQ(book.bestBid(), c.bestBid);
    EXPECT_EQ(book.bestOffer(), c.bestOffer);
    EXPECT_EQ(book.totalBidQty(), c.totalBidQty);
    EXPECT_EQ(book.totalOfferQty(), c.totalOfferQty);
    EXPECT_EQ(book.lastPrice(), c.lastPrice);
    EXPECT_EQ(log.messages().size(), c.logLines);
}

// The initiator is found from the numbers alone, so it works when one order is unknown: buy 5000
// against sell 4000 adds 200 to the bid total, sell 7000 against buy 6000 adds 300 to the offer
// total. A trade of quantity 0 is the one case that is logged, and it leaves the last price at 0.
INSTANTIATE_TEST_SUITE_P(
    Records, XSHGTrade,
    ::testing::Values(
        // Buy 5000 traded on arrival and never rested: only the sell side, the totals and the last price move.
        TradeCase{"UnknownBuyOrder",
                  {buy(1, 9900, 100), sell(4000, 10000, 300), trade(5000, 4000, 10000, 200)},
                  {{9900, 100, 1}},
                  {{10000, 100, 1}},
                  9900,
                  10000,
                  200,
                  0,
                  10000,
                  0},
        TradeCase{"UnknownSellOrder",
                  {buy(6000, 10000, 300), sell(1, 10100, 100), trade(6000, 7000, 10000, 300)},
                  {},
                  {{10100, 100, 1}},
                  NO_BID,
                  10100,
                  0,
                  300,
                  10000,
                  0},
        TradeCase{"BothKnown",
                  {buy(1, 10000, 300), sell(2, 10000, 100), trade(1, 2, 10000, 100)},
                  {{10000, 200, 1}},
                  {},
                  10000,
                  NO_OFFER,
                  0,
                  100,
                  10000,
                  0},
        // A side whose order already finished is no longer in the book: it is skipped like an
        // unknown one; the trade still counts.
        TradeCase{"FinishedSellOrder",
                  {buy(1, 10000, 300), sell(2, 10000, 100), cancel(2, 100), trade(1, 2, 10000, 100)},
                  {{10000, 200, 1}},
                  {},
                  10000,
                  NO_OFFER,
                  0,
                  100,
                  10000,
                  0},
        TradeCase{"NoQuantity",
                  {buy(1, 10000, 300), sell(2, 10000, 100), trade(1, 2, 10000, 0)},
                  {{10000, 300, 1}},
                  {{10000, 100, 1}},
                  10000,
                  10000,
                  0,
                  0,
                  0,
                  1}),
    [](const auto& info) { return std::string(info.param.name); });

// The answer is true as soon as one of the two orders is not resting, and depends on the book at
// the time of the call. It must therefore be asked before the trade is applied, which may remove
// an order.
TEST(XSHGStockOrderBook, MarketOrderTradeNamesAnOrderOutsideTheBook) {
    XSHGStockOrderBook book("600000");
    replay(book, {buy(1, 10000, 100), sell(4000, 10000, 100), cancel(1, 100)});
    EXPECT_TRUE(book.isMarketOrderTrade(5000, 4000));
    EXPECT_TRUE(book.isMarketOrderTrade(1, 9999));
    // A finished order has left the book.
    EXPECT_TRUE(book.isMarketOrderTrade(1, 4000));
    replay(book, {buy(2, 10000, 100)});
    // False needs both orders at rest: buy 2 was just added and sell 4000 is still there.
    EXPECT_FALSE(book.isMarketOrderTrade(2, 4000));
}

// Trades may name orders this book never held, and so may cancels, so an unknown number is no sign
// of a bad record here.
TEST(XSHGStockOrderBook, CancelOfAnUnknownOrderIsSilent) {
    XSHGStockOrderBook book("600000");
    replay(book, {buy(1, 10000, 100)});
    LogCapture log;
    // The repeated buy gives the capture one line it must contain, which shows that logging works
    // and that the cancel added nothing.
    replay(book, {buy(1, 10000, 100), cancel(99, 100)});
    // Only the repeated order number is logged.
    EXPECT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(levelsOf(book.bidLevels()), (std::vector<LevelState>{{10000, 100, 1}}));
}

// Numbers need not arrive in rising order. findOrder returns the slot, which follows arrival: 30
// is in slot 0, 10 in slot 1, 20 in slot 2.
TEST(XSHGStockOrderBook, OrderNumbersOutOfOrderAreFound) {
    XSHGStockOrderBook book("600000");
    replay(book, {buy(30, 10000, 100), buy(10, 9900, 100), sell(20, 10100, 100), cancel(10, 100)});
    EXPECT_EQ(book.findOrder(30), 0);
    EXPECT_EQ(book.findOrder(20), 2);
    EXPECT_EQ(book.findOrder(10), -1);
    // The cancelled order's slot stays in place with nothing left, so the slots of the others do
    // not shift.
    EXPECT_EQ(book.orders()[1].qty, 0);
    EXPECT_FALSE(book.isMarketOrderTrade(30, 20));
    replay(book, {trade(30, 20, 10100, 100)});
    EXPECT_TRUE(book.bidLevels().empty());
    EXPECT_TRUE(book.offerLevels().empty());
    // A new order takes a freed slot.
    replay(book, {buy(5, 9800, 100)});
    // All three slots are free by now; which one is reused is left open, but the list must not
    // grow.
    EXPECT_LT(book.findOrder(5), 3);
    EXPECT_EQ(book.orders().size(), 3u);
}

}  // namespace
}  // namespace booktest
