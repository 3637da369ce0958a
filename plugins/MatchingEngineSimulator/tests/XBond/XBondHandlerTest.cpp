// One bond handler: order intake and matching by type and lot rule, cancellations, rows, quotes
// with pending orders, trade-driven and level-driven matching of resting orders, reset.
#include <climits>

#include "XBondTestSupport.h"
#include "hcx/BasicTable.h"

using namespace xbond_test;

namespace {

// A quote whose offers start at 100.10 and whose bids start at 99.90 (settlement type 0).
XBondSnapshotExtraInfo book(long long time, const std::vector<Level>& trades = {}) {
    // Sizes matter to the callers: 200000 at 100.10 and 300000 at 100.20 on offer, 500000 bid at
    // 99.90. A buy at 99.00 or a sell at 101.00 therefore rests, while a buy of 100000 at 100.10
    // fills completely at once.
    return quote(time, {{100.10, 200000, 0}, {100.20, 300000, 0}}, {{99.90, 500000, 0}}, trades);
}

}  // namespace

// The row statuses used in this file are 4 for acknowledged, 0 for partly filled, 1 for filled, 2
// for cancelled, -1 for rejected and -2 for a refused cancellation. An invalid order is
// acknowledged before it is rejected, so refusals here read {4, -1}.
TEST(XBondHandler, ValidationByLotRuleAndLimits) {
    struct Case {
        const char* name;
        bool cffex;
        bool tradeInLots;
        bool isBuy;
        int type;
        double price;
        long long qty;
        std::vector<int> statuses;
        const char* text;
    };
    const char* qty = "The order qty does not match the requirements.";
    const char* limit = "The user order price cannot be greater than upLimitPrice or less than downLimitPrice.";
    // The same kind of order meets three quantity rules. On "CFFEX" 150 is refused for a buy but
    // accepted for a sell; with tradeInLots 120000 fails and 150000 passes; without it 15000000
    // fails. Accepted orders either rest, giving one row, or fill against the single level of the
    // quote.
    const Case cases[] = {
        {"cffex buy 150", true, true, true, 1, 99.0, 150, {4, -1}, qty},
        {"cffex sell 150 rests", true, true, false, 1, 101.0, 150, {4}, ""},
        {"lots 120000", false, true, true, 1, 99.0, 120000, {4, -1}, qty},
        {"lots 150000 rests", false, true, true, 1, 99.0, 150000, {4}, ""},
        {"face value 15000000", false, false, true, 1, 99.0, 15000000, {4, -1}, qty},
        {"quantity 0", false, true, true, 1, 99.0, 0, {4, -1}, qty},
        {"price at up limit", false, true, true, 1, 101.0, 100000, {4, 1}, ""},
        {"price above up limit", false, true, true, 1, 101.00001, 100000, {4, -1}, limit},
        {"price below down limit", false, true, false, 1, 97.99999, 100000, {4, -1}, limit},
        {"market order ignores limits", false, true, true, 3, 0.0, 100000, {4, 1}, ""},
    };
    for (const Case& c : cases) {
        HandlerFixture f;
        f.config.outputRejectDetails = true;
        f.bond.tradeInLots = c.tradeInLots;
        XBondSnapshotHandler& h = f.make(c.cffex ? "CFFEX" : "XSHE");
        // The limits are inclusive. A buy at 101.0 is valid and fills at once against the offer at
        // that price, while 101.00001 and 97.99999, one price unit outside, are rejected.
        h.upLimitPrice = px(101.0);
        h.downLimitPrice = px(98.0);
        f.put(quote(1000, {{101.0, 100000, 0}}, {{98.5, 100000, 0}}));
        f.put(order(1, c.isBuy, c.type, c.price, c.qty, 500));
        EXPECT_EQ(f.statuses(), c.statuses) << c.name;
        EXPECT_EQ(f.details.last().text, c.text) << c.name;
    }
}

