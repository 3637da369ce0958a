// Orders of both exchanges against the levels of a snapshot, and resting orders against the volume
// of the interval before the next one (last price and totals, or the interval's trades).
#include <gtest/gtest.h>

#include "SimulatorTestSupport.h"
#include "Stock/SnapshotTestSupport.h"
#include "Stock/XSHEStockSnapshotHandler.h"
#include "Stock/XSHGStockSnapshotHandler.h"

namespace {

using namespace snaptest;
using mestest::errorOf;

// One output row reduced to what the matching decides. Status 4 is the acknowledgement, 0 a fill
// that leaves a remainder, 1 the fill that completes the order and 2 the cancellation of what is
// left. Prices are compared exactly, so an expected 10.01 has to be the very double the handler
// writes.
struct Row {
    int status;
    double price;
    long long qty;
    bool operator==(const Row& o) const { return status == o.status && price == o.price && qty == o.qty; }
};
// Lets gtest print the fields of a row when a comparison fails, instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << "{" << r.status << ", " << r.price << ", " << r.qty << "}";
}

// Reads the table from its first row, so a test that wants just the rows of a later step has to
// clear the table before that step.
template <class H>
std::vector<Row> rowsOf(const Fixture<H>& f) {
    std::vector<Row> rows;
    for (INDEX i = 0; i < f.details->size(); ++i)
        rows.push_back({f.intAt(DetailField::OrderStatus, i), f.doubleAt(DetailField::TradePrice, i),
                        f.longAt(DetailField::TradeQty, i)});
    return rows;
}

// A single order against a single snapshot. The ratio is the orderBookMatchingRatio, the share of
// each level that may be taken.
struct BookCase {
    const char* name;
    const char* exchange;
    const char* symbol;
    int type;
    bool isBuy;
    long long price;
    long long qty;
    double ratio;
    std::vector<Level> bids, offers;
    std::vector<Row> rows;
    // A level that is used up stays in the list with quantity 0, so this has as many entries as
    // the opposite side had levels.
    std::vector<long long> oppositeAfter;  // quantities of the opposite levels afterwards
    long long restingPrice;                // 0: nothing rests
};

class SnapshotBook : public ::testing::TestWithParam<BookCase> {};

// The order carries the same time as the snapshot and there is no latency, so it is matched during
// insertUserOrder and the rows are complete when that returns.
template <class H>
void runBookCase(const BookCase& c) {
    Fixture<H> f([&](Config& config, ExtraType::MESExtraConfig&) { config.orderBookMatchingRatio = c.ratio; }, c.symbol,
                 c.exchange);
    HqSnapshotInfo q = snapshot(at(9, 31, 0), c.bids, c.offers);
    f.handler->insertQuote(q);
    UserOrderInfo o = order(1, c.isBuy, c.type, c.price, c.qty, at(9, 31, 0));
    f.handler->insertUserOrder(o);
    EXPECT_EQ(rowsOf(f), c.rows);
    // The levels are read back from the handler's held snapshot, because fills are deducted there
    // and the next order sees what is left.
    const HqSnapshotInfo& now = f.handler->current();
    std::vector<long long> opposite;
    for (int i = 0; i < (c.isBuy ? now.offerLevels : now.bidLevels); ++i)
        opposite.push_back(c.isBuy ? now.offerQty[i] : now.bidQty[i]);
    EXPECT_EQ(opposite, c.oppositeAfter);
    const RestingOrders& own = c.isBuy ? f.handler->buyOrders : f.handler->sellOrders;
    if (c.restingPrice == 0) {
        EXPECT_TRUE(own.empty());
    } else {
        ASSERT_EQ(own.size(), 1u);
        EXPECT_EQ(own.begin()->first.price, c.restingPrice);
        // Whatever type was sent, the remainder rests as a limit order, type 5. This matters for
        // types 1 and 3, which carry no price of their own and take one from the match.
        EXPECT_EQ(own.begin()->first.orderType, 5);
    }
}

// The handler class is a template argument, so the exchange name of the case has to be turned into
// a type here. Any name other than XSHG runs with the XSHE handler.
TEST_P(SnapshotBook, MatchesAgainstTheLevels) {
    const BookCase& c = GetParam();
    if (std::string(c.exchange) == "XSHG")
        runBookCase<XSHGStockSnapshotHandler>(c);
    else
        runBookCase<XSHEStockSnapshotHandler>(c);
}

