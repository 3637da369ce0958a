// The tick handlers' shared part: result rows (acknowledgements, rejections, fills, queue
// positions, sequence numbers, failed appends), open orders, and the book's snapshot rows.
#include <gtest/gtest.h>

#include <functional>

#include "SimulatorTestSupport.h"
#include "Stock/BookTestSupport.h"
#include "Stock/XSHEStockTickHandler.h"
#include "Stock/XSHEStockOrderBook.h"
#include "hcx/BasicTable.h"
#include "hcx/simulator/SimulatorManager.h"
#include "mes/SimulatorLog.h"

namespace {

using namespace mestest;
using booktest::at;
using booktest::buy;
using booktest::Op;
using booktest::replay;
using booktest::sell;
using ExtraType::UserOrderInfo;

// Gives tests a public reference to the inherited order book, so they can put records straight
// into it without going through insertQuote. State that insertQuote would keep, such as lastTick
// and lastQuoteTime, must then be set by hand.
class TickTestHandler : public XSHEStockTickHandler {
public:
    TickTestHandler(Config* config, const OutputTableList& tables, ExtraType::MESExtraConfig& extra)
        : XSHEStockTickHandler("000001", config, tables, extra, 10000) {}
    XSHEStockOrderBook& book = orderBook;
};

// A table that refuses its next append when asked.
class RefusingTable : public BasicTable {
public:
    RefusingTable(const std::vector<ConstantSP>& cols, const std::vector<std::string>& names) : BasicTable(cols, names) {}
    // Refuses exactly one append: the flag is cleared before returning, so a retry succeeds. A
    // refused call stores no values and reports "disk full", which the tests expect to find inside
    // the handler's error text.
    bool append(std::vector<ConstantSP>& values, INDEX& rows, std::string& err) override {
        if (refuseNext) {
            refuseNext = false;
            err = "disk full";
            return false;
        }
        return BasicTable::append(values, rows, err);
    }
    bool refuseNext = false;
};

// Builds an empty table with one column per type, named c0, c1 and so on. Array types need an
// array vector, because each of their cells holds a whole list, such as the price levels of one
// snapshot.
ObjectPtr<RefusingTable> refusingTable(const std::vector<DATA_TYPE>& types) {
    std::vector<ConstantSP> cols;
    std::vector<std::string> names;
    for (size_t i = 0; i < types.size(); ++i) {
        cols.push_back(isArrayType(types[i]) ? Util::createArrayVector(types[i], 0, 1, 0, 1, true, 0)
                                             : Util::createVector(types[i], 0, 1));
        names.push_back(std::string(1, 'c').append(std::to_string(i)));
    }
    return new RefusingTable(cols, names);
}

// Builds a handler with its output tables. The construction order matters: the configuration is
// settled first, the columns are derived from it, and the handler comes last because it is given
// the address of config and the finished tables. Being declared last, it is also destroyed before
// them.
struct Fixture {
    explicit Fixture(const std::function<void(Config&, ExtraType::MESExtraConfig&)>& configure = {}) {
        // These two defaults add the order/trade flag and the match time columns. The callback
        // runs after them, so a test can still change either before the layout is computed.
        config.outputOrderTradeFlag = true;
        config.outputTimeInfo = true;
        if (configure) configure(config, extra);
        layout = orderDetailColumns(config, "XSHE", extra.outputSeqNum);
        details = refusingTable(typesOf(layout));
        tables.orderDetailsOutput = details;
        // Without outputOrderBook there is no snapshot table, so only tests that switch it on may
        // use snapshots.
        if (config.outputOrderBook) {
            snapshots = refusingTable(SNAPSHOT_OUTPUT_TYPES);
            tables.snapshotOutput = snapshots;
        }
        handler = std::make_unique<TickTestHandler>(&config, tables, extra);
    }
    // The order-details column holding `field`.
    int col(DetailField field) const {
        // The position of an optional column depends on the configuration, so it is looked up in
        // the layout. A missing field marks the test as failed but returns 0, so the test goes on
        // and reads the first column.
        for (size_t i = 0; i < layout.size(); ++i)
            if (layout[i].field == field) return static_cast<int>(i);
        ADD_FAILURE() << "no column for the field";
        return 0;
    }
    long long longAt(DetailField field, INDEX row) { return details->getColumn(col(field))->getLong(row); }
    // Makes an untouched limit order, type 5: the open quantity equals the full one, the working
    // price equals the given limit, and all three times are the same. Tests then change the single
    // field they are about.
    UserOrderInfo order(long long id, bool isBuy, long long price, long long qty, long long effective) const {
        UserOrderInfo o;
        o.orderId = id;
        o.isBuy = isBuy;
        o.orderType = 5;
        o.orderQty = o.remainQty = qty;
        o.price = o.limitPrice = price;
        o.sendingTime = o.effectiveTime = o.insertTime = effective;
        return o;
    }