TEST(XBondHandler, MatchingByOrderType) {
    struct Case {
        const char* name;
        XBondUserOrderExtraInfo order;
        std::vector<int> statuses;
        std::vector<long long> quantities;
        long long restingPrice;  // 0: nothing rests
        std::vector<long long> offerQtysAfter;
    };
    // The book offers 500000 in total. A limit of 300000 at 100.10 gets 200000 and rests with
    // 100000. Fill or kill for 600000 is cancelled without touching the book, for 500000 it takes
    // both levels. A type 4 order of 700000 fills 500000 and rests with 200000 at 100.20, the
    // price of its last fill.
    const Case cases[] = {
        {"limit fills to its price and rests", order(1, true, 1, 100.10, 300000, 500), {4, 0}, {0, 200000},
         px(100.10), {0, 300000}},
        {"limit rest cancelled", order(1, true, 7, 100.10, 300000, 500), {4, 0, 2}, {0, 200000, 100000}, 0,
         {0, 300000}},
        {"fill or kill partly fillable is cancelled whole", order(1, true, 8, 100.20, 600000, 500), {4, 2},
         {0, 600000}, 0, {200000, 300000}},
        {"fill or kill fillable fills", order(1, true, 8, 100.20, 500000, 500), {4, 0, 1}, {0, 200000, 300000}, 0,
         {0, 0}},
        {"market rest to limit rests at the last fill", order(1, true, 4, 0.0, 700000, 500), {4, 0, 0},
         {0, 200000, 300000}, px(100.20), {0, 0}},
        {"market rest cancelled", order(1, true, 3, 0.0, 700000, 500), {4, 0, 0, 2}, {0, 200000, 300000, 200000}, 0,
         {0, 0}},
        {"market order without a level of its settlement type is cancelled",
         order(1, true, 3, 0.0, 700000, 500, 1), {4, 2}, {0, 700000}, 0, {200000, 300000}},
        {"market rest to limit without fill rests at its own side's first level",
         order(1, true, 4, 0.0, 700000, 500, 1), {4}, {0}, px(99.80), {200000, 300000}},
        {"limit sees no level of another settlement type", order(1, true, 1, 100.20, 100000, 500, 1), {4}, {0},
         px(100.20), {200000, 300000}},
    };
    for (const Case& c : cases) {
        HandlerFixture f;
        f.make();
        // The second bid has settlement type 1 and no offer matches it. It gives the type 4 order
        // of that settlement type a price to rest at, 99.80, when there is nothing for it to trade
        // with.
        f.put(quote(1000, {{100.10, 200000, 0}, {100.20, 300000, 0}}, {{99.90, 500000, 0}, {99.80, 100000, 1}}));
        f.put(c.order);
        EXPECT_EQ(f.statuses(), c.statuses) << c.name;
        EXPECT_EQ(f.quantities(), c.quantities) << c.name;
        const auto& resting = f.handler->buyOrders();
        if (c.restingPrice == 0) {
            EXPECT_TRUE(resting.empty()) << c.name;
        } else {
            ASSERT_EQ(resting.size(), 1u) << c.name;
            EXPECT_EQ(resting.begin()->first.price, c.restingPrice) << c.name;
            EXPECT_EQ(resting.begin()->first.displayPrice, c.restingPrice) << c.name;
            // Whatever type the order came in with, it rests as a plain limit order with its price
            // and displayPrice set alike. From then on it is matched like the others in the book.
            EXPECT_EQ(resting.begin()->first.orderType, BOND_LIMIT) << c.name;
        }
        // Traded volume is taken off the current quote, and used-up levels stay in place with
        // quantity 0. This keeps a second order from filling against the same volume before the
        // next quote.
        EXPECT_EQ(f.handler->currentQuote().offer.qty, c.offerQtysAfter) << c.name;
    }
}

