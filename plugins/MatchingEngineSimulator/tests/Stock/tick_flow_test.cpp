// Exchange records reaching resting and waiting user orders of the tick handlers: the queue walk,
// held Shenzhen market orders, Shanghai market-order trades, the closing auction, rounding, the
// opening call batch and the sweep at the close.
#include <gtest/gtest.h>

#include "Stock/TickHandlerTestSupport.h"

namespace {

using namespace ticktest;

// Leaves lastQuoteTime at 0, so the first record a test feeds is also the first one the handler
// has seen.
HandlerSetup exchange(bool shanghai, const std::string& symbol = "000001") {
    HandlerSetup s;
    s.shanghai = shanghai;
    s.symbol = symbol;
    s.lastQuoteTime = 0;
    return s;
}

// Passes the records on one at a time in list order. The order matters, because a record can fill
// resting orders or release waiting ones on the spot.
void feed(StockTickHandler& h, const std::vector<HqTickOrderInfo>& records) {
    for (const HqTickOrderInfo& r : records) h.insertQuote(r);
}

// One sweep of the offers by an exchange buy. laterOfferTime decides whether the last 100 shares
// stand ahead of the user's sell or behind it, and an empty rows means the user order gets
// nothing.
struct WalkCase {
    const char* name;
    long long laterOfferTime;  // entry time of the last 100 offered at 10.00
    long long buyQty;          // exchange buy limit at 10.00
    std::vector<Row> rows;
};

class TickQueueWalk : public ::testing::TestWithParam<WalkCase> {};

// Offers 9.99 x 200 and 10.00 x 500, 400 of it entered before the user's sell at 10.00 (effective
// 09:40:00.000) and 100 at `laterOfferTime`.
TEST_P(TickQueueWalk, ExchangeLiquidityAheadFillsFirst) {
    const WalkCase& c = GetParam();
    for (bool shanghai : {false, true}) {
        Fixture f(exchange(shanghai));
        // Prices are in thousandths, so 9990 is 9.99. Ahead of the user stand 200 at the better
        // price and 400 entered earlier at the same price, 600 in all before the 100 with the
        // variable time is counted.
        feed(*f.handler, {orderRecord(1, at(9, 35, 0), false, 9990, 200), orderRecord(2, at(9, 35, 0), false, 10000, 400),
                          orderRecord(3, c.laterOfferTime, false, 10000, 100)});
        rest(*f.handler, 50, false, 10000, 300, at(9, 40, 0));
        f.handler->insertQuote(orderRecord(4, at(9, 41, 0), true, 10000, c.buyQty));
        EXPECT_EQ(f.rows(), c.rows) << shanghai;
        // A case without fills has no row 0 to read. Where there is one, its time is that of the
        // exchange buy that caused the fill, not the time the user order took effect.
        if (!c.rows.empty()) {
            EXPECT_EQ(f.longAt(DetailField::TradeTime, 0), at(9, 41, 0));
        }
    }
}

// With 600 ahead, a buy of 900 leaves 300 and completes the order, 700 leaves 100 for a partial
// fill, and 500 never reaches it. With the same-time 100 also ahead, 700 go first and 900 leaves
// only 200. In fill(), status 1 is a complete fill and 0 a partial one.
INSTANTIATE_TEST_SUITE_P(
    Cases, TickQueueWalk,
    ::testing::Values(WalkCase{"FillsTheWholeOrder", at(9, 40, 30), 900, {fill(1, 300, 10.0)}},
                      WalkCase{"FillsPart", at(9, 40, 30), 700, {fill(0, 100, 10.0)}},
                      WalkCase{"AllTakenAhead", at(9, 40, 30), 500, {}},
                      // An exchange order of the same millisecond stands ahead of the user order.
                      WalkCase{"SameTimeStandsAhead", at(9, 40, 0), 900, {fill(0, 200, 10.0)}}),
    [](const auto& info) { return std::string(info.param.name); });

// The user's 10.05 bid is above the exchange's best bid of 10.00, so an incoming sell of 300 meets
// it first and fills its 200 at 10.05, not at the seller's 10.00. The bid at 9.99 is below the
// seller's limit and must stay resting.
TEST(TickQueueWalk, BetterUserOrderFillsFirstAtItsOwnPrice) {
    for (bool shanghai : {false, true}) {
        Fixture f(exchange(shanghai));
        feed(*f.handler, {orderRecord(1, at(9, 35, 0), true, 10000, 500)});
        rest(*f.handler, 50, true, 10050, 200, at(9, 36, 0));
        rest(*f.handler, 51, true, 9990, 200, at(9, 36, 0));
        f.handler->insertQuote(orderRecord(2, at(9, 41, 0), false, 10000, 300));
        EXPECT_EQ(f.rows(), std::vector<Row>{fill(1, 200, 10.05)}) << shanghai;
        EXPECT_EQ(f.handler->buyOrders.size(), 1u);
    }
}

TEST(TickQueueWalk, NothingFillsInTheOpeningCall) {
    Fixture f(exchange(false));
    feed(*f.handler, {orderRecord(1, at(9, 20, 0), false, 10000, 100)});
    rest(*f.handler, 50, true, 10050, 200, at(9, 20, 0));
    // This is the last millisecond before continuous trading. The resting buy at 10.05 crosses
    // this offer at 10.00, so only the time of day keeps it from filling.
    f.handler->insertQuote(orderRecord(2, at(9, 29, 59, 999), false, 10000, 300));
    EXPECT_TRUE(f.rows().empty());
}

// A Shenzhen market order carries no price, so while it executes its own trades stand for it. What
// is left acts against user orders only when the next order record shows that the execution is
// over.
TEST(TickHeldMarketOrder, TradesActForItAndItsRestActsAtTheLastPrice) {
    Fixture f(exchange(false));
    feed(*f.handler, {orderRecord(1, at(9, 31, 0), false, 10000, 300), orderRecord(2, at(9, 31, 0), false, 10010, 300)});
    rest(*f.handler, 50, false, 10010, 500, at(9, 32, 0));
    // pendingTaken and heldOrder are reached through the Shenzhen type. The reference cast throws
    // if the fixture built another handler.
    auto& h = dynamic_cast<XSHEStockTickHandler&>(*f.handler);
    // The trade names order 3 as buyer and order 1 as seller, which ties it to the market order
    // just held.
    feed(h, {orderRecord(3, at(9, 33, 0), true, 0, 1000, 1), tradeRecord(4, at(9, 33, 0), 10000, 300, 3, 1)});
    EXPECT_TRUE(h.pendingTaken);
    // A user order arriving while the market order executes waits for the next order record.
    UserOrderInfo waiting = order(60, 5, true, 9900, 100, at(9, 33, 0));
    h.insertUserOrder(waiting);
    EXPECT_EQ(h.unhandledOrders.size(), 1u);
    h.insertQuote(tradeRecord(5, at(9, 33, 0), 10010, 300, 3, 2));
    // Of the 1000 wanted, 300 traded at 10.00 and 300 at 10.01, so 400 are left. The user's sell
    // at 10.01 has no fill yet, although trades have already reached its price.
    EXPECT_EQ(h.heldOrder.qty, 400);
    EXPECT_TRUE(f.rows().empty());
    // This bid at 9.80 matches nothing itself. Its arrival ends the hold: the remaining 400 fill
    // part of the user's 500 at the last trade price, 10.01, and only then is the waiting order
    // acknowledged. The expected rows fix that sequence.
    h.insertQuote(orderRecord(6, at(9, 34, 0), true, 9800, 100));
    EXPECT_FALSE(h.pendingTaken);
    EXPECT_EQ(f.rows(), (std::vector<Row>{fill(0, 400, 10.01), ack()}));
    EXPECT_TRUE(h.unhandledOrders.empty());
    EXPECT_EQ(h.buyOrders.size(), 1u);
}

// When the buyer, order 5000, is missing from the book, the trade is the first sign of it and must
// act on user orders. When it is in the book, the same trade leaves them alone. The 500 traded
// cover the 300 offered earlier and the user's 200.
TEST(TickShanghaiTrade, OnlyATradeOfAnOrderNeverSeenFillsRestingOrders) {
    for (bool bothInBook : {false, true}) {
        Fixture f(exchange(true));
        feed(*f.handler, {orderRecord(4000, at(9, 31, 0), false, 10000, 300)});
        if (bothInBook) f.handler->insertQuote(orderRecord(5000, at(9, 31, 0), true, 9990, 500));
        rest(*f.handler, 50, false, 10000, 200, at(9, 32, 0));
        f.handler->insertQuote(tradeRecord(6000, at(9, 33, 0), 10000, 500, 5000, 4000));
        EXPECT_EQ(f.rows(), bothInBook ? std::vector<Row>{} : std::vector<Row>{fill(1, 200, 10.0)}) << bothInBook;
    }
}

// The trade's 1000 shares are applied to each side separately. Buys take 800 at limit 10.02 and
// then 200 of the 300 at 10.01, while the sell at 9.99 still gets its full 400. Every fill is at
// the auction price of 10.00, and orders limited at exactly 10.00 stay.
TEST(TickClosingAuction, TradeFillsOrdersPricedStrictlyBetterOnBothSides) {
    for (bool shanghai : {false, true}) {
        Fixture f(exchange(shanghai));
        feed(*f.handler, {orderRecord(1, at(14, 50, 0), true, 9000, 100)});
        rest(*f.handler, 50, true, 10020, 800, at(14, 0, 0));
        rest(*f.handler, 51, true, 10010, 300, at(14, 0, 0));
        rest(*f.handler, 52, true, 10000, 300, at(14, 0, 0));
        rest(*f.handler, 53, false, 9990, 400, at(14, 0, 0));
        rest(*f.handler, 54, false, 10000, 400, at(14, 0, 0));
        f.handler->insertQuote(tradeRecord(2, at(14, 57, 0), 10000, 1000, 1, 1));
        EXPECT_EQ(f.rows(), (std::vector<Row>{fill(1, 800, 10.0), fill(0, 200, 10.0), fill(1, 400, 10.0)})) << shanghai;
        // Still resting are the buy at 10.01 with 100 left and the untouched buy at 10.00.
        EXPECT_EQ(f.handler->buyOrders.size(), 2u);
        EXPECT_EQ(f.handler->sellOrders.size(), 1u);
    }
}

struct RoundingCase {
    const char* name;
    std::string symbol;
    bool userBuys;
    long long open;
    long long fill;
};

class TickFlowRounding : public ::testing::TestWithParam<RoundingCase> {};

TEST_P(TickFlowRounding, RestingFillTakesWholeTradingUnits) {
    const RoundingCase& c = GetParam();
    Fixture f(exchange(false, c.symbol));
    feed(*f.handler, {orderRecord(1, at(9, 31, 0), true, 9000, 100)});
    rest(*f.handler, 50, c.userBuys, 10000, c.open, at(9, 32, 0));
    // The opposite order is as large as the user's open quantity, so any shortfall in the fill
    // comes from rounding and not from lack of shares.
    f.handler->insertQuote(orderRecord(2, at(9, 33, 0), !c.userBuys, 10000, c.open));
    const int status = c.fill == c.open ? ORDER_FILLED : ORDER_PARTIALLY_FILLED;
    EXPECT_EQ(f.rows(), std::vector<Row>{fill(status, c.fill, 10.0)});
}

// For 000001 a buy of 150 is cut to 100 while a sell of 150 fills whole. For 123456 the step is
// ten on the cases shown: 150 passes unchanged and a sell of 155 fills 150.
INSTANTIATE_TEST_SUITE_P(Cases, TickFlowRounding,
                         ::testing::Values(RoundingCase{"BoardZeroBuy", "000001", true, 150, 100},
                                           RoundingCase{"BoardZeroSell", "000001", false, 150, 150},
                                           RoundingCase{"BoardTwoWhole", "123456", true, 150, 150},
                                           RoundingCase{"BoardTwoRoundedDown", "123456", false, 155, 150}),
                         [](const auto& info) { return std::string(info.param.name); });

// Orders that wait through the call are worked by priority, not by arrival. The market order comes
// first, then 10.02, then 10.00. Order 12 takes 300 at 10.00 and 200 at 10.01, which leaves
// nothing for order 11. In arrival order, 11 would have taken the 300 at 10.00.
TEST(TickOpeningBatch, BetterPricedOrderTakesTheOffersFirst) {
    Fixture f(exchange(false));
    feed(*f.handler, {orderRecord(1, at(9, 25, 0), false, 10000, 300), orderRecord(2, at(9, 25, 0), false, 10010, 200)});
    UserOrderInfo low = order(11, 5, true, 10000, 300, at(9, 25, 0));
    UserOrderInfo high = order(12, 5, true, 10020, 500, at(9, 25, 0));
    UserOrderInfo market = order(13, 1, true, 0, 100, at(9, 25, 0));
    f.handler->insertUserOrder(low);
    f.handler->insertUserOrder(high);
    f.handler->insertUserOrder(market);
    // One millisecond before 09:30 a record must release none of the three waiting orders.
    f.handler->insertQuote(orderRecord(3, at(9, 29, 59, 999), true, 9000, 100));
    EXPECT_TRUE(f.rows().empty());
    EXPECT_EQ(f.handler->unhandledOrders.size(), 3u);
    f.handler->insertQuote(orderRecord(4, at(9, 30, 0), true, 9000, 100));
    // The market order is refused as any order is: acknowledged first.
    EXPECT_EQ(f.rows(), (std::vector<Row>{ack(), refused("before market open, market order is not allowed. "), ack(),
                                          fill(0, 300, 10.0), fill(1, 200, 10.01), ack()}));
    ASSERT_EQ(f.handler->buyOrders.size(), 1u);
    EXPECT_EQ(f.handler->buyOrders.begin()->first.orderId, 11);
    EXPECT_EQ(f.handler->buyOrders.begin()->second.remainQty, 300);
}

// Only 300 are offered for two orders of 300, so whichever goes first takes everything. Order 12
// fills although 11 was inserted earlier, and 11 is left resting.
TEST(TickOpeningBatch, EqualPriceAndTimeGoesByTheLargerIdFirst) {
    Fixture f(exchange(false));
    feed(*f.handler, {orderRecord(1, at(9, 25, 0), false, 10000, 300)});
    UserOrderInfo first = order(11, 5, true, 10000, 300, at(9, 25, 0));
    UserOrderInfo second = order(12, 5, true, 10000, 300, at(9, 25, 0));
    f.handler->insertUserOrder(first);
    f.handler->insertUserOrder(second);
    f.handler->insertQuote(orderRecord(2, at(9, 30, 0), true, 9000, 100));
    ASSERT_EQ(f.handler->buyOrders.size(), 1u);
    EXPECT_EQ(f.handler->buyOrders.begin()->first.orderId, 11);
    EXPECT_EQ(f.longAt(DetailField::OrderId, 1), 12);  // the first fill row
}

// The first record at 15:00 empties the waiting list. The four expected rows belong to orders 11
// and 13; limit order 12 writes none and shows only as a resting buy with its full 500.
TEST(TickCloseSweep, MarketOrdersAreRefusedAndLimitsRest) {
    Fixture f(exchange(false));
    feed(*f.handler, {orderRecord(1, at(14, 58, 0), false, 10000, 300)});
    UserOrderInfo market = order(11, 1, true, 0, 100, at(14, 58, 0));
    UserOrderInfo limit = order(12, 5, true, 9900, 500, at(14, 58, 0));
    UserOrderInfo unknown = order(13, 11, true, 9900, 100, at(14, 58, 0));
    f.handler->insertUserOrder(market);
    f.handler->insertUserOrder(limit);
    f.handler->insertUserOrder(unknown);
    EXPECT_EQ(f.handler->unhandledOrders.size(), 3u);
    f.handler->insertQuote(orderRecord(2, at(15, 0, 0), true, 9000, 100));
    // No order leaves without a row: a market order and an unknown kind are acknowledged, then refused.
    EXPECT_EQ(f.rows(), (std::vector<Row>{ack(), refused("after market close, market order is not allowed. "), ack(),
                                          refused("appendMsg:: UserOrder wrong order Type11")}));
    EXPECT_TRUE(f.handler->unhandledOrders.empty());
    ASSERT_EQ(f.handler->buyOrders.size(), 1u);
    EXPECT_EQ(f.handler->buyOrders.begin()->second.remainQty, 500);
}

// The book is empty before this first record, so the 100 filled at 10.00 can only come from the
// 300 it offers. Releasing waiting orders before the record is booked would leave them nothing to
// match.
TEST(TickFirstRecord, WaitingOrdersActOnceItIsInTheBook) {
    Fixture f(exchange(false));
    f.config.latency = 5;
    UserOrderInfo o = order(11, 5, true, 10000, 100, at(9, 31, 0));
    f.handler->insertUserOrder(o);
    EXPECT_EQ(f.handler->unhandledOrders.size(), 1u);
    f.handler->insertQuote(orderRecord(1, at(9, 32, 0), false, 10000, 300));
    EXPECT_EQ(f.rows(), (std::vector<Row>{ack(), fill(1, 100, 10.0)}));
}

}  // namespace
