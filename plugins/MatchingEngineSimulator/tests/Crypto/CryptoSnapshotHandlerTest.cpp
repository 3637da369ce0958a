// The crypto snapshot handler: intake and cancels, fills against the latest snapshot under each
// time in force, matching of resting orders against new snapshots, reset and open orders.
#include <gtest/gtest.h>

#include <memory>

#include "Crypto/CryptoSnapshotHandler.h"
#include "CryptoTestSupport.h"
#include "hcx/Scalar.h"
#include "mes/SimulatorPlugin.h"

using namespace crypto_test;

namespace {

// Drives one handler for the symbol BTC with snapshots and orders and checks the order-detail rows
// it writes. The fixture builds its tables and handler on the first order(), quote() or handler()
// call, so a test sets config, extra and composite before that. Calling tables.clear() moves the
// reading point, and later rows() or statuses() calls return just what was written since. Tests
// that loop over settings make their own Config, Tables and handler for each case, so no book or
// order id carries over.
class CryptoSnapshotHandlerTest : public ::testing::Test {
protected:
    CryptoSnapshotHandlerTest() {
        // The reject text and the trigger kind are optional columns. Both are switched on here
        // because tests read them; without the columns, Row would keep its defaults of an empty
        // text and -1.
        config.dataType = 13;
        config.outputRejectDetails = true;
        config.outputOrderTradeFlag = true;
    }
    CryptoSnapshotHandler& handler() {
        if (!handler_) {
            // The tables are built before the handler because its constructor takes them. The
            // handler also gets the address of config, so the fixture has to outlive it.
            tables.build(config, extra.outputSeqNum, composite);
            handler_ = std::make_unique<CryptoSnapshotHandler>("BTC", &config, tables.tables(), kScale, extra);
        }
        return *handler_;
    }
    // Taking the record by value gives the handler a named object of its own, so a builder's
    // result can be passed straight in and nothing the handler changes reaches the caller.
    void order(CryptoUserOrderInfo o) { handler().insertUserOrder(o); }
    void quote(CryptoSnapshotInfoExtra s) { handler().insertQuote(s); }

    Config config;
    ExtraType::MESExtraConfig extra;
    Tables tables;
    bool composite = false;
    // Declared last and so destroyed first, while the config and tables it was given still exist.
    std::unique_ptr<CryptoSnapshotHandler> handler_;
};

TEST_F(CryptoSnapshotHandlerTest, CancelsAreRefusedWithTheirReasonsAndOtherwiseTakeTheRestingQuantity) {
    quote(snapshot(1000, d("100"), {{d("105"), d("1")}}, {{d("99"), d("1")}}));
    // The best ask of 105 lies above 101, so the buy rests whole. Clearing then hides its
    // acknowledgement, and the three rows checked below all come from cancellations.
    order(limitOrder(1, true, d("101"), d("2"), 900));
    tables.clear();

    // Order 42 was never sent, which gives the first refusal. The row's direction 1 and zero
    // amounts agree with what cancelOrder() puts in its record.
    order(cancelOrder(42, 950));
    // A cancellation stamped 900 is not later than the order's own 900: equal times are refused
    // too. The next one, at 950, passes.
    order(cancelOrder(1, 900));
    order(cancelOrder(1, 950));
    const std::vector<Row> rows = tables.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].status, -2);
    EXPECT_EQ(rows[0].direction, 1);
    EXPECT_EQ(rows[0].orderQty, 0);
    EXPECT_EQ(rows[0].price, 0);
    EXPECT_EQ(rows[0].text, "The order to be canceled does not exist or has been fully traded.");
    EXPECT_EQ(rows[1].status, -2);
    EXPECT_EQ(rows[1].text, "The cancelation of an order must be made later than the order time.");
    EXPECT_EQ(rows[2].status, 2);
    // A cancellation reports the quantity taken off the book as tradeQty, here the full 2, and has
    // no price.
    EXPECT_EQ(rows[2].tradeQty, d("2"));
    EXPECT_EQ(rows[2].tradePrice, 0);
    EXPECT_TRUE(handler().openOrders().empty());
}

TEST_F(CryptoSnapshotHandlerTest, ACancelFindsAnOrderThatIsStillPending) {
    // Without latency a cancellation runs at once, while the order waits for the first snapshot.
    config.latency = UNLIMITED_LATENCY;
    order(limitOrder(1, true, d("101"), d("2"), 1000));
    order(cancelOrder(1, 1001));
    // Acknowledged before its cancellation, as every order's rows start.
    EXPECT_EQ(tables.statuses(), (std::vector<int32_t>{4, 2}));
    // The ask of 100 would fill a buy at 101. That no row is added shows the cancelled order has
    // also left the pending queue.
    quote(snapshot(2000, d("100"), {{d("100"), d("5")}}, {}));
    EXPECT_EQ(tables.statuses(), (std::vector<int32_t>{4, 2}));
    EXPECT_TRUE(handler().openOrders().empty());
}