TEST(XBondHandler, CancellationRows) {
    HandlerFixture f;
    f.config.outputRejectDetails = true;
    f.make();
    // The quote time of 10000 is later than the orders and requests below, so they act at once and
    // do not wait for a further quote.
    f.put(book(10000));
    // Both legs of a two-sided order rest; one request cancels both, one row each.
    XBondUserOrderExtraInfo buyLeg = order(5, true, 1, 99.00, 100000, 2000);
    // Both legs carry id 5. The flag on the buy leg tells the handler that a second leg with the
    // same id is coming, and the sell leg is then sent without it.
    buyLeg.anotherLegFollows = true;
    f.put(buyLeg);
    f.put(order(5, false, 1, 101.00, 100000, 2000));
    f.details.clear();
    f.put(cancelOf(5, 2001));
    ASSERT_EQ(f.statuses(), (std::vector<int>{2, 2}));
    EXPECT_EQ(f.details.rows()[0].direction, 1);
    EXPECT_EQ(f.details.rows()[1].direction, 2);
    EXPECT_TRUE(f.handler->buyOrders().empty() && f.handler->sellOrders().empty());

    // A request at the order's own time is refused; the order stays.
    f.put(order(6, true, 1, 99.00, 100000, 3000));
    f.details.clear();
    f.put(cancelOf(6, 3000));
    Row refused = f.details.last();
    EXPECT_EQ(refused.status, -2);
    EXPECT_EQ(refused.text, "The cancelation of an order must be made later than the order time.");
    EXPECT_EQ(f.handler->buyOrders().size(), 1u);
    // An unknown id: direction 1, quantity 0 and LimitPrice 0 whatever the request said.
    f.details.clear();
    XBondUserOrderExtraInfo unknown = cancelOf(99, 4000);
    unknown.orderQty = 7;
    unknown.price = unknown.displayPrice = px(100);
    f.put(unknown);
    refused = f.details.last();
    EXPECT_EQ(refused.status, -2);
    EXPECT_EQ(refused.direction, 1);
    EXPECT_EQ(refused.orderQty, 0);
    EXPECT_EQ(refused.orderPrice, 0.0);
    EXPECT_EQ(refused.text, "The order to be canceled does not exist or has been fully traded.");
}

TEST(XBondHandler, PendingOrdersCanBeCancelled) {
    HandlerFixture f;
    f.config.latency = 100;
    // Lets the cancellation act on arrival. Otherwise the latency of 100 would hold it until 1101,
    // and it would wait for a later quote, as in the tests of pending work further down.
    f.bond.immediateCancel = true;
    f.make();
    f.put(book(1000));
    f.put(order(1, true, 1, 99.00, 100000, 1000));  // effective at 1100: pending
    ASSERT_EQ(f.handler->pendingOrders().size(), 1u);
    f.details.clear();
    f.put(cancelOf(1, 1001));
    // Acknowledged before its cancellation; both act now: the latest quote's time, not the order's 1100.
    EXPECT_EQ(f.statuses(), (std::vector<int>{4, 2}));
    EXPECT_EQ(f.details.last().tradeQty, 100000);
    for (const auto& row : f.details.rows()) EXPECT_EQ(row.time, 1000);
    EXPECT_TRUE(f.handler->pendingOrders().empty());
}

TEST(XBondHandler, QueueColumns) {
    HandlerFixture f;
    f.config.outputQueuePosition = 1;
    f.bond.immediateOrderConfirmation = true;
    f.make();
    f.put(book(1000));
    f.put(order(1, true, 1, 99.90, 100000, 900));  // earlier than the quote: handled at once
    std::vector<Row> rows = f.details.rows();
    ASSERT_EQ(rows.size(), 1u);
    // The intake acknowledgement carries no position.
    EXPECT_EQ(rows[0].openVolumeWithBetterPrice, LLONG_MIN);
    EXPECT_EQ(rows[0].priorOpenVolumeAtOrderPrice, LLONG_MIN);
    EXPECT_EQ(rows[0].depthWithBetterPrice, INT_MIN);
    EXPECT_EQ(rows[0].time, 1000);
    // A cancellation row of a resting order shows its position and the queue ahead of it.
    f.details.clear();
    f.put(cancelOf(1, 950));
    Row cancelled = f.details.last();
    // The order joined the bid of 99.90 behind the 500000 already quoted there, and nothing has
    // traded since, so volume at the price and queue ahead are equal. 99.90 is the best bid, so no
    // level is better.
    EXPECT_EQ(cancelled.openVolumeAtOrderPrice, 500000);
    EXPECT_EQ(cancelled.priorOpenVolumeAtOrderPrice, 500000);
    EXPECT_EQ(cancelled.depthWithBetterPrice, 0);
    EXPECT_EQ(cancelled.time, 1000);
}

