// The simulator's reports on user orders, handled in their fixed steps: order state, positions,
// trade details, onTrade, finished orders and onOrder; fills made without the simulator; the
// trade-details layout, end-of-day rows of open orders and the open-order queries.
#include <gtest/gtest.h>

#include <algorithm>

#include "OrderTestSupport.h"
#include "hcx/JITHalcyraInstance.h"
#include "hcx/JitClass.h"

using namespace bttest;

namespace {

// Joins a column into one comma-separated text so that a whole column can be compared at once.
// Null cells are written as "null", which keeps them apart from zeros and empty strings.
std::string column(const TableSP& table, const std::string& name) {
    ConstantSP values = table->getColumn(table->getColumnIndex(name));
    std::string text;
    for (INDEX i = 0; i < values->size(); ++i) {
        text += (i ? "," : "") + (values->isNull(i) ? std::string("null") : values->getString(i));
    }
    return text;
}

}  // namespace

TEST_F(OrderFixture, ReportsMoveOrdersThroughTheirStatesInOrder) {
    // The frequency argument 1 keeps this engine off tick data, so simulator ids are looked up
    // without regard to the exchange.
    BacktestConfig config = orderConfig(Strategy::stock, 1);
    config.outputTradeSeqNum = true;
    TestAssetEngine engine(heap(), "trades", config);
    std::vector<std::string> log;
    installMessageLog(heap(), engine, log);
    // The user's order id comes first and the simulator's second. They differ on purpose, so that
    // a mix-up of the two shows in the messages and in the trade details.
    openOrder(engine, 1, 101, "600000.XSHG", 1000);
    openOrder(engine, 2, 102, "600000.XSHG", 500, 2);
    // A report names the simulator id, symbol, side, order price, quantity, trade price and state.
    // The states used here are 4 for an acknowledgement, 0 for a partial fill, 1 for a complete
    // fill and 2 for a cancellation. Order 1 passes through 4, 0 and 2, with the fill of order 2
    // in between.
    EXPECT_EQ(handle(heap(), engine,
                     {report(engine, 101, "600000.XSHG", 1, 10.0, 0, 0.0, 4),
                      report(engine, 101, "600000.XSHG", 1, 10.0, 300, 10.0, 0),
                      report(engine, 102, "600000.XSHG", 2, 10.0, 500, 10.5, 1),
                      report(engine, 101, "600000.XSHG", 1, 10.0, 700, 0.0, 2)}),
              "ok");
    // The order messages of the whole batch come before its trade messages, although the first
    // fill was reported before the cancellation. The number after # counts the fills.
    EXPECT_EQ(log, (std::vector<std::string>{"order 1 4 0", "order 1 0 300", "order 2 1 500", "order 1 2 700",
                                             "trade 1 300@10 #1", "trade 2 500@10.5 #2"}))
        << "onOrder per report, one onTrade call for the batch's fills; a cancellation reports the cancelled rest";
    // The cancelled 700 appears among the updates as well, since the quantity an open order holds
    // back must be released.
    EXPECT_EQ(engine.positionUpdates,
              (std::vector<std::string>{"600000.XSHG:1:300", "600000.XSHG:2:500", "600000.XSHG:1:700"}))
        << "an acknowledgement moves no position";
    EXPECT_TRUE(engine.openOrders.empty()) << "finished orders leave the open orders after their batch";
    // The order must be present before it is read below, because indexing the map would otherwise
    // create an empty entry.
    ASSERT_EQ(engine.cancelledOrders.count(1), 1u);
    const GeneralOrderInfo& cancelled = engine.cancelledOrders[1];
    // Order 1 filled 300 and had 700 cancelled, which makes 1000. The filled quantity is recovered
    // as 1000 less 700, so code that needs real fills must not read the traded quantity alone. The
    // traded value counts the fill only: 300 at 10 is 3000.
    EXPECT_EQ(cancelled.tradeQty, 1000) << "the cancelled rest is added to the traded quantity";
    EXPECT_EQ(cancelled.cancelQty, 700);
    EXPECT_EQ(cancelled.tradeValue, 3000.0);
    EXPECT_EQ(filledQuantity(cancelled), 300);
    // Each report has written one row, the acknowledgement included.
    EXPECT_EQ(column(engine.tradeDetails, "orderId"), "1,1,2,1") << "the user's ids replace the simulator's";
    EXPECT_EQ(column(engine.tradeDetails, "label"), "L1,L1,L2,L1");
    EXPECT_EQ(column(engine.tradeDetails, "tradeSeqNum"), "null,1,2,null") << "fills only";
    openOrder(engine, 5, 105, "600000.XSHG", 100);
    openOrder(engine, 6, 106, "600000.XSHG", 100);
    // State -2 is a refused cancellation and -1 a rejection. Order 105 gets a refusal first and a
    // complete fill later in the same batch, so it has to stay open between the two.
    EXPECT_EQ(handle(heap(), engine,
                     {report(engine, 105, "600000.XSHG", 1, 10.0, 0, 0.0, -2),
                      report(engine, 106, "600000.XSHG", 1, 10.0, 0, 0.0, -1),
                      report(engine, 105, "600000.XSHG", 1, 10.0, 100, 10.0, 1)}),
              "ok");
    // Fill numbers run on from batch to batch, so the fill of this second batch gets 3, and the
    // rows in between stay null instead of using up numbers.
    EXPECT_EQ(column(engine.tradeDetails, "tradeSeqNum"), "null,1,2,null,null,null,3")
        << "refused cancellations and rejections are no fills";
    EXPECT_TRUE(engine.openOrders.empty()) << "a refused cancellation leaves its order open until it fills";
    log.clear();

    // A report on an order that is gone: a refused cancellation is skipped, anything else stops.
    engine.cancelledOrders.clear();
    // Simulator id 101 still leads to user id 1 after the order itself is gone. That is why the
    // next error names id 1, while id 999, which was never registered, fails one step earlier with
    // a different text.
    EXPECT_EQ(handle(heap(), engine, {report(engine, 101, "600000.XSHG", 1, 10.0, 0, 0.0, -2)}), "ok");
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(handle(heap(), engine, {report(engine, 101, "600000.XSHG", 1, 10.0, 10, 10.0, 0)}),
              "[PLUGIN::BACKTEST] cannot find the user order info of id 1.");
    EXPECT_EQ(handle(heap(), engine, {report(engine, 999, "600000.XSHG", 1, 10.0, 10, 10.0, 0)}),
              "[PLUGIN::BACKTEST] cannot find simulator order id 999.");
    openOrder(engine, 3, 103, "600000.XSHG", 100);
    // The order is open and its id is known, so what stops the report is state 3 alone.
    EXPECT_EQ(handle(heap(), engine, {report(engine, 103, "600000.XSHG", 1, 10.0, 0, 0.0, 3)}),
              "[PLUGIN::BACKTEST] wrong trade order state 3.");
    // The mark must be taken back even when handling ends with an exception, as it just did, or
    // the engine would go on looking as if it were inside a trade.
    EXPECT_FALSE(engine.handlingTrade);

    // The next day numbers fills from 1 again.
    engine.clearUserOrderInfo();
    openOrder(engine, 4, 104, "600000.XSHG", 100);
    log.clear();
    EXPECT_EQ(handle(heap(), engine, {report(engine, 104, "600000.XSHG", 1, 10.0, 100, 9.9, 1)}), "ok");
    // Order messages precede trade messages, so the last entry is the fill, numbered 1 again.
    EXPECT_EQ(log.back(), "trade 4 100@9.9 #1");
}