// The quantity is kept as text for d(), and statuses lists the expected rows in writing order,
// starting with the acknowledgement 4.
struct TifCase {
    const char* name;
    int tif;
    const char* qty;
    std::vector<int32_t> statuses;
    size_t openOrders;
};

TEST_F(CryptoSnapshotHandlerTest, AnIncomingBuyFillsAtTheMedianAndTheRestFollowsItsTimeInForce) {
    const std::vector<TifCase> cases{
        {"rests", 0, "5", {4, 0}, 1},
        {"immediate or cancel", 2, "5", {4, 0, 2}, 0},
        {"fill or kill", 1, "3", {4, 2}, 0},
    };
    for (const TifCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Order id 1 is used in each case, so each case needs a handler with an empty book and
        // tables of its own.
        Config cfg = config;
        ExtraType::MESExtraConfig ex;
        Tables t;
        t.build(cfg, false);
        CryptoSnapshotHandler h("BTC", &cfg, t.tables(), kScale, ex);
        // At a limit of 101 just the 2 at 100 can be reached; the 9 at 102 are too dear. A
        // quantity of 5 therefore trades 2 and has 3 left, which rest or are cancelled, while a
        // fill-or-kill for 3 cannot be met in full.
        CryptoSnapshotInfoExtra s = snapshot(1000, d("99.5"), {{d("100"), d("2")}, {d("102"), d("9")}}, {});
        h.insertQuote(s);
        CryptoUserOrderInfo o = limitOrder(1, true, d("101"), d(c.qty), 1000, c.tif);
        h.insertUserOrder(o);
        const std::vector<Row> rows = t.rows();
        EXPECT_EQ(t.statuses(), c.statuses);
        // For fill or kill, row 1 is already the cancellation, with the whole 3 and no trade
        // before it. In the other two cases row 1 is the partial fill.
        if (c.tif != 1) {
            EXPECT_EQ(rows[1].tradeQty, d("2"));
            EXPECT_EQ(rows[1].tradePrice, d("100"));  // median of 101, 99.5 and 100
        } else {
            EXPECT_EQ(rows[1].tradeQty, d("3"));
        }
        EXPECT_EQ(h.openOrders().size(), c.openOrders);
    }
}

TEST_F(CryptoSnapshotHandlerTest, LatencyDecidesWhichSnapshotAnOrderMeets) {
    struct Case {
        int latency;
        std::vector<int32_t> statusesAfterOrder;
        Scaled fillPrice;
    };
    // With latency 0 the order takes effect at 995, before the snapshot of 1000, and fills on
    // arrival. With latency 5 it takes effect at 995 + 5 = 1000, which is not before 1000, so
    // nothing is written yet, not even the acknowledgement.
    for (const Case& c : {Case{0, {4, 1}, d("100")}, Case{5, {}, d("100")}}) {
        SCOPED_TRACE(c.latency);
        Config cfg = config;
        cfg.latency = c.latency;
        ExtraType::MESExtraConfig ex;
        Tables t;
        t.build(cfg, false);
        CryptoSnapshotHandler h("BTC", &cfg, t.tables(), kScale, ex);
        CryptoSnapshotInfoExtra s1 = snapshot(1000, d("100"), {{d("100"), d("1")}}, {});
        h.insertQuote(s1);
        CryptoUserOrderInfo o = limitOrder(1, true, d("100"), d("1"), 995);
        h.insertUserOrder(o);
        EXPECT_EQ(t.statuses(), c.statusesAfterOrder);
        if (c.latency == 5) {
            // Effective at 1000, the time of the latest snapshot: it waits for the next one and
            // is then matched against the one before it.
            CryptoSnapshotInfoExtra s2 = snapshot(2000, d("200"), {{d("200"), d("1")}}, {});
            h.insertQuote(s2);
            const std::vector<Row> rows = t.rows();
            ASSERT_EQ(rows.size(), 2u);
            // A limit of 100 cannot reach the new ask of 200, so a fill at 100 can come just from
            // the earlier snapshot. The row still carries the time of the snapshot that triggered
            // the matching, 2000.
            EXPECT_EQ(rows[1].tradePrice, d("100"));
            EXPECT_EQ(rows[1].time, 2000);
        }
    }
}