TEST(XBondHandler, TradeWorksOffTheQueueBeforeFilling) {
    HandlerFixture f;
    f.config.outputQueuePosition = 1;
    f.make();
    f.put(quote(1000, {{100.50, 100000, 0}}, {{100.00, 300000, 0}}));
    // The buy queues behind the 300000 quoted at its price. The later trade of 500000 first works
    // off those 300000 and leaves 200000 for the order, which keeps 100000 open. The queue counter
    // takes the full traded volume: 300000 - 500000 = -200000.
    f.put(order(1, true, 1, 100.00, 300000, 1000));
    ASSERT_EQ(f.handler->buyOrders().begin()->second.queueQty, 300000);
    f.details.clear();
    f.put(quote(2000, {{100.50, 100000, 0}}, {{100.00, 300000, 0}}, {{100.00, 500000, 0}}));
    EXPECT_EQ(f.statuses(), (std::vector<int>{0}));
    EXPECT_EQ(f.quantities(), (std::vector<long long>{200000}));
    EXPECT_EQ(f.details.last().tradePrice, 100.00);
    ASSERT_EQ(f.handler->buyOrders().size(), 1u);
    EXPECT_EQ(f.handler->buyOrders().begin()->second.remainQty, 100000);
    EXPECT_EQ(f.handler->buyOrders().begin()->second.queueQty, -200000);
    // Outputs clamp the negative queue at 0.
    std::vector<OpenOrderRow> open = f.handler->openOrders();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].positionValues[3], 0);
}

TEST(XBondHandler, TradesReachOrdersAtOrThroughTheirPrice) {
    struct Case {
        const char* name;
        std::vector<Level> trades;
        std::vector<long long> fills;  // of the buy at 100.00 (id 2), after the buy at 100.10 (id 1)
    };
    // Buy 1 wants 200000 at 100.10, buy 2 wants 1000000 at 100.00. 300000 traded at 99.90 serves
    // buy 1 with 200000 and buy 2 with the rest; at 100.10 the rest goes to nobody. In the last
    // case 100000 goes to buy 1, then the trade of 200000 completes buy 1 and gives 100000 to buy
    // 2, while the 400000 of settlement type 1 reach neither.
    const Case cases[] = {
        {"a trade at 99.90 fills the higher buy first", {{99.90, 300000, 0}}, {200000, 100000}},
        {"a trade at 100.10 reaches no buy at 100.00", {{100.10, 300000, 0}}, {200000}},
        {"a trade without a price trades with nobody", {{NULL_DOUBLE, 300000, 0}}, {}},
        {"a trade of another settlement type", {{99.90, 300000, 1}}, {}},
        {"settlement types A, B, A: one pass per type", {{100.10, 100000, 0}, {99.0, 400000, 1}, {100.00, 200000, 0}},
         {100000, 100000, 100000}},
    };
    for (const Case& c : cases) {
        HandlerFixture f;
        f.make();
        // No bids, so neither buy has a queue ahead of it, and the offer at 101.00 is out of
        // reach. The fills below can therefore come only from the trades.
        f.put(quote(1000, {{101.00, 100000, 0}}, {}));
        f.put(order(1, true, 1, 100.10, 200000, 1000));
        f.put(order(2, true, 1, 100.00, 1000000, 1000));
        f.details.clear();
        f.put(quote(2000, {{101.00, 100000, 0}}, {}, c.trades));
        EXPECT_EQ(f.quantities(), c.fills) << c.name;
    }
}

TEST(XBondHandler, MatchingModeTwoWorksEachTradeOnce) {
    HandlerFixture f;
    f.config.matchingMode = 2;
    f.make();
    f.put(quote(1000, {{101.00, 100000, 0}}, {}));
    f.put(order(1, true, 1, 100.00, 1000000, 1000));
    f.details.clear();
    f.put(quote(2000, {{101.00, 100000, 0}}, {}, {{100.00, 200000, 0}}));
    // A single fill of 200000: the one reported trade must not be used again for the 800000 that
    // are still open.
    EXPECT_EQ(f.quantities(), (std::vector<long long>{200000}));
}

TEST(XBondHandler, PendingWorkDueAtTheQuoteTime) {
    HandlerFixture f;
    f.config.latency = 100;
    f.make();
    f.put(book(1000));
    f.put(order(1, true, 1, 99.00, 100000, 1000));  // effective 1100
    f.put(quote(1100, {{100.10, 200000, 0}}, {{99.90, 500000, 0}}));
    // A waiting order is released only by a quote later than its effective time: 1100 is not
    // before 1100. For cancellations the limit is inclusive, as the next quote shows, where one
    // due at 1150 applies at 1150.
    EXPECT_EQ(f.handler->pendingOrders().size(), 1u) << "an order due at the quote's own time stays pending";
    f.put(cancelOf(1, 1050));                        // effective 1150
    f.put(quote(1150, {{100.10, 200000, 0}}, {{99.90, 500000, 0}}));
    // The order (due before 1150) is released first, then the cancellation due at 1150 applies.
    EXPECT_TRUE(f.handler->pendingOrders().empty());
    EXPECT_TRUE(f.handler->pendingCancels().empty());
    EXPECT_TRUE(f.handler->buyOrders().empty());
    EXPECT_EQ(f.statuses(), (std::vector<int>{4, 2}));
}

