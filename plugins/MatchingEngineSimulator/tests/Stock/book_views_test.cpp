// Views of the tick order books: depth snapshots with and without queue detail, their extension,
// and the queue position of a user order.
#include <gtest/gtest.h>

#include "Stock/BookTestSupport.h"
#include "Stock/XSHEStockOrderBook.h"
#include "Stock/XSHGStockOrderBook.h"

namespace booktest {
namespace {

// Price, quantity and order count all zero: the level that pads a side when the book has fewer
// levels to show than the depth asked for.
const LevelState FILLER{0, 0, 0};

// Orders 2 and 4 share the price 10,100, so they merge into one level of 200 + 50 = 250 with a
// count of 2.
TEST(BookSnapshot, CompletesEachSideWithFillersAndShowsNoTradeAsZero) {
    XSHGStockOrderBook book("600000");
    replay(book, {sell(1, 10000, 100), sell(2, 10100, 200), sell(3, 10200, 300), sell(4, 10100, 50)});
    OrderBookSnapshot view;
    book.snapshot(10, false, view, 0);
    std::vector<LevelState> offers{{10000, 100, 1}, {10100, 250, 2}, {10200, 300, 1}};
    // Three real levels grow to the depth of 10, which leaves seven fillers behind them.
    offers.resize(10, FILLER);
    EXPECT_EQ(shown(view.offerLevels), offers);
    EXPECT_EQ(shown(view.bidLevels), std::vector<LevelState>(10, FILLER));
    // An empty bid side is told by NO_BID here, while its levels are plain fillers; the last, high
    // and low prices use 0 for "no trade yet".
    EXPECT_EQ(view.bestBid, NO_BID);
    EXPECT_EQ(view.bestOffer, 10000);
    EXPECT_EQ(view.lastPrice, 0);
    EXPECT_EQ(view.highPrice, 0);
    EXPECT_EQ(view.lowPrice, 0);
    EXPECT_TRUE(view.offerLevels[1].orderDetail.empty());
}

TEST(BookSnapshot, DepthBoundsBothSidesWithoutAQuantity) {
    XSHGStockOrderBook book("600000");
    replay(book, {buy(1, 9900, 100), buy(2, 9800, 100), buy(3, 9700, 100), sell(4, 10000, 100), sell(5, 10100, 100)});
    OrderBookSnapshot view;
    book.snapshot(2, false, view, 0);
    // The third bid, 9,700, falls outside the depth of 2. The quantity of 0 passed above puts no
    // further bound on the offers.
    EXPECT_EQ(shown(view.bidLevels), (std::vector<LevelState>{{9900, 100, 1}, {9800, 100, 1}}));
    EXPECT_EQ(shown(view.offerLevels), (std::vector<LevelState>{{10000, 100, 1}, {10100, 100, 1}}));
    // Taking a view again reuses the buffer and replaces what it held.
    book.snapshot(1, false, view, 0);
    // The view still held two offers from the call before, so a snapshot that only appended or
    // overwrote in place would leave 10,100 behind and fail here.
    EXPECT_EQ(shown(view.offerLevels), (std::vector<LevelState>{{10000, 100, 1}}));
}

// Offers of 300 (100 then 200, different times), 400 (one order) and 600 behind them.
XSHGStockOrderBook& queueFixture() {
    // Built on the first call and then shared by the tests that use it, so a test may only read
    // from it. Replaying more records into it would change what the others see.
    static XSHGStockOrderBook* book = [] {
        auto* b = new XSHGStockOrderBook("600000");
        replay(*b, {sell(1, 10000, 100, at(9, 31, 0)), sell(2, 10000, 200, at(9, 31, 5)),
                   sell(3, 10100, 400, at(9, 32, 0)), sell(4, 10200, 600, at(9, 33, 0)),
                   buy(5, 9900, 100, at(9, 31, 0)), buy(6, 9800, 100, at(9, 31, 0))});
        return b;
    }();
    return *book;
}

TEST(BookSnapshot, DetailForAQuantityTakesOfferLevelsUntilItIsCovered) {
    OrderBookSnapshot view;
    // The first offer level gives 300, short of 500; adding 10,100 makes 700, so the walk stops
    // before 10,200. A depth of 1 alone would have shown a single offer.
    queueFixture().snapshot(1, true, view, 500);
    // The offer side is bounded by the quantity, not the depth; the bid side by the depth.
    ASSERT_EQ(shown(view.offerLevels), (std::vector<LevelState>{{10000, 300, 2}, {10100, 400, 1}}));
    EXPECT_EQ(std::vector<OrderDetail::Entry>(view.offerLevels[0].orderDetail.begin(),
                                              view.offerLevels[0].orderDetail.end()),
              (std::vector<OrderDetail::Entry>{{at(9, 31, 0), 100}, {at(9, 31, 5), 200}}));
    // The level that reaches the quantity is listed with its full 400, although only 200 of it is
    // needed to get from 300 to 500.
    EXPECT_EQ(std::vector<OrderDetail::Entry>(view.offerLevels[1].orderDetail.begin(),
                                              view.offerLevels[1].orderDetail.end()),
              (std::vector<OrderDetail::Entry>{{at(9, 32, 0), 400}}));
    EXPECT_EQ(shown(view.bidLevels), (std::vector<LevelState>{{9900, 100, 1}}));
}

TEST(BookSnapshot, DetailWithoutAQuantityListsEachLevelsFirstOrder) {
    OrderBookSnapshot view;
    queueFixture().snapshot(2, true, view, 0);
    // This must be an assertion that ends the test, because the lines below index into the levels.
    ASSERT_EQ(view.offerLevels.size(), 2u);
    // The level holds two orders, 300 in all, yet with a quantity of 0 the detail stops at the
    // first one and its 100.
    EXPECT_EQ(view.offerLevels[0].orderDetail.size(), 1u);
    EXPECT_EQ(view.offerLevels[0].orderDetail[0], (OrderDetail::Entry{at(9, 31, 0), 100}));
}

TEST(BookSnapshot, OrdersOfTheSameTimeShareADetailEntry) {
    XSHGStockOrderBook book("600000");
    replay(book, {sell(1, 10000, 100, at(9, 31, 0)), sell(2, 10000, 200, at(9, 31, 0)),
                 sell(3, 10000, 50, at(9, 30, 0))});
    OrderBookSnapshot view;
    // The quantity of 1,000 exceeds the 350 on offer, so the whole level is listed. Entries run by
    // time, not by arrival: order 3 came last but its 09:30 puts it first, and orders 1 and 2
    // merge into 300.
    book.snapshot(1, true, view, 1000);
    EXPECT_EQ(std::vector<OrderDetail::Entry>(view.offerLevels[0].orderDetail.begin(),
                                              view.offerLevels[0].orderDetail.end()),
              (std::vector<OrderDetail::Entry>{{at(9, 30, 0), 50}, {at(9, 31, 0), 300}}));
}

TEST(BookSnapshot, CagedLevelsAreNotShown) {
    XSHEStockOrderBook book("300001", 10000);
    replay(book, {buy(1, 10000, 100), sell(2, 10100, 100), buy(3, 10400, 100), sell(4, 9000, 100)});
    // Bid 10,400 is past 10,100 + 2%; offer 9,000 is below 10,000 - 2%.
    OrderBookSnapshot view;
    book.snapshot(2, false, view, 0);
    // The limits work out at 10,302 for bids and 9,800 for offers. Orders 3 and 4 lie beyond them,
    // so each leaves a filler rather than a level.
    EXPECT_EQ(shown(view.bidLevels), (std::vector<LevelState>{{10000, 100, 1}, FILLER}));
    EXPECT_EQ(shown(view.offerLevels), (std::vector<LevelState>{{10100, 100, 1}, FILLER}));

    // Before the open every order counts and the view shows every level, crossed or not. From 09:30
    // the crossing the call left keeps its later side out (the offer 9,700, which came after the
    // bids), so it is no reference for the bids, which then stay in view.
    XSHEStockOrderBook opening("300001", 10000);
    replay(opening, {buy(1, 10000, 100, at(9, 25, 0)), buy(2, 9800, 100, at(9, 25, 0)),
                    sell(3, 9700, 100, at(9, 25, 0))});
    opening.snapshot(2, false, view, 0);
    EXPECT_EQ(shown(view.bidLevels), (std::vector<LevelState>{{10000, 100, 1}, {9800, 100, 1}}));
    EXPECT_EQ(shown(view.offerLevels), (std::vector<LevelState>{{9700, 100, 1}, FILLER}));
    // This buy is there to bring the book to 09:30. At 9,000 it ranks third among the bids, below
    // the depth of 2, so it does not alter the expected bid levels itself.
    replay(opening, {buy(4, 9000, 100, at(9, 30, 0))});
    opening.snapshot(2, false, view, 0);
    EXPECT_EQ(shown(view.bidLevels), (std::vector<LevelState>{{10000, 100, 1}, {9800, 100, 1}}));
    EXPECT_EQ(shown(view.offerLevels), (std::vector<LevelState>{FILLER, FILLER}));
}

// The depth shapes the first snapshot, before the extension; the quantity and the side go to the
// extension alone.
struct AppendCase {
    const char* name;
    const char* symbol;
    std::vector<Op> ops;
    int depth;
    bool isBid;
    long long qty;
    std::vector<LevelState> expected;  // the side after the extension
};

class BookAppendSnapshot : public ::testing::TestWithParam<AppendCase> {};

TEST_P(BookAppendSnapshot, ExtendsOneSide) {
    const AppendCase& c = GetParam();
    XSHEStockOrderBook book(c.symbol, 10000);
    replay(book, c.ops);
    OrderBookSnapshot view;
    // The extension starts from what the view already shows, so the snapshot has to be taken
    // first, on the same book.
    book.snapshot(c.depth, false, view, 0);
    book.appendSnapshot(view, c.qty, c.isBid);
    EXPECT_EQ(shown(c.isBid ? view.bidLevels : view.offerLevels), c.expected);
}

// Running totals are 100, 300, 600 and 1,000 for the bids and 100, 300 and 600 for the offers,
// best price first.
const std::vector<Op> LADDER{buy(1, 10000, 100), buy(2, 9900, 200), buy(3, 9800, 300), buy(4, 9700, 400),
                             sell(5, 10100, 100), sell(6, 10200, 200), sell(7, 10300, 300)};

// From a depth of 1, the bid case for 400 adds 9,900 and 9,800 and leaves 9,700 out. It stops
// there whether or not the 100 already shown is counted: 600 with it, 500 without.
INSTANTIATE_TEST_SUITE_P(
    Cases, BookAppendSnapshot,
    ::testing::Values(
        AppendCase{"BidsUntilTheQuantityIsCovered",
                   "000001",
                   LADDER,
                   1,
                   true,
                   400,
                   {{10000, 100, 1}, {9900, 200, 1}, {9800, 300, 1}}},
        AppendCase{"OffersUntilTheQuantityIsCovered",
                   "000001",
                   LADDER,
                   1,
                   false,
                   200,
                   {{10100, 100, 1}, {10200, 200, 1}}},
        AppendCase{"NothingBelowTheLowestBid", "000001", LADDER, 4, true, 1000,
                   {{10000, 100, 1}, {9900, 200, 1}, {9800, 300, 1}, {9700, 400, 1}}},
        AppendCase{"NothingForNoQuantity", "000001", LADDER, 1, true, 0, {{10000, 100, 1}}},
        // A side ending in a filler already shows all it may: an offer resting at price 0 is not shown twice.
        AppendCase{"NothingAfterAFiller",
                   "000001",
                   {sell(1, 0, 100, at(9, 31, 0), 1), sell(2, 10100, 100)},
                   3,
                   false,
                   1000,
                   {{0, 100, 1}, {10100, 100, 1}, FILLER}}),
    [](const auto& info) { return std::string(info.param.name); });

// Bids 10,100 x 300; 10,000 x 500 (200 of it not later than the user order); 9,900 x 100.
XSHEStockOrderBook& positionFixture() {
    // One book serves all the position cases, and their expected figures start from the same
    // state. A projected record must therefore affect only the result, never the book, or the
    // outcome would depend on the order of the cases.
    static XSHEStockOrderBook* book = [] {
        auto* b = new XSHEStockOrderBook("000001", 0);
        replay(*b, {buy(1, 10100, 300, at(9, 40, 0)), buy(2, 10000, 150, at(9, 39, 0)),
                   buy(3, 10000, 50, at(9, 40, 0)), buy(4, 10000, 300, at(9, 40, 1)),
                   buy(5, 9900, 100, at(9, 40, 0)), sell(6, 10200, 100, at(9, 40, 0))});
        return b;
    }();
    return *book;
}

HqTickOrderInfo tradeRecord() { return HqTickOrderInfo{at(9, 41, 0), 1, 0, 10000, 100, 3, 6, false, 9}; }
// Only the record's own side carries an order number. The number 7 is not used by the fixture's
// orders, which run from 1 to 6.
HqTickOrderInfo orderRecord(bool isBuy, long long price, long long qty, long long time = at(9, 41, 0)) {
    return HqTickOrderInfo{time, 0, 2, price, qty, isBuy ? 7 : 0, isBuy ? 0 : 7, isBuy, 9};
}

struct PositionCase {
    const char* name;
    bool isBuy;
    long long price;
    HqTickOrderInfo lastTick;
    // With this set and the record not yet in the book, the result is given as if the record had
    // already taken effect.
    bool projectTick;
    bool tickInBook;
    // In order: volume at better prices, at worse prices and at the order's price, the part of
    // that last one not later than the user order, and the count of better levels.
    OrderLastPosition expected;
};

class BookPosition : public ::testing::TestWithParam<PositionCase> {};

TEST_P(BookPosition, OfAUserOrder) {
    const PositionCase& c = GetParam();
    OrderLastPosition position;
    // The user order is stamped 09:40:00 in every case. An equal time counts as prior, so at
    // 10,000 the prior volume is 150 + 50 = 200, while the 300 stamped one second later is left
    // out.
    positionFixture().getPosition(c.isBuy, c.price, at(9, 40, 0), position, c.lastTick, c.projectTick, c.tickInBook);
    EXPECT_EQ(position.openVolumeWithBetterPrice, c.expected.openVolumeWithBetterPrice);
    EXPECT_EQ(position.openVolumeWithWorsePrice, c.expected.openVolumeWithWorsePrice);
    EXPECT_EQ(position.openVolumeAtOrderPrice, c.expected.openVolumeAtOrderPrice);
    EXPECT_EQ(position.priorOpenVolumeAtOrderPrice, c.expected.priorOpenVolumeAtOrderPrice);
    EXPECT_EQ(position.depthWithBetterPrice, c.expected.depthWithBetterPrice);
}

// A buy at 10,000 starts from {300, 100, 500, 200, 1}. The opposite sell of 400 uses up the 300 at
// 10,100, so no better level is left; its other 100 comes off the front of the queue, taking 500
// to 400 and the prior 200 to 100. For a sell, better means lower: at 10,300 the offer at 10,200
// is ahead, at 9,000 it is behind.
INSTANTIATE_TEST_SUITE_P(
    Cases, BookPosition,
    ::testing::Values(
        PositionCase{"AfterATrade", true, 10000, tradeRecord(), true, true, {300, 100, 500, 200, 1}},
        PositionCase{"AfterACancel", true, 10000, HqTickOrderInfo{at(9, 41, 0), 0, 10, 0, 100, 3, 0, true, 9},
                     true, false, {300, 100, 500, 200, 1}},
        PositionCase{"SellSideOfTheBook", false, 10300, tradeRecord(), true, true, {100, 0, 0, 0, 1}},
        // A new buy at the order's price joins the queue behind it.
        PositionCase{"ProjectedOrderAtThePrice", true, 10000, orderRecord(true, 10000, 50), true, false,
                     {300, 100, 550, 200, 1}},
        // The same order stamped before the user order also counts as prior volume.
        PositionCase{"ProjectedEarlierOrderAtThePrice", true, 10000, orderRecord(true, 10000, 50, at(9, 39, 0)),
                     true, false, {300, 100, 550, 250, 1}},
        PositionCase{"ProjectedBetterOrderAddsALevel", true, 10000, orderRecord(true, 10150, 50), true, false,
                     {350, 100, 500, 200, 2}},
        // What crosses the offers does not join the queue: 150 of 250 remain after the 10,200 offer.
        PositionCase{"ProjectedOrderCrossesTheOffers", true, 10000, orderRecord(true, 10200, 250), true, false,
                     {450, 100, 500, 200, 2}},
        PositionCase{"NoProjectionAsked", true, 10000, orderRecord(true, 10150, 50), false, false,
                     {300, 100, 500, 200, 1}},
        // An incoming sell takes from the best bids first: 300 at 10,100, then 100 of the queue ahead.
        PositionCase{"ProjectedOppositeOrder", true, 10000, orderRecord(false, 9950, 400), true, false,
                     {0, 100, 400, 100, 0}},
        PositionCase{"SellBelowTheOffers", false, 9000, tradeRecord(), true, true, {0, 100, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BookPosition, OrderInTheBookThatCrossesWholeNoLongerCounts) {
    XSHEStockOrderBook book("000001", 0);
    replay(book, {buy(1, 9900, 100, at(9, 39, 0)), sell(2, 10050, 300, at(9, 39, 0)), buy(3, 10100, 300, at(9, 41, 0))});
    OrderLastPosition position;
    // The record is passed as already in the book, since order 3 was replayed above. Counting the
    // book as it stands would give 300 better volume and one better level.
    book.getPosition(true, 9900, at(9, 40, 0), position, orderRecord(true, 10100, 300), true, true);
    // Its 300 would trade against the 300 offered: neither its volume nor its level is ahead.
    EXPECT_EQ(position.openVolumeWithBetterPrice, 0);
    EXPECT_EQ(position.depthWithBetterPrice, 0);
    // Order 1 rests at the user order's price and is a minute older, so its 100 counts both as
    // volume at the price and as prior volume.
    EXPECT_EQ(position.openVolumeAtOrderPrice, 100);
    EXPECT_EQ(position.priorOpenVolumeAtOrderPrice, 100);
}

TEST(BookPosition, EmptyBookGivesZeros) {
    XSHGStockOrderBook book("600000");
    for (const HqTickOrderInfo& tick : {tradeRecord(), HqTickOrderInfo{at(9, 41, 0), 0, 10, 0, 100, 3, 0, true, 9}}) {
        // The fields start at 1, so the zeros below show that the call writes every field even
        // when the book is empty, instead of leaving old values in place.
        OrderLastPosition position{1, 1, 1, 1, 1};
        book.getPosition(true, 10000, at(9, 40, 0), position, tick, true, true);
        // One sum covers the four volumes: as long as none is negative, it is 0 only when each of
        // them is.
        EXPECT_EQ(position.openVolumeWithBetterPrice + position.openVolumeWithWorsePrice +
                      position.openVolumeAtOrderPrice + position.priorOpenVolumeAtOrderPrice,
                  0);
        EXPECT_EQ(position.depthWithBetterPrice, 0);
    }
}

}  // namespace
}  // namespace booktest
