// Shenzhen tick order book: best prices, the price cage and its re-admission, market orders,
// cancels, trades and the log lines of inconsistent records.
#include <gtest/gtest.h>

#include <climits>

#include "Stock/BookTestSupport.h"
#include "Stock/XSHEStockOrderBook.h"

namespace booktest {
namespace {

// One scenario for the Shenzhen book: the records to feed it and the two best prices expected once
// they are in. Prices are integers in thousandths, which the traded amounts further down show: 200
// shares at 10,000 add 2000.0.
struct BestPriceCase {
    // Becomes the last part of the generated test name, so it must be unique within its suite and
    // use only characters GoogleTest accepts there, hence the joined words.
    const char* name;
    // Selects whether the cage applies: the cases with 300001 are judged against it, those with
    // 000001 are not.
    const char* symbol;
    // The cage's last resort as a reference, used while the book is empty and nothing has traded.
    // With 0 the buy bound is 0 as well, so even a buy at 1 is kept out.
    long long preClose;
    std::vector<Op> ops;
    // NO_BID means that no bid counts, not that no buy order rests: a caged order stays in its
    // level without giving a best price. NO_OFFER on the other side works the same way.
    long long bestBid;
    long long bestOffer;
};

class XSHEBestPrice : public ::testing::TestWithParam<BestPriceCase> {};

// Each case gets a fresh book and the prices are read only after the last record, so a case pins
// the end state and not the steps between.
TEST_P(XSHEBestPrice, AfterTheRecords) {
    const BestPriceCase& c = GetParam();
    XSHEStockOrderBook book(c.symbol, c.preClose);
    replay(book, c.ops);
    EXPECT_EQ(book.bestBid(), c.bestBid);
    EXPECT_EQ(book.bestOffer(), c.bestOffer);
}

// The two stamps are one millisecond apart, on either side of the moment the cage starts. The same
// buy at 10,201 is kept out at T930 and counts at T929, which pins the start as inclusive.
const long long T930 = at(9, 30, 0);
const long long T929 = at(9, 29, 59, 999);

// The bounds belong to the allowed range, so the cases come in pairs one tick apart. Against an
// offer of 20,000 a buy may go to 20,400, and against a bid of 5,000 a sell may go down to 4,900.
// After a trade at 12,000 empties the book the buy bound is 12,000 + 240 = 12,240, where the
// previous close would allow only 10,200.
INSTANTIATE_TEST_SUITE_P(
    Cage, XSHEBestPrice,
    ::testing::Values(
        // Reference 10,000 from the previous close: 2% is 200 either way, from 09:30:00.000.
        BestPriceCase{"BuyAtTheBoundCounts", "300001", 10000, {buy(1, 10200, 100, T930)}, 10200, NO_OFFER},
        BestPriceCase{"BuyPastTheBoundIsCaged", "300001", 10000, {buy(1, 10201, 100, T930)}, NO_BID, NO_OFFER},
        BestPriceCase{"SellAtTheBoundCounts", "300001", 10000, {sell(1, 9800, 100, T930)}, NO_BID, 9800},
        BestPriceCase{"SellPastTheBoundIsCaged", "300001", 10000, {sell(1, 9799, 100, T930)}, NO_BID, NO_OFFER},
        BestPriceCase{"BuyBeforeTheOpenCounts", "300001", 10000, {buy(1, 10201, 100, T929)}, 10201, NO_OFFER},
        BestPriceCase{"SellBeforeTheOpenCounts", "300001", 10000, {sell(1, 9799, 100, T929)}, NO_BID, 9799},
        BestPriceCase{"NoCageOutsideTheBoard", "000001", 10000, {buy(1, 20000, 100, T930)}, 20000, NO_OFFER},
        // The book's clock decides, not the record's own earlier stamp.
        BestPriceCase{"CallStampAfterTheOpenIsCaged", "300001", 10000, {sell(1, 10000, 300, T930), buy(2, 10201, 100, T929)},
                      NO_BID, 10000},
        BestPriceCase{"CallStampAfterTheOpenWithinTheCageCounts", "300001", 10000,
                      {sell(1, 10000, 300, T930), buy(2, 10200, 100, T929)}, 10200, 10000},
        BestPriceCase{"ZeroReferenceCagesEveryBuy", "300001", 0, {buy(1, 1, 100, T930)}, NO_BID, NO_OFFER},
        // The best offer is the buy side's reference, the best bid the sell side's.
        BestPriceCase{"OfferIsTheBuyReference",
                      "300001",
                      10000,
                      {sell(1, 20000, 100, at(9, 25, 0)), buy(2, 20400, 100, T930), buy(3, 20401, 100, T930)},
                      20400,
                      20000},
        BestPriceCase{"BidIsTheSellReference",
                      "300001",
                      10000,
                      {buy(1, 5000, 100, at(9, 25, 0)), sell(2, 4900, 100, T930), sell(3, 4899, 100, T930)},
                      5000,
                      4900},
        // The last trade price stands in when the book is empty: 12,240 is past the previous close's bound.
        BestPriceCase{"LastPriceIsTheFallback",
                      "300001",
                      10000,
                      {buy(1, 12000, 100, T929), sell(2, 12000, 100, T929), trade(1, 2, 12000, 100, T929),
                       buy(3, 12240, 100, T930)},
                      12240,
                      NO_OFFER}),
    [](const auto& info) { return std::string(info.param.name); });

// A trade that moves one side's best price gives the other side's caged levels a new reference.
INSTANTIATE_TEST_SUITE_P(
    Readmission, XSHEBestPrice,
    ::testing::Values(
        // The offer moves from 10,000 to 10,400: bids up to 10,608 are admitted, the highest last.
        BestPriceCase{"CagedBidsJoinWhenTheOfferRises",
                      "300001",
                      10000,
                      {sell(1, 10000, 100), sell(2, 10400, 100), buy(3, 10000, 100), buy(4, 10250, 100),
                       buy(5, 10500, 100), trade(3, 1, 10000, 100)},
                      10500,
                      10400},
        BestPriceCase{"AdmissionStopsAtTheFirstLevelStillCaged",
                      "300001",
                      10000,
                      {sell(1, 10000, 100), sell(2, 10400, 100), buy(3, 10000, 100), buy(4, 10250, 100),
                       buy(5, 10700, 100), buy(6, 10600, 100), trade(3, 1, 10000, 100)},
                      10600,
                      10400},
        // The bid falls from 10,000 to 9,600: offers down to 9,408 are admitted, the lowest last.
        BestPriceCase{"CagedOffersJoinWhenTheBidFalls",
                      "300001",
                      10000,
                      {buy(1, 10000, 100), buy(2, 9600, 100), sell(3, 10000, 100), sell(4, 9750, 100),
                       sell(5, 9500, 100), trade(1, 3, 10000, 100)},
                      9600,
                      9500},
        BestPriceCase{"NoAdmissionBeforeTheOpen",
                      "300001",
                      10000,
                      {sell(1, 10000, 100), sell(2, 10400, 100), buy(3, 10000, 100), buy(4, 10250, 100),
                       trade(3, 1, 10000, 100, T929)},
                      NO_BID,
                      10400},
        BestPriceCase{"PartialTradeMovesNothing",
                      "300001",
                      10000,
                      {sell(1, 10000, 200), sell(2, 10400, 100), buy(3, 10000, 100), buy(4, 10250, 100),
                       trade(3, 1, 10000, 100)},
                      NO_BID,
                      10000},
        // A trade naming a kept-out order leaves it kept out: only the level giving a best price moves
        // it, and a moved best price lets back in what it allows, walking from the other side's best.
        BestPriceCase{"TradedKeptOutBidStaysOut",
                      "300001",
                      10000,
                      {sell(1, 10000, 300), buy(2, 10600, 200), sell(3, 10400, 50), trade(2, 1, 10000, 100)},
                      NO_BID,
                      10000},
        BestPriceCase{"TradedKeptOutOfferStaysOut",
                      "300001",
                      10000,
                      {buy(1, 10000, 300), sell(2, 9400, 200), buy(3, 9600, 50), trade(1, 2, 10000, 100)},
                      10000,
                      NO_OFFER},
        BestPriceCase{"KeptOutBidTakingTheBestOfferStaysOutOfTheNext",
                      "300001",
                      10000,
                      {sell(1, 10000, 100), sell(2, 10300, 100), buy(3, 10600, 200), buy(4, 9000, 10),
                       trade(3, 1, 10000, 100)},
                      9000,
                      10300},
        BestPriceCase{"KeptOutOfferTakingTheBestBidStaysOutOfTheNext",
                      "300001",
                      10000,
                      {buy(1, 10000, 100), buy(2, 9700, 100), sell(3, 9400, 200), sell(4, 11000, 10),
                       trade(1, 3, 10000, 100)},
                      9700,
                      11000},
        BestPriceCase{"KeptOutBidTakingTheBestOfferAdmitsWhatTheNextAllows",
                      "300001",
                      10000,
                      {sell(1, 10000, 100), sell(2, 10300, 100), buy(3, 9000, 10), buy(4, 10400, 100),
                       buy(5, 10600, 200), trade(5, 1, 10000, 100)},
                      10400,
                      10300},
        BestPriceCase{"KeptOutBidTakingTheBestOfferComesBackWithinTheNext",
                      "300001",
                      10000,
                      {sell(1, 10000, 100), sell(2, 10450, 100), buy(3, 10600, 200), buy(4, 9000, 10),
                       trade(3, 1, 10000, 100)},
                      10600,
                      10450}),
    [](const auto& info) { return std::string(info.param.name); });

// The last argument of buy and sell is the order type. Type 1 takes the other side's best price,
// and with that side empty a buy rests at LLONG_MAX and a sell at 0. Type 3 takes its own side's
// best price, and with none there a buy leaves the best bid at NO_BID. The book does not match by
// itself: a market buy that takes 10,000 from the offer rests there, and both best prices read
// 10,000 until a trade record comes.
INSTANTIATE_TEST_SUITE_P(
    MarketOrders, XSHEBestPrice,
    ::testing::Values(
        BestPriceCase{"MarketBuyWithNoOfferRestsAtTheTop", "000001", 0, {buy(1, 0, 100, T930, 1)}, LLONG_MAX,
                      NO_OFFER},
        BestPriceCase{"MarketSellWithNoBidRestsAtZero", "000001", 0, {sell(1, 0, 100, T930, 1)}, NO_BID, 0},
        BestPriceCase{"MarketBuyTakesTheBestOffer",
                      "000001",
                      0,
                      {sell(1, 10100, 100), sell(2, 10000, 100), buy(3, 0, 100, T930, 1)},
                      10000,
                      10000},
        BestPriceCase{"OwnBestBuyWithNoBidRestsAtZero", "000001", 0, {buy(1, 0, 100, T930, 3)}, NO_BID, NO_OFFER},
        BestPriceCase{"OwnBestSellJoinsTheBestOffer",
                      "000001",
                      0,
                      {sell(1, 10100, 100), sell(2, 0, 50, T930, 3)},
                      NO_BID,
                      10100}),
    [](const auto& info) { return std::string(info.param.name); });

// A best price moves only when its level runs empty, and then goes to the next level of that side
// or to the "no price" value. With two buys at 10,000, cancelling one leaves the best bid where it
// was. The cancel of quantity 1 against an order of 100 still empties the level, because the whole
// order goes.
INSTANTIATE_TEST_SUITE_P(
    Cancels, XSHEBestPrice,
    ::testing::Values(
        BestPriceCase{"BestBidFallsToTheNextLevel",
                      "000001",
                      0,
                      {buy(1, 10000, 100), buy(2, 9900, 100), cancel(1, 100)},
                      9900,
                      NO_OFFER},
        BestPriceCase{"LastBidLeavesNoBid", "000001", 0, {buy(1, 10000, 100), cancel(1, 100)}, NO_BID, NO_OFFER},
        BestPriceCase{"LastOfferLeavesNoOffer", "000001", 0, {sell(1, 10000, 100), cancel(1, 100)}, NO_BID,
                      NO_OFFER},
        BestPriceCase{"BestOfferRisesToTheNextLevel",
                      "000001",
                      0,
                      {sell(1, 10000, 100), sell(2, 10100, 100), cancel(1, 1)},
                      NO_BID,
                      10100},
        BestPriceCase{"LevelWithOrdersLeftKeepsTheBest",
                      "000001",
                      0,
                      {buy(1, 10000, 100), buy(2, 10000, 100), cancel(1, 100)},
                      10000,
                      NO_OFFER}),
    [](const auto& info) { return std::string(info.param.name); });

// In the first case the trade uses up both orders at 10,000, so the bid falls to 9,900 and the
// offer rises to 10,100 in one step. In the second the trade empties the level at 9,900 while a
// better bid rests at 10,000, so the best bid must not be recomputed from the traded price.
INSTANTIATE_TEST_SUITE_P(
    Trades, XSHEBestPrice,
    ::testing::Values(
        BestPriceCase{"FullTradeMovesBothSides",
                      "000001",
                      0,
                      {buy(1, 10000, 100), buy(2, 9900, 100), sell(3, 10000, 100), sell(4, 10100, 100),
                       trade(1, 3, 10000, 100)},
                      9900,
                      10100},
        BestPriceCase{"TradeBelowTheBestBidLeavesIt",
                      "000001",
                      0,
                      {buy(1, 10000, 100), buy(2, 9900, 100), sell(3, 9900, 100), trade(2, 3, 9900, 100)},
                      10000,
                      NO_OFFER}),
    [](const auto& info) { return std::string(info.param.name); });

// A caged order has to be kept, since later trades, cancels and re-admission need it, yet readers
// of the market must not see it. This test compares the raw levels with the two outward views, the
// depth snapshot and the queue position.
TEST(XSHEStockOrderBook, CagedOrderRestsInItsLevelButStaysOutOfTheViews) {
    XSHEStockOrderBook book("300001", 10000);
    // The second buy is judged against 10,000, whose bound is 10,200, so 10,300 is kept out.
    replay(book, {buy(1, 10000, 100, T930), buy(2, 10300, 200, T930)});
    EXPECT_EQ(book.bestBid(), 10000);
    // A LevelState reads price, total quantity, number of orders. The raw levels include the caged
    // one.
    EXPECT_EQ(levelsOf(book.bidLevels()), (std::vector<LevelState>{{10000, 100, 1}, {10300, 200, 1}}));
    OrderBookSnapshot view;
    // Three levels are asked for and one counts, so the other two slots must come back as zeros
    // and not as the caged 10,300.
    book.snapshot(3, false, view, 0);
    EXPECT_EQ(shown(view.bidLevels), (std::vector<LevelState>{{10000, 100, 1}, {0, 0, 0}, {0, 0, 0}}));
    OrderLastPosition position;
    // Asks what stands ahead of a buy at 9,900. Both resting bids have a better price, but only
    // the 100 at 10,000 may count; a result of 300 would mean the caged 200 had leaked into the
    // queue estimate.
    book.getPosition(true, 9900, T930, position, HqTickOrderInfo{T930, 1, 0, 0, 0, 0, 0, false, 0}, false, true);
    EXPECT_EQ(position.openVolumeWithBetterPrice, 100);
}

// What the depth view shows of a pair of orders: the cage acts on the view from 09:30 only, so the
// opening call shows a ChiNext book as it shows a main-board one, crossed or not.
struct ViewCase {
    // Serves as the generated test name, under the same limits as in BestPriceCase.
    const char* name;
    const char* symbol;
    // The order of the records matters as much as their stamps: the book's clock follows the
    // latest time seen, and a record with an earlier stamp does not turn it back.
    std::vector<Op> ops;
    // The view is taken one level deep, so this list and the next hold exactly one entry. A side
    // with nothing to show is given as NONE, not as an empty list.
    std::vector<LevelState> bids;
    std::vector<LevelState> offers;
};

class XSHEView : public ::testing::TestWithParam<ViewCase> {};

// Both boards start from the same previous close of 10,000, so a difference between a 300001 case
// and its 000001 twin comes from the symbol alone.
TEST_P(XSHEView, ShowsTheCountedLevels) {
    const ViewCase& c = GetParam();
    XSHEStockOrderBook book(c.symbol, 10000);
    replay(book, c.ops);
    OrderBookSnapshot view;
    // The snapshot is what applies the cage to a crossing left over from the call, so the cases
    // are judged through it and not through bestBid and bestOffer.
    book.snapshot(1, false, view, 0);
    EXPECT_EQ(shown(view.bidLevels), c.bids);
    EXPECT_EQ(shown(view.offerLevels), c.offers);
}

// What the view returns for a depth slot without a counted level.
const LevelState NONE{0, 0, 0};

// In several cases the last record is there only to bring the clock to 09:30, such as the buy of
// 10 at 9,000, which is too low to show. Traced for the fall to the next offer: the sell at 10,000
// came after the bid at 10,600, whose sell bound is 10,388, so it leaves. The next offer, 10,500,
// is above 10,388, and its own buy bound of 10,710 covers 10,600, so both stay.
INSTANTIATE_TEST_SUITE_P(
    Cage, XSHEView,
    ::testing::Values(
        ViewCase{"CrossedCallChiNext", "300001", {sell(1, 10000, 300, at(9, 20, 0)), buy(2, 10600, 100, at(9, 21, 0))},
                 {{10600, 100, 1}}, {{10000, 300, 1}}},
        ViewCase{"CrossedCallMainBoard", "000001", {sell(1, 10000, 300, at(9, 20, 0)), buy(2, 10600, 100, at(9, 21, 0))},
                 {{10600, 100, 1}}, {{10000, 300, 1}}},
        ViewCase{"CrossedJustBeforeTheOpenChiNext", "300001", {sell(1, 10000, 300, at(9, 20, 0)), buy(2, 10600, 100, T929)},
                 {{10600, 100, 1}}, {{10000, 300, 1}}},
        ViewCase{"UncrossedCallChiNext", "300001", {sell(1, 10000, 300, at(9, 20, 0)), buy(2, 9900, 100, at(9, 21, 0))},
                 {{9900, 100, 1}}, {{10000, 300, 1}}},
        ViewCase{"CrossingBidFromTheOpenChiNext", "300001", {sell(1, 10000, 300, at(9, 20, 0)), buy(2, 10600, 100, T930)},
                 {NONE}, {{10000, 300, 1}}},
        ViewCase{"CrossingBidFromTheOpenMainBoard", "000001", {sell(1, 10000, 300, at(9, 20, 0)), buy(2, 10600, 100, T930)},
                 {{10600, 100, 1}}, {{10000, 300, 1}}},
        ViewCase{"UncrossedContinuousChiNext", "300001", {sell(1, 10000, 300), buy(2, 9900, 100)}, {{9900, 100, 1}},
                 {{10000, 300, 1}}},
        // A record stamped in the call after the book's clock passed the open is kept out by that
        // clock, so the side it would cross stays in view.
        ViewCase{"CallBidAfterTheOpenChiNext", "300001",
                 {sell(1, 10000, 300, at(10, 0, 0)), buy(2, 10600, 100, at(9, 21, 0)), sell(3, 10300, 50, at(10, 5, 0))},
                 {NONE}, {{10000, 300, 1}}},
        ViewCase{"CallOfferAfterTheOpenChiNext", "300001",
                 {buy(1, 10000, 300, at(10, 0, 0)), sell(2, 9400, 100, at(9, 21, 0)), buy(3, 9700, 50, at(10, 5, 0))},
                 {{10000, 300, 1}}, {NONE}},
        ViewCase{"CallBidAfterTheOpenMainBoard", "000001",
                 {sell(1, 10000, 300, at(10, 0, 0)), buy(2, 10600, 100, at(9, 21, 0))}, {{10600, 100, 1}},
                 {{10000, 300, 1}}},
        // A crossing the opening call left, met by the cage at 09:30: the side that came later is
        // kept out (and the next level of its side judged in its place); the other stays in view.
        ViewCase{"CallCrossingAtTheOpenKeepsTheLaterBidOut", "300001",
                 {sell(1, 10000, 300, at(9, 20, 0)), buy(2, 10600, 100, T929), sell(3, 10400, 50, T930)}, {NONE},
                 {{10000, 300, 1}}},
        ViewCase{"CallCrossingAtTheOpenKeepsTheLaterOfferOut", "300001",
                 {buy(1, 10000, 300, at(9, 20, 0)), sell(2, 9400, 100, T929), buy(3, 9600, 50, T930)},
                 {{10000, 300, 1}}, {NONE}},
        ViewCase{"CallCrossingAtTheOpenFallsToTheNextBid", "300001",
                 {buy(1, 9900, 100, at(9, 10, 0)), sell(2, 10000, 300, at(9, 20, 0)), buy(3, 10600, 100, T929),
                  buy(4, 9000, 10, T930)},
                 {{9900, 100, 1}}, {{10000, 300, 1}}},
        // The later offer leaves; the next one (10,500) and the earlier bid are within each other's cage.
        ViewCase{"CallCrossingAtTheOpenFallsToTheNextOffer", "300001",
                 {sell(1, 10500, 100, at(9, 5, 0)), buy(2, 10600, 100, at(9, 10, 0)), sell(3, 10000, 300, at(9, 20, 0)),
                  buy(4, 9000, 10, T930)},
                 {{10600, 100, 1}}, {{10500, 100, 1}}},
        ViewCase{"CallCrossingAtTheOpenMainBoard", "000001",
                 {sell(1, 10000, 300, at(9, 20, 0)), buy(2, 10600, 100, T929), sell(3, 10400, 50, T930)},
                 {{10600, 100, 1}}, {{10000, 300, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Two percent on top of LLONG_MAX does not fit into a long long, and signed overflow is undefined
// behaviour in C++. The bound has to stop at the largest value, otherwise a wrapped negative bound
// would keep out every buy.
TEST(XSHEStockOrderBook, CageBoundsSaturateAboveARestingMarketBuy) {
    XSHEStockOrderBook book("300001", 10000);
    // With no offer to take a price from, this type 1 buy rests at LLONG_MAX. As the offer side
    // stays empty, the book's own best bid then serves as the buy reference, ahead of the previous
    // close, whose bound would be 10,200.
    replay(book, {buy(1, 0, 100, T930, 1)});
    ASSERT_EQ(book.bestBid(), LLONG_MAX);
    // The buy reference is LLONG_MAX: no buy price is past its bound.
    EXPECT_FALSE(book.isTooAggressive(LLONG_MAX, true));
    // An ordinary price must pass too; it is the one a wrapped bound would wrongly refuse.
    EXPECT_FALSE(book.isTooAggressive(5000, true));
    // The sell bound lies two percent under LLONG_MAX, so an ordinary sell price is far past it.
    EXPECT_TRUE(book.isTooAggressive(5000, false));
    // The order keeps the price the book gave it, not the 0 from the record, so later trades and
    // cancels find its level.
    EXPECT_EQ(book.orders()[0].price, LLONG_MAX);
}

// Follows two trades with opposite initiators through the orders, the levels, the totals and the
// trade prices. The first is partial on both sides, the second finishes both of its orders.
TEST(XSHEStockOrderBook, TradeTakesFromBothOrdersAndCountsByInitiator) {
    XSHEStockOrderBook book("000001", 0);
    replay(book, {sell(1, 10000, 300), buy(2, 10000, 500), trade(2, 1, 10000, 200), buy(3, 10100, 100),
                 sell(4, 10100, 100), trade(3, 4, 10100, 100)});
    // The slots follow arrival here: slot 0 is sell 1 with 300 - 200 = 100 left, slot 1 is buy 2
    // with 500 - 200 = 300 left.
    EXPECT_EQ(book.orders()[0].qty, 100);
    EXPECT_EQ(book.orders()[1].qty, 300);
    // The level at 10,100 opened for the second trade must vanish when its only order is filled,
    // on both sides.
    EXPECT_EQ(levelsOf(book.bidLevels()), (std::vector<LevelState>{{10000, 300, 1}}));
    EXPECT_EQ(levelsOf(book.offerLevels()), (std::vector<LevelState>{{10000, 100, 1}}));
    // Buy 2 is younger than sell 1: buyer-initiated. Buy 3 is older than sell 4: seller-initiated.
    EXPECT_EQ(book.totalBidQty(), 200);
    // 200 shares at 10,000 thousandths each come to 2000.0; the seller's side below is 100 x
    // 10,100 / 1,000 = 1010.0.
    EXPECT_DOUBLE_EQ(book.totalBidAmount(), 2000.0);
    EXPECT_EQ(book.totalOfferQty(), 100);
    EXPECT_DOUBLE_EQ(book.totalOfferAmount(), 1010.0);
    EXPECT_EQ(book.lastPrice(), 10100);
    EXPECT_EQ(book.highPrice(), 10100);
    // The low stays at the first trade's price, while the second one sets both the last price and
    // the high.
    EXPECT_EQ(book.lowPrice(), 10000);
    // Starts a new counting period: quantities and amounts go back to zero. The last price has to
    // survive, because the cage falls back on it when the book is empty.
    book.resetTradeTotals();
    EXPECT_EQ(book.totalBidQty(), 0);
    EXPECT_EQ(book.totalOfferAmount(), 0.0);
    EXPECT_EQ(book.lastPrice(), 10100);
}

// The quantity in a cancel record does not limit what is taken: order 1 holds 300, the record says
// 100, and nothing of it may remain.
TEST(XSHEStockOrderBook, CancelRemovesTheWholeRemainder) {
    XSHEStockOrderBook book("000001", 0);
    replay(book, {buy(1, 10000, 300), buy(2, 10000, 200), cancel(1, 100)});
    // The slot can still be read after the cancel, so a quantity of 0 marks an order that is done.
    EXPECT_EQ(book.orders()[0].qty, 0);
    // Both the quantity and the order count of the shared level must drop, from 500 and 2 to 200
    // and 1.
    EXPECT_EQ(levelsOf(book.bidLevels()), (std::vector<LevelState>{{10000, 200, 1}}));
    EXPECT_EQ(book.trades(), 0u);
}

// Records that do not fit the book are logged and change nothing.
struct InconsistentCase {
    // Serves as the generated test name, under the same limits as in BestPriceCase.
    const char* name;
    std::vector<Op> ops;  // the last one is the inconsistent record
    // The exact text after PREFIX. The seq in it is the record's place in ops counted from 1, so
    // adding a record in front changes the expected text.
    std::string message;
};

class XSHEInconsistentRecord : public ::testing::TestWithParam<InconsistentCase> {};

// Compares two books: one gets the whole list, the other everything but the last record. Equal
// state afterwards proves that the bad record had no effect, without spelling out the expected
// levels in each case.
TEST_P(XSHEInconsistentRecord, IsLoggedAndIgnored) {
    const InconsistentCase& c = GetParam();
    XSHEStockOrderBook book("000001", 0);
    XSHEStockOrderBook reference("000001", 0);
    // Needs at least one record in ops, since the end iterator is stepped back by one.
    std::vector<Op> before(c.ops.begin(), c.ops.end() - 1);
    replay(reference, before);
    // Created after the reference book has run, so that only the tested book's lines are compared.
    LogCapture log;
    replay(book, c.ops);
    // The comparison covers the whole list, so it also fails if one of the valid records before
    // the last is logged, or if the bad one is logged twice.
    EXPECT_EQ(log.messages(), std::vector<std::string>{PREFIX + c.message});
    EXPECT_EQ(levelsOf(book.bidLevels()), levelsOf(reference.bidLevels()));
    EXPECT_EQ(levelsOf(book.offerLevels()), levelsOf(reference.offerLevels()));
    EXPECT_EQ(book.bestBid(), reference.bestBid());
    EXPECT_EQ(book.bestOffer(), reference.bestOffer());
    // The two totals are summed because a wrongly counted trade would raise one or the other,
    // depending on which order is younger.
    EXPECT_EQ(book.totalBidQty() + book.totalOfferQty(), reference.totalBidQty() + reference.totalOfferQty());
    EXPECT_EQ(book.lastPrice(), reference.lastPrice());
    // No trade made: a driver counting trades sees none.
    EXPECT_EQ(book.trades(), reference.trades());
}

// The cases are built so that a wrongly accepted record would show. The buy of quantity 0 at
// 10,100 would lift the best bid from 10,000, and the repeated number 1 comes as a sell, which
// pins that numbers are unique across both sides. With the sides swapped the message names order
// 2, the one given as the buyer, and only that one. Price 0 is not refused, as market orders carry
// it.
INSTANTIATE_TEST_SUITE_P(
    Records, XSHEInconsistentRecord,
    ::testing::Values(
        InconsistentCase{"TradeWithAnUnknownOrder",
                         {buy(1, 10000, 100), sell(2, 10000, 100), trade(77, 2, 10000, 100)},
                         "addTrade Fail symbol = 000001 seq 3 buyOrderNo = 77 sellOrderNo = 2 qty = 100 "
                         "Can't find order."},
        InconsistentCase{"CancelOfAnUnknownOrder",
                         {buy(1, 10000, 100), cancel(99, 100)},
                         "cancelTrade Fail symbol = 000001 seq 2 orderNo = 99 qty = 100 Can't find order."},
        // A record naming a finished order (the book no longer holds it) never takes from the orders
        // still resting at its price.
        InconsistentCase{"SecondCancel",
                         {buy(1, 10000, 100), buy(2, 10000, 100), cancel(1, 100), cancel(1, 100)},
                         "cancelTrade Fail symbol = 000001 seq 4 orderNo = 1 qty = 100 Can't find order."},
        InconsistentCase{"TradeAfterCancel",
                         {buy(1, 10000, 100), buy(2, 10000, 100), sell(3, 10000, 100), cancel(1, 100),
                          trade(1, 3, 10000, 100)},
                         "addTrade Fail symbol = 000001 seq 5 buyOrderNo = 1 sellOrderNo = 3 qty = 100 "
                         "Can't find order."},
        InconsistentCase{"TradeWithOrdersOnTheWrongSides",
                         {buy(1, 10000, 100), sell(2, 10000, 100), trade(2, 1, 10000, 100)},
                         "addTrade Fail symbol = 000001 seq 3 orderNo = 2 qty = 100 The order is on the other side."},
        InconsistentCase{"TradeOfNoQuantity",
                         {buy(1, 10000, 100), sell(2, 10000, 100), trade(1, 2, 10000, 0)},
                         "addTrade Fail symbol = 000001 seq 3 qty = 0 The trade quantity must be positive."},
        InconsistentCase{"OrderOfNoQuantity",
                         {buy(1, 10000, 100), buy(2, 10100, 0)},
                         "addOrder Fail symbol = 000001 seq 2 orderNo = 2 qty = 0 The order quantity must be "
                         "positive."},
        InconsistentCase{"OrderOfANegativePrice",
                         {buy(1, 10000, 100), sell(2, -5, 100)},
                         "addOrder Fail symbol = 000001 seq 2 orderNo = 2 price = -5 The order price must not be "
                         "negative."},
        InconsistentCase{"OrderNumberTwice",
                         {buy(1, 10000, 100), sell(1, 10100, 100)},
                         "addOrder Fail symbol = 000001 seq 2 orderNo = 1 The order number is already in the book."},
        InconsistentCase{"UnknownOrderType",
                         {buy(1, 10000, 100), sell(2, 10100, 100, T930, 5)},
                         "addOrder Fail symbol = 000001 seq 2 orderNo = 2 orderType = 5 The order type must be 1, "
                         "2 or 3."}),
    [](const auto& info) { return std::string(info.param.name); });

// A trade larger than one of its orders is logged but still applied, unlike the refused records
// above. The short side gives what it has and the other side gives the full amount.
TEST(XSHEStockOrderBook, OverfillTakesOnlyWhatRemains) {
    XSHEStockOrderBook book("000001", 0);
    replay(book, {buy(1, 10000, 300), sell(2, 10000, 500)});
    LogCapture log;
    // The arguments are sequence number, time, price, quantity, buy order and sell order. The
    // trade of 400 meets a buy of 300 and a sell of 500.
    book.addTrade(3, at(9, 31, 1), 10000, 400, 1, 2);
    EXPECT_EQ(log.messages(), std::vector<std::string>{std::string(PREFIX) +
                                                       "addTrade symbol = 000001 seq 3 orderNo = 1 qty = 400 "
                                                       "remaining = 300 The trade exceeds the order's remaining "
                                                       "quantity."});
    // The buy stops at 0 instead of going to 300 - 400 = -100, which would also corrupt its
    // level's sum.
    EXPECT_EQ(book.orders()[0].qty, 0);
    // The sell is large enough, so it loses the full 400, not the 300 the buy could give.
    EXPECT_EQ(book.orders()[1].qty, 100);
    // An order cut down to 0 is finished like any filled one: its level goes, and with it the best
    // bid.
    EXPECT_TRUE(book.bidLevels().empty());
    EXPECT_EQ(levelsOf(book.offerLevels()), (std::vector<LevelState>{{10000, 100, 1}}));
    EXPECT_EQ(book.bestBid(), NO_BID);
    EXPECT_EQ(book.bestOffer(), 10000);
    // The totals take the quantity from the record, 400, on the seller's side because sell 2 is
    // the younger order.
    EXPECT_EQ(book.totalOfferQty(), 400);
}

// Runs 5,000 rounds of 21 order numbers each, 105,000 in all, so a book that kept a slot for every
// order would be plain to see.
TEST(XSHEStockOrderBook, TheBookStaysTheSizeOfItsRestingOrders) {
    // A long stream in which never more than 20 orders rest: cancelled and filled orders give their
    // slots to new ones, and the queues keep their time order.
    XSHEStockOrderBook book("000001", 0);
    std::vector<Op> ops;
    long long no = 1;
    for (int round = 0; round < 5000; ++round) {
        const long long first = no;
        for (int i = 0; i < 10; ++i) {
            // Buys take the numbers first, first + 2 and so on, sells the ones between. The price
            // cycles over 9,900, 9,910 and 9,920, so each level holds several orders and the
            // queues have an order to keep.
            ops.push_back(buy(no++, 9900 + 10 * (i % 3), 100));
            ops.push_back(sell(no++, 10100 + 10 * (i % 3), 100));
        }
        // A sell fills the oldest buy at the best bid; the rest is cancelled, newest first.
        const long long taker = no++;
        // Priced at the best bid. The oldest buy there is the one with i = 2, number first + 4: in
        // the first round that is order 5, and the taker is order 21.
        ops.push_back(sell(taker, 9920, 100));
        ops.push_back(trade(first + 4, taker, 9920, 100));
        // Cancelling from the newest down takes orders from the back of their queues, while the
        // fill took one from the front, so both kinds of removal are exercised.
        for (long long n = taker - 1; n >= first; --n) {
            // The filled buy is left out because it is no longer in the book, and a cancel naming
            // it would be an inconsistent record.
            if (n != first + 4) ops.push_back(cancel(n, 100));
        }
    }
    LogCapture log;
    replay(book, ops);
    // Twenty quotes and the taker are held together just before the trade, which gives 21 slots;
    // later rounds must reuse them.
    EXPECT_LE(book.orders().size(), 21u);
    // orders() keeps its emptied slots, so the number of orders at rest has to be asked for
    // separately.
    EXPECT_EQ(book.restingOrders(), 0u);
    EXPECT_TRUE(book.bidLevels().empty());
    EXPECT_TRUE(book.offerLevels().empty());
    // After the churn, a level's queue is still first come, first served.
    replay(book, {buy(no, 9900, 100), buy(no + 1, 9900, 200), sell(no + 2, 9900, 100),
                  trade(no, no + 2, 9900, 100)});
    EXPECT_EQ(levelsOf(book.bidLevels()), (std::vector<LevelState>{{9900, 200, 1}}));
    // A filled order can no longer be found by its number, although its slot still exists.
    EXPECT_EQ(book.findOrder(no), -1);
    // Which freed slot the order received is left open; it only has to be found.
    EXPECT_GE(book.findOrder(no + 1), 0);
}

// Clearing drops the orders, levels, best prices and traded totals, but keeps what later records
// depend on: the trade count, the last, high and low prices and the cage's setting.
TEST(XSHEStockOrderBook, ClearKeepsTheTradePricesAndTheCage) {
    XSHEStockOrderBook book("300001", 10000);
    // Trades at 10,000 and then 9,000 make the last price differ from both the high and the
    // previous close, so the checks below can tell which one was kept.
    replay(book, {buy(1, 10000, 100), sell(2, 10000, 100), trade(1, 2, 10000, 50), buy(3, 9000, 10),
                 sell(4, 9000, 10), trade(3, 4, 9000, 10)});
    EXPECT_EQ(book.trades(), 2u);
    book.clear();
    // The count goes on across a clear, so a driver comparing it before and after a record does
    // not see it jump back.
    EXPECT_EQ(book.trades(), 2u);
    EXPECT_EQ(book.findOrder(1), -1);
    EXPECT_TRUE(book.orders().empty());
    EXPECT_TRUE(book.bidLevels().empty());
    EXPECT_TRUE(book.offerLevels().empty());
    EXPECT_EQ(book.bestBid(), NO_BID);
    EXPECT_EQ(book.bestOffer(), NO_OFFER);
    EXPECT_EQ(book.totalBidQty() + book.totalOfferQty(), 0);
    OrderBookSnapshot view;
    // The prices are read through the snapshot to show that a view of an empty book still carries
    // them.
    book.snapshot(1, false, view, 0);
    EXPECT_EQ(view.lastPrice, 9000);
    EXPECT_EQ(view.highPrice, 10000);
    EXPECT_EQ(view.lowPrice, 9000);
    // The last price is the cage's reference once the book is empty.
    EXPECT_FALSE(book.isTooAggressive(9180, true));
    // 9,000 plus two percent is 9,180, so one more is too much. Had the previous close been used,
    // the bound would be 10,200 and this price would pass.
    EXPECT_TRUE(book.isTooAggressive(9181, true));
    // Order numbers can start again.
    replay(book, {buy(1, 9100, 100)});
    // Slot 0 shows that the storage starts over too; number 1 was used before the clear and must
    // not be refused as a repeat.
    EXPECT_EQ(book.findOrder(1), 0);
    // 9,100 is below the bound of 9,180, so the new order counts at once.
    EXPECT_EQ(book.bestBid(), 9100);
}

}  // namespace
}  // namespace booktest
