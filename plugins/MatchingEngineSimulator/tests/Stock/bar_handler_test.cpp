// The bar handler: when an order meets a bar (minute and day bars, matching modes, latency),
// how it trades against the bar (price tests, limits, volume share, trading units), market and
// day orders, cancels, unknown order kinds, order-trade flags and reset.
#include <gtest/gtest.h>

#include "Stock/SnapshotTestSupport.h"
#include "Stock/StockBarHandler.h"

namespace {

using namespace snaptest;

constexpr long long PX = 1000;  // prices in the records are x 1000

struct BarSpec {
    long long open = 10 * PX, low = 10 * PX, high = 10 * PX, close = 10 * PX;
    long long volume = 100000;
    long long up = 0, down = 0;
};

MidLowFreqHqInfo barAt(long long time, const BarSpec& s) {
    MidLowFreqHqInfo bar;
    bar.tradeTime = time;
    bar.open = s.open;
    bar.low = s.low;
    bar.high = s.high;
    bar.close = s.close;
    bar.volume = s.volume;
    bar.upLimitPrice = s.up;
    bar.downLimitPrice = s.down;
    return bar;
}

// One result row as the tests compare it.
struct Row {
    int status;
    long long qty;
    double price;
    bool operator==(const Row& o) const { return status == o.status && qty == o.qty && price == o.price; }
};

std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << "{" << r.status << ", " << r.qty << ", " << r.price << "}";
}

struct BarFixture : Fixture<MidLowSnapshotHandler> {
    explicit BarFixture(int dataType = 4, const std::function<void(Config&)>& configure = {},
                        const std::string& symbol = "000001", const std::string& exchange = "XSHE",
                        bool seqNums = false)
        : Fixture<MidLowSnapshotHandler>(
              [&](Config& c, ExtraType::MESExtraConfig& extra) {
                  c.dataType = dataType;
                  extra.outputSeqNum = seqNums;
                  if (configure) configure(c);
              },
              symbol, exchange) {}

    void send(UserOrderInfo o) { handler->insertUserOrder(o); }
    void bar(long long time, const BarSpec& s = {}) { handler->insertQuote(barAt(time, s)); }
    std::vector<Row> rows(INDEX from = 0) const {
        std::vector<Row> out;
        for (INDEX i = from; i < details->size(); ++i)
            out.push_back({intAt(DetailField::OrderStatus, i), longAt(DetailField::TradeQty, i),
                           doubleAt(DetailField::TradePrice, i)});
        return out;
    }
    std::vector<int> flags() const {
        std::vector<int> out;
        for (INDEX i = 0; i < details->size(); ++i) out.push_back(intAt(DetailField::OrderTradeFlag, i));
        return out;
    }
    std::string lastText() const { return textAt(DetailField::RejectText, details->size() - 1); }
    size_t openCount() const { return handler->openOrders().size(); }
};

// ---- one resting order against one bar ----

struct MatchCase {
    const char* name;
    std::string symbol;  // board kind 0 for "000001", 2 for "123456" (XSHE)
    bool isBuy;
    long long price;
    long long qty;
    BarSpec bar;
    double ratio;
    std::vector<Row> fills;  // rows after the acknowledgement
    std::string text;        // reject text of the last row, when it is a rejection
};

class BarMatching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(BarMatching, ARestingOrderMeetsTheFirstLaterBar) {
    const MatchCase& c = GetParam();
    BarFixture f(4, [&](Config& config) { config.orderBookMatchingRatio = c.ratio; }, c.symbol);
    // Sent before any bar: it waits, then meets the first later bar at its low (buy) or high (sell).
    f.send(order(1, c.isBuy, 5, c.price, c.qty, at(9, 30, 0)));
    EXPECT_TRUE(f.rows().empty());
    f.bar(at(9, 31, 0), c.bar);
    std::vector<Row> expected{{ORDER_ACCEPTED, 0, 0.0}};
    expected.insert(expected.end(), c.fills.begin(), c.fills.end());
    EXPECT_EQ(f.rows(), expected);
    if (!c.text.empty()) {
        EXPECT_EQ(f.lastText(), c.text);
    }
}