// The order is acknowledged first and then refused with -1. It does not wait for a first snapshot,
// as the limit order in the pending test does.
TEST_F(CryptoSnapshotHandlerTest, AMarketOrderBeforeAnySnapshotIsRefused) {
    order(marketOrder(1, true, d("1"), 1000));
    const std::vector<Row> rows = tables.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].status, 4);
    EXPECT_EQ(rows[1].status, -1);
    // The space at the end belongs to the expected text; the comparison is exact.
    EXPECT_EQ(rows[1].text, "No quotes are available for this market order. ");
}

TEST_F(CryptoSnapshotHandlerTest, IntakeRefusals) {
    struct Case {
        const char* name;
        CryptoUserOrderInfo order;
        const char* text;
    };
    CryptoUserOrderInfo badType = limitOrder(3, true, d("100"), d("1"), 1000);
    badType.orderType = 3;
    // The upper limit is passed first. These limits have to be in place before the cases run,
    // since the price of 111 is refused just because it exceeds 110.
    handler().setLimitPrices(d("110"), d("90"));
    quote(snapshot(1000, d("100"), {{d("100"), d("1")}}, {}));
    const std::vector<Case> cases{
        {"zero quantity", limitOrder(1, true, d("100"), 0, 1000), "The order qty does not match the requirements."},
        {"null quantity", limitOrder(1, true, d("100"), kDecimalNull, 1000), "The order qty does not match the requirements."},
        {"above the limit", limitOrder(2, true, d("111"), d("1"), 1000),
         "The user order price cannot be greater than upLimitPrice or less than downLimitPrice."},
        {"unknown type", badType, "order type must be 0, 5 or 6."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler is shared by the cases, so earlier rows are hidden to leave this case's
        // acknowledgement and refusal.
        tables.clear();
        order(c.order);
        EXPECT_EQ(tables.statuses(), (std::vector<int32_t>{4, -1}));
        EXPECT_EQ(tables.rows().back().text, c.text);
    }
}

TEST_F(CryptoSnapshotHandlerTest, AMarketBuyWithoutAnyLimitIsPricedToCross) {
    // The second level is 2.5 times the last price. Under the median rule, the order price, 100
    // and 250 give 250 just when the order price is at least 250, so the market order must have
    // been priced that high.
    quote(snapshot(1000, d("100"), {{d("100"), d("1")}, {d("250"), d("1")}}, {}));
    order(marketOrder(1, true, d("2"), 1000));
    const std::vector<Row> rows = tables.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].tradePrice, d("100"));
    EXPECT_EQ(rows[2].tradePrice, d("250"));
    EXPECT_EQ(rows[2].status, 1);
}

TEST_F(CryptoSnapshotHandlerTest, QueueStepSharesThePreviousBestBidAtTheOrderBookRatio) {
    config.orderBookMatchingRatio = 0.5;
    // The ask of 105 is above 101, so both buys rest, and the bid level of 100 with 7 becomes the
    // previous best bid for the next snapshot.
    quote(snapshot(1000, d("104"), {{d("105"), d("5")}}, {{d("100"), d("7")}}));
    order(limitOrder(1, true, d("101"), d("3"), 1000));
    order(limitOrder(2, true, d("101"), d("5"), 1000));
    tables.clear();
    // The best bid drops from 100 to 99 while the ask and the last price stay above 101. The
    // trades therefore come from the vanished bid level and not from a crossing ask or last price.
    quote(snapshot(2000, d("104"), {{d("105"), d("5")}}, {{d("99"), d("1")}}));
    const std::vector<Row> rows = tables.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].orderId, 1);
    EXPECT_EQ(rows[0].tradeQty, d("3"));
    EXPECT_EQ(rows[0].status, 1);
    // The two share half of the 7, 3.5: the second gets what the first left of it, exactly (no
    // rounding through double), not half of the 4 left of the level.
    EXPECT_EQ(rows[1].tradeQty, d("0.5"));
    // The second order still has 4.5 of its 5 open, hence status 0. Both had the same price and
    // time, so the one sent first was served first.
    EXPECT_EQ(rows[1].status, 0);
    EXPECT_EQ(rows[1].tradePrice, d("101"));
    EXPECT_EQ(rows[1].triggerKind, 1);
}

