/*
 * Drives FuturesSnapshotHandler with order book quotes, orders and cancels, and checks the rows in
 * the details table together with the orders still open. An order is either handled at once
 * against the latest quote or kept pending until a later one, depending on latency, its time
 * against that quote's and call auctions; an order that has entered and not filled rests and can
 * be filled by what later quotes reveal. Tests usually bring the handler to a known state, clear
 * the rows and compare what the next call writes. Times are in milliseconds, and prices come back
 * divided by 1000, so 3'600 reads as 3.6.
 */
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <memory>
#include <string>

#include "Futures/FuturesSnapshotHandler.h"
#include "FuturesTestSupport.h"

namespace {

using namespace futures_test;
using hcx::MatchingEnginePlugin::FuturesSnapshotHandler;

// The smallest 64-bit value marks a null in the queue position columns; the depth column uses
// INT_MIN in the same way.
constexpr int64_t kNullLong = std::numeric_limits<int64_t>::min();

// One config, one extra and one details table serve every handler a test creates, so the rows of
// several handlers can be compared in a single sequence.
struct SnapshotHandlerTest : ::testing::Test {
    Config config;
    ExtraType::MESExtraConfig extra;
    DetailsTable out;

    SnapshotHandlerTest() {
        config.outputRejectDetails = true;
        config.outputOrderTradeFlag = true;
    }
    // extra.outputSeqNum is read here to build the table, so a test that wants sequence numbers
    // has to set it before calling make.
    std::unique_ptr<FuturesSnapshotHandler> make(const char* exchange, const std::string& symbol = "c2501") {
        out.build(config, exchange, extra.outputSeqNum);
        return std::make_unique<FuturesSnapshotHandler>(symbol, exchange, &config, out.tables(), extra);
    }
    void send(FuturesSnapshotHandler& h, FuturesUserOrderInfo o) { h.insertUserOrder(o); }
    Row last() const { return out.last(); }
};

// One resting buy of 1 at 100 entered at `orderTime`, after a quote at the same time.
void restOneBuy(SnapshotHandlerTest& t, FuturesSnapshotHandler& h, int64_t orderTime) {
    h.insertQuote(snapshot(orderTime, 0, {{200'000, 5}}, {{90'000, 5}}));
    t.send(h, limitOrder(1, true, 100'000, 1, orderTime));
    // A fatal assertion leaves only this helper; the calling test runs on after a failure here.
    // The check also holds for an order kept by a call auction, since pending orders are listed as
    // open.
    ASSERT_EQ(h.openOrders().size(), 1u);
    t.out.clear();
}

// The equity cases move the cancel by one millisecond: 9:25:00.000 is still inside the window,
// 9:25:00.001 is outside, with the same quote. The commodity cases keep the cancel at 8:58,
// outside the window, and move the quote: one at 8:59:30 is enough to refuse it. The universal
// exchange has no window, so a cancel at 20:59 goes through.
TEST_F(SnapshotHandlerTest, CancelWindowsJudgeTheEffectiveTimeAndTheLatestQuote) {
    const std::string equityText = "An order cannot be canceled in [9:20, 9:25] or [14:57, 15:00].";
    const std::string commodityText = "An order cannot be canceled in [20:59, 21:00] or [08:59, 09:00].";
    struct Case {
        const char* exchange;
        int64_t restAt;
        int64_t quoteAt;
        int64_t cancelAt;
        std::string refusal;   // empty: the cancel is carried out
        bool held = false;     // the order waits for the call auction's end: acknowledged when cancelled
    };
    const Case cases[] = {
        {"equity", at(9, 10), at(9, 26), at(9, 25), equityText},
        {"equity", at(9, 10), at(9, 26), at(9, 25, 0, 1), ""},
        {"commodity", at(8, 56), at(8, 59, 30), at(8, 58), commodityText, true},
        {"commodity", at(8, 56), at(8, 58, 30), at(8, 58), "", true},
        {"universal", at(20, 58), at(20, 59, 30), at(20, 59), ""},
    };
    for (const Case& c : cases) {
        out.clear();
        auto h = make(c.exchange);
        restOneBuy(*this, *h, c.restAt);
        h->insertQuote(snapshot(c.quoteAt, 0, {{200'000, 5}}, {{90'000, 5}}));
        send(*h, cancelOrder(1, c.cancelAt));
        // A held order has no acknowledgement yet, so carrying out its cancel writes 4 and then 2.
        // If the cancel is refused the order stays pending and only the refusal is written. An
        // order that was not held got its 4 in restOneBuy, where the rows were cleared.
        const bool acknowledged = c.held && c.refusal.empty();
        ASSERT_EQ(out.rows().size(), acknowledged ? 2u : 1u) << c.exchange << " " << c.cancelAt;
        if (acknowledged) EXPECT_EQ(out.rows()[0].status, 4);
        if (c.refusal.empty()) {
            EXPECT_EQ(last().status, 2);
            EXPECT_EQ(last().tradeQty, 1);
            EXPECT_TRUE(h->openOrders().empty());
        } else {
            EXPECT_EQ(last().status, -2);
            EXPECT_EQ(last().text, c.refusal);
            EXPECT_EQ(h->openOrders().size(), 1u);
        }
    }
}

TEST_F(SnapshotHandlerTest, CancelRefusals) {
    auto h = make("universal");
    restOneBuy(*this, *h, at(10, 0));
    h->insertQuote(snapshot(at(10, 5), 0, {{200'000, 5}}, {{90'000, 5}}));
    // Both cancels are stamped before the 10:05 quote, so they are answered within send. Order 7
    // was never entered.
    send(*h, cancelOrder(7, at(10, 0, 1)));
    EXPECT_EQ(last().status, -2);
    EXPECT_EQ(last().text, "The order to be canceled does not exist or has been fully traded.");
    // A cancel reject shows order price 0, quantity 0 and direction 1.
    EXPECT_EQ(last().orderPrice, 0.0);
    EXPECT_EQ(last().orderQty, 0);
    EXPECT_EQ(last().direction, 1);

    // The cancel has the same time as the order. Equal is not enough, it must be strictly later,
    // and the order stays open after the refusal.
    send(*h, cancelOrder(1, at(10, 0)));
    EXPECT_EQ(last().status, -2);
    EXPECT_EQ(last().text, "The cancelation of an order must be made later than the order time.");
    EXPECT_EQ(h->openOrders().size(), 1u);
}

// Orders and cancel are all later than the 9:15 quote and so wait. At 9:20 the cancel, due at 9:17
// plus 5 ms, is carried out although the auction still keeps orders from entering. It has to
// search the pending orders, because order 1 never began matching; order 2 stays pending.
TEST_F(SnapshotHandlerTest, AuctionKeepsOrdersPendingWhileDueCancelsRunAndFindThem) {
    config.latency = 5;
    auto h = make("equity");
    h->insertQuote(snapshot(at(9, 15), 0, {{200'000, 5}}, {{90'000, 5}}));
    send(*h, limitOrder(1, true, 100'000, 3, at(9, 16)));
    send(*h, limitOrder(2, true, 100'000, 4, at(9, 16)));
    send(*h, cancelOrder(1, at(9, 17)));
    EXPECT_TRUE(out.rows().empty());

    h->insertQuote(snapshot(at(9, 20), 0, {{200'000, 5}}, {{90'000, 5}}));
    // The held order is acknowledged before its cancellation.
    EXPECT_EQ(out.statuses(), (std::vector<int32_t>{4, 2}));
    EXPECT_EQ(out.rows()[0].orderId, 1);
    EXPECT_EQ(last().orderId, 1);
    EXPECT_EQ(last().status, 2);
    EXPECT_EQ(last().tradeQty, 3);
    auto open = h->openOrders();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].orderId, 2);
    EXPECT_FALSE(open[0].isMatching);
}

// The cases pin the edges of the auctions. A commodity order at 9:00:00.000 still waits, while one
// at 9:00:00.001 trades; for equity 14:56:59.999 trades and 14:57 waits until the next day's open.
// The hold also covers an equity order at 23:59. The universal exchange holds nothing, even at
// 8:56.
TEST_F(SnapshotHandlerTest, AuctionHoldsAnOrderThatArrivesWhileItRuns) {
    // A buy crossing the offer, sent at the time of the latest quote: inside a call auction it waits,
    // as one sent a moment later does, and enters at the first quote after the auction. Without
    // latency one sent inside the auction after a quote from before it waits too.
    struct Case {
        const char* exchange;
        int32_t latency;
        int64_t quoteAt;
        int64_t nextQuoteAt;  // 0: none is needed, the order is handled at once
        int64_t orderAt = 0;  // 0: at the quote's time
    };
    const Case cases[] = {
        {"commodity", 0, at(8, 56), at(9, 0, 1)},
        {"commodity", UNLIMITED_LATENCY, at(9, 0), at(9, 0, 1)},
        {"commodity", 0, at(20, 58), at(21, 0, 0, 1)},
        {"equity", 0, at(9, 20), at(9, 30, 0, 500)},
        {"equity", UNLIMITED_LATENCY, at(14, 57), at(9, 30, 1) + 86'400'000},
        {"equity", 0, at(23, 59), at(9, 31) + 86'400'000},
        {"commodity", 0, at(9, 0, 0, 1), 0},
        {"equity", 0, at(9, 30, 0, 1), 0},
        {"equity", 0, at(14, 56, 59, 999), 0},
        {"universal", 0, at(8, 56), 0},
        {"equity", UNLIMITED_LATENCY, at(9, 14), at(9, 30, 1), at(9, 20)},
        {"equity", UNLIMITED_LATENCY, at(14, 56), at(9, 30, 1) + 86'400'000, at(14, 58)},
        {"commodity", UNLIMITED_LATENCY, at(20, 54), at(21, 0, 1), at(20, 56)},
        {"equity", UNLIMITED_LATENCY, at(10, 0), 0, at(10, 5)},
    };
    for (const Case& c : cases) {
        config.latency = c.latency;
        out.clear();
        auto h = make(c.exchange);
        h->insertQuote(snapshot(c.quoteAt, 0, {{200'000, 5}}, {{90'000, 5}}));
        const int64_t orderAt = c.orderAt != 0 ? c.orderAt : c.quoteAt;
        send(*h, limitOrder(1, true, 200'000, 1, orderAt));
        // A held order is filled at the time of the quote that releases it, the others at their
        // own time. In the last case that is 10:05, although the quote is from 10:00.
        const int64_t filledAt = c.nextQuoteAt != 0 ? c.nextQuoteAt : orderAt;
        if (c.nextQuoteAt != 0) {
            EXPECT_TRUE(out.rows().empty()) << c.exchange << " " << c.quoteAt;
            ASSERT_EQ(h->openOrders().size(), 1u) << c.exchange << " " << c.quoteAt;
            EXPECT_FALSE(h->openOrders()[0].isMatching);
            h->insertQuote(snapshot(c.nextQuoteAt, 0, {{200'000, 5}}, {{90'000, 5}}));
        }
        EXPECT_EQ(out.statuses(), (std::vector<int32_t>{4, 1})) << c.exchange << " " << c.quoteAt;
        EXPECT_EQ(last().time, filledAt) << c.exchange << " " << c.quoteAt;
        EXPECT_TRUE(h->openOrders().empty());
    }
}

// The order needs its whole quantity within its price. With 4 + 5 = 9 on offer a buy of 10 is
// cancelled entirely and shows no partial fill; with 4 + 6 = 10 it fills level by level.
TEST_F(SnapshotHandlerTest, FillOrKillProbesCopiesOfTheBook) {
    struct Case {
        Levels asks;
        std::vector<int32_t> statuses;
        std::vector<int64_t> quantities;
    };
    const Case cases[] = {
        {{{100'000, 4}, {100'500, 5}}, {4, 2}, {0, 10}},
        {{{100'000, 4}, {100'500, 6}}, {4, 0, 1}, {0, 4, 6}},
    };
    for (const Case& c : cases) {
        out.clear();
        auto h = make("universal");
        h->insertQuote(snapshot(at(10, 0), 100'000, c.asks, {}));
        auto fok = limitOrder(1, true, 101'000, 10, at(10, 0));
        fok.fillCondition = 1;
        send(*h, fok);
        EXPECT_EQ(out.statuses(), c.statuses);
        EXPECT_EQ(out.quantities(), c.quantities);
        EXPECT_TRUE(h->openOrders().empty());
    }
    // A killed probe leaves the book whole: a fill-and-kill order then takes all 9.
    out.clear();
    // Had the first order's attempt used up the real book, the second would find nothing. Instead
    // it takes 4 and 5, and the missing 1 is cancelled because fill condition 2 keeps no
    // remainder.
    auto h = make("universal");
    h->insertQuote(snapshot(at(10, 0), 100'000, {{100'000, 4}, {100'500, 5}}, {}));
    auto fok = limitOrder(1, true, 101'000, 10, at(10, 0));
    fok.fillCondition = 1;
    send(*h, fok);
    auto fak = limitOrder(2, true, 101'000, 10, at(10, 0));
    fak.fillCondition = 2;
    send(*h, fak);
    EXPECT_EQ(out.statuses(), (std::vector<int32_t>{4, 2, 4, 0, 0, 2}));
    EXPECT_EQ(out.quantities(), (std::vector<int64_t>{0, 10, 0, 4, 5, 1}));
}

// The arguments are order price, last price and level price, and the middle value is the fill
// price. For a buy at 105 against 102, a last of 100 gives 102, 103 gives 103 and 108 gives 105,
// so the buyer pays neither more than the order nor less than the level.
TEST_F(SnapshotHandlerTest, EntryFillsPayTheMedianOfOrderLastAndLevel) {
    EXPECT_EQ(FuturesSnapshotHandler::getFuturePrice(105, 100, 102), 102);
    EXPECT_EQ(FuturesSnapshotHandler::getFuturePrice(105, 103, 102), 103);
    EXPECT_EQ(FuturesSnapshotHandler::getFuturePrice(105, 108, 102), 105);

    auto h = make("commodity");
    h->insertQuote(snapshot(at(10, 0), 103'000, {{102'000, 2}, {104'000, 3}}, {}));
    // The order sweeps two levels with a last price of 103. Level 102 pays the median of 105, 103
    // and 102, which is 103; level 104 pays 104.
    send(*h, limitOrder(1, true, 105'000, 5, at(10, 0)));
    ASSERT_EQ(out.rows().size(), 3u);
    EXPECT_EQ(out.rows()[1].tradePrice, 103.0);
    EXPECT_EQ(out.rows()[2].tradePrice, 104.0);
    EXPECT_EQ(out.rows()[1].fillRole, 2);
    EXPECT_EQ(out.rows()[1].orderPrice, 105.0);
}

TEST_F(SnapshotHandlerTest, MarketBuyIsPricedFromLimitsOrTenTimesTheLast) {
    auto h = make("commodity");
    h->insertQuote(snapshot(at(10, 0), 3'500, {{3'600, 2}, {40'000, 5}}, {}));
    // No up limit applies, so the order is priced at 10 * 3'500 = 35'000. It takes the 2 at 3'600,
    // can't reach the level at 40'000, and the remaining 8 rest as an order at 35.0.
    send(*h, marketOrder(1, true, 10, at(10, 0)));
    EXPECT_EQ(out.statuses(), (std::vector<int32_t>{4, 0}));
    EXPECT_EQ(out.rows()[1].tradePrice, 3.6);
    auto open = h->openOrders();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].price, 35.0);
    EXPECT_EQ(open[0].openQty, 8);

    // The handler's own up limit comes first; a last price too large to multiply saturates.
    struct Case {
        int64_t handlerUp;
        int64_t quoteUp;
        int64_t last;
        int64_t price;
    };
    const Case cases[] = {
        {50'000, 60'000, 3'500, 50'000},
        {0, 60'000, 3'500, 60'000},
        {0, 0, std::numeric_limits<int64_t>::max() / 5, std::numeric_limits<int64_t>::max()},
    };
    for (const Case& c : cases) {
        auto m = make("commodity");
        m->setLimitPrices(c.handlerUp, 0);
        // The empty book leaves the order resting, which makes the price it was given visible. In
        // the last case ten times the last price would overflow 64 bits, so the price stops at the
        // largest value.
        auto quote = snapshot(at(10, 0), c.last, {}, {});
        quote.upLimitPrice = c.quoteUp;
        m->insertQuote(quote);
        send(*m, marketOrder(1, true, 1, at(10, 0)));
        auto rest = m->openOrders();
        ASSERT_EQ(rest.size(), 1u);
        EXPECT_EQ(rest[0].price, static_cast<double>(c.price) / 1000.0);
    }
}

// A market order takes its price from a quote, so without one it is rejected at once, unlike a
// limit order, which would wait. The space at the end of the text is part of the message and must
// match.
TEST_F(SnapshotHandlerTest, MarketOrderBeforeAnyQuoteIsRejected) {
    auto h = make("universal");
    send(*h, marketOrder(1, true, 1, at(10, 0)));
    EXPECT_EQ(out.statuses(), (std::vector<int32_t>{4, -1}));
    EXPECT_EQ(last().text, "No quotes are available for this market order. ");
    EXPECT_EQ(last().orderPrice, 0.0);
}

// An order handled at once leaves one row, its acknowledgement, because a buy at 100'000 doesn't
// reach the offer at 200'000. A waiting order leaves no row and is listed with isMatching false.
TEST_F(SnapshotHandlerTest, LatencyDecidesWhetherAnOrderWaits) {
    struct Case {
        int32_t latency;
        bool handledAtOnce;
    };
    // The configured -1 is no latency; the largest latency given is a delay like 5.
    const Case cases[] = {
        {0, true}, {UNLIMITED_LATENCY, true}, {5, false}, {std::numeric_limits<int32_t>::max(), false}};
    for (const Case& c : cases) {
        config.latency = c.latency;
        out.clear();
        auto h = make("universal");
        h->insertQuote(snapshot(at(10, 0), 0, {{200'000, 5}}, {}));
        // With latency 5 the order is sent 5 ms before the quote, so it becomes due exactly at the
        // quote's time. It still waits: with a latency set, a quote at the due time that came
        // before the order doesn't handle it.
        send(*h, limitOrder(1, true, 100'000, 1, c.latency == 5 ? at(10, 0) - 5 : at(10, 0)));
        EXPECT_EQ(out.rows().size(), c.handledAtOnce ? 1u : 0u) << c.latency;
        ASSERT_EQ(h->openOrders().size(), 1u);
        EXPECT_EQ(h->openOrders()[0].isMatching, c.handledAtOnce);
    }
}

// Each order is acknowledged before it is refused and must not stay open. The limit cases sit
// close to the edge: a sell at 100'000 under a down limit of 100'001, and a buy at 120'001 over
// the quote's 120'000. That last one shows that the quote's limit applies when the handler has
// none of its own.
TEST_F(SnapshotHandlerTest, EntryValidation) {
    struct Case {
        FuturesUserOrderInfo order;
        int64_t handlerUp;
        int64_t handlerDown;
        std::string text;
    };
    const std::string limits = "The user order price cannot be greater than upLimitPrice or less than downLimitPrice.";
    const Case cases[] = {
        {limitOrder(1, true, 100'000, 0, at(10, 0)), 0, 0, "The order qty does not match the requirements."},
        {limitOrder(1, true, 100'000, 1, at(10, 0)), 99'000, 0, limits},
        {limitOrder(1, false, 100'000, 1, at(10, 0)), 0, 100'001, limits},
        {limitOrder(1, true, 120'001, 1, at(10, 0)), 0, 0, limits},   // the quote's own up limit
    };
    for (const Case& c : cases) {
        out.clear();
        auto h = make("universal");
        h->setLimitPrices(c.handlerUp, c.handlerDown);
        auto quote = snapshot(at(10, 0), 0, {{200'000, 5}}, {});
        quote.upLimitPrice = 120'000;
        h->insertQuote(quote);
        send(*h, c.order);
        EXPECT_EQ(out.statuses(), (std::vector<int32_t>{4, -1}));
        EXPECT_EQ(last().text, c.text);
        EXPECT_TRUE(h->openOrders().empty());
    }
}

// No quote is sent, so the empty symbol is noticed before anything could wait. The order and the
// cancel get the same text and differ only in status, -1 and -2.
TEST_F(SnapshotHandlerTest, EmptySymbolRejectsOrdersAndCancels) {
    auto h = make("universal", "");
    send(*h, limitOrder(1, true, 100'000, 1, at(10, 0)));
    send(*h, cancelOrder(1, at(10, 1)));
    EXPECT_EQ(out.statuses(), (std::vector<int32_t>{4, -1, -2}));
    for (const auto& row : out.rows()) {
        if (row.status < 0) {
            EXPECT_EQ(row.text, "The symbol for the user order must not be empty.");
        }
    }
}

TEST_F(SnapshotHandlerTest, UnknownOrderTypeIsRefusedAtEntryAndNeverWaits) {
    auto h = make("universal");
    auto bad = limitOrder(1, true, 100'000, 1, at(10, 0));   // before any quote: it would wait
    bad.orderType = 3;
    send(*h, bad);
    EXPECT_EQ(out.statuses(), (std::vector<int32_t>{4, -1}));
    EXPECT_EQ(last().text, "appendMsg:: UserOrder wrong order Type 3");
    EXPECT_TRUE(h->openOrders().empty());
    // If the bad order had been queued, this quote would process it. The row count staying at 2
    // confirms that nothing was left behind.
    EXPECT_NO_THROW(h->insertQuote(snapshot(at(10, 1), 0, {}, {})));
    EXPECT_EQ(out.rows().size(), 2u);
}

TEST_F(SnapshotHandlerTest, CommodityOrdersBeforeTheNightOpenAreOutsideTradingHours) {
    auto h = make("commodity");
    // The night's call auction holds both until the quote after it, which judges each by its own time.
    h->insertQuote(snapshot(at(20, 55), 0, {{200'000, 5}}, {}));
    send(*h, limitOrder(1, true, 100'000, 1, at(20, 55)));
    send(*h, limitOrder(2, true, 100'000, 1, at(20, 55, 0, 1)));
    EXPECT_TRUE(out.rows().empty());
    // Both orders are released here, but each is judged by the time it was sent. 20:55:00.000
    // counts as before the session and is rejected; one millisecond later is inside, so order 2 is
    // acknowledged and rests below the offer.
    h->insertQuote(snapshot(at(21, 1), 0, {{200'000, 5}}, {}));
    EXPECT_EQ(out.statuses(), (std::vector<int32_t>{4, -1, 4}));
    EXPECT_EQ(out.rows()[1].orderId, 1);
    EXPECT_EQ(out.rows()[1].text, "User orders must be placed during trading hours.");
    ASSERT_EQ(h->openOrders().size(), 1u);
    EXPECT_EQ(h->openOrders()[0].orderId, 2);
}

// The quote at 8:55 starts a new day session, and orders from the evening before don't carry over
// into it. Both the order already resting and the one still waiting for its first quote are
// closed, and the waiting one is acknowledged first so that its cancel has an order to refer to.
TEST_F(SnapshotHandlerTest, FirstDaySessionQuoteCancelsWhatTheNightLeftOpen) {
    auto h = make("commodity");
    // One day is 86'400'000 ms, so this is 21:01 on the evening before the 8:55 quote.
    const int64_t night = at(21, 1) - 86'400'000;
    h->insertQuote(snapshot(night, 0, {{200'000, 5}}, {}));
    send(*h, limitOrder(1, true, 100'000, 2, night));
    send(*h, limitOrder(2, false, 300'000, 3, night + 60'000));   // waits for the next quote
    out.clear();
    h->insertQuote(snapshot(at(8, 55), 0, {{200'000, 5}}, {}));
    // The pending order's acknowledgement and cancel, then the resting order's cancel.
    EXPECT_EQ(out.statuses(), (std::vector<int32_t>{4, 2, 2}));
    EXPECT_EQ(out.quantities(), (std::vector<int64_t>{0, 3, 2}));
    EXPECT_EQ(out.rows()[1].orderId, 2);
    EXPECT_EQ(out.rows()[2].orderId, 1);
    EXPECT_TRUE(h->openOrders().empty());
}

struct Resting {
    int64_t price;
    int64_t qty;
};

// Rests two buys against a quote that crosses nothing, then feeds `next`.
void restBuysThenQuote(SnapshotHandlerTest& t, FuturesSnapshotHandler& h, const ExtraType::FuturesSnapshotInfo& first,
                       const std::vector<Resting>& buys, const ExtraType::FuturesSnapshotInfo& next) {
    h.insertQuote(first);
    int64_t id = 1;
    // Each order carries the first quote's own time, so it enters at once and is already resting
    // when the next quote comes. Ids count up from 1 in list order; clearing the rows removes the
    // acknowledgements.
    for (const Resting& r : buys) t.send(h, limitOrder(id++, true, r.price, r.qty, first.timestamp));
    t.out.clear();
    h.insertQuote(next);
}

// Three signs show that trading reached a resting buy, and each case leaves only one of them able
// to cause the fill. The available quantity is shared in priority order, so the better price is
// served first and the second order gets only what is left.
TEST_F(SnapshotHandlerTest, RestingBuysFillFromTradeEvidence) {
    auto first = snapshot(at(9, 30), 101'000, {{101'000, 9}}, {{98'000, 9}});
    first.lowPrice = 100'500;
    first.highPrice = 102'000;
    struct Case {
        const char* name;
        ExtraType::FuturesSnapshotInfo next;
        std::vector<int64_t> quantities;
        std::vector<double> prices;
        std::vector<int64_t> openAfter;   // open quantity per remaining order, in priority order
    };
    // The last price of 99'500 crosses the buy at 100'000 but not the one at 99'000. The first
    // order gets the 3 available at 99.5, the last price rather than its own, and keeps 2 open.
    auto lastTrade = snapshot(at(9, 31), 99'500, {{101'000, 9}}, {{98'000, 9}});
    lastTrade.totalOfferQty = 3;
    lastTrade.lowPrice = 100'500;
    // The low drops from 100'500 to 99'000 while the last price stays at 101'000. The fill is at
    // the order's own 100.0, and the 4 available are used up by the first order, which leaves it
    // with 1.
    auto newLow = snapshot(at(9, 31), 101'000, {{101'000, 9}}, {{98'000, 9}});
    newLow.lowPrice = 99'000;
    newLow.totalOfferQty = 4;
    // The low doesn't move and the last price stays above both orders, so only the missing bid
    // level counts. Its 9 give 5 to the first order and 4 to the second, each at its own price.
    auto vanished = snapshot(at(9, 31), 101'000, {{101'000, 9}}, {{97'000, 9}});
    vanished.lowPrice = 100'500;
    const Case cases[] = {
        {"last price", lastTrade, {3}, {99.5}, {2, 5}},
        {"new low", newLow, {4}, {100.0}, {1, 5}},
        // the best bid of 98 with 9 has gone: each order at or above 98 takes from those 9
        {"vanished level", vanished, {5, 4}, {100.0, 99.0}, {1}},
    };
    for (const Case& c : cases) {
        auto h = make("commodity");
        restBuysThenQuote(*this, *h, first, {{100'000, 5}, {99'000, 5}}, c.next);
        EXPECT_EQ(out.quantities(), c.quantities) << c.name;
        std::vector<double> prices;
        for (const auto& r : out.rows()) {
            prices.push_back(r.tradePrice);
            EXPECT_EQ(r.fillRole, 1) << c.name;
        }
        EXPECT_EQ(prices, c.prices) << c.name;
        std::vector<int64_t> open;
        for (const auto& o : h->openOrders()) open.push_back(o.openQty);
        EXPECT_EQ(open, c.openAfter) << c.name;
    }
}

// A price of 0 means the quote carries no such value. Read as a number, a last or low of 0 would
// be below any buy and would fill the resting order at 100'000.
TEST_F(SnapshotHandlerTest, QuotesWithoutLastOrExtremesAreNoTradeEvidence) {
    auto first = snapshot(at(9, 30), 101'000, {{101'000, 9}}, {{98'000, 9}});
    first.lowPrice = 99'000;
    first.highPrice = 102'000;
    auto blank = snapshot(at(9, 31), 0, {{101'000, 9}}, {{98'000, 9}});   // null last, low and high
    auto h = make("commodity");
    restBuysThenQuote(*this, *h, first, {{100'000, 5}}, blank);
    h->insertQuote(snapshot(at(9, 32), 0, {{101'000, 9}}, {{98'000, 9}}));
    EXPECT_TRUE(out.rows().empty());
    // A resting sell is not filled by a "new high" after a quote that had none.
    send(*h, limitOrder(9, false, 103'000, 5, at(9, 32)));
    out.clear();
    auto high = snapshot(at(9, 33), 0, {{104'000, 9}}, {{98'000, 9}});
    high.highPrice = 103'500;
    h->insertQuote(high);
    EXPECT_TRUE(out.rows().empty());
}

// The ratio would turn an offered quantity of 2 into 6, but no more than 2 may fill. The cap
// covers the whole quote, not each order: the first buy takes both, and the second, at the same
// price, gets nothing.
TEST_F(SnapshotHandlerTest, MatchingRatiosAboveOneTakeNoMoreThanTheVolume) {
    config.matchingRatio = 3.0;
    auto first = snapshot(at(9, 30), 101'000, {{101'000, 9}}, {{98'000, 9}});
    auto next = snapshot(at(9, 31), 99'500, {{101'000, 9}}, {{98'000, 9}});
    next.totalOfferQty = 2;
    auto h = make("commodity");
    restBuysThenQuote(*this, *h, first, {{100'000, 10}, {100'000, 10}}, next);
    EXPECT_EQ(out.quantities(), (std::vector<int64_t>{2}));
}

TEST_F(SnapshotHandlerTest, QueuePositionComesFromTheQuoteAsReceived) {
    config.outputQueuePosition = 1;
    auto h = make("universal");
    const Levels bids = {{103'000, 10}, {102'000, 10}, {101'000, 10}, {100'000, 7}, {99'000, 4}};
    h->insertQuote(snapshot(at(10, 0), 0, {{200'000, 5}}, bids));
    // For a buy at 100'000 the three bids above it make 30 in 3 levels, its own level holds 7 and
    // the level below holds 4.
    send(*h, limitOrder(1, true, 100'000, 1, at(10, 0)));
    ASSERT_EQ(out.rows().size(), 1u);
    const Row ack = out.rows()[0];
    EXPECT_EQ(ack.status, 4);
    EXPECT_EQ(ack.openVolumeWithBetterPrice, 30);
    EXPECT_EQ(ack.depthWithBetterPrice, 3);
    EXPECT_EQ(ack.openVolumeAtOrderPrice, 7);
    EXPECT_EQ(ack.openVolumeWithWorsePrice, 4);
    EXPECT_EQ(ack.priorOpenVolumeAtOrderPrice, kNullLong);

    // A rejected order's row carries nulls.
    send(*h, limitOrder(2, true, 100'000, 0, at(10, 0)));
    EXPECT_EQ(last().status, -1);
    EXPECT_EQ(last().openVolumeWithBetterPrice, kNullLong);
    EXPECT_EQ(last().depthWithBetterPrice, INT_MIN);

    // A sell at the best ask counts that level as at its price; a pending order has no position.
    send(*h, limitOrder(3, false, 200'000, 1, at(10, 0)));
    send(*h, limitOrder(4, false, 210'000, 1, at(10, 5)));
    auto open = h->openOrders();
    ASSERT_EQ(open.size(), 3u);
    EXPECT_EQ(open[1].orderId, 3);
    EXPECT_EQ(open[1].positionValues[2], 5);
    EXPECT_EQ(open[1].positionValues[0], 0);
    EXPECT_EQ(open[2].positionValues[0], kNullLong);
    EXPECT_EQ(open[2].depthWithBetterPrice, INT_MIN);
}

// Either way reset empties the order lists, sets the quote time back to 0 and returns the up limit
// to no limit. The flag only decides whether the closed orders are reported: with false they
// vanish without a row.
TEST_F(SnapshotHandlerTest, ResetCancelsWhatIsOpenOnlyWhenAsked) {
    for (bool cancelOpen : {false, true}) {
        out.clear();
        auto h = make("universal");
        h->insertQuote(snapshot(at(10, 0), 0, {{200'000, 5}}, {}));
        send(*h, limitOrder(1, true, 100'000, 2, at(10, 0)));
        send(*h, limitOrder(2, true, 100'000, 3, at(10, 1)));   // pending
        out.clear();
        h->reset(cancelOpen);
        if (cancelOpen) {
            EXPECT_EQ(out.statuses(), (std::vector<int32_t>{4, 2, 2}));
            EXPECT_EQ(out.quantities(), (std::vector<int64_t>{0, 3, 2}));
            // At the last quote time, the pending order's rows too: not at its own later time.
            for (const auto& r : out.rows()) EXPECT_EQ(r.time, at(10, 0));
        } else {
            EXPECT_TRUE(out.rows().empty());
        }
        EXPECT_TRUE(h->openOrders().empty());
        EXPECT_EQ(h->lastQuoteTime(), 0);
        EXPECT_EQ(h->upLimitPrice(), std::numeric_limits<int64_t>::max());
    }
}

// An up limit of 0 stands for none and is stored as the largest value, so a down limit of
// 3'000'000 passes the order check beside it. A pair with the up limit below the down limit throws
// before either field changes, so the earlier 50'000 and 40'000 survive.
TEST_F(SnapshotHandlerTest, LimitPricesAreCheckedBeforeTheyAreStored) {
    auto h = make("commodity");
    h->setLimitPrices(0, 3'000'000);
    EXPECT_EQ(h->upLimitPrice(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(h->downLimitPrice(), 3'000'000);
    h->setLimitPrices(50'000, 40'000);
    try {
        h->setLimitPrices(10'000, 20'000);
        FAIL() << "expected an error";
    } catch (const hcx::RuntimeException& e) {
        EXPECT_STREQ(e.what(), "upLimitPrice must be not less than downLimitPrice");
    }
    EXPECT_EQ(h->upLimitPrice(), 50'000);
    EXPECT_EQ(h->downLimitPrice(), 40'000);
}

// The numbers follow the order of writing, not the handler: a's acknowledgement is 1, b's is 2,
// and a's cancel is 3. Numbering per handler would give 1, 1, 2 instead.
TEST_F(SnapshotHandlerTest, SequenceNumbersRunAcrossHandlers) {
    extra.outputSeqNum = true;
    auto a = make("universal", "a");
    auto b = make("universal", "b");
    a->insertQuote(snapshot(at(10, 0), 0, {{200'000, 5}}, {}));
    b->insertQuote(snapshot(at(10, 0), 0, {{200'000, 5}}, {}));
    send(*a, limitOrder(1, true, 100'000, 1, at(10, 0)));
    send(*b, limitOrder(2, true, 100'000, 1, at(10, 0)));
    send(*a, cancelOrder(1, at(10, 1)));   // waits for the next quote of "a"
    a->insertQuote(snapshot(at(10, 2), 0, {{200'000, 5}}, {}));
    std::vector<int64_t> seq;
    for (const auto& r : out.rows()) seq.push_back(r.seqNum);
    EXPECT_EQ(seq, (std::vector<int64_t>{1, 2, 3}));
}

// The first order takes both levels and produces three rows, but the write fails and the exception
// reaches the caller. The matching isn't undone; the rows stay queued and go out ahead of the next
// order's acknowledgement, in their original order and without duplicates.
TEST_F(SnapshotHandlerTest, FailedAppendKeepsTheUnwrittenRowsForTheNextFlush) {
    auto h = make("universal");
    h->insertQuote(snapshot(at(10, 0), 100'000, {{100'000, 1}, {100'500, 1}}, {}));
    out.failNextAppends(1);
    EXPECT_ANY_THROW(send(*h, limitOrder(1, true, 101'000, 2, at(10, 0))));
    EXPECT_TRUE(out.rows().empty());
    send(*h, limitOrder(2, true, 90'000, 1, at(10, 0)));
    EXPECT_EQ(out.statuses(), (std::vector<int32_t>{4, 0, 1, 4}));
    std::vector<int64_t> ids;
    for (const auto& r : out.rows()) ids.push_back(r.orderId);
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 1, 1, 2}));
}

}  // namespace

namespace {

// A reset whose write fails has still closed the orders: its cancel rows reach the table once,
// with the next flush, and a second reset finds nothing to cancel.
TEST_F(SnapshotHandlerTest, ResetWhoseWriteFailsCancelsEachOrderOnce) {
    auto h = make("universal");
    restOneBuy(*this, *h, at(10, 0));
    out.failNextAppends(1);
    EXPECT_ANY_THROW(h->reset(true));
    EXPECT_TRUE(h->openOrders().empty());
    // No orders are open by now, so this call adds no cancel of its own; it only writes the row
    // the failed call left behind. A handler that closed orders after writing would report the
    // cancel twice.
    h->reset(true);
    EXPECT_EQ(out.statuses(), (std::vector<int32_t>{ORDER_CANCELLED}));
}

}  // namespace