TEST_F(OrderFixture, ContractsAndBondQuotesAccountTheirOwnWay) {
    TestAssetEngine futures(heap(), "trades", orderConfig(Strategy::futures, 1));
    futures.coefficient = 300;
    std::vector<std::string> log;
    installMessageLog(heap(), futures, log);
    openOrder(futures, 1, 11, "IF2301", 2);
    // A complete fill of both contracts ends the order without a cancellation entry. The message
    // shows state 1 and the quantity in contracts, without the coefficient of 300.
    ASSERT_EQ(handle(heap(), futures, {report(futures, 11, "IF2301", 1, 4000.0, 2, 4000.0, 1)}), "ok");
    EXPECT_EQ(futures.cancelledOrders.size(), 0u);
    EXPECT_EQ(log[0], "order 1 1 2");

    // Ask-side cancellations of bond quotes are reported on the ask side.
    TestAssetEngine bond(heap(), "trades", orderConfig(Strategy::bond, 1));
    std::vector<std::string> bondMessages;
    // The second argument is a vector of messages, and just its first element is read. Two
    // recorded entries therefore mean two separate calls, one per report.
    FunctionDefSP onOrder = new TestCallback("onOrder", [&](std::vector<ConstantSP>& args) {
        ConstantSP message = args[1]->get(0);
        bondMessages.push_back(member(message, "bidTotalVolume") + "/" + member(message, "askTotalVolume"));
    });
    FunctionDefSP none;
    FunctionDefSP snapshot = new TestCallback("onSnapshot", [](std::vector<ConstantSP>&) {});
    // Callbacks are passed by position, and the unused ones are null function pointers. The
    // snapshot callback is given but does nothing.
    bond.initializeEngine(heap(), none, none, none, snapshot, onOrder, none, none, none, none, nullptr);
    // The result must be held by reference: the two quantities below are set on the engine's own
    // order, not on a copy. Direction 3 marks a quote with both a bid and an ask side.
    GeneralOrderInfo& quote = openOrder(bond, 1, 21, "230001.IB", 0, 3);
    quote.bidQty = 5;
    quote.askQty = 7;
    // The ask side is cancelled before the bid side, so the expected messages are "0/7" and then
    // "5/0", each with zero on the side that was not reported.
    ASSERT_EQ(handle(heap(), bond,
                     {report(bond, 21, "230001.IB", 2, 101.0, 7, 0.0, 2), report(bond, 21, "230001.IB", 1, 100.0, 5, 0.0, 2)}),
              "ok");
    ASSERT_EQ(bondMessages.size(), 2u);
    EXPECT_EQ(bondMessages, (std::vector<std::string>{"0/7", "5/0"}));
    EXPECT_EQ(column(bond.tradeDetails, "direction"), "2,1") << "a two-sided quote's rows keep the reported side";
    EXPECT_EQ(bond.cancelledOrders[1].cancelOnBidSide, true);
    // Direction 3 may describe an order but not a report, which has to name the side it is about.
    EXPECT_EQ(handle(heap(), bond, {report(bond, 21, "230001.IB", 3, 100.0, 5, 0.0, 0)}),
              "[PLUGIN::BACKTEST] Invalid trade buy sell flag.");

    // Stock engines on tick data look simulator ids up by the symbol's exchange.
    TestAssetEngine tick(heap(), "trades", orderConfig(Strategy::stock, 0));
    openOrder(tick, 1, 31, "000001.XSHE", 100);
    EXPECT_EQ(tick.xsheMatchIdToOrderId.count(31), 1u);
    // Without the exchange suffix there is no way to choose the map in which to look up id 31, so
    // the report is refused even though the number is registered.
    EXPECT_EQ(handle(heap(), tick, {report(tick, 31, "000001", 1, 10.0, 100, 10.0, 1)}),
              "[PLUGIN::BACKTEST] Invalid symbol format, it should be like 'xxxxxx.XSHG'.");
}