BarSpec range(long long low, long long high, long long volume = 100000) {
    BarSpec s;
    s.low = low;
    s.high = high;
    s.volume = volume;
    return s;
}

BarSpec lockedUp() {
    BarSpec s = range(11 * PX, 11 * PX);
    s.up = 11 * PX;
    s.close = 11 * PX;
    return s;
}

BarSpec withUp(long long up) {
    BarSpec s = range(9 * PX, 10 * PX);
    s.up = up;
    return s;
}

const char* const PRICE_TEXT = "The user order price cannot be greater than upLimitPrice or less than downLimitPrice.";

INSTANTIATE_TEST_SUITE_P(
    Cases, BarMatching,
    ::testing::Values(
        MatchCase{"BuyFillsAtItsOwnPriceBelowTheLimit", "000001", true, 10000, 1000, range(9900, 10500), 1.0,
                  {{ORDER_FILLED, 1000, 10.0}}, ""},
        MatchCase{"BuyAboveTheLowNeverTrades", "000001", true, 10000, 1000, range(10010, 10500), 1.0, {}, ""},
        MatchCase{"SellFillsWhenTheHighReachesIt", "000001", false, 10000, 1000, range(9500, 10000), 1.0,
                  {{ORDER_FILLED, 1000, 10.0}}, ""},
        MatchCase{"MainBoardBuyRoundsToHundreds", "000001", true, 10000, 1000, range(9900, 10100, 550), 1.0,
                  {{ORDER_PARTIALLY_FILLED, 500, 10.0}}, ""},
        MatchCase{"MainBoardSellIsNotRounded", "000001", false, 10000, 1000, range(9900, 10100, 550), 1.0,
                  {{ORDER_PARTIALLY_FILLED, 550, 10.0}}, ""},
        MatchCase{"BoardTwoBuyRoundsToTens", "123456", true, 10000, 1000, range(9900, 10100, 557), 1.0,
                  {{ORDER_PARTIALLY_FILLED, 550, 10.0}}, ""},
        MatchCase{"BoardTwoSellRoundsToTens", "123456", false, 10000, 1000, range(9900, 10100, 557), 1.0,
                  {{ORDER_PARTIALLY_FILLED, 550, 10.0}}, ""},
        MatchCase{"VolumeBelowOneUnitGivesNothing", "000001", true, 10000, 100, range(9900, 10100, 99), 1.0, {}, ""},
        MatchCase{"RatioIsTruncated", "000001", true, 10000, 1000, range(9900, 10100, 1001), 0.5,
                  {{ORDER_PARTIALLY_FILLED, 500, 10.0}}, ""},
        MatchCase{"BarLockedAtItsUpperLimitSellsNothing", "000001", true, 11000, 1000, lockedUp(), 1.0, {}, ""},
        MatchCase{"PriceAboveTheBarsLimitIsRefused", "000001", true, 11010, 1000, withUp(11000), 1.0,
                  {{ORDER_REJECTED, 0, 0.0}}, PRICE_TEXT},
        MatchCase{"BarWithoutALowTradesNothing", "000001", true, 10000, 1000, range(0, 10100), 1.0, {}, ""},
        MatchCase{"NegativeVolumeTradesNothing", "000001", false, 10000, 1000, range(9900, 10100, -500), 1.0, {}, ""},
        MatchCase{"NullVolumeTradesNothing", "000001", false, 10000, 1000, range(9900, 10100, LLONG_MIN), 1.0, {},
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BarHandler, ARestingOrderMeetsEveryLaterBarUntilFilled) {
    BarFixture f;
    f.send(order(1, true, 5, 10 * PX, 1000, at(9, 30, 0)));
    f.bar(at(9, 31, 0), range(9900, 10100, 300));
    f.bar(at(9, 32, 0), range(10100, 10200, 5000));  // out of reach
    f.bar(at(9, 33, 0), range(9900, 10100, 5000));
    EXPECT_EQ(f.rows(), (std::vector<Row>{{4, 0, 0.0}, {0, 300, 10.0}, {1, 700, 10.0}}));
    EXPECT_EQ(f.openCount(), 0u);
}

TEST(BarHandler, ARestingOrderAtTheCloseIsRefusedByTheTradingHours) {
    BarFixture f;
    f.send(order(1, true, 5, 10 * PX, 1000, at(14, 58, 0)));
    f.bar(at(14, 59, 0), range(10100, 10200));
    f.bar(at(15, 0, 0), range(9900, 10200));
    EXPECT_EQ(f.rows(), (std::vector<Row>{{4, 0, 0.0}, {-1, 0, 0.0}}));
    EXPECT_EQ(f.lastText(), "User orders must be placed during trading hours.");
    EXPECT_EQ(f.openCount(), 0u);
}

TEST(BarHandler, HandlerLimitsBoundTheOrderAndTheBarPrice) {
    BarFixture f;
    f.handler->upLimitPrice = 10 * PX;
    // The low sits at the symbol's upper limit: a buy cannot trade there.
    f.send(order(1, true, 5, 10 * PX, 100, at(9, 30, 0)));
    f.bar(at(9, 31, 0), range(10 * PX, 10 * PX));
    EXPECT_EQ(f.rows(), (std::vector<Row>{{4, 0, 0.0}}));
    f.send(order(2, true, 5, 10100, 100, at(9, 31, 30)));
    f.bar(at(9, 32, 0), range(9 * PX, 10 * PX));
    // The bar meets its orders in the order they took effect: the first fills, the second is refused.
    EXPECT_EQ(f.rows(1), (std::vector<Row>{{4, 0, 0.0}, {1, 100, 10.0}, {-1, 0, 0.0}}));
    EXPECT_EQ(f.textAt(DetailField::RejectText, 3), PRICE_TEXT);
}

// ---- when an order meets a bar ----

struct TimingCase {
    const char* name;
    int mode;
    long long close;
    std::vector<Row> rows;  // after the order sent at the current bar's time
};

class BarTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(BarTiming, AnOrderEffectiveAtTheCurrentBar) {
    const TimingCase& c = GetParam();
    BarFixture f(4, [&](Config& config) { config.matchingMode = c.mode; });
    BarSpec s = range(9500, 10500);
    s.close = c.close;
    f.bar(at(9, 31, 0), s);
    f.send(order(1, true, 5, 10 * PX, 100, at(9, 31, 0)));
    EXPECT_EQ(f.rows(), c.rows);
    // Either way the order meets the next bar at its low.
    f.bar(at(9, 32, 0), range(9500, 10500));
    EXPECT_EQ(f.rows().back(), (Row{ORDER_FILLED, 100, 10.0}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BarTiming,
    ::testing::Values(TimingCase{"ModeOneWaitsForALaterBar", 1, 9800, {}},
                      TimingCase{"ModeTwoTradesAtTheClose", 2, 9800, {{4, 0, 0.0}, {1, 100, 10.0}}},
                      TimingCase{"ModeTwoUsesTheCloseNotTheLow", 2, 10100, {{4, 0, 0.0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BarHandler, UnlimitedLatencyIsNoDelay) {
    BarFixture f(4, [](Config& c) { c.latency = UNLIMITED_LATENCY; });
    f.send(order(1, true, 5, 10 * PX, 100, at(9, 30, 0)));
    f.bar(at(9, 31, 0), range(9500, 10500));
    EXPECT_EQ(f.rows(), (std::vector<Row>{{4, 0, 0.0}, {1, 100, 10.0}}));
    EXPECT_EQ(f.longAt(DetailField::TradeTime, 1), at(9, 31, 0));
}

TEST(BarHandler, LatencyDelaysTheFirstBar) {
    BarFixture f(4, [](Config& c) { c.latency = 90000; });
    f.send(order(1, true, 5, 10 * PX, 100, at(9, 30, 0)));
    f.bar(at(9, 31, 0), range(9500, 10500));  // before the order takes effect at 09:31:30
    EXPECT_TRUE(f.rows().empty());
    f.bar(at(9, 32, 0), range(9500, 10500));
    EXPECT_EQ(f.rows(), (std::vector<Row>{{4, 0, 0.0}, {1, 100, 10.0}}));
}

// ---- market orders on minute bars ----

TEST(BarHandler, MinuteMarketOrderBeforeTheFirstBarIsRefusedNotQueued) {
    BarFixture f;
    f.send(order(1, true, 0, 0, 100, at(9, 30, 0)));
    EXPECT_EQ(f.rows(), (std::vector<Row>{{4, 0, 0.0}, {-1, 0, 0.0}}));
    EXPECT_EQ(f.lastText(), "There are no available quotes earlier than the market order time when dataType is 4.");
    EXPECT_EQ(f.openCount(), 0u);
    f.bar(at(9, 31, 0));
    EXPECT_EQ(f.rows().size(), 2u);
}

TEST(BarHandler, MinuteMarketOrderTradesAtTheCloseAndCancelsTheRest) {
    BarFixture f;
    BarSpec s = range(9 * PX, 11 * PX, 300);
    f.bar(at(9, 31, 0), s);
    f.send(order(1, true, 0, 0, 1000, at(9, 31, 10)));
    EXPECT_EQ(f.rows(), (std::vector<Row>{{4, 0, 0.0}, {0, 300, 10.0}, {2, 700, 0.0}}));
    // Sent without a price, it shows the close it was measured against.
    EXPECT_EQ(f.doubleAt(DetailField::LimitPrice, 2), 10.0);
    // A bar without volume: the whole order is cancelled.
    f.bar(at(9, 32, 0), range(9 * PX, 11 * PX, 0));
    f.send(order(2, false, 0, 0, 500, at(9, 32, 10)));
    EXPECT_EQ(f.rows(3), (std::vector<Row>{{4, 0, 0.0}, {2, 500, 0.0}}));
}

TEST(BarHandler, MarketOrderOnABarWithoutACloseIsCancelled) {
    BarFixture f;
    BarSpec s = range(9 * PX, 11 * PX);
    s.close = 0;  // a null close
    f.bar(at(9, 31, 0), s);
    f.send(order(1, true, 0, 0, 100, at(9, 31, 10)));
    EXPECT_EQ(f.rows(), (std::vector<Row>{{4, 0, 0.0}, {2, 100, 0.0}}));
}

// ---- day bars ----

struct DayCase {
    const char* name;
    int mode;
    int type;
    long long price;
    BarSpec bar;
    std::vector<Row> rows;
    double shownPrice;  // LimitPrice of the last row
};

class DayBars : public ::testing::TestWithParam<DayCase> {};

BarSpec day(long long open, long long close) {
    BarSpec s = range(9 * PX, 11 * PX);
    s.open = open;
    s.close = close;
    return s;
}

TEST_P(DayBars, AnOrderTradesOnceAndNeverRests) {
    const DayCase& c = GetParam();
    BarFixture f(5, [&](Config& config) { config.matchingMode = c.mode; });
    f.bar(at(15, 0, 0), c.bar);
    f.send(order(1, true, c.type, c.price, 1000, at(15, 5, 0)));
    EXPECT_EQ(f.rows(), c.rows);
    EXPECT_EQ(f.doubleAt(DetailField::LimitPrice, f.details->size() - 1), c.shownPrice);
    EXPECT_EQ(f.openCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DayBars,
    ::testing::Values(
        DayCase{"ModeOneTradesAgainstTheClose", 1, 5, 10 * PX, day(10200, 9800), {{4, 0, 0.0}, {1, 1000, 10.0}}, 10.0},
        DayCase{"OtherModesTradeAgainstTheOpen", 2, 5, 10 * PX, day(10200, 9800), {{4, 0, 0.0}, {2, 1000, 0.0}}, 10.0},
        DayCase{"MarketOrderTakesTheDayPrice", 1, 0, 0, day(10200, 9800), {{4, 0, 0.0}, {1, 1000, 9.8}}, 9.8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BarHandler, DayOrdersBeforeTheFirstBarMeetIt) {
    BarFixture f(5);
    f.send(order(1, true, 5, 10 * PX, 100, at(9, 0, 0)));
    f.send(order(2, false, 0, 0, 100, at(9, 0, 0)));
    EXPECT_TRUE(f.rows().empty());
    EXPECT_EQ(f.openCount(), 2u);
    f.bar(at(15, 0, 0), day(10100, 9900));
    EXPECT_EQ(f.rows(), (std::vector<Row>{{4, 0, 0.0}, {1, 100, 10.0}, {4, 0, 0.0}, {1, 100, 9.9}}));
}

// ---- order-trade flags ----

TEST(BarHandler, MinuteFlagsTheFirstFillAsNewAndLaterOnesAsResting) {
    BarFixture f;
    f.send(order(1, true, 5, 10 * PX, 1000, at(9, 30, 0)));
    f.bar(at(9, 31, 0), range(9900, 10100, 300));
    f.bar(at(9, 32, 0), range(9900, 10100, 300));
    EXPECT_EQ(f.statuses(), (std::vector<int>{4, 0, 0}));
    EXPECT_EQ(f.flags(), (std::vector<int>{0, 2, 1}));
}

TEST(BarHandler, ARefusedCancelEndsTheNewOrderFlag) {
    BarFixture f;
    f.send(order(1, true, 5, 10 * PX, 1000, at(9, 30, 0)));
    f.send(cancelOf(1, at(9, 30, 0)));  // not later than its order: refused at the first bar
    f.bar(at(9, 31, 0), range(9900, 10100, 300));
    EXPECT_EQ(f.statuses(), (std::vector<int>{4, -2, 0}));
    EXPECT_EQ(f.flags(), (std::vector<int>{0, 3, 1}));
}

TEST(BarHandler, DayFillsAreAlwaysNewOrders) {
    BarFixture f(5);
    f.bar(at(15, 0, 0), day(10100, 9900));
    f.send(order(1, true, 5, 10 * PX, 100, at(15, 1, 0)));
    EXPECT_EQ(f.flags(), (std::vector<int>{0, 2}));
}

// ---- unknown kinds, empty symbol ----

class UnknownKinds : public ::testing::TestWithParam<int> {};

TEST_P(UnknownKinds, GetARowAndKeepTheirQuantities) {
    BarFixture f;
    f.bar(at(9, 31, 0));
    f.send(order(1, true, GetParam(), 10 * PX, 300, at(9, 31, 10)));
    EXPECT_EQ(f.rows(), (std::vector<Row>{{4, 0, 0.0}, {-1, 0, 0.0}}));
    EXPECT_EQ(f.lastText(), "order type must be 0, 5 or 6.");
    EXPECT_EQ(f.longAt(DetailField::OrderQty, 1), 300);
    EXPECT_EQ(f.openCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnknownKinds, ::testing::Values(1, 2, 3, 4, 7));

TEST(BarHandler, AnEmptySymbolRefusesOrdersAndCancels) {
    BarFixture f(4, {}, "");
    f.send(order(1, true, 5, 10 * PX, 100, at(9, 31, 0)));
    f.send(cancelOf(1, at(9, 31, 1)));
    EXPECT_EQ(f.statuses(), (std::vector<int>{4, -1, -2}));
    EXPECT_EQ(f.lastText(), "The symbol for the user order must not be empty.");
}

// ---- cancels ----

TEST(BarHandler, MinuteCancelWaitsForABarAndGoesBeforeTheRestingOrders) {
    BarFixture f(4, [](Config& c) { c.latency = 0; });
    f.send(order(1, true, 5, 10 * PX, 1000, at(9, 30, 0)));
    f.bar(at(9, 31, 0), range(10100, 10200));  // rests, no fill
    f.send(cancelOf(1, at(9, 31, 30)));          // later than the current bar: waits
    EXPECT_EQ(f.statuses(), (std::vector<int>{4}));
    f.bar(at(9, 32, 0), range(9900, 10200));     // would fill, but the cancel goes first
    EXPECT_EQ(f.rows(), (std::vector<Row>{{4, 0, 0.0}, {2, 1000, 0.0}}));
    EXPECT_EQ(f.longAt(DetailField::TradeTime, 1), at(9, 32, 0));
}

TEST(BarHandler, DayCancelWaitsForTheFirstBarThenIsExecutedAtOnce) {
    // Any data type but minute bars is day mode. Before the symbol's first bar a cancel waits for
    // it, as its order does: no row carries a time no bar gave. Once a bar has come, no later bar of
    // the day would execute a cancel that waited: it is answered at once.
    for (int dataType : {5, 1}) {
        BarFixture f(dataType);
        f.send(order(1, true, 5, 10 * PX, 100, at(9, 40, 0)));
        f.send(cancelOf(1, at(9, 40, 1)));  // the order still waits for the day bar
        EXPECT_TRUE(f.rows().empty()) << dataType;
        f.bar(at(11, 0, 0), day(10100, 9900));  // the cancel goes first: the order never trades
        EXPECT_EQ(f.rows(), (std::vector<Row>{{4, 0, 0.0}, {2, 100, 0.0}})) << dataType;
        EXPECT_EQ(f.longAt(DetailField::TradeTime, 0), at(11, 0, 0));
        EXPECT_EQ(f.longAt(DetailField::TradeTime, 1), at(11, 0, 0));
        EXPECT_EQ(f.openCount(), 0u);
        f.send(cancelOf(7, at(11, 0, 2)));
        EXPECT_EQ(f.statuses().back(), -2) << dataType;
        EXPECT_EQ(f.lastText(), "The order to be canceled does not exist or has been fully traded.");
        EXPECT_EQ(f.longAt(DetailField::TradeTime, 2), at(11, 0, 0));
    }
}

// ---- reset ----

TEST(BarHandler, ResetCancelsOpenOrdersAndClearsEverything) {
    BarFixture f(4, [](Config& c) { c.latency = 0; }, "000001", "XSHE", true);
    f.handler->upLimitPrice = 20 * PX;
    f.send(order(1, true, 5, 10 * PX, 100, at(9, 30, 0)));
    f.send(order(2, false, 5, 12 * PX, 200, at(9, 30, 0)));
    f.bar(at(9, 31, 0), range(10100, 10200));      // both rest
    f.send(order(3, true, 5, 10 * PX, 300, at(9, 31, 30)));  // pending
    f.send(cancelOf(1, at(9, 31, 40)));            // pending cancel: dropped without a row
    const INDEX before = f.details->size();
    f.handler->reset(true);
    EXPECT_EQ(f.rows(before), (std::vector<Row>{{4, 0, 0.0}, {2, 300, 0.0}, {2, 100, 0.0}, {2, 200, 0.0}}));
    EXPECT_EQ(f.openCount(), 0u);
    EXPECT_EQ(f.handler->upLimitPrice, LLONG_MAX);
    EXPECT_EQ(f.handler->lastQuoteTime, 0);
    EXPECT_EQ(f.handler->current().tradeTime, 0);
    // Sequence numbers are the engine's: a handler's reset does not restart them.
    for (INDEX i = 0; i < f.details->size(); ++i) EXPECT_EQ(f.longAt(DetailField::SeqNum, i), i + 1);
    f.handler->reset(false);
    EXPECT_EQ(f.details->size(), before + 4);
}

}  // namespace