TEST_F(CryptoSnapshotHandlerTest, LastPriceStepTakesTheMatchingRatioOfTheTradePool) {
    config.matchingRatio = 0.2;
    quote(snapshot(1000, d("104"), {{d("105"), d("5")}}, {{d("98"), d("1")}}));
    order(limitOrder(1, true, d("100"), d("30"), 1000));
    tables.clear();
    // The last price of 99 has come down through the buy at 100, while the best ask of 101 is
    // still out of its reach.
    CryptoSnapshotInfoExtra s = snapshot(2000, d("99"), {{d("101"), d("5")}}, {{d("98"), d("1")}});
    // The builder had set the total to the 5 of its one ask level. With 50 the pool gives 50 * 0.2
    // = 10, so 20 of the 30 stay open.
    s.totalOfferQty = d("50");
    quote(s);
    const std::vector<Row> rows = tables.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].tradeQty, d("10"));
    EXPECT_EQ(rows[0].tradePrice, d("99"));
    EXPECT_EQ(rows[0].status, 0);
}

TEST_F(CryptoSnapshotHandlerTest, RangeStepFillsAtTheOrderPriceOnlyInModeThree) {
    for (int mode : {1, 3}) {
        SCOPED_TRACE(mode);
        Config cfg = config;
        cfg.matchingMode = mode;
        ExtraType::MESExtraConfig ex;
        Tables t;
        t.build(cfg, false);
        CryptoSnapshotHandler h("BTC", &cfg, t.tables(), kScale, ex);
        CryptoSnapshotInfoExtra s1 = snapshot(1000, d("104"), {{d("105"), d("5")}}, {{d("97"), d("1")}});
        s1.lowPrice = d("97");
        h.insertQuote(s1);
        CryptoUserOrderInfo o = limitOrder(1, true, d("98"), d("2"), 1000);
        h.insertUserOrder(o);
        t.clear();
        // The last price of 99 and the ask of 105 are both above the buy at 98, so they cannot
        // fill it. The low of 97 lies below 98 but equals the previous low, and that is where the
        // two modes differ.
        CryptoSnapshotInfoExtra s2 = snapshot(2000, d("99"), {{d("105"), d("5")}}, {{d("97"), d("1")}});
        s2.lowPrice = d("97");
        s2.totalOfferQty = d("50");
        h.insertQuote(s2);
        const std::vector<Row> rows = t.rows();
        if (mode == 3) {
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].tradePrice, d("98"));
            EXPECT_EQ(rows[0].tradeQty, d("2"));
        } else {
            EXPECT_TRUE(rows.empty());  // the low did not fall below the previous low
        }
    }
}

TEST_F(CryptoSnapshotHandlerTest, ResetWithCancelAllWritesAcknowledgementAndCancelRows) {
    config.latency = 5;
    quote(snapshot(1000, d("100"), {{d("105"), d("1")}}, {}));
    // Due at 900 + 5 = 905, before the snapshot of 1000, while the next order is due at 2005 and
    // stays pending.
    order(limitOrder(1, true, d("101"), d("2"), 900));   // due: booked
    order(limitOrder(2, false, d("110"), d("3"), 2000));  // pending
    order(cancelOrder(1, 3000));                          // pending cancel: vanishes
    tables.clear();
    handler().reset(true);
    const std::vector<Row> rows = tables.rows();
    // Pending orders are written before booked ones. Order 2 had no acknowledgement yet and gets
    // one now; order 1 had its own before the clear and gets just the cancellation. The pending
    // cancellation leaves no row.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].orderId, 2);
    EXPECT_EQ(rows[0].status, 4);
    EXPECT_EQ(rows[1].orderId, 2);
    EXPECT_EQ(rows[1].status, 2);
    EXPECT_EQ(rows[1].tradeQty, d("3"));
    EXPECT_EQ(rows[2].orderId, 1);
    EXPECT_EQ(rows[2].status, 2);
    EXPECT_TRUE(handler().openOrders().empty());
    // Besides the orders, reset drops the price limits and the snapshot time, leaving the upper
    // limit at its maximum.
    EXPECT_EQ(handler().upLimitPrice(), kDecimalMax);
    EXPECT_EQ(handler().lastQuoteTime(), 0);
}

