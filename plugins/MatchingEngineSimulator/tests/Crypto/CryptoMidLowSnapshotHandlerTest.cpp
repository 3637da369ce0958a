// The crypto bar handler: minute and day rules, the volume cap, the limit guards, pending
// orders and cancellations, trigger kinds and reset.
#include <gtest/gtest.h>

#include <memory>

#include "Crypto/CryptoMidLowSnapshotHandler.h"
#include "CryptoTestSupport.h"

using namespace crypto_test;

namespace {

// Low comes before high in the arguments, unlike the usual open, high, low, close. The limit
// fields are not set here; a test that needs them assigns them afterwards.
CryptoMidFreqHqInfo bar(int64_t time, const char* open, const char* low, const char* high, const char* close,
                        const char* volume) {
    CryptoMidFreqHqInfo b;
    b.timestamp = time;
    b.open = d(open);
    b.low = d(low);
    b.high = d(high);
    b.close = d(close);
    b.volume = d(volume);
    return b;
}

// The handler is built on first use, so a test can still change config in its body; settings that
// shape the output tables must be in place before the first order or quote. handler_ is declared
// last and so destroyed first, while the config, extra and tables it was given still exist.
class CryptoBarHandlerTest : public ::testing::Test {
protected:
    CryptoBarHandlerTest() {
        config.dataType = 14;
        config.outputRejectDetails = true;
        config.outputOrderTradeFlag = true;
    }
    CryptoMidLowSnapshotHandler& handler() {
        if (!handler_) {
            tables.build(config, false);
            handler_ = std::make_unique<CryptoMidLowSnapshotHandler>("BTC", &config, tables.tables(), kScale, extra);
        }
        return *handler_;
    }
    // Taking the order by value gives insertUserOrder a named object even when the test passes a
    // temporary.
    void order(CryptoUserOrderInfo o) { handler().insertUserOrder(o); }
    void quote(const CryptoMidFreqHqInfo& b) { handler().insertQuote(b); }

    Config config;
    ExtraType::MESExtraConfig extra;
    Tables tables;
    std::unique_ptr<CryptoMidLowSnapshotHandler> handler_;
};

// A minute market order does not wait for a bar as a limit order does: with no bar yet it is
// acknowledged and refused straight away.
TEST_F(CryptoBarHandlerTest, AMinuteMarketOrderBeforeAnyBarIsRefused) {
    order(marketOrder(1, true, d("1"), 1000));
    const std::vector<Row> rows = tables.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].status, 4);
    EXPECT_EQ(rows[1].status, -1);
    EXPECT_EQ(rows[1].text, "There are no available quotes earlier than the market order time when dataType is 4.");
}

// With no bar to match against, the order at time 1000 is listed as open but not matching, and
// writes no row. The bar's low of 100 is below the limit of 105, so it fills, at 105 and not at
// the open of 104. Its acknowledgement carries the bar's time, 60000.
TEST_F(CryptoBarHandlerTest, APendingLimitOrderIsReleasedAndFillsAtItsLimit) {
    order(limitOrder(1, true, d("105"), d("1"), 1000));
    ASSERT_EQ(handler().openOrders().size(), 1u);
    EXPECT_FALSE(handler().openOrders()[0].isMatching);
    quote(bar(60000, "104", "100", "106", "103", "10"));
    const std::vector<Row> rows = tables.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].status, 4);
    EXPECT_EQ(rows[0].time, 60000);
    EXPECT_EQ(rows[1].status, 1);
    EXPECT_EQ(rows[1].tradePrice, d("105"));
    EXPECT_EQ(rows[1].triggerKind, 2);
    EXPECT_TRUE(handler().openOrders().empty());
}

