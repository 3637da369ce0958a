// The snapshot handlers' shared part: which snapshot an order meets and when (latency, first quote,
// call auctions, the close, later days), cancels, the after-close sweep, reset, and queue positions.
// The exchange matching is replaced by a recording stand-in.
#include <gtest/gtest.h>

#include <algorithm>

#include "Stock/SnapshotTestSupport.h"
#include "Stock/StockSnapshotHandler.h"

namespace {

using namespace snaptest;

// Records which order met which snapshot, and when. A new order is validated and acknowledged and
// then rests (or fills at once with fillOnEntry); a resting order fills at the snapshot's last price.
class RecordingHandler : public StockSnapshotHandler {
public:
    using StockSnapshotHandler::StockSnapshotHandler;
    // One call into the matching hooks. The time field is the matching time passed to the hook,
    // while quoteTime is the timestamp of the snapshot handed over with it. The two differ when a
    // waiting order is released by a newer quote but still meets the older snapshot.
    struct Meeting {
        long long orderId;
        long long time;
        long long quoteTime;
        bool resting;
    };
    std::vector<Meeting> meetings;
    // When set, an order is filled inside handleUserOrder and has nothing left to rest, so a later
    // quote cannot add a second meeting for it.
    bool fillOnEntry = false;

protected:
    // Both paths write the acknowledgement row first, so a refused order shows ORDER_ACCEPTED
    // followed by ORDER_REJECTED. A refused order returns before it is recorded, which lets the
    // tests read an entry in meetings as proof that the order passed validation.
    void handleUserOrder(HqSnapshotInfo& quote, UserOrderInfo& o, long long time) override {
        const std::string reason = isValidUserOrder(o);
        if (!reason.empty()) {
            outputEntrustInfo(o, time, 0, false);
            rejectOrder(o, time, ORDER_REJECTED, reason);
            return;
        }
        outputEntrustInfo(o, time, 0, false);
        meetings.push_back({o.orderId, time, quote.timestamp, false});
        if (fillOnEntry) fill(quote, o, time);
    }
    void matchOrderByCurrentBook(HqSnapshotInfo&, UserOrderInfo&, long long) override {}
    // The resting flag is stored as the base class passes it, so the tests can tell a later
    // meeting from an order's entry. Setting matched and filling the whole remainder means one
    // meeting is enough to take the order out of the book.
    void matchLimitOrderByCurrentBook(HqSnapshotInfo& quote, long long time, UserOrderInfo& o, bool resting,
                                      bool& matched, long long) override {
        meetings.push_back({o.orderId, time, quote.timestamp, resting});
        matched = true;
        fill(quote, o, time);
    }

private:
    void fill(const HqSnapshotInfo& quote, UserOrderInfo& o, long long time) {
        // Prices are integers in thousandths, so a last price of 10010 is reported as 10.01. The
        // row has to be written before remainQty is zeroed, because the remaining quantity is what
        // it reports as traded.
        fillMatchResultTable(symbol, o, time, quote.lastPrice / 1000.0, o.remainQty, ORDER_FILLED, 0, "", true);
        o.remainQty = 0;
    }
};

using F = Fixture<RecordingHandler>;

// The mutual field switches on mutualTrigger and dayBars sets dataType to 5. The closePrice field
// is what getClosePrice must return after the snapshot, with 0 meaning that no close has been
// taken yet.
struct QuoteTimeCase {
    const char* name;
    long long time;
    bool mutual;
    bool dayBars;
    bool matchesResting;
    long long closePrice;
};

class SnapshotQuoteTime : public ::testing::TestWithParam<QuoteTimeCase> {};

// An order is put to rest at 09:40 and a second snapshot arrives at the time under test. The
// snapshot must be installed whatever the time, and only the matching of resting orders depends on
// it, so the two are checked separately.
TEST_P(SnapshotQuoteTime, DecidesWhetherRestingOrdersMeetTheSnapshot) {
    const QuoteTimeCase& c = GetParam();
    F f([&](Config& config, ExtraType::MESExtraConfig& extra) {
        extra.mutualTrigger = c.mutual;
        if (c.dayBars) config.dataType = 5;
    });
    // The first quote is at 09:40 in every case, so the cases with an earlier time also send the
    // clock backwards.
    HqSnapshotInfo first = snapshot(at(9, 40, 0));
    f.handler->insertQuote(first);
    UserOrderInfo o = order(1, true, 5, 10000, 100, at(9, 40, 0));
    f.handler->insertUserOrder(o);
    ASSERT_EQ(f.handler->buyOrders.size(), 1u);
    // Entering the book has already recorded a meeting. It is dropped so that the count below
    // covers just what the second snapshot causes.
    f.handler->meetings.clear();

    // The last price of 10010 serves twice: it is the fill price of the recording handler and the
    // value expected as the close price when the snapshot falls after 15:00.
    HqSnapshotInfo next = snapshot(c.time, {}, {}, 10010);
    f.handler->insertQuote(next);
    EXPECT_EQ(f.handler->current().timestamp, c.time) << "the snapshot is replaced in every case";
    EXPECT_EQ(f.handler->meetings.size(), c.matchesResting ? 1u : 0u);
    EXPECT_EQ(f.handler->buyOrders.size(), c.matchesResting ? 0u : 1u);
    EXPECT_EQ(f.handler->getClosePrice(), c.closePrice);
    if (c.matchesResting) {
        const INDEX last = f.details->size() - 1;
        EXPECT_EQ(f.intAt(DetailField::OrderTradeFlag, last), 1) << "a resting order's fill";
        // Never shown before the order took effect.
        EXPECT_EQ(f.longAt(DetailField::TradeTime, last), std::max(c.time, at(9, 40, 0)));
    }
}

// The times sit on the edges of the windows. Resting orders are passed over from 09:15:00.000 to
// 09:29:59.999 and from 14:57:00.000 up to and including 15:00:00.000. One millisecond later they
// are matched again and the last price becomes the close price. With mutualTrigger or day bars the
// opening call no longer holds them back.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotQuoteTime,
    ::testing::Values(QuoteTimeCase{"BeforeTheOpeningCall", at(9, 14, 59, 999), false, false, true, 0},
                      QuoteTimeCase{"OpeningCallStart", at(9, 15, 0), false, false, false, 0},
                      QuoteTimeCase{"OpeningCall", at(9, 20, 0), false, false, false, 0},
                      QuoteTimeCase{"OpeningCallEnd", at(9, 29, 59, 999), false, false, false, 0},
                      QuoteTimeCase{"ContinuousTrading", at(9, 30, 0), false, false, true, 0},
                      QuoteTimeCase{"BeforeTheClosingCall", at(14, 56, 59, 999), false, false, true, 0},
                      QuoteTimeCase{"ClosingCall", at(14, 57, 0), false, false, false, 0},
                      QuoteTimeCase{"ExactlyTheClose", at(15, 0, 0), false, false, false, 0},
                      QuoteTimeCase{"AfterTheClose", at(15, 0, 0, 1), false, false, true, 10010},
                      QuoteTimeCase{"MutualOpeningCall", at(9, 20, 0), true, false, true, 0},
                      QuoteTimeCase{"MutualAfterTheClose", at(15, 30, 0), true, false, true, 10010},
                      QuoteTimeCase{"DayBarsOpeningCall", at(9, 20, 0), false, true, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Once a snapshot later than 15:00:00 has been taken, another of the same day is dropped: the one
// at 15:05:00 leaves 15:00:03 in place. A snapshot of the next day is installed and sets the close
// price back to 0.
TEST(SnapshotQuoteTime, AfterTheCloseOnlyALaterDayIsAccepted) {
    F f;
    HqSnapshotInfo q1 = snapshot(at(9, 40, 0));
    f.handler->insertQuote(q1);
    HqSnapshotInfo close = snapshot(at(15, 0, 3), {}, {}, 10050);
    f.handler->insertQuote(close);
    ASSERT_EQ(f.handler->getClosePrice(), 10050);

    UserOrderInfo o = order(1, true, 5, 10000, 100, at(15, 0, 3));
    HqSnapshotInfo sameDay = snapshot(at(15, 5, 0));
    f.handler->insertQuote(sameDay);
    EXPECT_EQ(f.handler->current().timestamp, at(15, 0, 3)) << "closed for the day";

    HqSnapshotInfo nextDay = snapshot(at(9, 31, 0, 0, 1), {}, {}, 10100);
    f.handler->insertQuote(nextDay);
    EXPECT_EQ(f.handler->current().timestamp, at(9, 31, 0, 0, 1)) << "a later day opens again";
    EXPECT_EQ(f.handler->getClosePrice(), 0) << "the previous day's close no longer bounds fills";
    // The order is moved to the new day's quote time. With no latency it is then due on insertion
    // and meets the snapshot just installed.
    o.sendingTime = at(9, 31, 0, 0, 1);
    f.handler->insertUserOrder(o);
    ASSERT_EQ(f.handler->meetings.size(), 1u);
    EXPECT_EQ(f.handler->meetings[0].quoteTime, at(9, 31, 0, 0, 1));
}

// With latency and no quote yet, the order waits without writing a row. The first quote is a
// special case: there is no earlier snapshot to meet, so the new one is installed before the
// waiting orders are handled. Later quotes work the other way round, as the SnapshotRelease cases
// show.
TEST(SnapshotFirstQuote, WaitingOrdersMeetTheFirstSnapshotAsNewOrders) {
    F f([](Config& c, ExtraType::MESExtraConfig&) { c.latency = 10; });
    f.handler->fillOnEntry = true;
    UserOrderInfo o = order(1, true, 5, 10000, 100, at(9, 30, 0));
    f.handler->insertUserOrder(o);
    EXPECT_EQ(f.details->size(), 0) << "no row before the order meets a quote";
    HqSnapshotInfo q = snapshot(at(9, 31, 0));
    f.handler->insertQuote(q);
    ASSERT_EQ(f.handler->meetings.size(), 1u);
    EXPECT_EQ(f.handler->meetings[0].quoteTime, at(9, 31, 0)) << "installed before the waiting orders";
    EXPECT_EQ(f.statuses(), (std::vector<int>{ORDER_ACCEPTED, ORDER_FILLED}));
    // Flag 2 marks a fill on entry, where a resting order's fill carries 1.
    EXPECT_EQ(f.intAt(DetailField::OrderTradeFlag, 1), 2);
}

// The latency is in milliseconds and is added to the sent time to give the moment the order takes
// effect. The fields metAt and metQuote are the expected matching time and snapshot time of its
// first meeting.
struct ReleaseCase {
    const char* name;
    int latency;
    long long sent;
    std::vector<long long> quotes;  // after a first quote at 09:31:00
    long long metAt;                // 0: still waiting
    long long metQuote;
};

class SnapshotRelease : public ::testing::TestWithParam<ReleaseCase> {};

// After the first quote, a waiting order is handled against the snapshot already held, before the
// arriving one replaces it. An order therefore never sees, as a new order, the quote that released
// it.
TEST_P(SnapshotRelease, AnOrderMeetsTheSnapshotHeldWhenItsTimeHasPassed) {
    const ReleaseCase& c = GetParam();
    F f([&](Config& config, ExtraType::MESExtraConfig&) { config.latency = c.latency; });
    HqSnapshotInfo first = snapshot(at(9, 31, 0));
    f.handler->insertQuote(first);
    UserOrderInfo o = order(1, true, 5, 10000, 100, c.sent);
    f.handler->insertUserOrder(o);
    for (long long t : c.quotes) {
        HqSnapshotInfo q = snapshot(t);
        f.handler->insertQuote(q);
    }
    // An order that is still waiting must be found in unhandledOrders, which rules out that it was
    // silently lost.
    if (c.metAt == 0) {
        EXPECT_TRUE(f.handler->meetings.empty());
        EXPECT_EQ(f.handler->unhandledOrders.size(), 1u);
        return;
    }
    // The count is left open because an order that is not filled on entry stays in the book and
    // may meet a following snapshot as a resting order. Its entry is the first meeting, and that
    // is the one checked.
    ASSERT_FALSE(f.handler->meetings.empty());
    EXPECT_EQ(f.handler->meetings[0].time, c.metAt);
    EXPECT_EQ(f.handler->meetings[0].quoteTime, c.metQuote);
    EXPECT_FALSE(f.handler->meetings[0].resting);
}

// Release needs a quote strictly later than the effective time. Sent at 09:30:59.995 with latency
// 5, an order is due at 09:31:00.000 and the quote of that very time does not release it. Without
// latency, an order sent at 09:31:03 waits through the 09:31:03 quote, is released by 09:31:06 and
// meets the 09:31:03 snapshot. On insertion, however, an order without latency that carries the
// held quote's time is handled at once. UNLIMITED_LATENCY ignores the sent time and uses the held
// quote's time.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotRelease,
    ::testing::Values(
        ReleaseCase{"NoLatencyAtTheQuoteTime", 0, at(9, 31, 0), {}, at(9, 31, 0), at(9, 31, 0)},
        ReleaseCase{"NoLatencyNotReleasedAtItsOwnTime", 0, at(9, 31, 3), {at(9, 31, 3)}, 0, 0},
        ReleaseCase{"NoLatencyReleasedByTheNextQuote", 0, at(9, 31, 3), {at(9, 31, 3), at(9, 31, 6)}, at(9, 31, 6),
                    at(9, 31, 3)},
        ReleaseCase{"LatencyDueAtTheQuoteTimeWaits", 5, at(9, 30, 59, 995), {}, 0, 0},
        ReleaseCase{"LatencyMeetsThePreviousSnapshot", 5, at(9, 31, 1), {at(9, 31, 3)}, at(9, 31, 3), at(9, 31, 0)},
        ReleaseCase{"UnlimitedLatencyAtOnce", UNLIMITED_LATENCY, at(9, 31, 5), {}, at(9, 31, 0), at(9, 31, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

// These orders are refused on insertion and must not be left in unhandledOrders. An empty symbol
// gives a different status for an order than for a cancel (type 6). A market order without latency
// cannot wait for a price, so it is refused when no quote has arrived.
TEST(SnapshotIntake, RefusalsBeforeAnyMatching) {
    struct Case {
        const char* name;
        const char* symbol;
        int type;
        int status;
        const char* text;
    } cases[] = {
        {"EmptySymbolOrder", "", 5, ORDER_REJECTED, "The symbol for the user order must not be empty."},
        {"EmptySymbolCancel", "", 6, CANCEL_REJECTED, "The symbol for the user order must not be empty."},
        {"MarketBeforeAnyQuote", "000001", 1, ORDER_REJECTED, "No quotes are available for this market order. "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        F f({}, c.symbol);
        UserOrderInfo o = order(1, true, c.type, 10000, 100, at(9, 31, 0));
        f.handler->insertUserOrder(o);
        ASSERT_GE(f.details->size(), 1);
        // The last row is checked because the refusal may follow an acknowledgement row.
        const INDEX last = f.details->size() - 1;
        EXPECT_EQ(f.intAt(DetailField::OrderStatus, last), c.status);
        // The text is compared in full, including the trailing space of the market order message.
        EXPECT_EQ(f.textAt(DetailField::RejectText, last), c.text);
        EXPECT_TRUE(f.handler->unhandledOrders.empty());
    }
}

// The counterpart of the refusal above: with latency, a market order sent before any quote is kept
// and meets the first one.
TEST(SnapshotIntake, MarketOrderWithLatencyWaitsForTheFirstQuote) {
    F f([](Config& c, ExtraType::MESExtraConfig&) { c.latency = 10; });
    UserOrderInfo o = order(1, true, 1, 0, 100, at(9, 31, 0));
    f.handler->insertUserOrder(o);
    EXPECT_EQ(f.handler->unhandledOrders.size(), 1u);
    HqSnapshotInfo q = snapshot(at(9, 31, 3));
    f.handler->insertQuote(q);
    ASSERT_EQ(f.handler->meetings.size(), 1u);
    EXPECT_EQ(f.handler->meetings[0].quoteTime, at(9, 31, 3));
}

// Sent at 15:00:00.000 with latency 10, the order takes effect at 15:00:00.010, exactly the time
// of the second quote, so that quote does not release it. The sweep after the close then has to
// reject it, or it would wait for ever.
TEST(SnapshotCloseSweep, WaitingOrdersAtTheCloseAreRejected) {
    F f([](Config& c, ExtraType::MESExtraConfig&) { c.latency = 10; });
    HqSnapshotInfo q1 = snapshot(at(14, 59, 59, 0));
    f.handler->insertQuote(q1);
    UserOrderInfo o = order(1, true, 5, 10000, 100, at(15, 0, 0, 0));
    f.handler->insertUserOrder(o);
    HqSnapshotInfo q2 = snapshot(at(15, 0, 0, 10));
    f.handler->insertQuote(q2);
    EXPECT_TRUE(f.handler->unhandledOrders.empty());
    EXPECT_TRUE(f.handler->buyOrders.empty());
    EXPECT_EQ(f.statuses(), (std::vector<int>{ORDER_ACCEPTED, ORDER_REJECTED}));
    EXPECT_EQ(f.textAt(DetailField::RejectText, 1), "User orders must be placed during trading hours.");
}

// With day bars a quote at exactly 15:00:00 already triggers the sweep. Both orders take effect 10
// ms later and are still waiting. The market order has no price to rest at and is rejected, while
// the limit order moves to sellOrders. Two rows in total for the two orders show that resting this
// way adds no fill.
TEST(SnapshotCloseSweep, AValidMarketOrderOfDayBarsGetsARowInsteadOfVanishing) {
    F f([](Config& c, ExtraType::MESExtraConfig&) {
        c.latency = 10;
        c.dataType = 5;
    });
    std::vector<UserOrderInfo> orders = {order(1, true, 1, 0, 100, at(15, 0, 0)),
                                         order(2, false, 5, 10000, 100, at(15, 0, 0))};
    for (UserOrderInfo& o : orders) f.handler->insertUserOrder(o);
    HqSnapshotInfo q = snapshot(at(15, 0, 0));
    f.handler->insertQuote(q);
    EXPECT_TRUE(f.handler->unhandledOrders.empty());
    EXPECT_EQ(f.statuses(), (std::vector<int>{ORDER_ACCEPTED, ORDER_REJECTED}));
    EXPECT_EQ(f.longAt(DetailField::OrderId, 1), 1);
    EXPECT_EQ(f.textAt(DetailField::RejectText, 1), "Market orders cannot be handled after the close.");
    EXPECT_EQ(f.handler->sellOrders.size(), 1u) << "a limit order rests unmatched";
}

// Waiting messages run in the order of their effective times, not of their insertion: order 2 is
// inserted before the cancel but must come after it.
TEST(SnapshotCancel, ACancelEffectiveBeforeTheOrderRunsFirst) {
    F f([](Config& c, ExtraType::MESExtraConfig&) { c.latency = 10; });
    HqSnapshotInfo q1 = snapshot(at(9, 31, 0));
    f.handler->insertQuote(q1);
    // The order takes effect at 09:31:00.020, the cancel of a resting order at 09:31:00.011.
    UserOrderInfo resting = order(1, false, 5, 10100, 100, at(9, 30, 0));
    f.handler->insertUserOrder(resting);
    ASSERT_EQ(f.handler->sellOrders.size(), 1u);
    UserOrderInfo later = order(2, true, 5, 10000, 100, at(9, 31, 0, 10));
    f.handler->insertUserOrder(later);
    UserOrderInfo cancel = cancelOf(1, at(9, 31, 0, 1));
    f.handler->insertUserOrder(cancel);
    // The rows and meetings of the resting order's entry are removed, so that row 0 is the first
    // thing the second quote causes.
    f.details->clear();
    f.handler->meetings.clear();
    HqSnapshotInfo q2 = snapshot(at(9, 31, 3));
    f.handler->insertQuote(q2);
    ASSERT_GE(f.details->size(), 2);
    EXPECT_EQ(f.longAt(DetailField::OrderId, 0), 1);
    EXPECT_EQ(f.intAt(DetailField::OrderStatus, 0), ORDER_CANCELLED);
    EXPECT_EQ(f.longAt(DetailField::OrderId, 1), 2);
    EXPECT_TRUE(f.handler->sellOrders.empty());
}

// The order takes effect at 09:31:00.510 and the cancel at 09:31:01.010. When the cancel runs, its
// target is still waiting, so the target is first handled against the held snapshot and the cancel
// then removes what is left.
TEST(SnapshotCancel, MutualTriggerCancelLetsItsPendingTargetTradeFirst) {
    F f([](Config& c, ExtraType::MESExtraConfig& extra) {
        c.latency = 10;
        extra.mutualTrigger = true;
    });
    HqSnapshotInfo q1 = snapshot(at(9, 31, 0));
    f.handler->insertQuote(q1);
    UserOrderInfo o = order(1, true, 5, 10000, 100, at(9, 31, 0, 500));
    f.handler->insertUserOrder(o);
    // Moving latestQuoteTime forward makes the cancel due as soon as it is inserted, without
    // another snapshot reaching this handler. It is also the time at which the target is matched.
    f.extra.latestQuoteTime = at(9, 31, 2);
    UserOrderInfo cancel = cancelOf(1, at(9, 31, 1));
    f.handler->insertUserOrder(cancel);
    ASSERT_EQ(f.handler->meetings.size(), 1u) << "the target met the snapshot before the cancel";
    EXPECT_EQ(f.handler->meetings[0].time, at(9, 31, 2));
    EXPECT_TRUE(f.handler->unhandledOrders.empty());
    EXPECT_TRUE(f.handler->buyOrders.empty()) << "the cancel took what rested";
    EXPECT_EQ(f.intAt(DetailField::OrderStatus, f.details->size() - 1), ORDER_CANCELLED);
}

// All three messages are due by 09:31:03. With false as the second argument, both orders are
// acknowledged and the cancel runs, but order 1 stays in unhandledOrders. Passing true afterwards
// makes it meet the snapshot.
TEST(SnapshotTrigger, DueOrdersAreAcknowledgedAndDueCancelsExecuted) {
    F f([](Config& c, ExtraType::MESExtraConfig& extra) {
        c.latency = 10;
        extra.mutualTrigger = true;
    });
    HqSnapshotInfo q1 = snapshot(at(9, 31, 0));
    f.handler->insertQuote(q1);
    f.extra.latestQuoteTime = at(9, 31, 0);
    std::vector<UserOrderInfo> orders = {order(1, true, 5, 10000, 100, at(9, 31, 1)),
                                         order(2, true, 5, 10000, 200, at(9, 31, 1)), cancelOf(2, at(9, 31, 2))};
    for (UserOrderInfo& o : orders) f.handler->insertUserOrder(o);
    f.handler->triggerUserOrder(at(9, 31, 3), false);
    EXPECT_EQ(f.statuses(), (std::vector<int>{ORDER_ACCEPTED, ORDER_ACCEPTED, ORDER_CANCELLED}));
    EXPECT_EQ(f.longAt(DetailField::TradeQty, 2), 200);
    // The cancel's target met the snapshot before it was cancelled; the other order still waits.
    ASSERT_EQ(f.handler->meetings.size(), 1u);
    EXPECT_EQ(f.handler->meetings[0].orderId, 2);
    ASSERT_EQ(f.handler->unhandledOrders.size(), 1u);
    f.handler->triggerUserOrder(at(9, 31, 4), true);
    EXPECT_EQ(f.handler->meetings.size(), 2u);
    EXPECT_TRUE(f.handler->unhandledOrders.empty());
}

// The order takes effect 10 ms after the only quote, so it is waiting and has no row yet when
// reset is called. Cancelling it writes the acknowledgement as well as the cancellation, for the
// full 300.
TEST(SnapshotReset, CancelsEveryOpenOrderAndStartsOver) {
    F f([](Config& c, ExtraType::MESExtraConfig&) { c.latency = 10; });
    HqSnapshotInfo q1 = snapshot(at(9, 31, 0));
    f.handler->insertQuote(q1);
    UserOrderInfo waiting = order(1, true, 5, 10000, 300, at(9, 31, 0));
    f.handler->insertUserOrder(waiting);
    ASSERT_EQ(f.details->size(), 0);
    f.handler->reset(true);
    EXPECT_EQ(f.statuses(), (std::vector<int>{ORDER_ACCEPTED, ORDER_CANCELLED}));
    EXPECT_EQ(f.longAt(DetailField::TradeQty, 1), 300);
    // Both rows at the last quote time, not at the order's own later one no quote reached.
    EXPECT_EQ(f.longAt(DetailField::TradeTime, 0), at(9, 31, 0));
    EXPECT_EQ(f.longAt(DetailField::TradeTime, 1), at(9, 31, 0));
    EXPECT_TRUE(f.handler->unhandledOrders.empty());
    EXPECT_EQ(f.handler->lastQuoteTime, 0);
    EXPECT_EQ(f.handler->current().timestamp, 0);

    // Without cancelling: no rows; the next quote is a first quote again.
    UserOrderInfo again = order(2, true, 5, 10000, 100, at(9, 32, 0));
    f.handler->insertUserOrder(again);
    // The rows written by the first reset are still in the table. Without this clear, the size
    // check after reset(false) could not show that it writes none.
    f.details->clear();
    f.handler->reset(false);
    EXPECT_EQ(f.details->size(), 0);
    EXPECT_TRUE(f.handler->unhandledOrders.empty());
    f.handler->fillOnEntry = true;
    UserOrderInfo third = order(3, true, 5, 10000, 100, at(9, 33, 0));
    f.handler->insertUserOrder(third);
    HqSnapshotInfo q2 = snapshot(at(9, 34, 0));
    f.handler->insertQuote(q2);
    // A single meeting shows that order 2 was dropped by the reset and did not come back with the
    // new first quote.
    ASSERT_EQ(f.handler->meetings.size(), 1u);
    EXPECT_EQ(f.handler->meetings[0].quoteTime, at(9, 34, 0));
}

// Better and worse are seen from the order's own side. For a buy at 10000 the bids above give 100
// + 200 = 300 in two levels, 300 are at the price and 400 below. A buy at 10050 is ahead of every
// bid, so all 1000 count as worse. The sells are counted against the offers in the same way, with
// lower prices being better.
TEST(SnapshotQueuePositionTest, CountsTheLevelsOfTheOrderSide) {
    F f([](Config& c, ExtraType::MESExtraConfig&) { c.outputQueuePosition = 1; });
    HqSnapshotInfo q = snapshot(at(9, 31, 0), {{10020, 100}, {10010, 200}, {10000, 300}, {9990, 400}},
                                {{10030, 500}, {10040, 600}});
    f.handler->insertQuote(q);
    struct Case {
        bool isBuy;
        long long price;
        long long better, worse, same, depth;
    } cases[] = {
        {true, 10000, 300, 400, 300, 2},
        {true, 10050, 0, 1000, 0, 0},
        {false, 10040, 500, 0, 600, 1},
        {false, 10000, 0, 1100, 0, 0},
    };
    for (const Case& c : cases) {
        const OrderLastPosition p = f.handler->getOrderPosition(c.isBuy, c.price);
        EXPECT_EQ(p.openVolumeWithBetterPrice, c.better);
        EXPECT_EQ(p.openVolumeWithWorsePrice, c.worse);
        EXPECT_EQ(p.openVolumeAtOrderPrice, c.same);
        EXPECT_EQ(p.depthWithBetterPrice, c.depth);
    }
    // Fills carry the position, acknowledgements do not; the prior volume is shown only in
    // matching mode 2.
    f.handler->fillOnEntry = true;
    UserOrderInfo o = order(1, true, 5, 10000, 100, at(9, 31, 0));
    f.handler->insertUserOrder(o);
    ASSERT_EQ(f.statuses(), (std::vector<int>{ORDER_ACCEPTED, ORDER_FILLED}));
    // LLONG_MIN is what an unset position reads as, so it must not be mistaken for a volume of 0.
    EXPECT_EQ(f.longAt(DetailField::Position0, 0), LLONG_MIN);
    EXPECT_EQ(f.longAt(DetailField::Position0, 1), 300);
    EXPECT_EQ(f.longAt(DetailField::Position2, 1), 300);
    EXPECT_EQ(f.longAt(DetailField::Position3, 1), LLONG_MIN);
}

// With the default configuration the lookup returns 0 although 300 are bid at exactly this price,
// because the levels were not stored for it.
TEST(SnapshotQueuePositionTest, NotCopiedWhenTheOutputIsOff) {
    F f;
    HqSnapshotInfo q = snapshot(at(9, 31, 0), {{10000, 300}});
    f.handler->insertQuote(q);
    EXPECT_EQ(f.handler->getOrderPosition(true, 10000).openVolumeAtOrderPrice, 0);
}

}  // namespace