TEST_F(CryptoSnapshotHandlerTest, OpenOrdersListBooksThenPending) {
    config.latency = 5;
    config.outputQueuePosition = 1;
    quote(snapshot(1000, d("100"), {{d("105"), d("1")}}, {{d("99"), d("4")}, {d("98"), d("6")}}));
    order(limitOrder(1, true, d("98"), d("2"), 900));
    order(limitOrder(2, false, d("110"), d("3"), 900));
    // Effective at 5005, after the latest snapshot of 1000, so this order is listed as pending and
    // not matching.
    order(limitOrder(3, true, d("90"), d("1"), 5000));
    const std::vector<OpenOrderRow> rows = handler().openOrders();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].orderId, 1);
    EXPECT_EQ(rows[1].orderId, 2);
    EXPECT_EQ(rows[2].orderId, 3);
    EXPECT_TRUE(rows[0].isMatching);
    EXPECT_TRUE(rows[1].isMatching);
    EXPECT_FALSE(rows[2].isMatching);
    // The booked buy at 98 has 4 ahead at a better price and 6 at its own.
    EXPECT_EQ(rows[0].decimalPositionValues[0], d("4"));
    EXPECT_EQ(rows[0].decimalPositionValues[2], d("6"));
    EXPECT_EQ(rows[0].depthWithBetterPrice, 1);
    // A pending order has no place in the queue yet. It gets null marks, because 0 would read as
    // nothing ahead of it.
    EXPECT_EQ(rows[2].decimalPositionValues[0], kDecimalNull);
    EXPECT_EQ(rows[2].depthWithBetterPrice, INT_MIN);
    // The time comes from the latest snapshot, not from the order's own 5000.
    EXPECT_EQ(rows[2].updateTime, 1000);
}

TEST_F(CryptoSnapshotHandlerTest, AllOptionalColumnsGiveTwentyThreeWithSequenceNumbersAfterTheTimes) {
    // The column settings must come before the first quote(), which builds the tables from them.
    config.outputUserOrderId = true;
    config.outputQueuePosition = 1;
    config.outputTimeInfo = true;
    config.outputComposite = true;
    extra.outputSeqNum = true;
    composite = true;
    quote(snapshot(1000, d("100"), {{d("100"), d("1")}}, {}));
    // A second handler of the same engine shares the sequence numbers.
    CryptoSnapshotHandler other("ETH", &config, tables.tables(), kScale, extra);
    CryptoSnapshotInfoExtra empty = snapshot(1000, d("100"), {}, {});
    other.insertQuote(empty);
    // This order writes an acknowledgement and a fill, numbered 1 and 2. The cancellation of the
    // unknown order 9 at the other handler writes the refusal numbered 3.
    order(limitOrder(1, true, d("100"), d("1"), 1000));
    CryptoUserOrderInfo o = cancelOrder(9, 1000);
    other.insertUserOrder(o);
    ASSERT_EQ(tables.layout().size(), 23u);
    EXPECT_EQ(tables.layout()[19].field, DetailField::InsertTime);
    EXPECT_EQ(tables.layout()[22].field, DetailField::SeqNum);
    const std::vector<Row> rows = tables.rows();
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].seqNum, static_cast<int64_t>(i + 1));
    // Each row adds one kind-1 composite record, built from that row, which extractInfo unpacks.
    TableSP comp = tables.composite();
    ASSERT_EQ(comp->size(), 3);
    for (INDEX i = 0; i < comp->size(); ++i) EXPECT_EQ(comp->getColumn(0)->getInt(i), 1);
    std::vector<ConstantSP> args{ConstantSP(comp.get())};
    ConstantSP info = extractInfo(nullptr, args);
    // The result is keyed by record kind, so key 1 holds the table unpacked from the three
    // records. The cast below depends on the isTable() check.
    ConstantSP records = info->getMember(ConstantSP(new Int(1)));
    ASSERT_TRUE(records->isTable());
    auto* t = static_cast<Table*>(records.get());
    ASSERT_EQ(t->size(), 3);
    EXPECT_EQ(t->columns(), 14);
    for (INDEX i = 0; i < 3; ++i) {
        EXPECT_EQ(t->getColumn(0)->getLong(i), rows[i].orderId);
        EXPECT_EQ(t->getColumn(8)->getDecimal128(i, kScale), rows[i].tradeQty);
        EXPECT_EQ(t->getColumn(9)->getInt(i), rows[i].status);
    }
}

TEST_F(CryptoSnapshotHandlerTest, TenThousandTinyFillsSumExactly) {
    quote(snapshot(1000, d("1"), {{d("1"), d("1")}}, {}));
    // Each order is for one raw unit, the smallest amount at scale 8. The ask of 1 covers all
    // 10000 of them, and 10000 raw units are exactly 0.0001.
    for (int i = 0; i < 10000; ++i) order(marketOrder(i + 1, true, d("0.00000001"), 1000));
    Scaled sum = 0;
    // Acknowledgement rows have status 4 and are left out, so each order adds its fill once.
    for (const Row& r : tables.rows())
        if (r.status == 1) sum += r.tradeQty;
    EXPECT_EQ(sum, d("0.0001"));
}

}  // namespace