TEST_F(CryptoBarHandlerTest, TheVolumeCapSplitsExactlyAndTheRestRestsOrIsCancelled) {
    // Volume 3 at a ratio of 0.5 lets 1.5 trade, so each order of 2 is left with 0.5.
    config.orderBookMatchingRatio = 0.5;
    quote(bar(60000, "100", "100", "100", "100", "3"));
    // A limit order due at the next bar rests with what the cap leaves.
    order(limitOrder(1, true, d("100"), d("2"), 60000));
    order(marketOrder(2, true, d("2"), 60000));
    quote(bar(120000, "100", "100", "100", "100", "3"));
    const std::vector<Row> rows = tables.rows();
    // market: ack, fill 1.5, cancel 0.5; then the limit order, released at the next bar: ack, fill 1.5
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1].orderId, 2);
    EXPECT_EQ(rows[1].tradeQty, d("1.5"));
    EXPECT_EQ(rows[1].status, 0);
    EXPECT_EQ(rows[2].status, 2);
    EXPECT_EQ(rows[2].tradeQty, d("0.5"));
    EXPECT_EQ(rows[3].status, 4);
    EXPECT_EQ(rows[4].orderId, 1);
    EXPECT_EQ(rows[4].tradeQty, d("1.5"));
    EXPECT_EQ(rows[4].status, 0);
    // The cancelled rest of the market order is gone, while the limit order stays open with 2 -
    // 1.5 = 0.5 and still reports its original total of 2.
    const std::vector<OpenOrderRow> open = handler().openOrders();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].decimalOpenQty, d("0.5"));
    EXPECT_EQ(open[0].decimalTotalQty, d("2"));
}

// Without a price limit, a low equal to the order's price is enough to fill, as in the volume cap
// test at 100. Here that price is also the up limit for a buy, or the down limit for a sell, and
// the bar has to trade beyond it. The cases check that limits from the handler and from the bar
// both count.
TEST_F(CryptoBarHandlerTest, NoFillWhenTheBarOnlyTouchesALimit) {
    struct Case {
        const char* name;
        bool buy;
        const char* handlerUp;
        const char* barUp;
        const char* barDown;
        const char* low;
        const char* high;
    };
    const std::vector<Case> cases{
        {"buy, low at the handler's up limit", true, "100", "0", "0", "100", "101"},
        {"buy, low at the bar's up limit", true, "0", "100", "0", "100", "101"},
        {"sell, high at the bar's down limit", false, "0", "0", "100", "99", "100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own config, tables and handler, so that no order or limit carries
        // over from the case before.
        Config cfg = config;
        ExtraType::MESExtraConfig ex;
        Tables t;
        t.build(cfg, false);
        CryptoMidLowSnapshotHandler h("BTC", &cfg, t.tables(), kScale, ex);
        h.setLimitPrices(d(c.handlerUp), 0);
        CryptoUserOrderInfo o = limitOrder(1, c.buy, d("100"), d("1"), 1000);
        h.insertUserOrder(o);
        CryptoMidFreqHqInfo b = bar(60000, "100", c.low, c.high, "100", "10");
        b.upLimitPrice = d(c.barUp);
        b.downLimitPrice = d(c.barDown);
        h.insertQuote(b);
        // The order is acknowledged but not filled, and it stays open for a later bar.
        EXPECT_EQ(t.statuses(), (std::vector<int32_t>{4}));
        EXPECT_EQ(h.openOrders().size(), 1u);
    }
}

// Mode 1 fills at the close, 110, and mode 2 at the open, 100. Volume 4 at a ratio of 0.5 caps the
// order of 3 at 2, and the remaining 1 is cancelled at the same bar.
TEST_F(CryptoBarHandlerTest, DayOrdersFillAtOpenOrCloseAndNeverRest) {
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        Config cfg = config;
        cfg.dataType = 15;
        cfg.matchingMode = mode;
        cfg.orderBookMatchingRatio = 0.5;
        ExtraType::MESExtraConfig ex;
        Tables t;
        t.build(cfg, false);
        CryptoMidLowSnapshotHandler h("BTC", &cfg, t.tables(), kScale, ex);
        CryptoUserOrderInfo o = marketOrder(1, true, d("3"), 1000);
        h.insertUserOrder(o);
        // Unlike a minute market order, a day order placed before the first bar is neither
        // acknowledged nor refused yet; it waits for that bar.
        EXPECT_TRUE(t.rows().empty());
        h.insertQuote(bar(86400000, "100", "90", "120", "110", "4"));
        const std::vector<Row> rows = t.rows();
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[1].tradePrice, mode == 1 ? d("110") : d("100"));
        EXPECT_EQ(rows[1].tradeQty, d("2"));
        EXPECT_EQ(rows[1].triggerKind, 2);
        EXPECT_EQ(rows[2].status, 2);
        EXPECT_EQ(rows[2].tradeQty, d("1"));
        EXPECT_TRUE(h.openOrders().empty());
    }
}