TEST_F(OrderFixture, FuturesFillsCountTheContractCoefficient) {
    TestAssetEngine engine(heap(), "trades", orderConfig(Strategy::futures, 1));
    engine.coefficient = 300;
    // Two of three contracts are filled, which keeps the order among the open ones, where its
    // values can be read.
    openOrder(engine, 1, 11, "IF2301", 3);
    ASSERT_EQ(handle(heap(), engine, {report(engine, 11, "IF2301", 1, 4000.0, 2, 4000.0, 0)}), "ok");
    // 2 contracts at 4000 with coefficient 300 make a traded value of 2,400,000, while the traded
    // quantity stays at 2 contracts.
    EXPECT_EQ(engine.openOrders[1].tradeValue, 2 * 4000.0 * 300);
    EXPECT_EQ(engine.openOrders[1].tradeQty, 2);
}

TEST_F(OrderFixture, FillsWithoutTheSimulatorReportTheWholeOrderOnce) {
    BacktestConfig config = orderConfig(Strategy::stock, 1);
    config.outputSeqNum = true;
    config.outputTradeSeqNum = true;
    TestAssetEngine engine(heap(), "trades", config);
    std::vector<std::string> log;
    installMessageLog(heap(), engine, log);
    // This is a copy of the engine's open order. The call below updates the object it is given,
    // and the checks on quantity and value read that same object.
    GeneralOrderInfo order = openOrder(engine, 7, 70, "600000.XSHG", 400);
    // The first price is the trade price: 400 at 10.2 gives the value 4080, and the message shows
    // 10.2 as well. The whole quantity is filled in one step, with one order message and one trade
    // message.
    engine.triggerTradeOrderCallBack(heap(), order, 10.2, 10.0);
    EXPECT_EQ(log, (std::vector<std::string>{"order 7 1 400", "trade 7 400@10.2 #1"}));
    EXPECT_EQ(order.tradeQty, 400);
    EXPECT_DOUBLE_EQ(order.tradeValue, 4080.0);
    EXPECT_EQ(column(engine.tradeDetails, "orderStatus"), "1");
    // Such a fill happens at the moment of sending, so both times are equal.
    EXPECT_EQ(column(engine.tradeDetails, "tradeTime"), column(engine.tradeDetails, "sendTime"));
    EXPECT_EQ(column(engine.tradeDetails, "seqNum"), "1");

    GeneralOrderInfo rejected = openOrder(engine, 8, 80, "600000.XSHG", 100);
    long long seqNum = 0, tradeSeqNum = 0;
    // The flag true asks for a rejection. Both numbers are returned through the variables passed
    // in; the trade number comes back as null because a rejection is no fill, and the new row
    // shows a traded quantity of 0.
    engine.fillPriceTradeOrRejectTradeDetail(rejected, true, seqNum, tradeSeqNum, 0, "limit", BondBilateralOrder());
    EXPECT_EQ(rejected.status, -1);
    EXPECT_EQ(tradeSeqNum, NULL_LONG);
    EXPECT_EQ(column(engine.tradeDetails, "tradeSeqNum"), "1,null");
    EXPECT_EQ(column(engine.tradeDetails, "tradeQty"), "400,0");

    TestAssetEngine bond(heap(), "trades", orderConfig(Strategy::bond, 1));
    GeneralOrderInfo quote = openOrder(bond, 1, 1, "230001.IB", 0, 3);
    // Direction 3 covers both sides at once, so it does not say whether the position should grow
    // or shrink, and the update is refused.
    EXPECT_EQ(outcome([&] { bond.triggerTradeOrderCallBack(heap(), quote, 100, 100); }),
              "[PLUGIN::BACKTEST] Invalid bond order direction to update position.");
}