    Config config;
    ExtraType::MESExtraConfig extra;
    OutputTableList tables;
    std::vector<DetailColumn> layout;
    ObjectPtr<RefusingTable> details;
    ObjectPtr<RefusingTable> snapshots;
    std::unique_ptr<TickTestHandler> handler;
};

// effective is when the order takes effect, time is the moment handed to the acknowledgement, and
// tradeTime is what the row must show.
struct AcknowledgementCase {
    const char* name;
    long long effective;
    long long time;
    long long tradeTime;
};

class TickAcknowledgement : public ::testing::TestWithParam<AcknowledgementCase> {};

TEST_P(TickAcknowledgement, ShowsTheGivenPriceAndNoMatch) {
    const AcknowledgementCase& c = GetParam();
    Fixture f;
    UserOrderInfo o = f.order(7, true, 10010, 200, c.effective);
    // limitPrice stays 10010, so the 10.01 expected below can only come from the given limit and
    // not from the working price.
    o.price = 0;  // a working price that differs from the given one
    f.handler->outputEntrustInfo(o, c.time, 0, false);
    // Rows are collected by the output calls and reach the table only with this flush, so the
    // table must not be read before it.
    f.handler->outTradeDetail();
    ASSERT_EQ(f.details->size(), 1);
    EXPECT_EQ(f.details->getColumn(9)->getInt(0), ORDER_ACCEPTED);
    EXPECT_DOUBLE_EQ(f.details->getColumn(4)->getDouble(0), 10.01);
    EXPECT_DOUBLE_EQ(f.details->getColumn(7)->getDouble(0), 0.0);
    EXPECT_EQ(f.details->getColumn(8)->getLong(0), 0);
    EXPECT_EQ(f.longAt(DetailField::TradeTime, 0), c.tradeTime);
    EXPECT_EQ(f.details->getColumn(f.col(DetailField::OrderTradeFlag))->getInt(0), 0);
    // LLONG_MIN is the null of a long column: no matching took place, so there is no start or end
    // to report.
    EXPECT_EQ(f.longAt(DetailField::StartMatchTime, 0), LLONG_MIN);
    EXPECT_EQ(f.longAt(DetailField::EndMatchTime, 0), LLONG_MIN);
}

// The row shows the later of the two times. An order effective at 09:40:01 and handled at 09:40:00
// shows 09:40:01; one effective at 09:40:00 and handled at 09:40:02 shows 09:40:02.
INSTANTIATE_TEST_SUITE_P(Cases, TickAcknowledgement,
                         ::testing::Values(AcknowledgementCase{"BeforeItTakesEffect", at(9, 40, 1), at(9, 40, 0),
                                                               at(9, 40, 1)},
                                           AcknowledgementCase{"AfterItTookEffect", at(9, 40, 0), at(9, 40, 2),
                                                               at(9, 40, 2)}),
                         [](const auto& info) { return std::string(info.param.name); });

// No order 99 was ever inserted, so the cancel has no target. The request says sell, 10.00 and
// 300, but the row shows side 1, price 0 and quantity 0, so none of these is copied from it. The
// flag value 3 sets such a row apart from acknowledgements and fills.
TEST(TickResultRows, RejectedCancelShowsTheBuySideAndNoQuantity) {
    Fixture f([](Config& c, ExtraType::MESExtraConfig&) { c.outputQueuePosition = 1; });
    UserOrderInfo cancel = f.order(99, false, 10000, 300, at(9, 40, 0));
    cancel.orderType = 6;
    f.handler->cancelUserOrder(cancel, at(9, 40, 0));
    f.handler->outTradeDetail();
    ASSERT_EQ(f.details->size(), 1);
    EXPECT_EQ(f.details->getColumn(9)->getInt(0), CANCEL_REJECTED);
    EXPECT_EQ(f.details->getColumn(2)->getInt(0), 1);
    EXPECT_EQ(f.details->getColumn(5)->getLong(0), 0);
    EXPECT_DOUBLE_EQ(f.details->getColumn(4)->getDouble(0), 0.0);
    EXPECT_EQ(f.details->getColumn(f.col(DetailField::OrderTradeFlag))->getInt(0), 3);
    // Queue positions are switched on, yet a rejected cancel has no place in the queue. The four
    // volumes are long nulls and the level count, an int column, has the int null.
    for (DetailField p : {DetailField::Position0, DetailField::Position1, DetailField::Position2, DetailField::Position3})
        EXPECT_EQ(f.longAt(p, 0), LLONG_MIN);
    EXPECT_EQ(f.details->getColumn(f.col(DetailField::Position4))->getInt(0), INT_MIN);
}

// Bids 10,100 x 300; 10,000 x 500 (200 of it not later than 09:40:00); 9,900 x 100.
const std::vector<Op> QUEUE{buy(1, 10100, 300, at(9, 39, 0)), buy(2, 10000, 150, at(9, 39, 0)),
                            buy(3, 10000, 50, at(9, 40, 0)), buy(4, 10000, 300, at(9, 40, 1)),
                            buy(5, 9900, 100, at(9, 39, 0))};

// outputQueuePosition is the configured setting, while withPosition is the request made for this
// one row. lastTickInBook tells the handler whether the volumes in the book already include
// lastTick.
struct PositionCase {
    const char* name;
    int outputQueuePosition;
    HqTickOrderInfo lastTick;
    bool lastTickInBook;
    bool withPosition;
    std::vector<long long> expected;  // four volumes and the depth
};

class TickRowPosition : public ::testing::TestWithParam<PositionCase> {};

TEST_P(TickRowPosition, ComesFromTheBook) {
    const PositionCase& c = GetParam();
    Fixture f([&c](Config& config, ExtraType::MESExtraConfig&) { config.outputQueuePosition = c.outputQueuePosition; });
    // The book is filled directly, so the last record and whether it is booked are set by hand on
    // the next lines. The position is computed from both.
    replay(f.handler->book, QUEUE);
    f.handler->lastTick = c.lastTick;
    f.handler->lastTickInBook = c.lastTickInBook;
    // A buy at 10.00 effective at 09:40:00. Better bids hold 300, worse ones 100, and its own
    // price 500, of which 150 + 50 are not later than the order. The 300 entered one millisecond
    // after it stand behind.
    UserOrderInfo o = f.order(7, true, 10000, 200, at(9, 40, 0));
    f.handler->outputEntrustInfo(o, at(9, 41, 0), 0, c.withPosition);
    f.handler->outTradeDetail();
    std::vector<long long> got;
    for (DetailField p : {DetailField::Position0, DetailField::Position1, DetailField::Position2, DetailField::Position3})
        got.push_back(f.longAt(p, 0));
    got.push_back(f.details->getColumn(f.col(DetailField::Position4))->getInt(0));
    EXPECT_EQ(got, c.expected);
}

// A trade of 100 at 10.10 and a new bid of 50 at 10.15. The bid would be a new best level above
// the 10.10 in the queue, so counting it changes both the better volume and the number of better
// levels.
const HqTickOrderInfo TRADE{at(9, 41, 0), 1, 0, 10100, 100, 1, 9, false, 20};
const HqTickOrderInfo NEW_BUY{at(9, 41, 0), 0, 2, 10150, 50, 8, 0, true, 20};

// The trade is marked as booked, so the book's volumes are shown as they are. Projecting the new
// bid gives 300 + 50 = 350 better shares on two levels, 10.15 and 10.10; without projection they
// stay 300 on one. A row that asks for no position gets nulls even with the setting on.
INSTANTIATE_TEST_SUITE_P(
    Cases, TickRowPosition,
    ::testing::Values(
        PositionCase{"AfterATrade", 1, TRADE, true, true, {300, 100, 500, 200, 1}},
        PositionCase{"NotAsked", 1, TRADE, true, false, {LLONG_MIN, LLONG_MIN, LLONG_MIN, LLONG_MIN, INT_MIN}},
        // Setting 1 projects a new order that is not in the book yet; setting 2 does not.
        PositionCase{"NewOrderProjected", 1, NEW_BUY, false, true, {350, 100, 500, 200, 2}},
        PositionCase{"NewOrderNotProjected", 2, NEW_BUY, false, true, {300, 100, 500, 200, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TickResultRows, OneOrdersRowsTakeConsecutiveEngineWideNumbers) {
    Fixture f([](Config&, ExtraType::MESExtraConfig& extra) { extra.outputSeqNum = true; });
    // The second handler shares the configuration and tables of the first. Its row must continue
    // the numbering with 4 and not start again at 1.
    TickTestHandler other(&f.config, f.tables, f.extra);
    UserOrderInfo o = f.order(7, true, 10000, 300, at(9, 40, 0));
    f.handler->outputEntrustInfo(o, at(9, 40, 0), 0, false);
    f.handler->fillMatchResultTable("000001", o, at(9, 40, 1), 10.0, 100, ORDER_PARTIALLY_FILLED, 0, "", true);
    // newOrderPhase changes the flag on later fill rows: the fill before this line is expected to
    // carry 1, the one after it 2. Acknowledgements carry 0.
    f.handler->newOrderPhase = true;
    f.handler->fillMatchResultTable("000001", o, at(9, 40, 2), 10.0, 200, ORDER_FILLED, 0, "", true);
    f.handler->outTradeDetail();
    UserOrderInfo p = f.order(8, false, 10100, 100, at(9, 40, 3));
    other.outputEntrustInfo(p, at(9, 40, 3), 0, false);
    other.outTradeDetail();
    ASSERT_EQ(f.details->size(), 4);
    std::vector<long long> numbers;
    std::vector<int> flags;
    for (INDEX i = 0; i < 4; ++i) {
        numbers.push_back(f.longAt(DetailField::SeqNum, i));
        flags.push_back(f.details->getColumn(f.col(DetailField::OrderTradeFlag))->getInt(i));
    }
    EXPECT_EQ(numbers, (std::vector<long long>{1, 2, 3, 4}));
    EXPECT_EQ(flags, (std::vector<int>{0, 1, 2, 0}));
    // Fill rows carry the match clock; the acknowledgement does not.
    EXPECT_NE(f.longAt(DetailField::StartMatchTime, 2), LLONG_MIN);
    EXPECT_EQ(f.longAt(DetailField::StartMatchTime, 0), LLONG_MIN);
}

// A flush that fails must neither drop rows nor write some of them. All three stay collected, and
// the next flush writes each once in the original order.
TEST(TickResultRows, RefusedAppendKeepsEveryRowForTheNextFlush) {
    Fixture f;
    for (long long id : {1, 2, 3}) {
        UserOrderInfo o = f.order(id, true, 10000, 100, at(9, 40, 0));
        f.handler->outputEntrustInfo(o, at(9, 40, 0), 0, false);
    }
    f.details->refuseNext = true;
    // The error joins the handler's own text with the reason the table returned. The refusal is
    // used up here, so the second flush goes through.
    EXPECT_EQ(errorOf([&] { f.handler->outTradeDetail(); }), "append matchResult Table Fail for disk full");
    EXPECT_EQ(f.details->size(), 0);
    f.handler->outTradeDetail();
    ASSERT_EQ(f.details->size(), 3);
    for (INDEX i = 0; i < 3; ++i) EXPECT_EQ(f.details->getColumn(0)->getLong(i), i + 1);
}

TEST(TickResultRows, RejectionIsLoggedAtDebugLevelOnly) {
    // The log level is global to the plugin. It is saved here and put back after the loop, because
    // later tests in the same process would otherwise run with the level left by the last pass.
    const int level = PluginMatchingEngineSimulatorPLUGIN_LOG_LEVEL;
    std::vector<std::string> lines[2];
    for (int debug : {0, 1}) {
        PluginMatchingEngineSimulatorPLUGIN_LOG_LEVEL = debug;
        Fixture f;
        // Capture starts after the fixture is built and so covers only what rejectOrder logs.
        // Level 0 lets the message through and level 1 suppresses it.
        booktest::LogCapture log;
        UserOrderInfo o = f.order(7, true, 10000, 100, at(9, 40, 0));
        f.handler->rejectOrder(o, at(9, 40, 0), ORDER_REJECTED, "no reason");
        lines[debug] = log.messages();
    }
    PluginMatchingEngineSimulatorPLUGIN_LOG_LEVEL = level;
    EXPECT_EQ(lines[0], std::vector<std::string>{std::string(booktest::PREFIX) + "reject user order: no reason"});
    EXPECT_TRUE(lines[1].empty());
}

TEST(TickOpenOrders, BuysThenSellsThenWaitingOrdersWithTheirPositions) {
    Fixture f([](Config& c, ExtraType::MESExtraConfig&) { c.outputQueuePosition = 1; });
    replay(f.handler->book, QUEUE);
    f.handler->lastTick = TRADE;
    f.handler->lastTickInBook = true;
    f.handler->lastQuoteTime = at(9, 41, 0);
    UserOrderInfo low = f.order(1, true, 9900, 100, at(9, 40, 0));
    UserOrderInfo high = f.order(2, true, 10000, 300, at(9, 40, 0));
    UserOrderInfo offer = f.order(3, false, 10200, 100, at(9, 40, 0));
    UserOrderInfo waiting = f.order(4, true, 10000, 100, at(9, 42, 0));
    // The first number in OrderRemainInfo is the quantity still open. Order 2 was entered for 300
    // with 120 left, and the table must show the 120.
    f.handler->buyOrders.emplace(low, OrderRemainInfo{100, 0});
    f.handler->buyOrders.emplace(high, OrderRemainInfo{120, 0});  // partly filled
    f.handler->sellOrders.emplace(offer, OrderRemainInfo{100, 0});
    f.handler->unhandledOrders.push_back(waiting);
    TableSP t = makeOpenOrderTable(f.handler->openOrderNames, f.handler->openOrderTypes, f.handler->openOrders());
    // Eight base columns and six for the queue position: four volumes, the level count and the
    // time.
    ASSERT_EQ(t->columns(), 14);
    ASSERT_EQ(t->size(), 4);
    std::vector<long long> ids, open;
    std::vector<bool> resting;
    for (INDEX i = 0; i < 4; ++i) {
        ids.push_back(t->getColumn(0)->getLong(i));
        open.push_back(t->getColumn(5)->getLong(i));
        resting.push_back(t->getColumn(7)->getBool(i));
    }
    EXPECT_EQ(ids, (std::vector<long long>{2, 1, 3, 4}));
    EXPECT_EQ(open, (std::vector<long long>{120, 100, 100, 100}));
    EXPECT_EQ(resting, (std::vector<bool>{true, true, true, false}));
    // The buy at 10,000: 300 better, 100 worse, 500 at its price of which 200 ahead, one level better.
    EXPECT_EQ(t->getColumn(8)->getLong(0), 300);
    EXPECT_EQ(t->getColumn(9)->getLong(0), 100);
    EXPECT_EQ(t->getColumn(10)->getLong(0), 500);
    EXPECT_EQ(t->getColumn(11)->getLong(0), 200);
    EXPECT_EQ(t->getColumn(12)->getInt(0), 1);
    // The position time is the time of the latest record, 09:41:00, and not the order's own
    // 09:40:00.
    EXPECT_EQ(t->getColumn(13)->getLong(0), at(9, 41, 0));
    // A waiting order has no place in the queue yet.
    EXPECT_EQ(t->getColumn(8)->getLong(3), LLONG_MIN);
    EXPECT_EQ(t->getColumn(11)->getLong(3), LLONG_MIN);
    EXPECT_EQ(t->getColumn(12)->getInt(3), INT_MIN);
    EXPECT_EQ(t->getColumn(13)->getLong(3), at(9, 41, 0));
}

// lastQuoteTime has not been set, so there is no record time to show and the column is null. An
// empty order list still gives a table with all 14 columns, so callers get the same shape with or
// without orders.
TEST(TickOpenOrders, WaitingOrderBeforeAnyQuoteHasNoPositionTime) {
    Fixture f([](Config& c, ExtraType::MESExtraConfig&) { c.outputQueuePosition = 1; });
    f.handler->unhandledOrders.push_back(f.order(4, true, 10000, 100, at(9, 42, 0)));
    TableSP t = makeOpenOrderTable(f.handler->openOrderNames, f.handler->openOrderTypes, f.handler->openOrders());
    ASSERT_EQ(t->size(), 1);
    EXPECT_FALSE(t->getColumn(7)->getBool(0));
    EXPECT_EQ(t->getColumn(13)->getLong(0), LLONG_MIN);
    TableSP none = makeOpenOrderTable(f.handler->openOrderNames, f.handler->openOrderTypes, {});
    EXPECT_EQ(none->columns(), 14);
    EXPECT_EQ(none->size(), 0);
}

// Time, bid and offer level prices and quantities, and totals of snapshot row `row`.
struct SnapshotRowState {
    long long time;
    std::vector<double> bidPrices;
    std::vector<long long> bidQtys;
    std::vector<double> offerPrices;
    std::vector<long long> offerQtys;
    double avgBid;
    long long totalBid;
    double last;
    // Doubles are compared exactly, with no tolerance, so the expected prices must equal the
    // stored ones bit for bit.
    bool operator==(const SnapshotRowState&) const = default;
};
// Lets a failed comparison name the row by its time instead of dumping raw bytes.
std::ostream& operator<<(std::ostream& os, const SnapshotRowState& s) { return os << "row at " << s.time; }

// Columns 6 to 9 hold one array per row, bid prices and quantities and then offers, so get(row)
// returns a whole vector there. The other columns read here are plain values.
SnapshotRowState snapshotRowOf(const TableSP& t, INDEX row) {
    SnapshotRowState s{t->getColumn(1)->getLong(row), {}, {}, {}, {}, t->getColumn(2)->getDouble(row),
                       t->getColumn(4)->getLong(row), t->getColumn(10)->getDouble(row)};
    ConstantSP bp = t->getColumn(6)->get(row), bq = t->getColumn(7)->get(row), op = t->getColumn(8)->get(row),
               oq = t->getColumn(9)->get(row);
    for (INDEX i = 0; i < bp->size(); ++i) s.bidPrices.push_back(bp->getDouble(i));
    for (INDEX i = 0; i < bq->size(); ++i) s.bidQtys.push_back(bq->getLong(i));
    for (INDEX i = 0; i < op->size(); ++i) s.offerPrices.push_back(op->getDouble(i));
    for (INDEX i = 0; i < oq->size(); ++i) s.offerQtys.push_back(oq->getLong(i));
    return s;
}

// The snapshot check must come before the record enters the book. A row for a boundary already
// passed then describes the book as it stood before this record; the other way round, a later
// change would appear under an earlier stamp.
void feed(Fixture& f, const Op& op) {
    f.handler->checkAndOutputSnapshot(op.time);
    replay(f.handler->book, {op});
}

Fixture snapshotFixture() {
    // The fixture is returned as a temporary and therefore built directly in the caller's
    // variable. This keeps the config address given to the handler valid.
    return Fixture([](Config& c, ExtraType::MESExtraConfig&) {
        c.outputOrderBook = true;
        c.outputInterval = 1000;
        c.depth = 2;
    });
}

// The first record at 09:30:00.500 sets the boundary 09:30:01. A record exactly on it still
// belongs to the interval; the one at 09:30:01.200 writes the row. It shows the bid of 300 at
// 10.00, the 200 - 100 left at 10.01, and 100 traded on the bid side at an average of 10.01.
TEST(TickSnapshotOutput, OneRowPerBoundaryPassedStampedWithTheBoundary) {
    Fixture f = snapshotFixture();
    feed(f, buy(1, 10000, 300, at(9, 30, 0, 500)));
    feed(f, sell(2, 10010, 200, at(9, 30, 0, 500)));
    feed(f, buy(3, 10010, 100, at(9, 30, 1, 0)));
    feed(f, booktest::trade(3, 2, 10010, 100, at(9, 30, 1, 0)));  // on the boundary: no row yet
    EXPECT_EQ(f.snapshots->size(), 0);
    feed(f, sell(4, 10020, 100, at(9, 30, 1, 200)));
    // The gap passes the boundaries at seconds 2 to 5, but only the waiting one, 09:30:02, gets a
    // row. The order at 10.00 is still in it, because the cancel is booked after the row is
    // written.
    feed(f, booktest::cancel(1, 300, at(9, 30, 5, 300)));  // after a gap: one row
    ASSERT_EQ(f.snapshots->size(), 2);
    EXPECT_EQ(snapshotRowOf(f.snapshots, 0),
              (SnapshotRowState{at(9, 30, 1), {10.0, 0.0}, {300, 0}, {10.01, 0.0}, {100, 0}, 10.01, 100, 10.01}));
    // The interval's totals started again after the first row.
    EXPECT_EQ(snapshotRowOf(f.snapshots, 1),
              (SnapshotRowState{at(9, 30, 2), {10.0, 0.0}, {300, 0}, {10.01, 10.02}, {100, 100}, 0.0, 0, 10.01}));
    // The next boundary follows the record at 09:30:05.300 and not the old boundary plus one
    // interval, which would be 09:30:03.
    EXPECT_EQ(f.handler->lastSnapshotTime, at(9, 30, 6));
}

// Times before 1970 are negative: the first boundary is the one after the record, not the one
// nearer 0, and a record at the boundary stamp 0 or below still starts the intervals.
TEST(TickSnapshotOutput, BoundariesOfNegativeTimesFollowTheRecord) {
    struct Case {
        std::vector<long long> times;
        std::vector<long long> stamps;  // rows written
        long long next;                 // the boundary still to come
    };
    // A record at -1900 with an interval of 1000 gives the boundary -1000, as the next multiple
    // above it. Division that cuts toward zero would give 0 and lose that row. The record at -900
    // passes -1000 and writes it, and the boundary then moves to 0.
    const std::vector<Case> cases = {
        {{-1900, -1400, -900, -400}, {-1000}, 0},
        {{-5900, -4900, -3900, -2900, -1900, -400}, {-5000, -4000, -3000, -2000, -1000}, 0},
        {{-2000, -1000, -500}, {-1000}, 0},  // a record on a boundary: its interval ends at the next
        {{-1000, -999}, {}, 0},
        {{0, 1}, {}, 1000},
        {{-11900, -10400}, {-11000}, -10000},
    };
    for (const Case& c : cases) {
        // Each case needs a new handler, because the boundary is kept between calls. The book
        // stays empty; only the times matter here.
        Fixture f = snapshotFixture();
        for (long long time : c.times) f.handler->checkAndOutputSnapshot(time);
        std::vector<long long> stamps;
        for (INDEX row = 0; row < f.snapshots->size(); ++row) stamps.push_back(f.snapshots->getColumn(1)->getLong(row));
        EXPECT_EQ(stamps, c.stamps) << "first record at " << c.times.front();
        EXPECT_EQ(f.handler->lastSnapshotTime, c.next) << "first record at " << c.times.front();
    }
}

// The boundary may move on and the totals may restart only once the row is stored. After the
// refusal the boundary is still 09:30:01 and the 100 traded are still counted, so the call at
// 09:30:01.600 writes the row that failed and then clears the total.
TEST(TickSnapshotOutput, RefusedRowIsTriedAgainWithTheSameTotals) {
    Fixture f = snapshotFixture();
    feed(f, buy(1, 10000, 300, at(9, 30, 0, 500)));
    feed(f, sell(2, 10000, 100, at(9, 30, 0, 600)));
    feed(f, booktest::trade(1, 2, 10000, 100, at(9, 30, 0, 700)));
    f.snapshots->refuseNext = true;
    EXPECT_EQ(errorOf([&] { f.handler->checkAndOutputSnapshot(at(9, 30, 1, 500)); }),
              "append snapshot Table Fail for disk full");
    EXPECT_EQ(f.handler->lastSnapshotTime, at(9, 30, 1));
    EXPECT_EQ(f.handler->book.totalOfferQty(), 100);
    f.handler->checkAndOutputSnapshot(at(9, 30, 1, 600));
    ASSERT_EQ(f.snapshots->size(), 1);
    EXPECT_EQ(f.snapshots->getColumn(5)->getLong(0), 100);
    EXPECT_EQ(f.handler->book.totalOfferQty(), 0);
}

// A row made on request must not end the interval. It is asked for twice and the second one is
// checked, and the book must still hold its 100 of offer-side volume afterwards. The time is set
// by hand because replay goes straight to the book.
TEST(TickSnapshotOutput, QueryRowsCarryTheLatestRecordTimeAndLeaveTheTotals) {
    Fixture f = snapshotFixture();
    replay(f.handler->book, {buy(1, 10000, 300), sell(2, 10000, 100), booktest::trade(1, 2, 10000, 100)});
    f.handler->lastQuoteTime = at(9, 31, 1);
    SnapshotBlock rows(2);
    f.handler->appendSnapshot(rows);
    f.handler->appendSnapshot(rows);
    TableSP t = Util::createTable(SimulatorManager::SNAPSHOT_OUTPUT_NAMES, rows.columns());
    ASSERT_EQ(t->size(), 2);
    // The bid of 300 less the 100 traded leaves 200, and the offer is used up, so its levels are
    // padded with zeros. The traded 100 counts on the offer side, which is why the bid total is 0.
    EXPECT_EQ(snapshotRowOf(t, 1),
              (SnapshotRowState{at(9, 31, 1), {10.0, 0.0}, {200, 0}, {0.0, 0.0}, {0, 0}, 0.0, 0, 10.0}));
    EXPECT_EQ(t->getColumn(0)->getString(0), "000001");
    EXPECT_EQ(f.handler->book.totalOfferQty(), 100);
}

TEST(TickSnapshotOutput, RowsFollowEveryChangeOfTheBook) {
    // After each record (and the interval rows it passes), a snapshot request shows what a view
    // taken afresh from the book shows, also when a level empties or only the totals move.
    Fixture f = snapshotFixture();
    // The records take the book through new levels, better prices, trades that use part or all of
    // an offer, and a cancel that empties a bid level. Their times also pass snapshot boundaries.
    const std::vector<Op> ops{buy(1, 10000, 300, at(9, 30, 0, 100)),  sell(2, 10020, 200, at(9, 30, 0, 200)),
                              buy(3, 9990, 100, at(9, 30, 0, 300)),   booktest::trade(1, 2, 10020, 100, at(9, 30, 1, 500)),
                              sell(4, 10010, 100, at(9, 30, 1, 600)), booktest::cancel(3, 100, at(9, 30, 3, 0)),
                              booktest::trade(1, 4, 10010, 100, at(9, 30, 3, 1)), sell(5, 10030, 400, at(9, 30, 4, 0))};
    for (std::size_t i = 0; i < ops.size(); ++i) {
        feed(f, ops[i]);
        // The second request comes with no change to the book in between, and must give the same
        // row as the first.
        for (int twice = 0; twice < 2; ++twice) {
            SnapshotBlock got(2);
            f.handler->appendSnapshot(got);
            OrderBookSnapshot view;
            // The comparison view is built from scratch out of the current book, so a row that had
            // kept an outdated level or total would differ from it.
            f.handler->book.snapshot(2, false, view, 0);
            SnapshotBlock expected(2);
            // fed straight to the book: no quote time, shown empty
            expected.add(f.handler->symbol, f.handler->lastQuoteTime == 0 ? NULL_LONG : f.handler->lastQuoteTime, view);
            const std::vector<ConstantSP> a = got.columns(), b = expected.columns();
            for (std::size_t c = 0; c < a.size(); ++c)
                EXPECT_EQ(a[c]->getString(), b[c]->getString()) << "record " << i << " column " << c;
        }
    }
    // Makes sure interval rows were really written along the way, here by the records at
    // 09:30:01.500 and 09:30:03.000. Otherwise the restart of the totals would not have been
    // exercised.
    EXPECT_GT(f.snapshots->size(), 0);
}

TEST(SnapshotRow, WritesExactlyDepthLevelsPerSide) {
    // A view bounded by quantity holds more offer levels than the depth; the row's arrays keep
    // their `depth` elements.
    OrderBookSnapshot view;
    // Five offer levels against a depth of 3, best price first: the row must keep 10.00, 10.01 and
    // 10.02 and drop the other two. The single bid level tests the opposite case, where two places
    // are filled with zeros.
    for (long long p : {10000, 10010, 10020, 10030, 10040}) view.offerLevels.push_back({p, 100, 1, {}});
    view.bidLevels.push_back({9990, 50, 1, {}});
    SnapshotRow row("600000", 3);
    row.fillFromBook(at(9, 31, 0), view);
    TableSP t = refusingTable(SNAPSHOT_OUTPUT_TYPES);
    row.appendTo(t);
    // The view was given no traded volume or last price, so those columns are expected to be 0 and
    // not null.
    EXPECT_EQ(snapshotRowOf(t, 0),
              (SnapshotRowState{at(9, 31, 0), {9.99, 0.0, 0.0}, {50, 0, 0}, {10.0, 10.01, 10.02}, {100, 100, 100}, 0.0,
                                0, 0.0}));
}

}  // namespace
