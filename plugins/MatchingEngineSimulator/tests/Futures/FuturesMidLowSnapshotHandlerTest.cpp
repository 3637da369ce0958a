/*
 * Feeds price bars and user orders to FuturesMidLowSnapshotHandler, then checks the rows it writes
 * to the details table and the orders it leaves open. A test sets the config fields it needs,
 * builds a handler through make, sends bars and orders and reads out; out.clear drops earlier rows
 * so that the next comparison sees one step alone. In the rows checked here status 4 is an
 * acknowledgement, 0 a partial fill, 1 a full fill, 2 a cancel, -1 a refused order and -2 a
 * refused cancel. Prices go in as integers and come back divided by 100'000, so 100'500 reads as
 * 1.005.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Futures/FuturesMidLowSnapshotHandler.h"
#include "FuturesTestSupport.h"

namespace {

using namespace futures_test;
using hcx::MatchingEnginePlugin::FuturesMidLowSnapshotHandler;

// Values for config.dataType. With 7 a limit order sent after a bar waits for a later one; with 8
// it is settled at once against the bar already there.
constexpr int32_t kMinuteBars = 7;
constexpr int32_t kDayBars = 8;

// GoogleTest builds a new fixture for each test, so config changes don't leak between tests. Loops
// inside one test do share config and out, which is why they clear the rows on each pass.
struct BarHandlerTest : ::testing::Test {
    Config config;
    ExtraType::MESExtraConfig extra;
    DetailsTable out;

    BarHandlerTest() {
        config.outputRejectDetails = true;
        config.outputOrderTradeFlag = true;
    }
    // The data type has to be in config before out.build and the handler receive it, and both get
    // the same exchange. The handler is handed the address of this config, so tests set their
    // other fields before calling make as well.
    std::unique_ptr<FuturesMidLowSnapshotHandler> make(int32_t dataType, const char* exchange = "universal") {
        config.dataType = dataType;
        out.build(config, exchange, extra.outputSeqNum);
        return std::make_unique<FuturesMidLowSnapshotHandler>("IF2501", exchange, &config, out.tables(), extra);
    }
    void send(FuturesMidLowSnapshotHandler& h, FuturesUserOrderInfo o) { h.insertUserOrder(o); }
    Row last() const { return out.last(); }
};

TEST_F(BarHandlerTest, RestingMinuteOrdersFillUpToVolumeTimesRatio) {
    config.orderBookMatchingRatio = 0.55;
    config.outputOrderTradeFlag = true;
    auto h = make(kMinuteBars);
    h->insertQuote(bar(at(10, 0), 101'000, 100'500, 102'000, 101'000, 10));
    send(*h, limitOrder(1, true, 100'000, 8, at(10, 0, 30)));   // waits: the bar is not later
    EXPECT_TRUE(out.rows().empty());
    // The low of 99'000 is under the buy at 100'000, and the bar offers 10 * 0.55 = 5.5, cut to 5.
    // The next bar offers 5 again, but only 3 of the 8 are still open.
    h->insertQuote(bar(at(10, 1), 100'000, 99'000, 101'000, 100'000, 10));
    h->insertQuote(bar(at(10, 2), 100'000, 99'000, 101'000, 100'000, 10));
    EXPECT_EQ(out.statuses(), (std::vector<int32_t>{4, 0, 1}));
    EXPECT_EQ(out.quantities(), (std::vector<int64_t>{0, 5, 3}));
    // Fills at the order's own price; the first fill of an entered order has role 2, later ones 1.
    EXPECT_EQ(out.rows()[1].tradePrice, 1.0);
    EXPECT_EQ(out.rows()[1].fillRole, 2);
    EXPECT_EQ(out.rows()[2].fillRole, 1);
    EXPECT_EQ(out.rows()[1].direction, 1);
    EXPECT_TRUE(h->openOrders().empty());
}

// A bar stuck at its up limit gives a resting buy nothing although the price matches, and the same
// holds for a sell at the down limit. The third case shows that price limits are judged again at
// the matching bar: 106'000 is over that bar's 105'000, so an order already acknowledged is
// rejected.
TEST_F(BarHandlerTest, BarsAtTheirLimitsFillNoOrderOnThatSide) {
    struct Case {
        const char* name;
        FuturesUserOrderInfo order;
        MidLowFreqHqInfo matchBar;
        std::vector<int32_t> statuses;   // rows of the matching bar
    };
    auto limitUp = bar(at(10, 1), 110'000, 110'000, 110'000, 110'000, 100);
    limitUp.upLimitPrice = 110'000;
    auto limitDown = bar(at(10, 1), 90'000, 90'000, 90'000, 90'000, 100);
    limitDown.downLimitPrice = 90'000;
    auto capped = bar(at(10, 1), 100'000, 99'000, 104'000, 100'000, 100);
    capped.upLimitPrice = 105'000;
    const Case cases[] = {
        {"limit-up bar, resting buy", limitOrder(1, true, 110'000, 1, at(10, 0, 30)), limitUp, {}},
        {"limit-down bar, resting sell", limitOrder(1, false, 90'000, 1, at(10, 0, 30)), limitDown, {}},
        {"buy above the bar's up limit", limitOrder(1, true, 106'000, 1, at(10, 0, 30)), capped, {-1}},
        {"ordinary bar", limitOrder(1, true, 100'000, 1, at(10, 0, 30)), capped, {1}},
    };
    for (const Case& c : cases) {
        auto h = make(kMinuteBars);
        h->insertQuote(bar(at(10, 0), 100'000, 100'000, 100'000, 100'000, 100));
        send(*h, c.order);
        // This bar is later than the order, so the order is acknowledged here, and its zero volume
        // leaves nothing to fill. Without it the acknowledgement would land among the rows of the
        // matching bar.
        h->insertQuote(bar(at(10, 0, 45), 100'000, 100'000, 100'000, 100'000, 0));   // rests, no volume
        out.clear();
        h->insertQuote(c.matchBar);
        EXPECT_EQ(out.statuses(), c.statuses) << c.name;
        if (!c.statuses.empty() && c.statuses[0] == -1) {
            EXPECT_EQ(last().text,
                      "The user order price cannot be greater than upLimitPrice or less than downLimitPrice.");
        }
    }
}

TEST_F(BarHandlerTest, MinuteMarketOrdersTradeAtTheCloseAndNeverRest) {
    auto h = make(kMinuteBars);
    send(*h, marketOrder(1, true, 15, at(10, 0)));
    EXPECT_EQ(out.statuses(), (std::vector<int32_t>{4, -1}));
    EXPECT_EQ(last().text, "There are no available quotes earlier than the market order time: no bar of the symbol has come yet.");
    EXPECT_EQ(last().time, at(10, 0));  // the order's time, not the empty quote time

    out.clear();
    h->insertQuote(bar(at(10, 1), 100'000, 99'000, 101'000, 100'500, 10));
    // The order is sent after the bar and trades at once against it. The bar's volume of 10 fills
    // 10 of the 15, and the other 5 are cancelled in the same call instead of waiting for the next
    // bar.
    send(*h, marketOrder(2, true, 15, at(10, 1, 30)));
    EXPECT_EQ(out.statuses(), (std::vector<int32_t>{4, 0, 2}));
    EXPECT_EQ(out.quantities(), (std::vector<int64_t>{0, 10, 5}));
    EXPECT_EQ(out.rows()[1].tradePrice, 1.005);
    EXPECT_EQ(out.rows()[1].orderPrice, 1.005);   // a market order shows the close as its price
    EXPECT_TRUE(h->openOrders().empty());
}

// A day order gets a single attempt: mode 2 compares its price with the bar's open, mode 1 with
// the close, and what can't trade is cancelled right away. The second and third cases use the same
// bar and differ only in mode, so the result can come from nothing else.
TEST_F(BarHandlerTest, DayOrdersTradeOnceAtTheOpenOrClose) {
    struct Case {
        int32_t matchingMode;
        int64_t open;
        int64_t close;
        std::vector<int32_t> statuses;
        std::vector<int64_t> quantities;
        double tradePrice;
    };
    const Case cases[] = {
        {2, 99'000, 105'000, {4, 1}, {0, 3}, 1.0},    // open 99 under a buy at 100: fills at 100
        {2, 101'000, 99'000, {4, 2}, {0, 3}, 0.0},    // open 101: nothing, the whole order is cancelled
        {1, 101'000, 99'000, {4, 1}, {0, 3}, 1.0},    // mode 1 looks at the close
    };
    for (const Case& c : cases) {
        config.matchingMode = c.matchingMode;
        out.clear();
        auto h = make(kDayBars);
        h->insertQuote(bar(at(15, 0), c.open, 98'000, 106'000, c.close, 100));
        send(*h, limitOrder(1, true, 100'000, 3, at(15, 1)));
        EXPECT_EQ(out.statuses(), c.statuses) << c.matchingMode << " " << c.open;
        EXPECT_EQ(out.quantities(), c.quantities);
        EXPECT_EQ(last().tradePrice, c.tradePrice);
        // The closing row has role 2 when it is a first fill on entry and role 3 when it is a
        // cancel, whose trade price is 0.
        EXPECT_EQ(last().fillRole, c.statuses.back() == 1 ? 2 : 3);
        EXPECT_TRUE(h->openOrders().empty());
    }
}

TEST_F(BarHandlerTest, DayCancelSentBeforeTheFirstBarIsHandledAtIt) {
    config.matchingMode = 2;
    auto h = make(kDayBars);
    send(*h, limitOrder(1, true, 100'000, 3, at(9, 0)));
    send(*h, limitOrder(2, true, 100'000, 4, at(9, 0)));
    send(*h, cancelOrder(1, at(9, 1)));
    // With no bar yet, orders and cancel all wait. The count stays at 2 because the cancel hasn't
    // been applied and isn't itself listed as an open order.
    EXPECT_EQ(h->openOrders().size(), 2u);
    h->insertQuote(bar(at(15, 0), 99'000, 98'000, 101'000, 100'000, 100));
    // The cancel takes order 1 (acknowledged first) before the bar trades; order 2 trades at its price.
    EXPECT_EQ(out.statuses(), (std::vector<int32_t>{4, 2, 4, 1}));
    EXPECT_EQ(out.quantities(), (std::vector<int64_t>{0, 3, 0, 4}));
    EXPECT_EQ(out.rows()[0].orderId, 1);
    EXPECT_EQ(out.rows()[1].orderId, 1);
    EXPECT_TRUE(h->openOrders().empty());
}

TEST_F(BarHandlerTest, DayBarCancelsKnowNoWindowAndAreAnsweredAtTheCurrentBar) {
    // A day bar has no time of day: a cancel stamped in a no-cancel window is judged as any other,
    // at once, against the bar there is; minute bars keep the windows, and their cancels wait for
    // the next bar.
    const std::string unknown = "The order to be canceled does not exist or has been fully traded.";
    const std::string window = "An order cannot be canceled in [20:59, 21:00] or [08:59, 09:00].";
    struct Case {
        int32_t dataType;
        int64_t cancelAt;
        std::string text;
        int64_t answeredAt;  // the bar after the first when it is not that one
    };
    const Case cases[] = {
        {kDayBars, at(8, 59, 30), unknown, at(8, 59)},
        {kDayBars, at(20, 59, 30), unknown, at(8, 59)},
        {kMinuteBars, at(8, 59, 30), window, at(9, 1)},
    };
    for (const Case& c : cases) {
        out.clear();
        auto h = make(c.dataType, "commodity");
        h->insertQuote(bar(at(8, 59), 100'000, 99'000, 101'000, 100'000, 10));
        // Order 55 was never sent, so the text shows which check comes first. For minute bars the
        // window text wins over the unknown-order text, and the window is judged by the cancel's
        // 08:59:30, not by the 09:01 bar that answers it.
        send(*h, cancelOrder(55, c.cancelAt));
        if (c.answeredAt != at(8, 59)) h->insertQuote(bar(c.answeredAt, 100'000, 99'000, 101'000, 100'000, 10));
        ASSERT_EQ(out.statuses(), (std::vector<int32_t>{-2})) << c.dataType << " " << c.cancelAt;
        EXPECT_EQ(last().text, c.text);
        EXPECT_EQ(last().time, c.answeredAt);
    }
}

TEST_F(BarHandlerTest, BarsWithoutAPriceAreNoTradeEvidence) {
    // A resting buy and a null low; a day buy and a null open: neither fills at the order's price.
    auto h = make(kMinuteBars);
    h->insertQuote(bar(at(10, 0), 100'000, 100'000, 100'000, 100'000, 100));
    send(*h, limitOrder(1, true, 100'000, 1, at(10, 0, 30)));
    // The low of 100'500 stays above the buy at 100'000, so the order is acknowledged and rests.
    // The next bar then has volume 100 but zero prices; a plain comparison of 0 with 100'000 would
    // count as a fill.
    h->insertQuote(bar(at(10, 1), 100'000, 100'500, 101'000, 100'500, 100));
    out.clear();
    h->insertQuote(bar(at(10, 2), 0, 0, 0, 0, 100));
    EXPECT_TRUE(out.rows().empty());
    EXPECT_EQ(h->openOrders().size(), 1u);

    // This changes the config that h was built with too, so h must not be used after this point.
    config.matchingMode = 2;
    auto d = make(kDayBars);
    d->insertQuote(bar(at(15, 0), 0, 98'000, 101'000, 100'000, 100));
    send(*d, limitOrder(1, true, 100'000, 3, at(15, 1)));
    EXPECT_EQ(out.statuses(), (std::vector<int32_t>{4, 2}));
}

// The ratio would allow 4 * 2.5 = 10, but the bar traded only 4, so 4 fill and 16 are cancelled.
// Open and close are both at or below the order price, so the result doesn't depend on the
// matching mode.
TEST_F(BarHandlerTest, MatchingRatioAboveOneTakesAtMostTheVolume) {
    config.orderBookMatchingRatio = 2.5;
    auto h = make(kDayBars);
    h->insertQuote(bar(at(15, 0), 99'000, 98'000, 101'000, 100'000, 4));
    send(*h, limitOrder(1, true, 100'000, 20, at(15, 1)));
    EXPECT_EQ(out.quantities(), (std::vector<int64_t>{0, 4, 16}));
}

// An order stamped exactly at the bar's time is the edge between the modes. Mode 2 accepts that
// bar and its close of 99'500 satisfies a buy at 100'000; mode 1 needs a strictly later bar, so
// nothing is written and the order stays open.
TEST_F(BarHandlerTest, MinuteModeTwoMatchesAnOrderAtTheBarsOwnTimeAtItsClose) {
    for (int32_t mode : {1, 2}) {
        config.matchingMode = mode;
        out.clear();
        auto h = make(kMinuteBars);
        h->insertQuote(bar(at(10, 0), 100'000, 99'000, 101'000, 99'500, 10));
        send(*h, limitOrder(1, true, 100'000, 2, at(10, 0)));
        if (mode == 2) {
            EXPECT_EQ(out.statuses(), (std::vector<int32_t>{4, 1}));
            EXPECT_EQ(last().time, at(10, 0));
        } else {
            EXPECT_TRUE(out.rows().empty());
            EXPECT_EQ(h->openOrders().size(), 1u);
        }
    }
}

TEST_F(BarHandlerTest, EntryRefusals) {
    auto h = make(kMinuteBars);
    h->insertQuote(bar(at(10, 0), 100'000, 99'000, 101'000, 100'000, 10));
    auto odd = limitOrder(1, true, 100'000, 1, at(10, 1));
    odd.orderType = 3;
    // A valid limit order at 10:01 would wait for a later bar. The unknown type is refused at
    // once, and the row still shows the buy side as direction 1.
    send(*h, odd);
    EXPECT_EQ(out.statuses(), (std::vector<int32_t>{4, -1}));
    EXPECT_EQ(last().text, "order type must be 0, 5 or 6.");
    EXPECT_EQ(last().direction, 1);

    out.clear();
    send(*h, cancelOrder(5, at(9, 59)));
    EXPECT_EQ(last().status, -2);
    EXPECT_EQ(last().text, "The order to be canceled does not exist or has been fully traded.");

    // A quantity of 0 is refused at the first match, without a further acknowledgement.
    out.clear();
    send(*h, marketOrder(6, false, 0, at(10, 1)));
    EXPECT_EQ(out.statuses(), (std::vector<int32_t>{4, -1}));
    EXPECT_EQ(last().text, "The order qty does not match the requirements.");
    EXPECT_EQ(last().direction, 2);
}

TEST_F(BarHandlerTest, ResetCancelsOpenOrdersAndForgetsTheBar) {
    auto h = make(kMinuteBars);
    h->insertQuote(bar(at(10, 0), 100'000, 99'000, 101'000, 100'000, 10));
    // Order 1 is acknowledged at the 10:01 bar, whose low of 99'000 is above its price, so it
    // rests. Order 2 comes after that bar and is still pending. Reset handles the pending order
    // first, with an acknowledgement and a cancel of 3, and then cancels the resting 2.
    send(*h, limitOrder(1, true, 90'000, 2, at(10, 0, 30)));
    h->insertQuote(bar(at(10, 1), 100'000, 99'000, 101'000, 100'000, 10));
    send(*h, limitOrder(2, true, 90'000, 3, at(10, 1, 30)));
    out.clear();
    h->reset(true);
    EXPECT_EQ(out.statuses(), (std::vector<int32_t>{4, 2, 2}));
    EXPECT_EQ(out.quantities(), (std::vector<int64_t>{0, 3, 2}));
    EXPECT_TRUE(h->openOrders().empty());
    out.clear();
    // A remembered 10:01 bar would let this order trade, so the refusal proves that reset dropped
    // it.
    send(*h, marketOrder(3, true, 1, at(10, 2)));
    EXPECT_EQ(last().text, "There are no available quotes earlier than the market order time: no bar of the symbol has come yet.");
}

}  // namespace