TEST(XBondHandler, CancellingTheFirstPendingOrderReleasesNothingEarly) {
    HandlerFixture f;
    f.config.latency = 100;
    f.make();
    f.put(book(1000));
    f.put(order(1, true, 1, 99.00, 100000, 1000));  // effective 1100
    f.put(cancelOf(1, 1001));                        // effective 1101
    f.put(order(2, true, 1, 99.00, 100000, 1200));  // effective 1300
    // The quote at 1250 passes the effective times 1100 and 1101 but not 1300. Removing order 1
    // from the front must not make the handler take order 2 along with it.
    f.put(quote(1250, {{100.10, 200000, 0}}, {{99.90, 500000, 0}}));
    // Order 1 is released, then cancelled; order 2 is not due before 1300.
    EXPECT_EQ(f.statuses(), (std::vector<int>{4, 2}));
    ASSERT_EQ(f.handler->pendingOrders().size(), 1u);
    EXPECT_EQ(f.handler->pendingOrders().front().orderId, 2);
}

TEST(XBondHandler, ReleasedOrdersTradeAgainstThePreviousQuoteAtTheNewTime) {
    HandlerFixture f;
    f.config.latency = 100;
    f.make();
    f.put(book(1000));
    f.put(order(1, true, 1, 100.10, 100000, 1000));
    // Due at 1100, the order is released when this quote arrives, but before the quote replaces
    // the old one. It buys at the old offer of 100.10; against the new offer of 100.30 it would
    // have rested. The row still carries the new time of 1200.
    f.put(quote(1200, {{100.30, 100000, 0}}, {}));
    EXPECT_EQ(f.statuses(), (std::vector<int>{4, 1}));
    EXPECT_EQ(f.details.last().tradePrice, 100.10);
    EXPECT_EQ(f.details.last().time, 1200);
}

TEST(XBondHandler, PendingOrderOfUnknownTypeIsRejectedAndLaterQuotesAreTaken) {
    HandlerFixture f;
    f.config.latency = 100;
    f.config.outputRejectDetails = true;
    f.make();
    f.put(book(1000));
    f.put(order(1, true, 5, 99.00, 100000, 1000));
    f.put(quote(1200, {{100.10, 200000, 0}}, {{99.90, 500000, 0}}));
    // The unknown type is turned into a rejection row and does not break off the handling of the
    // quote. The order also has to leave the queue, or the next quote would meet it again.
    EXPECT_EQ(f.statuses(), (std::vector<int>{4, -1}));
    EXPECT_EQ(f.details.last().text, "appendMsg:: UserOrder wrong order Type 5");
    EXPECT_TRUE(f.handler->pendingOrders().empty());
    EXPECT_EQ(f.handler->currentQuote().timestamp, 1200);
}

TEST(XBondHandler, ResetCancelsPendingThenRestingOrders) {
    HandlerFixture f;
    f.config.latency = 100;
    f.config.outputQueuePosition = 1;
    f.make();
    f.put(book(1000));
    // Orders 1 and 2 are earlier than the quote and rest in the book, while order 3 has to wait
    // for its latency. The reset must clear both places: waiting orders first, then resting buys,
    // then resting sells.
    f.put(order(1, true, 1, 99.00, 100000, 500));
    f.put(order(2, false, 1, 101.00, 100000, 500));
    f.put(order(3, true, 1, 99.00, 100000, 1000));  // pending, effective 1100
    f.details.clear();
    f.handler->reset(true);
    std::vector<Row> rows = f.details.rows();
    // The pending order is acknowledged, then cancelled; every row at the last quote time, not at
    // the pending order's own later effective time.
    EXPECT_EQ(f.statuses(), (std::vector<int>{4, 2, 2, 2}));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].orderId, 3);
    EXPECT_EQ(rows[1].orderId, 3);
    EXPECT_EQ(rows[2].orderId, 1);
    EXPECT_EQ(rows[3].orderId, 2);
    for (const Row& r : rows) EXPECT_EQ(r.time, 1000);
    // Starts at 1 because row 0 is the acknowledgement of order 3; the three cancellation rows
    // must show a queue of 0.
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].priorOpenVolumeAtOrderPrice, 0);
    EXPECT_TRUE(f.handler->openOrders().empty());
    // No order matches before the next quote.
    f.details.clear();
    f.put(order(4, true, 1, 100.10, 100000, 2000));
    // The reset has also dropped the quote. Although 100.10 was an offered price before, the order
    // finds no book and has to wait.
    EXPECT_EQ(f.handler->pendingOrders().size(), 1u);
}

