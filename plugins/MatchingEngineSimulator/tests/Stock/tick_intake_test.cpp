// How user orders enter the Shenzhen and Shanghai tick handlers: waiting or matching by latency,
// time windows and book state; refusals; matching against the book picture by order kind; reset.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "Stock/TickHandlerTestSupport.h"

namespace {

using namespace ticktest;

// Offers 10.10 x 500 and bids 9.90 x 500: a limit buy at 10.00 neither fills nor crosses.
const std::vector<Op> QUIET{sell(1, 10100, 500, at(9, 25, 0)), buy(2, 9900, 500, at(9, 25, 0))};
// The call auction left a bid above the offer.
const std::vector<Op> CROSSED{sell(1, 10000, 500, at(9, 25, 0)), buy(2, 10100, 500, at(9, 25, 0))};

struct TimingCase {
    const char* name;
    int latency;
    long long lastQuoteTime;
    long long sent;
    std::vector<Op> book;
    bool handled;  // else it waits
};

class TickIntakeTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(TickIntakeTiming, HandlesOrQueues) {
    const TimingCase& c = GetParam();
    for (bool shanghai : {false, true}) {
        HandlerSetup s;
        s.shanghai = shanghai;
        s.latency = c.latency;
        s.lastQuoteTime = c.lastQuoteTime;
        s.book = c.book;
        Fixture f(s);
        UserOrderInfo o = order(1, 5, true, 10000, 100, c.sent);
        f.handler->insertUserOrder(o);
        EXPECT_EQ(f.handler->buyOrders.size(), c.handled ? 1u : 0u) << shanghai;
        EXPECT_EQ(f.handler->unhandledOrders.size(), c.handled ? 0u : 1u) << shanghai;
        EXPECT_EQ(f.rows(), c.handled ? std::vector<Row>{ack()} : std::vector<Row>{}) << shanghai;
        if (c.handled) {
            EXPECT_EQ(f.longAt(DetailField::TradeTime, 0), c.lastQuoteTime);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TickIntakeTiming,
    ::testing::Values(
        TimingCase{"UnlimitedInOpeningCall", UNLIMITED_LATENCY, at(9, 20, 0), at(9, 20, 0), QUIET, false},
        TimingCase{"UnlimitedInContinuous", UNLIMITED_LATENCY, at(9, 30, 0), at(9, 30, 0), QUIET, true},
        TimingCase{"UnlimitedBeforeAnyQuote", UNLIMITED_LATENCY, 0, at(9, 30, 0), QUIET, false},
        TimingCase{"UnlimitedCrossedBook", UNLIMITED_LATENCY, at(9, 30, 0), at(9, 30, 0), CROSSED, false},
        TimingCase{"NoLatencyAtTheQuoteTime", 0, CONTINUOUS, CONTINUOUS, QUIET, true},
        TimingCase{"NoLatencyAfterTheQuote", 0, CONTINUOUS, CONTINUOUS + 1, QUIET, false},
        TimingCase{"LatencyEndingAtTheQuote", 10, CONTINUOUS, CONTINUOUS - 10, QUIET, false},
        TimingCase{"LatencyEndedBeforeTheQuote", 10, CONTINUOUS, CONTINUOUS - 11, QUIET, true},
        TimingCase{"ClosingWindow", 0, at(14, 57, 0), at(14, 57, 0), QUIET, false},
        TimingCase{"LastMomentBeforeClosing", 0, at(14, 56, 59, 999), at(14, 56, 59, 999), QUIET, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TickIntake, UnlimitedLatencyIsNoDelay) {
    HandlerSetup s;
    s.latency = UNLIMITED_LATENCY;
    s.lastQuoteTime = at(9, 20, 0);
    s.book = QUIET;
    Fixture f(s);
    UserOrderInfo o = order(1, 5, true, 10000, 100, at(9, 20, 0));
    f.handler->insertUserOrder(o);
    ASSERT_EQ(f.handler->unhandledOrders.size(), 1u);
    // The opening call's order takes effect when it was sent: the first record of continuous
    // trading lets it act and it rests.
    f.handler->insertQuote(orderRecord(3, at(9, 30, 0), false, 10200, 100));
    EXPECT_TRUE(f.handler->unhandledOrders.empty());
    ASSERT_EQ(f.handler->buyOrders.size(), 1u);
    EXPECT_EQ(f.handler->buyOrders.begin()->first.effectiveTime, at(9, 20, 0));
    EXPECT_EQ(f.rows(), std::vector<Row>{ack()});
}

TEST(TickIntake, WaitingOrderIsAcknowledgedAtOnceWhenAsked) {
    HandlerSetup s;
    s.book = QUIET;
    Fixture f(s);
    f.extra.immediateOrderConfirmation = true;
    UserOrderInfo o = order(1, 5, true, 10000, 100, CONTINUOUS + 5);
    f.handler->insertUserOrder(o);
    EXPECT_EQ(f.rows(), std::vector<Row>{ack()});
    ASSERT_EQ(f.handler->unhandledOrders.size(), 1u);
    EXPECT_TRUE(f.handler->unhandledOrders.front().acknowledged);
}

// Under mutualTrigger an order arriving while the engine's clock is in the closing window waits for
// the close; asked for, its acknowledgement comes as it arrives, on the engine's latest quote time.
struct ClosingWindowWaitCase {
    const char* name;
    long long symbolQuote;  // the symbol's own last record
    long long engineQuote;  // the latest record of any symbol
    long long sent;
    bool immediate;
    long long ackTime;  // of the acknowledgement; 0: no row as it arrives
};

class TickMutualClosingWindow : public ::testing::TestWithParam<ClosingWindowWaitCase> {};

TEST_P(TickMutualClosingWindow, AcknowledgesAsItQueuesWhenAsked) {
    const ClosingWindowWaitCase& c = GetParam();
    for (bool shanghai : {false, true}) {
        HandlerSetup s = {};
        s.shanghai = shanghai;
        s.mutualTrigger = true;
        s.lastQuoteTime = c.symbolQuote;
        s.book = QUIET;
        Fixture f(s);
        f.extra.latestQuoteTime = c.engineQuote;
        f.extra.immediateOrderConfirmation = c.immediate;
        UserOrderInfo o = order(1, 5, true, 10000, 100, c.sent);
        f.handler->insertUserOrder(o);
        ASSERT_EQ(f.handler->unhandledOrders.size(), 1u) << shanghai;
        EXPECT_TRUE(f.handler->buyOrders.empty()) << shanghai;
        EXPECT_EQ(f.rows(), c.ackTime ? std::vector<Row>{ack()} : std::vector<Row>{}) << shanghai;
        if (c.ackTime) {
            EXPECT_EQ(f.longAt(DetailField::TradeTime, 0), c.ackTime) << shanghai;
        }
        // The reset adds only the cancellation: never a second acknowledgement.
        f.handler->reset(true);
        const std::vector<Row> rows = f.rows();
        ASSERT_EQ(rows.size(), 2u) << shanghai;
        EXPECT_EQ(rows, (std::vector<Row>{ack(), cancelled(100)})) << shanghai;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TickMutualClosingWindow,
    ::testing::Values(
        ClosingWindowWaitCase{"OwnRecordInTheWindow", at(14, 57, 30), at(14, 57, 30), at(14, 57, 40), true,
                              at(14, 57, 30)},
        ClosingWindowWaitCase{"AnotherSymbolsRecordInTheWindow", at(9, 30, 0), at(14, 57, 30), at(14, 57, 40), true,
                              at(14, 57, 30)},
        ClosingWindowWaitCase{"WindowStartsTheClock", at(9, 30, 0), at(14, 57, 0), at(14, 57, 0), true,
                              at(14, 57, 0)},
        ClosingWindowWaitCase{"SentBeforeTheWindow", at(9, 30, 0), at(14, 58, 0), at(14, 56, 0), true, at(14, 58, 0)},
        ClosingWindowWaitCase{"LastMomentOfTheWindow", at(9, 30, 0), at(14, 59, 59, 999), at(14, 59, 59, 999), true,
                              at(14, 59, 59, 999)},
        ClosingWindowWaitCase{"NotAskedForOwnRecord", at(14, 57, 30), at(14, 57, 30), at(14, 57, 40), false, 0},
        ClosingWindowWaitCase{"NotAskedForAnotherSymbolsRecord", at(9, 30, 0), at(14, 57, 30), at(14, 57, 40), false,
                              0}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    HandlerSetup setup;
    UserOrderInfo order;
    std::vector<Row> rows;
    long long tradeTime;  // of the last row
};

class TickIntakeRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TickIntakeRefusal, WritesTheRows) {
    const RefusalCase& c = GetParam();
    Fixture f(c.setup);
    UserOrderInfo o = c.order;
    f.handler->insertUserOrder(o);
    EXPECT_EQ(f.rows(), c.rows);
    if (!c.rows.empty()) {
        EXPECT_EQ(f.longAt(DetailField::TradeTime, f.details->size() - 1), c.tradeTime);
    }
    EXPECT_TRUE(f.handler->buyOrders.empty());
}

HandlerSetup noQuote(int latency) {
    HandlerSetup s;
    s.latency = latency;
    s.lastQuoteTime = 0;
    return s;
}
HandlerSetup withLatency(int latency, bool shanghai = false, bool mutualTrigger = false) {
    HandlerSetup s;
    s.latency = latency;
    s.shanghai = shanghai;
    s.mutualTrigger = mutualTrigger;
    s.book = QUIET;
    return s;
}
HandlerSetup withSymbol(const std::string& symbol) {
    HandlerSetup s;
    s.symbol = symbol;
    return s;
}
UserOrderInfo cancelOf(long long target, long long sent) {
    UserOrderInfo c = order(9, 6, true, 0, 0, sent);
    c.orderId = target;
    return c;
}

const std::string HOURS = "User orders must be placed during trading hours.";
const std::string CANCEL_HOURS = "User orders must be canceled during trading hours.";
// A refusal before the symbol's first quote has no quote's time: written empty.
constexpr long long NO_TIME = LLONG_MIN;
const std::string QTY = "The order qty does not match the requirements.";

INSTANTIATE_TEST_SUITE_P(
    Cases, TickIntakeRefusal,
    ::testing::Values(
        RefusalCase{"MarketOrderBeforeAnyQuote", noQuote(0), order(1, 1, true, 0, 100, CONTINUOUS),
                    {ack(), refused("No quotes are available for this market order. ")}, CONTINUOUS},
        RefusalCase{"MarketOrderBeforeAnyQuoteWithLatencyWaits", noQuote(50), order(1, 1, true, 0, 100), {}, 0},
        RefusalCase{"UnlimitedAtTheOpeningCallStart", noQuote(UNLIMITED_LATENCY),
                    order(1, 5, true, 10000, 100, at(9, 15, 0)), {ack(), refused(HOURS)}, NO_TIME},
        RefusalCase{"UnlimitedJustAfterTheOpeningCallStart", noQuote(UNLIMITED_LATENCY),
                    order(1, 5, true, 10000, 100, at(9, 15, 0, 1)), {}, 0},
        RefusalCase{"UnlimitedAtTheClose", noQuote(UNLIMITED_LATENCY), order(1, 5, true, 10000, 100, at(15, 0, 0)),
                    {ack(), refused(HOURS)}, NO_TIME},
        RefusalCase{"UnlimitedCancelAtTheClose", noQuote(UNLIMITED_LATENCY), cancelOf(1, at(15, 0, 0)),
                    {refused(CANCEL_HOURS, CANCEL_REJECTED)}, NO_TIME},
        // After a quote: its time, neither the order's earlier one nor a later one.
        RefusalCase{"UnlimitedBeforeTheOpeningCallAfterAQuote", withLatency(UNLIMITED_LATENCY),
                    order(1, 5, true, 10000, 100, at(9, 0, 0)), {ack(), refused(HOURS)}, CONTINUOUS},
        RefusalCase{"UnlimitedAfterTheCloseAfterAQuote", withLatency(UNLIMITED_LATENCY),
                    order(1, 5, true, 10000, 100, at(15, 30, 0)), {ack(), refused(HOURS)}, CONTINUOUS},
        RefusalCase{"UnlimitedBadQuantityAfterAQuote", withLatency(UNLIMITED_LATENCY),
                    order(1, 5, true, 10000, 150, CONTINUOUS + 86400000), {ack(), refused(QTY)}, CONTINUOUS},
        RefusalCase{"EmptySymbol", withSymbol(""), order(1, 5, true, 10000, 100),
                    {ack(), refused("The symbol for the user order must not be empty.")}, CONTINUOUS},
        RefusalCase{"ShenzhenBadQuantityIsAcknowledgedFirst", withLatency(0), order(1, 5, true, 10000, 150),
                    {ack(), refused(QTY)}, CONTINUOUS},
        RefusalCase{"ShanghaiBadQuantityIsAcknowledgedFirst", withLatency(0, true), order(1, 5, true, 10000, 150),
                    {ack(), refused(QTY)}, CONTINUOUS},
        RefusalCase{"MutualTriggerCancelEffectiveAtTheClose", withLatency(0, false, true), cancelOf(1, at(15, 0, 0)),
                    {refused("In mutualTrigger mode, user orders cannot be canceled after 15:00. ", CANCEL_REJECTED)},
                    CONTINUOUS},
        RefusalCase{"MutualTriggerOrderEffectiveAtTheClose", withLatency(0, false, true), order(1, 5, true, 10000, 100, at(15, 0, 0)),
                    {ack(), refused("In mutualTrigger mode, user orders cannot be placed after 15:00. ")}, CONTINUOUS}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TickIntake, ShanghaiRefusesAnOrderWhenNoQuoteWasSeen) {
    HandlerSetup s = noQuote(0);
    s.shanghai = true;
    Fixture f(s);
    UserOrderInfo o = order(1, 5, true, 10000, 100);
    o.effectiveTime = CONTINUOUS;
    f.handler->handleUserOrder(f.handler->snapshot, o, CONTINUOUS);
    f.handler->outTradeDetail();
    EXPECT_EQ(f.rows(), (std::vector<Row>{
                            ack(), refused("There are no available quotes earlier than the user order time when "
                                           "dataType is 0 or 1.")}));
}

TEST(TickIntake, CancelOfAWaitingOrderIsFoundOnlyInTheEarlyCall) {
    EXPECT_TRUE(StockTickHandler::cancelUnhandledOrder(at(9, 15, 0)));
    EXPECT_TRUE(StockTickHandler::cancelUnhandledOrder(at(9, 19, 59, 999)));
    EXPECT_FALSE(StockTickHandler::cancelUnhandledOrder(at(9, 20, 0)));
    EXPECT_FALSE(StockTickHandler::cancelUnhandledOrder(at(9, 14, 59, 999)));
}

struct CancelWindowCase {
    const char* name;
    long long lastQuoteTime;
    long long cancelTime;  // sent and effective
    std::vector<Row> rows;
};

class TickCancelWindow : public ::testing::TestWithParam<CancelWindowCase> {};

TEST_P(TickCancelWindow, RefusedFromNineTwentyToNineTwentyFiveAndFromTwoFiftySeven) {
    const CancelWindowCase& c = GetParam();
    HandlerSetup s;
    s.lastQuoteTime = c.lastQuoteTime;
    Fixture f(s);
    rest(*f.handler, 1, true, 9900, 100, at(9, 16, 0));
    UserOrderInfo cancel = cancelOf(1, c.cancelTime);
    cancel.effectiveTime = c.cancelTime;
    f.handler->cancelUserOrder(cancel, c.cancelTime, false);
    f.handler->outTradeDetail();
    EXPECT_EQ(f.rows(), c.rows);
}

const std::string NO_CANCEL = "An order cannot be canceled in [9:20, 9:25] or [14:57, 15:00].";

INSTANTIATE_TEST_SUITE_P(
    Cases, TickCancelWindow,
    ::testing::Values(
        CancelWindowCase{"BeforeTheWindow", at(9, 19, 59, 999), at(9, 19, 59, 999), {cancelled(100)}},
        CancelWindowCase{"WindowStart", at(9, 20, 0), at(9, 20, 0), {refused(NO_CANCEL, CANCEL_REJECTED)}},
        CancelWindowCase{"WindowEnd", at(9, 25, 0), at(9, 25, 0), {refused(NO_CANCEL, CANCEL_REJECTED)}},
        CancelWindowCase{"AfterTheWindow", at(9, 25, 0, 1), at(9, 25, 0, 1), {cancelled(100)}},
        // The later of the cancel's time and the last quote's decides.
        CancelWindowCase{"LastQuoteInTheWindow", at(9, 24, 0), at(9, 19, 0), {refused(NO_CANCEL, CANCEL_REJECTED)}},
        CancelWindowCase{"LastMomentBeforeClosing", at(14, 56, 59, 999), at(14, 56, 59, 999), {cancelled(100)}},
        CancelWindowCase{"Closing", at(14, 57, 0), at(14, 57, 0), {refused(NO_CANCEL, CANCEL_REJECTED)}},
        CancelWindowCase{"Close", at(15, 0, 0), at(15, 0, 0), {refused(NO_CANCEL, CANCEL_REJECTED)}}),
    [](const auto& info) { return std::string(info.param.name); });

// A book crossed because trade records are missing holds the waiting orders and the cancels of
// them, not the cancels of resting orders: those read no book and are answered at the next record.
TEST(TickIntake, CrossedBookHoldsOnlyTheCancelsOfWaitingOrders) {
    HandlerSetup s;
    s.book = CROSSED;
    Fixture f(s);
    rest(*f.handler, 1, true, 9800, 300, at(9, 30, 0));
    UserOrderInfo waiting = order(2, 5, true, 9850, 200);
    f.handler->insertUserOrder(waiting);
    for (long long target : {1, 2, 99}) {
        UserOrderInfo cancel = cancelOf(target, CONTINUOUS + 1);
        f.handler->insertUserOrder(cancel);
    }
    ASSERT_EQ(f.handler->unhandledCancels.size(), 3u);
    ASSERT_TRUE(f.rows().empty());

    f.handler->insertQuote(orderRecord(3, CONTINUOUS + 2, true, 9000, 100));  // still crossed
    const std::string UNKNOWN = "The order to be canceled does not exist or has been fully traded.";
    EXPECT_EQ(f.rows(), (std::vector<Row>{cancelled(300), refused(UNKNOWN, CANCEL_REJECTED)}));
    EXPECT_TRUE(f.handler->buyOrders.empty());
    ASSERT_EQ(f.handler->unhandledCancels.size(), 1u);
    EXPECT_EQ(f.handler->unhandledCancels.front().orderId, 2);
    EXPECT_EQ(f.handler->unhandledOrders.size(), 1u);

    // The trade uncrosses the book; at the next record the waiting order acts (it is acknowledged and
    // rests), then its cancel.
    f.handler->insertQuote(tradeRecord(4, CONTINUOUS + 3, 10000, 500, 2, 1));
    f.handler->insertQuote(orderRecord(5, CONTINUOUS + 4, false, 11000, 100));
    EXPECT_EQ(f.rows(), (std::vector<Row>{cancelled(300), refused(UNKNOWN, CANCEL_REJECTED), ack(), cancelled(200)}));
    EXPECT_TRUE(f.handler->unhandledOrders.empty());
    EXPECT_TRUE(f.handler->unhandledCancels.empty());
    EXPECT_TRUE(f.handler->buyOrders.empty());
}

struct MatchCase {
    const char* name;
    HandlerSetup setup;
    UserOrderInfo order;
    std::vector<Row> rows;
    long long restingQty;     // left in the book of user orders
    long long restingPrice;   // its working price
};

class TickBookMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(TickBookMatch, FillsFromThePicture) {
    const MatchCase& c = GetParam();
    Fixture f(c.setup);
    UserOrderInfo o = c.order;
    f.handler->insertUserOrder(o);
    EXPECT_EQ(f.rows(), c.rows);
    const RestingOrders& side = c.order.isBuy ? f.handler->buyOrders : f.handler->sellOrders;
    if (c.restingQty == 0) {
        EXPECT_TRUE(side.empty());
    } else {
        ASSERT_EQ(side.size(), 1u);
        EXPECT_EQ(side.begin()->second.remainQty, c.restingQty);
        EXPECT_EQ(side.begin()->first.price, c.restingPrice);
        EXPECT_EQ(side.begin()->first.orderType, 5);
    }
}

HandlerSetup book(std::vector<Op> ops, bool shanghai = false) {
    HandlerSetup s;
    s.book = std::move(ops);
    s.shanghai = shanghai;
    return s;
}
HandlerSetup bookWith(std::vector<Op> ops, const std::function<void(HandlerSetup&)>& change) {
    HandlerSetup s = book(std::move(ops));
    change(s);
    return s;
}

const std::vector<Op> OFFERS_600_300{sell(1, 10000, 600), sell(2, 10010, 300)};
const std::vector<Op> OFFERS_600_500{sell(1, 10000, 600), sell(2, 10010, 500)};
std::vector<Op> sixOffers() {
    std::vector<Op> ops;
    for (int i = 0; i < 6; ++i) ops.push_back(sell(i + 1, 10000 + 10 * i, 100));
    return ops;
}
const std::vector<Op> THREE_OFFERS{sell(1, 10000, 300), sell(2, 10050, 500), sell(3, 10100, 400)};

INSTANTIATE_TEST_SUITE_P(
    Cases, TickBookMatch,
    ::testing::Values(
        MatchCase{"LimitWalksTheLevelsItsPriceAccepts", book(THREE_OFFERS), order(1, 5, true, 10050, 1000),
                  {ack(), fill(0, 300, 10.0), fill(0, 500, 10.05)}, 200, 10050},
        MatchCase{"LimitSellTakesBids", book({buy(1, 10000, 300), buy(2, 9900, 300)}), order(1, 5, false, 9950, 500),
                  {ack(), fill(0, 300, 10.0)}, 200, 9950},
        MatchCase{"LimitFilledWhole", book(THREE_OFFERS), order(1, 5, true, 10000, 300), {ack(), fill(1, 300, 10.0)}, 0, 0},
        MatchCase{"PictureExtendedPastItsLastLevel", bookWith(THREE_OFFERS, [](HandlerSetup& s) { s.depth = 1; }),
                  order(1, 5, true, 10100, 1000), {ack(), fill(0, 300, 10.0), fill(0, 500, 10.05), fill(1, 200, 10.1)}, 0, 0},
        MatchCase{"MatchingRatioTakesPartOfALevel", bookWith(THREE_OFFERS, [](HandlerSetup& s) { s.ratio = 0.5; }),
                  order(1, 5, true, 10000, 1000), {ack(), fill(0, 100, 10.0)}, 900, 10000},
        MatchCase{"BoardZeroBuyRoundsToHundreds", book({sell(1, 10000, 150)}), order(1, 5, true, 10000, 1000),
                  {ack(), fill(0, 100, 10.0)}, 900, 10000},
        MatchCase{"BoardZeroSellIsNotRounded", book({buy(1, 10000, 150)}), order(1, 5, false, 10000, 1000),
                  {ack(), fill(0, 150, 10.0)}, 850, 10000},
        MatchCase{"BoardTwoRoundsToTens", bookWith({sell(1, 10000, 155)}, [](HandlerSetup& s) { s.symbol = "123456"; }),
                  order(1, 5, true, 10000, 1000), {ack(), fill(0, 150, 10.0)}, 850, 10000},
        MatchCase{"OwnSideBestBecomesALimit", book({buy(1, 9900, 100), sell(2, 10100, 100)}), order(1, 2, true, 0, 100),
                  {ack()}, 100, 9900},
        MatchCase{"OppositeBestWithoutOffersIsCancelled", book({buy(1, 9900, 100)}), order(1, 3, true, 0, 1000),
                  {ack(), cancelled(1000)}, 0, 0},
        MatchCase{"ShenzhenFiveLevelsThenCancel", book(sixOffers()), order(1, 0, true, 0, 1000),
                  {ack(), fill(0, 100, 10.0), fill(0, 100, 10.01), fill(0, 100, 10.02), fill(0, 100, 10.03),
                   fill(0, 100, 10.04), cancelled(500)}, 0, 0},
        MatchCase{"ShenzhenWholeSideThenCancel", book(sixOffers()), order(1, 1, true, 0, 1000),
                  {ack(), fill(0, 100, 10.0), fill(0, 100, 10.01), fill(0, 100, 10.02), fill(0, 100, 10.03),
                   fill(0, 100, 10.04), fill(0, 100, 10.05), cancelled(400)}, 0, 0},
        MatchCase{"ShenzhenMarketWithoutOffersIsCancelled", book({buy(1, 9900, 100)}), order(1, 1, true, 0, 1000),
                  {ack(), cancelled(1000)}, 0, 0},
        MatchCase{"ShenzhenFillOrKillKilled", book(OFFERS_600_300), order(1, 4, true, 0, 1000),
                  {ack(), cancelled(1000)}, 0, 0},
        MatchCase{"ShenzhenFillOrKillFilled", book(OFFERS_600_500), order(1, 4, true, 0, 1000),
                  {ack(), fill(0, 600, 10.0), fill(1, 400, 10.01)}, 0, 0},
        MatchCase{"ShenzhenRefusesKindSeven", book(OFFERS_600_500), order(1, 7, true, 10100, 1000),
                  {ack(), refused("appendMsg:: UserOrder wrong order Type7")}, 0, 0},
        MatchCase{"ShanghaiRefusesKindFour", book(OFFERS_600_500, true), order(1, 4, true, 0, 1000),
                  {ack(), refused("appendMsg:: UserOrder wrong order Type4")}, 0, 0},
        MatchCase{"ShanghaiKindEightRestsAtTheLastFill",
                  book({sell(1, 10000, 200), sell(2, 10200, 500)}, true), order(1, 8, true, 10100, 700),
                  {ack(), fill(0, 200, 10.0)}, 500, 10000},
        MatchCase{"ShanghaiKindEightWithoutFillRestsAtTheBid",
                  book({buy(1, 9900, 200), sell(2, 10200, 500)}, true), order(1, 8, true, 10100, 700),
                  {ack()}, 700, 9900},
        MatchCase{"ShanghaiKindSevenStaysWithinItsPrice",
                  book({sell(1, 10000, 200), sell(2, 10200, 500)}, true), order(1, 7, true, 10100, 700),
                  {ack(), fill(0, 200, 10.0), cancelled(500)}, 0, 0},
        MatchCase{"ShanghaiKindTenCappedByItsPrice", book({sell(1, 10600, 200)}, true), order(1, 10, true, 10500, 100),
                  {ack()}, 100, 10500},
        MatchCase{"ShanghaiKindNineSellKeepsItsHigherPrice", book({sell(1, 10600, 200)}, true),
                  order(1, 9, false, 10700, 100), {ack()}, 100, 10700}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TickBookMatch, KilledProbeLeavesThePictureAndLaterOrdersSeeWhatWasTaken) {
    Fixture f(book(OFFERS_600_300));
    UserOrderInfo kill = order(1, 4, true, 0, 1000);
    f.handler->insertUserOrder(kill);
    ASSERT_GE(f.handler->snapshot.offerLevels.size(), 2u);
    EXPECT_EQ(f.handler->snapshot.offerLevels[0].qty, 600);
    EXPECT_EQ(f.handler->snapshot.offerLevels[1].qty, 300);
    // The picture is consumed until the book changes: a second buy finds only the rest.
    UserOrderInfo first = order(2, 5, true, 10000, 500);
    UserOrderInfo second = order(3, 5, true, 10000, 500);
    f.handler->insertUserOrder(first);
    f.handler->insertUserOrder(second);
    std::vector<Row> rows = f.rows();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[3], fill(1, 500, 10.0));
    EXPECT_EQ(rows[5], fill(0, 100, 10.0));
    EXPECT_EQ(f.handler->buyOrders.begin()->second.remainQty, 400);
}

TEST(TickReset, CancelsWaitingThenRestingOrders) {
    for (bool cancelOpen : {true, false}) {
        Fixture f(book(QUIET));
        UserOrderInfo resting = order(1, 5, true, 10000, 100);
        UserOrderInfo waiting = order(2, 5, true, 10000, 200, CONTINUOUS + 5);
        f.handler->insertUserOrder(resting);
        f.handler->insertUserOrder(waiting);
        ASSERT_EQ(f.rows(), std::vector<Row>{ack()});
        f.handler->upLimitPrice = 11000;
        f.handler->reset(cancelOpen);
        std::vector<Row> expected{ack()};
        if (cancelOpen) expected = {ack(), ack(), cancelled(200), cancelled(100)};
        EXPECT_EQ(f.rows(), expected);
        EXPECT_TRUE(f.handler->buyOrders.empty());
        EXPECT_TRUE(f.handler->unhandledOrders.empty());
        EXPECT_EQ(f.handler->lastQuoteTime, 0);
        EXPECT_EQ(f.handler->upLimitPrice, LLONG_MAX);
        EXPECT_EQ(f.handler->tickBook().bestOffer(), NO_OFFER);
    }
}

}  // namespace