TEST_F(CryptoBarHandlerTest, LaterFillsOfAnOrderCarryTriggerKindOne) {
    config.orderBookMatchingRatio = 0.5;
    quote(bar(60000, "100", "100", "100", "100", "2"));
    order(limitOrder(1, true, d("100"), d("3"), 1000));
    // Each bar lets 2 x 0.5 = 1 trade. The order is due when it arrives, so its first fill comes
    // from the bar already there and the next two bars complete the 3. The last bar finds nothing
    // left and must add no fourth fill.
    for (int64_t t : {120000, 180000, 240000}) quote(bar(t, "100", "100", "100", "100", "2"));
    std::vector<int32_t> kinds;
    for (const Row& r : tables.rows())
        if (r.status == 0 || r.status == 1) kinds.push_back(r.triggerKind);
    EXPECT_EQ(kinds, (std::vector<int32_t>{2, 1, 1}));
}

// Fractions are cut towards zero for both signs: 50 percent of 199 is 99.5 and gives 99, and -199
// gives -99. The large pools check that the result is exact even where pool times percent cannot
// be held.
TEST(CryptoVolumeCap, PercentOfAnyPoolIsExactAndNeverOverflows) {
    // Built by multiplication because 10^34 is too large for an integer literal.
    Scaled e34 = 1;
    for (int i = 0; i < 34; ++i) e34 *= 10;
    const struct {
        Scaled pool;
        int64_t percent;
        Scaled expected;
    } cases[] = {
        {199, 50, 99},      {-199, 50, -99},          {3, 100, 3},
        {7, 0, 0},          {e34 * 17000, 37, e34 * 6290},  // 1.7e38 x 37 would leave 128 bits
        {kDecimalMax, 100, kDecimalMax},               {kDecimalMax, 1, kDecimalMax / 100},
    };
    for (const auto& c : cases) EXPECT_TRUE(percentOf(c.pool, c.percent) == c.expected) << static_cast<double>(c.pool);
}

// The market order at 60001 comes after the bar and the limit order at 1000 before it, so both
// kinds of order meet the huge volume. Each must fill in full; a wrapped product would give a
// wrong cap.
TEST_F(CryptoBarHandlerTest, AVolumeNearTheTopOfTheDecimalRangeCapsNothingAway) {
    // 2e28 units are 2e36 at scale 8: x 100 would leave 128 bits.
    quote(bar(60000, "100", "100", "100", "100", "20000000000000000000000000000"));
    order(marketOrder(1, true, d("5"), 60001));
    order(limitOrder(2, true, d("100"), d("7"), 1000));
    const std::vector<Row> rows = tables.rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].status, 1);
    EXPECT_TRUE(rows[1].tradeQty == d("5"));
    EXPECT_EQ(rows[3].status, 1);
    EXPECT_TRUE(rows[3].tradeQty == d("7"));
    EXPECT_TRUE(handler().openOrders().empty());
}

// Volume 0 keeps the orders from trading, so only the cancellations change them. Cancelling order
// 1 at 1000, its own time, is too early and gives -2; order 2, placed at 70000, can be cancelled
// at 70001. At the bar, order 2 is acknowledged before its cancel applies, and the cancel row
// carries the bar's time, not 70001.
TEST_F(CryptoBarHandlerTest, CancellationsOfRestingAndPendingOrders) {
    quote(bar(60000, "100", "100", "100", "100", "0"));
    order(limitOrder(1, true, d("100"), d("1"), 1000));  // due: rests (no volume)
    order(cancelOrder(1, 1000));
    order(limitOrder(2, true, d("90"), d("1"), 70000));  // pending
    order(cancelOrder(2, 70001));                        // pending cancel, applied at the next bar
    quote(bar(120000, "100", "100", "100", "100", "0"));
    const std::vector<Row> rows = tables.rows();
    std::vector<int32_t> statuses;
    for (const Row& r : rows) statuses.push_back(r.status);
    EXPECT_EQ(statuses, (std::vector<int32_t>{4, -2, 4, 2}));
    EXPECT_EQ(rows[1].text, "The cancelation of an order must be made later than the order time.");
    EXPECT_EQ(rows[3].orderId, 2);
    EXPECT_EQ(rows[3].time, 120000);
    ASSERT_EQ(handler().openOrders().size(), 1u);
    EXPECT_EQ(handler().openOrders()[0].orderId, 1);
}