TEST_F(OrderFixture, TradeDetailColumnsFollowTheConfiguration) {
    const struct {
        Strategy group;
        bool seqNum, tradeSeqNum, algo, orderInfo;
        int queue;
        const char* lastColumns;
        // The position at which the engine expects its seqNum column, or -1 when the configuration
        // leaves that column out.
        int seqNumColumn;
    } cases[] = {
        {Strategy::stock, true, false, false, false, 0, "label,seqNum", 11},
        {Strategy::multiAsset, true, false, false, false, 0, "label,seqNum", 12},
        {Strategy::stock, false, false, false, false, 0, "orderStatus,label", -1},
        {Strategy::futures, true, true, true, true, 0,
         "label,orderInfo,seqNum,tradeSeqNum,algoOrderType,motherOrderId,timeInForce,expireTime", 12},
        {Strategy::bond, false, false, false, false, 1,
         "label,yield,openVolumeWithBetterPrice,openVolumeWithWorsePrice,openVolumeAtOrderPrice,"
         "priorOpenVolumeAtOrderPrice,depthWithBetterPrice",
         -1},
    };
    for (const auto& c : cases) {
        BacktestConfig config = orderConfig(c.group, 1);
        config.outputSeqNum = c.seqNum;
        config.outputTradeSeqNum = c.tradeSeqNum;
        config.enableAlgoOrder = c.algo;
        config.outputOrderInfo = c.orderInfo;
        config.outputQueuePosition = c.queue;
        TestAssetEngine engine(heap(), "details", config);
        const TableSP& t = engine.tradeDetails;
        std::string names;
        // When label is the last column, the text starts one column earlier, so
        // "orderStatus,label" proves that nothing follows it. Otherwise it starts at label and
        // lists the optional columns after it.
        const INDEX from = t->getColumnIndex("label") == t->columns() - 1 ? t->columns() - 2 : t->getColumnIndex("label");
        for (INDEX i = from; i < t->columns(); ++i) names += (i > from ? "," : "") + t->getColumnName(static_cast<int>(i));
        EXPECT_EQ(names, c.lastColumns);
        // The position depends on the strategy group as well: with the same options, seqNum is
        // column 11 for stocks and 12 for the multi-asset engine, which has one more column before
        // it.
        EXPECT_EQ(engine.seqNumColumn, c.seqNumColumn);
        // The prepared row must have one cell for each column of the table.
        EXPECT_EQ(engine.tradeDetailRow.size(), static_cast<size_t>(t->columns()));
    }
    EXPECT_EQ(orderConfig(Strategy::stock, 1).outputSeqNum, false);
    BacktestConfig both = orderConfig(Strategy::futures, 1);
    both.outputQueuePosition = 1;
    both.enableAlgoOrder = true;
    // The engine's constructor rejects the combination, so no engine with both options ever comes
    // into being.
    EXPECT_EQ(outcome([&] { TestAssetEngine engine(heap(), "details", both); }),
              "[PLUGIN::BACKTEST] Not support outputQueuePosition and openAlgoOrder are both true yet.");
}