TEST(XBondHandler, MarketOrderWithoutQuoteIsRejected) {
    HandlerFixture f;
    f.config.outputRejectDetails = true;
    f.make();
    f.put(order(1, true, 3, 0.0, 100000, 1000));
    EXPECT_EQ(f.statuses(), (std::vector<int>{4, -1}));
    EXPECT_EQ(f.details.last().text, "No quotes are available for this market order. ");
}

TEST(XBondHandler, TwoSidedBuyLegFilledBeforeItsSellLegReportsPartialFill) {
    HandlerFixture f;
    f.make();
    f.put(book(1000));
    XBondUserOrderExtraInfo buyLeg = order(1, true, 1, 100.10, 200000, 500);
    // The buy leg is filled completely, 200000 at 100.10, yet its row says 0 and not 1, because
    // with this flag set the order as a whole still has a leg to come. Status 1 would declare id 1
    // finished before its sell leg is acknowledged.
    buyLeg.anotherLegFollows = true;
    f.put(buyLeg);
    f.put(order(1, false, 1, 100.50, 200000, 500));
    EXPECT_EQ(f.statuses(), (std::vector<int>{4, 0, 4}));
}

namespace {

// Records, at each composite append, how many order-details rows had been written.
class CompositeProbe : public BasicTable {
public:
    CompositeProbe(const std::vector<ConstantSP>& cols, const std::vector<std::string>& names) : BasicTable(cols, names) {}
    bool append(std::vector<ConstantSP>& values, INDEX& rows, std::string& err) override {
        // The count is taken before the row is passed on, so it shows the state at the moment of
        // the append. Until details has been assigned, -1 is recorded.
        detailRowsSeen.push_back(details ? details->size() : -1);
        return BasicTable::append(values, rows, err);
    }
    TableSP details;
    std::vector<INDEX> detailRowsSeen;
};

}  // namespace

TEST(XBondHandler, CompositeRowsGoOutBeforeTheirOrderDetailsRows) {
    HandlerFixture f;
    f.config.outputComposite = true;
    ObjectPtr<CompositeProbe> probe =
        new CompositeProbe({Util::createVector(DT_INT, 0, 4), Util::createVector(DT_BLOB, 0, 4)}, {"kind", "record"});
    OutputTableList tables;
    tables.orderDetailsAndSnapshotOutput = TableSP(probe.get());
    f.make("XSHE", tables);
    // Can be linked only now, since the details table is looked up after the handler has been
    // built, and before the first order, so that no append records -1.
    probe->details = f.details.tables().orderDetailsOutput;
    f.put(book(1000));
    f.put(order(1, true, 1, 100.10, 100000, 500));
    // Two composite rows, for the acknowledgement and the fill, and both saw an empty details
    // table. The two details rows therefore follow together, after the composite output is done.
    EXPECT_EQ(probe->detailRowsSeen, (std::vector<INDEX>{0, 0}));
    EXPECT_EQ(probe->details->size(), 2);
}

// A row leaves the handler's buffer only once it has been appended. The error reaches the caller
// of insertUserOrder, but the acknowledgement and fill of order 1 are kept and go out first when
// order 2 triggers the next flush, giving {4, 1, 4}.
TEST(XBondHandler, FailedAppendKeepsTheRowsForTheNextFlush) {
    HandlerFixture f;
    f.make();
    f.put(book(1000));
    f.details.failNextAppends(1);
    XBondUserOrderExtraInfo o = order(1, true, 1, 100.10, 100000, 500);
    EXPECT_THROW(f.handler->insertUserOrder(o), RuntimeException);
    EXPECT_TRUE(f.statuses().empty());
    f.put(order(2, true, 1, 99.00, 100000, 501));
    EXPECT_EQ(f.statuses(), (std::vector<int>{4, 1, 4}));
}