TEST_F(CryptoBarHandlerTest, ADayCancellationFindsAnOrderStillWaitingForTheFirstBar) {
    // Set before the first order, because that call builds the handler and its tables.
    config.dataType = 15;
    order(limitOrder(1, true, d("100"), d("1"), 1000));
    order(cancelOrder(1, 2000));
    // No bar yet: the cancel waits for the first bar with its order, no row carrying a time no bar gave.
    EXPECT_TRUE(tables.rows().empty());
    quote(bar(86400000, "100", "100", "100", "100", "10"));
    // Acknowledged first, then cancelled before it could trade, both at the bar's time.
    EXPECT_EQ(tables.statuses(), (std::vector<int32_t>{4, 2}));
    for (const Row& row : tables.rows()) EXPECT_EQ(row.time, 86400000);
    EXPECT_TRUE(handler().openOrders().empty());
    // Once a bar has come a cancel is answered at once, at that bar's time.
    order(cancelOrder(7, 86400001));
    EXPECT_EQ(tables.statuses().back(), -2);
    EXPECT_EQ(tables.rows().back().time, 86400000);
}

// Order 1 rests, as the bar has no volume, and order 2 is pending because its time, 90000, is past
// the bar. The reset acknowledges and cancels the pending order first, then cancels the resting
// one, so every order ends with a complete set of rows.
TEST_F(CryptoBarHandlerTest, ResetWithCancelOpenCancelsEverythingAtTheLastBarTime) {
    quote(bar(60000, "100", "100", "100", "100", "0"));
    handler().setLimitPrices(d("200"), d("50"));
    order(limitOrder(1, true, d("100"), d("1"), 1000));
    order(limitOrder(2, false, d("150"), d("2"), 90000));
    // Drops the rows written so far, among them order 1's acknowledgement, so that only what the
    // reset writes is compared.
    tables.clear();
    handler().reset(true);
    const std::vector<Row> rows = tables.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].status, 4);
    EXPECT_EQ(rows[1].status, 2);
    EXPECT_EQ(rows[1].orderId, 2);
    EXPECT_EQ(rows[2].orderId, 1);
    for (const Row& r : rows) EXPECT_EQ(r.time, 60000);
    // The limits of 200 and 50 are cleared as well: kDecimalMax stands for no up limit and 0 for
    // no down limit.
    EXPECT_EQ(handler().upLimitPrice(), kDecimalMax);
    EXPECT_EQ(handler().downLimitPrice(), 0);
    tables.clear();
    // The refusal shows that the reset also forgot the last bar, since a market order at 100000
    // would otherwise have the bar at 60000 to match against.
    order(marketOrder(3, true, d("1"), 100000));
    EXPECT_EQ(tables.statuses(), (std::vector<int32_t>{4, -1}));
}

TEST_F(CryptoBarHandlerTest, UnlimitedLatencyIsNoDelay) {
    config.latency = UNLIMITED_LATENCY;
    quote(bar(60000, "100", "100", "100", "100", "10"));
    // Effective at its own time, before the bar: matched at once, never pushed to the far future.
    order(limitOrder(1, true, d("100"), d("1"), 1000));
    EXPECT_EQ(tables.statuses(), (std::vector<int32_t>{4, 1}));
}

// The refused pair 5 and 8 must change neither side, so 10 and 1 both remain.
TEST_F(CryptoBarHandlerTest, LimitUpdatesBelowTheDownLimitKeepThePreviousLimits) {
    handler().setLimitPrices(d("10"), d("1"));
    EXPECT_THROW(handler().setLimitPrices(d("5"), d("8")), RuntimeException);
    EXPECT_EQ(handler().upLimitPrice(), d("10"));
    EXPECT_EQ(handler().downLimitPrice(), d("1"));
    // An up limit of 0 is stored as kDecimalMax, so it does not count as lying below the down
    // limit of 2 and nothing is thrown.
    handler().setLimitPrices(0, d("2"));
    EXPECT_EQ(handler().upLimitPrice(), kDecimalMax);
}

}  // namespace