TEST_F(OrderFixture, OpenOrdersAtTheEndOfTheDayAndInQueries) {
    BacktestConfig config = orderConfig(Strategy::stock, 1);
    config.outputSeqNum = true;
    TestAssetEngine engine(heap(), "open", config);
    engine.recordDailyOpenOrders();
    EXPECT_EQ(engine.tradeDetails->rows(), 0) << "no open orders, no rows";
    // Many ids, so that the hash map's order would differ from the submission order.
    for (long long id = 1; id <= 40; ++id) openOrder(engine, id, 100 + id, id % 2 ? "A.XSHG" : "B.XSHG", 1000);
    // The map's own order is recorded first. If it happened to be ascending, the sorted results
    // below would prove nothing about sorting, so the assertion stops the test in that case.
    std::vector<long long> mapOrder;
    for (const auto& entry : engine.openOrders) mapOrder.push_back(entry.first);
    ASSERT_FALSE(std::is_sorted(mapOrder.begin(), mapOrder.end())) << "the fixture must show the map's own order";
    // Order 5 is partly filled, with 700 of 1000 still open, and order 6 gets the algorithm type
    // that is left out of lists. Both are needed by the checks on queries and on end-of-day rows.
    engine.openOrders[5].tradeQty = 300;
    engine.openOrders[6].algoOrderType = 8;
    engine.lastQuotationTime = JAN_3_0930 + 60000;

    // Empty symbol, id and label arguments set no restriction. 40 orders less the hidden order 6
    // leave 39.
    TableSP all = engine.getOpenOrdersTable("", {}, "", 0);
    ASSERT_EQ(all->rows(), 39) << "algorithm type 8 is never listed";
    std::string ids = column(all, "orderId");
    EXPECT_EQ(ids.substr(0, 12), "1,2,3,4,5,7,") << "ascending order id";
    EXPECT_EQ(ids.substr(ids.size() - 5), "39,40");
    TableSP one = engine.getOpenOrdersTable("", {5}, "", 0);
    EXPECT_EQ(column(one, "totalQty") + " " + column(one, "openQty"), "1000 700");
    // Unknown ids give a table without rows and not an error.
    EXPECT_EQ(engine.getOpenOrdersTable("", {99, 98}, "", 0)->rows(), 0);
    // The filters are combined: order 4 belongs to B.XSHG and drops out. Given ids also replace
    // the ascending order, so 3 comes before 1.
    EXPECT_EQ(column(engine.getOpenOrdersTable("A.XSHG", {3, 4, 1}, "", 0), "orderId"), "3,1") << "the ids' order";
    EXPECT_EQ(column(engine.getOpenOrdersTable("", {}, "L7", 0), "orderId"), "7");
    VectorSP dicts = engine.getOpenOrdersDict("B.XSHG", {}, "", 4);
    // The 20 even ids belong to B.XSHG, and without the hidden order 6 there are 19.
    ASSERT_EQ(dicts->size(), 19);
    EXPECT_EQ(member(dicts->get(0), "orderId"), "2");
    EXPECT_EQ(member(dicts->get(0), "openQty"), "1000");
    EXPECT_EQ(member(dicts->get(0), "label"), "L2");

    // Clearing at the end of the day first writes a row for each listed open order and then
    // empties the maps. The earlier call with no open orders added nothing, so the 39 rows come
    // from here.
    engine.clearUserOrderInfo();
    const TableSP& details = engine.tradeDetails;
    ASSERT_EQ(details->rows(), 39);
    EXPECT_EQ(column(details, "orderStatus").substr(0, 6), "-3,-3,");
    const std::string detailIds = column(details, "orderId");
    EXPECT_EQ(detailIds.substr(0, 12), "1,2,3,4,5,7,");
    // Row 4 is order 5, since ids 1 to 5 come first without an omission. In these end-of-day rows,
    // the traded quantity column holds what was still open, 1000 less 300.
    EXPECT_EQ(details->getColumn(details->getColumnIndex("tradeQty"))->getLong(4), 700) << "order 5's open rest";
    // The rows carry the time of the last quotation, set above to one minute after the base time.
    EXPECT_EQ(details->getColumn(details->getColumnIndex("tradeTime"))->getLong(0), JAN_3_0930 + 60000);
    EXPECT_EQ(column(details, "seqNum").substr(0, 6), "1,2,3,");
    EXPECT_TRUE(engine.openOrders.empty());
    // The numbering starts again at 1, although the rows just written used up 39 numbers.
    EXPECT_EQ(engine.nextSeqNum, 1);

    TestAssetEngine bond(heap(), "open", orderConfig(Strategy::bond, 1));
    GeneralOrderInfo& quote = openOrder(bond, 1, 1, "230001.IB", 0, 3);
    quote.bidQty = 5;
    quote.bidPrice = 99.5;
    quote.askQty = 7;
    quote.askPrice = 100.5;
    bond.recordDailyOpenOrders();
    // A two-sided quote has one state but two prices and quantities, so it is written as two rows,
    // the bid before the ask.
    EXPECT_EQ(column(bond.tradeDetails, "direction"), "1,2");
    EXPECT_EQ(column(bond.tradeDetails, "orderQty"), "5,7");
    EXPECT_EQ(column(bond.tradeDetails, "orderPrice"), "99.5,100.5");
    EXPECT_EQ(column(bond.tradeDetails, "tradeQty"), "0,0");
}