// The two levels add up to 800: an order for 1000 leaves 200 over and one for 800 is filled
// exactly.
const std::vector<Level> TWO_OFFERS = {{10000, 300}, {10010, 500}};

// Fill or kill is decided before anything is taken: 1000 against 800 cancels all 1000 and leaves
// the levels untouched. The ratio is applied to the level and cut down, then a buy is cut to whole
// lots: 301 at 0.5 gives 150, which a sell takes in full while a buy takes 100. For symbol 123456
// the lot is 10, so 50 of 57 are taken. On XSHG the rest of a type 1 order stays at its last fill
// price, on XSHE it is cancelled.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotBook,
    ::testing::Values(
        BookCase{"XsheAllLevelsCancelsTheRest", "XSHE", "000001", 1, true, 0, 1000, 1, {}, TWO_OFFERS,
                 {{4, 0, 0}, {0, 10.0, 300}, {0, 10.01, 500}, {2, 0, 200}}, {0, 0}, 0},
        BookCase{"XsheFillOrKillKilled", "XSHE", "000001", 4, true, 0, 1000, 1, {}, TWO_OFFERS,
                 {{4, 0, 0}, {2, 0, 1000}}, {300, 500}, 0},
        BookCase{"XsheFillOrKillFilled", "XSHE", "000001", 4, true, 0, 800, 1, {}, TWO_OFFERS,
                 {{4, 0, 0}, {0, 10.0, 300}, {1, 10.01, 500}}, {0, 0}, 0},
        BookCase{"XsheBestFiveTakesFiveLevels", "XSHE", "000001", 0, true, 0, 1000, 1, {},
                 {{10000, 100}, {10010, 100}, {10020, 100}, {10030, 100}, {10040, 100}, {10050, 100}},
                 {{4, 0, 0}, {0, 10.0, 100}, {0, 10.01, 100}, {0, 10.02, 100}, {0, 10.03, 100}, {0, 10.04, 100},
                  {2, 0, 500}},
                 {0, 0, 0, 0, 0, 100}, 0},
        BookCase{"XshgAllLevelsRestsAtTheLastFillPrice", "XSHG", "600000", 1, true, 0, 1000, 1, {}, TWO_OFFERS,
                 {{4, 0, 0}, {0, 10.0, 300}, {0, 10.01, 500}}, {0, 0}, 10010},
        BookCase{"XshgBoundedBestFiveStopsAtItsPrice", "XSHG", "600000", 7, true, 10000, 1000, 1, {}, TWO_OFFERS,
                 {{4, 0, 0}, {0, 10.0, 300}, {2, 0, 700}}, {0, 500}, 0},
        BookCase{"OwnBestMissingCancelsAll", "XSHE", "000001", 2, true, 0, 300, 1, {}, TWO_OFFERS,
                 {{4, 0, 0}, {2, 0, 300}}, {300, 500}, 0},
        BookCase{"OppositeBestBecomesTheLimit", "XSHE", "000001", 3, true, 0, 500, 1, {}, TWO_OFFERS,
                 {{4, 0, 0}, {0, 10.0, 300}}, {0, 500}, 10000},
        BookCase{"SellKeepsAnOddQuantity", "XSHE", "000001", 5, false, 10000, 1000, 1, {{10000, 150}}, {},
                 {{4, 0, 0}, {0, 10.0, 150}}, {0}, 10000},
        BookCase{"BuyTakesWholeLots", "XSHE", "000001", 5, true, 10000, 1000, 1, {}, {{10000, 150}},
                 {{4, 0, 0}, {0, 10.0, 100}}, {50}, 10000},
        BookCase{"RatioTruncatesForASell", "XSHE", "000001", 5, false, 10000, 1000, 0.5, {{10000, 301}}, {},
                 {{4, 0, 0}, {0, 10.0, 150}}, {151}, 10000},
        BookCase{"RatioTruncatesForABuy", "XSHE", "000001", 5, true, 10000, 1000, 0.5, {}, {{10000, 301}},
                 {{4, 0, 0}, {0, 10.0, 100}}, {201}, 10000},
        BookCase{"NewLimitOrderTradesAtTheLevels", "XSHE", "000001", 5, true, 10020, 200, 1, {},
                 {{10000, 100}, {10010, 100}, {10030, 100}}, {{4, 0, 0}, {0, 10.0, 100}, {1, 10.01, 100}},
                 {0, 0, 100}, 0},
        BookCase{"BoardTwoTakesTens", "XSHE", "123456", 5, true, 10000, 100, 1, {}, {{10000, 57}},
                 {{4, 0, 0}, {0, 10.0, 50}}, {7}, 10000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SnapshotBookErrors, SnapshotLimitsAndUnknownKinds) {
    {
        Fixture<XSHEStockSnapshotHandler> f;
        HqSnapshotInfo q = snapshot(at(9, 31, 0), {}, TWO_OFFERS);
        // The limit comes from the snapshot, so an order at 11010 is refused through the quote's
        // own field, one tick above 11000.
        q.upLimitPrice = 11000;
        f.handler->insertQuote(q);
        UserOrderInfo high = order(1, true, 5, 11010, 100, at(9, 31, 0));
        f.handler->insertUserOrder(high);
        EXPECT_EQ(f.statuses(), (std::vector<int>{ORDER_ACCEPTED, ORDER_REJECTED}));
        EXPECT_EQ(f.textAt(DetailField::RejectText, 1),
                  "The user order price cannot be greater than upLimitPrice or less than downLimitPrice.");
    }
    // The kinds an exchange accepts differ: type 7 is refused here but matched by the XSHG
    // handler, and type 4 is matched here but refused there. Each type gets its own fixture, so no
    // rows or used-up levels carry over.
    for (int type : {7, 8, 9, 10, 11}) {
        SCOPED_TRACE(type);
        Fixture<XSHEStockSnapshotHandler> f;
        HqSnapshotInfo q = snapshot(at(9, 31, 0), {}, TWO_OFFERS);
        f.handler->insertQuote(q);
        UserOrderInfo o = order(1, true, type, 10000, 100, at(9, 31, 0));
        const std::string text = "appendMsg:: UserOrder wrong order Type " + std::to_string(type);
        // Refused with its rows, like any bad order: nothing is raised.
        EXPECT_EQ(errorOf([&] { f.handler->insertUserOrder(o); }), "no error");
        EXPECT_EQ(f.statuses(), (std::vector<int>{ORDER_ACCEPTED, ORDER_REJECTED}));
        EXPECT_EQ(f.textAt(DetailField::RejectText, 1), text);
        EXPECT_TRUE(f.handler->buyOrders.empty());
        // The refusal must come before any matching, so the best offer still holds its full 300.
        EXPECT_EQ(f.handler->current().offerQty[0], 300);
    }
    {
        Fixture<XSHGStockSnapshotHandler> f({}, "600000", "XSHG");
        HqSnapshotInfo q = snapshot(at(9, 31, 0), {}, TWO_OFFERS);
        f.handler->insertQuote(q);
        UserOrderInfo o = order(1, true, 4, 0, 100, at(9, 31, 0));
        f.handler->insertUserOrder(o);
        EXPECT_EQ(f.statuses(), (std::vector<int>{ORDER_ACCEPTED, ORDER_REJECTED}));
        EXPECT_EQ(f.textAt(DetailField::RejectText, 1), "appendMsg:: UserOrder wrong order Type 4");
    }
}

// Both orders take effect at 09:31:00.010 and are released by the 09:31:03 quote. The bad order is
// refused and removed, and the valid one behind it is still handled and filled in the same call.
TEST(SnapshotBookErrors, AWaitingOrderOfAnUnknownKindIsRefusedAndHoldsUpNothing) {
    Fixture<XSHEStockSnapshotHandler> f([](Config& c, ExtraType::MESExtraConfig&) { c.latency = 10; });
    HqSnapshotInfo q1 = snapshot(at(9, 31, 0), {}, TWO_OFFERS);
    f.handler->insertQuote(q1);
    std::vector<UserOrderInfo> orders = {order(1, true, 8, 10000, 100, at(9, 31, 0)),
                                         order(2, true, 5, 10000, 100, at(9, 31, 0))};
    for (UserOrderInfo& o : orders) f.handler->insertUserOrder(o);
    HqSnapshotInfo q2 = snapshot(at(9, 31, 3), {}, TWO_OFFERS);
    // Waiting orders are handled inside insertQuote, so an error raised for one of them would
    // surface in the market data call and could leave the orders behind it unhandled.
    EXPECT_EQ(errorOf([&] { f.handler->insertQuote(q2); }), "no error");
    EXPECT_TRUE(f.handler->unhandledOrders.empty());
    EXPECT_EQ(f.statuses(), (std::vector<int>{ORDER_ACCEPTED, ORDER_REJECTED, ORDER_ACCEPTED, ORDER_FILLED}));
    EXPECT_EQ(f.textAt(DetailField::RejectText, 1), "appendMsg:: UserOrder wrong order Type 8");
}

// ---- resting orders and the interval before the next snapshot ----

using XsheFixture = Fixture<XSHEStockSnapshotHandler>;

// Mode 2 is used by the tests that supply the interval's trades, mode 1 by those that rely on the
// last price and the totals. The ratio here is matchingRatio, which applies to the interval's
// volume, not the orderBookMatchingRatio of the level cases.
XsheFixture intervalFixture(int mode, double ratio = 1) {
    return XsheFixture([=](Config& c, ExtraType::MESExtraConfig&) {
        c.matchingMode = mode;
        c.matchingRatio = ratio;
    });
}

// Rests `o` against a first snapshot, then clears the rows.
void rest(XsheFixture& f, HqSnapshotInfo first, UserOrderInfo o) {
    // The snapshot has to come first: the order then meets it at once, and the queue ahead of it
    // is taken from the quantity at its price. The arguments are copies, so callers can pass
    // temporaries.
    f.handler->insertQuote(first);
    f.handler->insertUserOrder(o);
    f.details->clear();
}

// Prices and quantities are parallel lists, so both must grow together for an index to describe
// one trade.
HqSnapshotInfo withTrades(HqSnapshotInfo q, std::vector<Level> trades) {
    for (const Level& t : trades) {
        q.tradeList.tradePrices.push_back(t.price);
        q.tradeList.tradeQtys.push_back(t.qty);
    }
    return q;
}

// The order joins behind 500 at its price. The trade of 300 reduces the queue to 200 and the trade
// of 400 takes it to -200, so 200 are filled. A negative queueQty is thus the volume that has got
// past the queue. The fill is at the order's own 10.0, although the second trade was at 10.01.
TEST(SnapshotIntervalTrades, QueueAheadIsPassedBeforeAFill) {
    XsheFixture f = intervalFixture(2);
    rest(f, snapshot(at(9, 31, 0), {{9990, 100}}, {{10000, 500}}), order(1, false, 5, 10000, 1000, at(9, 31, 0)));
    ASSERT_EQ(f.handler->sellOrders.begin()->second.queueQty, 500);
    HqSnapshotInfo q = withTrades(snapshot(at(9, 31, 3), {{9990, 100}}, {{10020, 100}}), {{10000, 300}, {10010, 400}});
    f.handler->insertQuote(q);
    EXPECT_EQ(rowsOf(f), (std::vector<Row>{{0, 10.0, 200}}));
    ASSERT_EQ(f.handler->sellOrders.size(), 1u);
    EXPECT_EQ(f.handler->sellOrders.begin()->second.queueQty, -200);
    EXPECT_EQ(f.handler->sellOrders.begin()->second.remainQty, 800);
    EXPECT_EQ(f.intAt(DetailField::OrderTradeFlag, 0), 1);
}

// Order 1 has no queue and order 2 joins behind 120. The trade of 150 at 10020 passes both prices.
// Order 1 takes its 100, and these still count towards the queue of order 2, which gets 150 - 120
// = 30. If they were left out, the remaining 50 would not clear the queue and order 2 would get
// nothing.
TEST(SnapshotIntervalTrades, ATradeThroughSeveralOrdersCountsWhatBetterOnesTook) {
    XsheFixture f = intervalFixture(2);
    HqSnapshotInfo first = snapshot(at(9, 31, 0), {{9990, 100}}, {{10010, 120}});
    rest(f, first, order(1, false, 5, 10000, 100, at(9, 31, 0)));
    UserOrderInfo b = order(2, false, 5, 10010, 100, at(9, 31, 0));
    f.handler->insertUserOrder(b);
    f.details->clear();
    HqSnapshotInfo q = withTrades(snapshot(at(9, 31, 3), {{9990, 100}}, {{10030, 100}}), {{10020, 150}});
    f.handler->insertQuote(q);
    EXPECT_EQ(rowsOf(f), (std::vector<Row>{{1, 10.0, 100}, {0, 10.01, 30}}));
    ASSERT_EQ(f.handler->sellOrders.size(), 1u);
    EXPECT_EQ(f.handler->sellOrders.begin()->first.orderId, 2);
    EXPECT_EQ(f.handler->sellOrders.begin()->second.queueQty, -30);
}

// The sell at 10000 and the buy at 10010 cross, yet both rest, because user orders are not matched
// with each other. A trade at 10000 reaches both, and each is filled at its own price. A trade at
// 9990 is below the sell and reaches just the buy.
TEST(SnapshotIntervalTrades, BothSidesAndUnreachedOrders) {
    struct Case {
        const char* name;
        std::vector<Level> trades;
        std::vector<Row> rows;
    } cases[] = {
        {"OneTradeFillsBothSides", {{10000, 300}}, {{1, 10.0, 100}, {1, 10.01, 100}}},
        {"TradeBelowTheBestSell", {{9990, 300}}, {{1, 10.01, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XsheFixture f = intervalFixture(2);
        rest(f, snapshot(at(9, 31, 0), {{9980, 100}}, {{10050, 100}}), order(1, false, 5, 10000, 100, at(9, 31, 0)));
        UserOrderInfo buy = order(2, true, 5, 10010, 100, at(9, 31, 0));
        f.handler->insertUserOrder(buy);
        f.details->clear();
        HqSnapshotInfo q = withTrades(snapshot(at(9, 31, 3), {{9980, 100}}, {{10050, 100}}), c.trades);
        f.handler->insertQuote(q);
        EXPECT_EQ(rowsOf(f), c.rows);
    }
}

TEST(SnapshotLastPrice, RestingOrdersTakeFromTheOppositeTotal) {
    struct Case {
        const char* name;
        long long price;
        long long lastPrice;
        long long previousOwnQty;  // at the order's price in the snapshot it rested on
        long long oppositeTotal;
        double ratio;
        std::vector<Row> rows;
        long long totalAfter;
    } cases[] = {
        {"TradedBelowTheBuy", 10000, 9980, 0, 600, 0.5, {{0, 10.0, 300}}, 300},
        {"AtThePriceBehindTheQueue", 10000, 10000, 800, 1000, 1, {{0, 10.0, 200}}, 800},
        {"AtThePriceQueueNotPassed", 10000, 10000, 800, 800, 1, {}, 800},
        {"TradedAboveTheBuy", 10000, 10010, 0, 600, 1, {}, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XsheFixture f = intervalFixture(1, c.ratio);
        std::vector<Level> ownLevels;
        // With a quantity of 0 the bid side stays empty, so the order has no queue ahead of it.
        if (c.previousOwnQty != 0) ownLevels.push_back({c.price, c.previousOwnQty});
        rest(f, snapshot(at(9, 31, 0), ownLevels, {{10050, 100}}), order(1, true, 5, c.price, 1000, at(9, 31, 0)));
        HqSnapshotInfo q = snapshot(at(9, 31, 3), {}, {{10050, 100}}, c.lastPrice);
        // The total is set apart from the levels. The single offer at 10050 is out of the buy's
        // reach, so a fill can come from the total and nowhere else.
        q.totalOfferQty = c.oppositeTotal;
        f.handler->insertQuote(q);
        EXPECT_EQ(rowsOf(f), c.rows);
        EXPECT_EQ(f.handler->current().totalOfferQty, c.totalAfter);
    }
}

TEST(SnapshotLastPrice, AfterTheCloseFillsAtTheClosePriceOnlyBetterOrders) {
    for (long long price : {10000LL, 10010LL}) {
        SCOPED_TRACE(price);
        XsheFixture f = intervalFixture(1);
        // 14:50 lies before the closing call, and the offer at 10050 is above both prices, so the
        // order rests without a fill.
        rest(f, snapshot(at(14, 50, 0), {}, {{10050, 100}}), order(1, true, 5, price, 100, at(14, 50, 0)));
        HqSnapshotInfo q = snapshot(at(15, 0, 3), {}, {{9990, 500}}, 10000);
        q.totalOfferQty = 500;
        f.handler->insertQuote(q);
        if (price == 10000)
            EXPECT_EQ(rowsOf(f), (std::vector<Row>{}));
        else
            EXPECT_EQ(rowsOf(f), (std::vector<Row>{{1, 10.0, 100}}));
    }
}

}  // namespace