namespace {

// A compiled callback is called through a plain function pointer and cannot capture a local list,
// so the log is a static object. It outlives a single test and has to be cleared before use.
std::vector<std::string>& jitLog() {
    static std::vector<std::string> log;
    return log;
}

// A compiled callback: logs "<orderId> <status or tradeQty> #<tradeSeqNum>" of the instance it gets.
void jitEntry(char*, Heap*, char* arguments, int) {
    // The arguments arrive as one block of value cells. The second cell points to the message
    // object.
    auto* cells = reinterpret_cast<Velocore::VelocoreValue*>(arguments);
    auto* instance = static_cast<Velocore::JITHalcyraInstance*>(cells[1].value.object);
    // The same entry serves both callbacks and tells them apart by the class of the instance: a
    // trade message has a tradePrice attribute, and for an order message the lookup gives a
    // negative index.
    const bool trade = instance->getHalcyraClass()->getAttributeIndex("tradePrice") >= 0;
    jitLog().push_back(std::string(trade ? "trade " : "order ") + instance->getMember("orderId")->getString() + " " +
                       instance->getMember(trade ? "tradeQty" : "status")->getString() + " #" +
                       instance->getMember("tradeSeqNum")->getString());
}

// The interpreted body does nothing, so a log entry can come only from the compiled entry.
ConstantSP noCall(Heap*, std::vector<ConstantSP>&) { return new Void(); }

FunctionDefSP compiled(const std::string& name) {
    FunctionDefSP def = Util::createSystemFunction(name, &noCall, 2, 2, false);
    // The cast drops the function's type, so the compiler no longer checks the signature: jitEntry
    // must keep the parameters with which compiled code is called.
    def->registerVelocoreImplementation(reinterpret_cast<void*>(&jitEntry));
    return def;
}

}  // namespace

TEST_F(OrderFixture, CompiledCallbacksGetEachFillWithItsOwnNumbers) {
    BacktestConfig config = orderConfig(Strategy::futures, 1);
    config.jit = true;
    config.outputTradeSeqNum = true;
    TestAssetEngine engine(heap(), "jitTrades", config);
    // The callbacks are installed directly on the engine's order and trade data, with the flag for
    // compiled functions set.
    engine.onOrderData.initOnOrderFunc(compiled("onOrder"), true);
    engine.onTradeData.initOnTradeFunc(compiled("onTrade"), true);
    jitLog().clear();
    openOrder(engine, 1, 11, "IF2301", 3);
    openOrder(engine, 2, 12, "IC2301", 1);
    // Order 1 is filled in two parts, 1 and then 2 contracts, with order 2 filled in between. The
    // two fills of order 1 therefore get the numbers 1 and 3.
    ASSERT_EQ(handle(heap(), engine,
                     {report(engine, 11, "IF2301", 1, 10.0, 1, 10.0, 0), report(engine, 12, "IC2301", 1, 10.0, 1, 10.0, 1),
                      report(engine, 11, "IF2301", 1, 10.0, 2, 10.0, 1)}),
              "ok");
    // Order entries show the state and trade entries the quantity. Each fill needs its own values:
    // if both fills of order 1 shared one message object, the trade entries would repeat the later
    // quantity and number.
    EXPECT_EQ(jitLog(), (std::vector<std::string>{"order 1 0 #1", "order 2 1 #2", "order 1 1 #3", "trade 1 1 #1",
                                                  "trade 2 1 #2", "trade 1 2 #3"}));
}
