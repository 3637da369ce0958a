// Orders on their way to real simulator engines: the engine and side each group sends, the
// reports of an insertion handled after it, cancellation by id or by symbol and label, a failed
// insertion's reports dropped, and the simulator's open orders as JIT instances.
#include <gtest/gtest.h>

#include "OrderTestSupport.h"
#include "QuotationTestData.h"
#include "backtest/JitClasses.h"
#include "backtest/OpenOrderRecord.h"
#include "backtest/PluginTypeUtils.h"
#include "mes/SimulatorPlugin.h"

using namespace bttest;

namespace {

// Builds an order without going through intake, so that insertOrderToMatch can be tested on its
// own. The id comes from the counter passed in, which is the engine's own. The source is set for
// stock symbols as well, though it is the futures message whose check reads it.
GeneralOrderInfo order(long long& nextId, const std::string& symbol, int direction, double price = 10.0,
                       long long qty = 100, int orderType = 5) {
    GeneralOrderInfo o = constructOrder(nextId, symbol, JAN_3_0930, orderType, qty, price, direction, "L", "stock");
    o.symbolSource = "CFFEX";
    return o;
}

// One snapshot quote at 10.0 of each symbol, so the simulator has a book to rest orders on.
void quote(Heap* heap, TestAssetEngine& engine, const std::vector<std::string>& symbols, long long time = JAN_3_0930) {
    // The table is built from the names and types of the engine's own buffer, so the quotes fit
    // whatever layout its configuration asks for. All symbols get the same time.
    std::vector<Quote> quotes;
    for (const std::string& symbol : symbols) quotes.push_back({symbol, time});
    engine.appendQuotationMsg(heap, quotationTable(engine.quotationBuffer.names, engine.quotationBuffer.types, quotes));
}

// The engine keeps the last message it sent in orderColumns, one column per field with one row.
// Joining the cells with spaces lets a test compare the start or the end of the message.
std::string rowOf(const TestAssetEngine& engine) {
    std::string text;
    for (const ConstantSP& cell : engine.orderColumns) text += (text.empty() ? "" : " ") + cell->getString(0);
    return text;
}

// Asks the simulator itself, through its plugin function, so the answer does not depend on the
// engine's own record of open orders.
TableSP simulatorOpenOrders(Heap* heap, const ConstantSP& engine) {
    std::vector<ConstantSP> args{engine};
    return asType<Table>(simulatorPlugin().getOpenOrders(heap, args));
}

}  // namespace

// After each insertion or cancellation the message is read back from orderColumns by position, and
// the positions depend on the group. Stock and margin messages have the time in column 1, the
// order type in 2, the side in 5 and the id in 6. Futures messages have the time in 2, the type in
// 3, the stop price in 5, the direction in 7 and the id in 9.
TEST_F(OrderFixture, EachGroupSendsItsOwnRowToItsOwnEngine) {
    // Stock engines on tick data: by exchange, sells (directions 2 and 3) as side 2.
    TestAssetEngine tick(heap(), "routeTick", orderConfig(Strategy::stock, 0), true);
    // The test goes on to ask this engine for its orders, so it stops here if the simulator was
    // not created.
    ASSERT_FALSE(tick.stockEngine.xshgEngine.isNull());
    GeneralOrderInfo sellClose = order(tick.nextOrderId, "600000.XSHG", 3);
    // The insertion writes the simulator's id into the order passed in, and the checks below use
    // sellClose.matchOrderId to look the order up.
    tick.insertOrderToMatch(heap(), sellClose, 3, false);
    // The message ends with the side and the id. Direction 3 was turned into side 2, and an
    // insertion sends 0 as its id because the simulator gives the real one.
    EXPECT_EQ(rowOf(tick).substr(rowOf(tick).size() - 4), " 2 0") << "direction 2, order id 0";
    EXPECT_EQ(tick.xshgMatchIdToOrderId.at(sellClose.matchOrderId), sellClose.orderId);
    // On tick data each exchange has its own simulator and its own map from match id to order id,
    // and the entry must be in the map of the order's exchange alone.
    EXPECT_TRUE(tick.xsheMatchIdToOrderId.empty());
    EXPECT_EQ(tick.openOrders.at(sellClose.orderId).matchOrderId, sellClose.matchOrderId);
    TableSP xshgOpen = simulatorOpenOrders(heap(), tick.stockEngine.xshgEngine);
    TableSP xsheOpen = simulatorOpenOrders(heap(), tick.stockEngine.xsheEngine);
    // Adding the XSHE rows leaves the XSHG count unchanged only if there are no XSHE rows.
    EXPECT_EQ(xshgOpen->rows() + xsheOpen->rows(), xshgOpen->rows()) << "nothing reached the XSHE engine";
    GeneralOrderInfo buy = order(tick.nextOrderId, "000001.XSHE", 1);
    tick.insertOrderToMatch(heap(), buy, 1, false);
    EXPECT_EQ(tick.xsheMatchIdToOrderId.count(buy.matchOrderId), 1u);
    EXPECT_EQ(tick.orderColumns[5]->getInt(0), 1);

    // Margin sides: sells are 2, 4 (a short sale), 5 and 6; a buy to return borrowed shares (8) buys.
    TestAssetEngine margin(heap(), "routeMargin", orderConfig(Strategy::securityCreditAccount, 1), true);
    const struct {
        int direction;
        int side;
    } sides[] = {{6, 2}, {7, 1}, {5, 2}, {8, 1}, {1, 1}, {3, 1}, {2, 2}, {4, 2}};
    // Covers all eight margin directions on one engine: 2, 4, 5 and 6 become side 2, and 1, 3, 7
    // and 8 become side 1. With data type 1 there is a single id map for both exchanges.
    for (const auto& s : sides) {
        GeneralOrderInfo o = order(margin.nextOrderId, "600000.XSHG", s.direction);
        margin.insertOrderToMatch(heap(), o, s.direction, false);
        EXPECT_EQ(margin.orderColumns[5]->getInt(0), s.side) << s.direction;
        EXPECT_EQ(margin.matchIdToOrderId.at(o.matchOrderId), o.orderId);
    }

    // A cancellation rewrites the symbol, time, order type and id of the last message.
    margin.lastQuotationTime = JAN_3_0930 + 5000;
    // Taken as a copy, so that the order is still there to compare with if the cancellation
    // removes it from openOrders.
    GeneralOrderInfo open = margin.openOrders.begin()->second;
    margin.sendCancelOrder(heap(), open);
    // The cancellation is stamped with the time of the last quotation, which was set by hand above
    // because this engine has had no quotes.
    EXPECT_EQ(margin.orderColumns[1]->getLong(0), JAN_3_0930 + 5000);
    // Order type 6 is how a cancellation is told to the simulator.
    EXPECT_EQ(margin.orderColumns[2]->getInt(0), 6);
    // A cancellation names the order by the simulator's id, not by the engine's order id.
    EXPECT_EQ(margin.orderColumns[6]->getLong(0), open.matchOrderId);

    // Futures orders keep their own direction and carry source, stop price and time in force.
    TestAssetEngine futures(heap(), "routeFutures", orderConfig(Strategy::futures, 1), true);
    GeneralOrderInfo contract = order(futures.nextOrderId, "IF2301", 4, 4000.0, 2, 0);
    contract.stopPrice = 3900;
    contract.timeInForce = 1;
    futures.insertOrderToMatch(heap(), contract, 4, false);
    // "IF2301 CFFEX " is 6 + 1 + 5 + 1 = 13 characters.
    EXPECT_EQ(rowOf(futures).substr(0, 13), "IF2301 CFFEX ");
    EXPECT_EQ(futures.orderColumns[7]->getInt(0), 4);
    EXPECT_EQ(futures.orderColumns[5]->getDouble(0), 3900);
    futures.sendCancelOrder(heap(), contract);
    EXPECT_EQ(futures.orderColumns[2]->getLong(0), futures.lastQuotationTime);
    EXPECT_EQ(futures.orderColumns[3]->getInt(0), 6);
    EXPECT_EQ(futures.orderColumns[9]->getLong(0), contract.matchOrderId);
    EXPECT_EQ(futures.orderColumns[7]->getInt(0), 4) << "the other columns keep the last message's values";

    // The XSHG bond market settles by type 2 whatever the order says.
    BacktestConfig xshgBond = orderConfig(Strategy::bond, 1);
    xshgBond.bondType = XSHG;
    TestAssetEngine bond(heap(), "routeBond", xshgBond);
    // This engine is made without a simulator, so the order table has to be prepared by hand
    // before an insertion can fill it.
    bond.initOrderTable();
    GeneralOrderInfo bondOrder = order(bond.nextOrderId, "230001.XSHG", 1);
    bondOrder.settlType = 1;
    EXPECT_NE(outcome([&] { bond.insertOrderToMatch(heap(), bondOrder, 1, false); }), "ok") << "no simulator engine";
    // The message is filled before the insertion fails, so its settlement type can still be read:
    // 2, although the order said 1.
    EXPECT_EQ(bond.orderColumns[3]->getInt(0), 2);
    EXPECT_FALSE(bond.isInsertingOrder) << "cleared by the failure too";
}

// The strategy submits from inside onSnapshot, while the engine is still handling a quote. The log
// shows the order in which things reach the strategy, and the checks after it show what the fill
// leaves behind in the engine.
TEST_F(OrderFixture, AnOrderFromOnSnapshotComesBackAcceptedFilledAndTraded) {
    TestAssetEngine engine(heap(), "flow", orderConfig(Strategy::stock, 1), true);
    engine.handleReports = true;
    std::vector<std::string> log;
    // Lets one snapshot submit and no later one. It is set before the submission, so a callback
    // that came in during the submission could not send a second order.
    bool sent = false;
    installMessageLog(heap(), engine, log, [&] {
        if (sent) return;
        sent = true;
        log.push_back("submit");
        // A buy at 10.5 is above the price of the book, so it fills at once, at 10.01.
        engine.submitUserOrder(heap(), "flow", basicOrders({{"600000.XSHG", 5, 10.5, 100, 1}}), 0, "");
        log.push_back("submitted");
    });
    TableSP quotes = quotationTable(engine.quotationBuffer.names, engine.quotationBuffer.types,
                                    {{"600000.XSHG", JAN_3_0930}, {"600000.XSHG", JAN_3_0930 + 3000}});
    engine.appendQuotationMsg(heap(), quotes);
    // The next check takes the first five entries, and going past the end of a shorter log would
    // be undefined behaviour.
    ASSERT_GE(log.size(), 5u);
    // Status 4 with 0 traded is the acceptance, status 1 with 100 traded is the fill. Both come
    // before "submitted", so the reports are handled before submitUserOrder returns.
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 5),
              (std::vector<std::string>{"submit", "order 1 4 0", "order 1 1 100", "trade 1 100@10.01", "submitted"}));
    // Reports made while the order was inserted were handled after the insertion.
    std::vector<std::string> steps;
    for (const std::string& call : engine.calls) {
        // True only for entries that start with "inserted:"; the other recorded calls are passed
        // over.
        if (call.rfind("inserted:", 0) == 0) steps.push_back(call);
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"inserted:1"}));
    EXPECT_GE(engine.tradeRows.size(), 2u);
    EXPECT_TRUE(engine.pendingTrades.empty());
    EXPECT_TRUE(engine.openOrders.empty());
    // One update for two reports: the fill changes the position, the acceptance does not.
    EXPECT_EQ(engine.positionUpdates, (std::vector<std::string>{"600000.XSHG:1:100"}));
    // One row for the acceptance and one for the fill.
    EXPECT_EQ(engine.tradeDetails->rows(), 2);
}

TEST_F(OrderFixture, CancellationsByIdBySymbolAndLabel) {
    TestAssetEngine engine(heap(), "cancel", orderConfig(Strategy::futures, 1), true);
    engine.handleReports = true;
    std::vector<std::string> log;
    installMessageLog(heap(), engine, log);
    quote(heap(), engine, {"IF2301", "IC2301"});
    // Resting orders below the book, within the day's limits.
    for (int i = 0; i < 12; ++i) {
        // Order i + 1 is made in step i. Steps 0, 3, 6 and 9 carry label x, so those are orders 1,
        // 4, 7 and 10. Odd steps are IF2301, so even ids are IF2301 and odd ids IC2301. The
        // cancellations below pick their orders by this pattern.
        engine.submitUserOrder(heap(), i % 3 == 0 ? "x" : "y",
                               futuresOrders({{i % 2 ? "IF2301" : "IC2301", 5, 9.5, 1, 1}}), 0, "");
    }
    ASSERT_EQ(engine.openOrders.size(), 12u);
    // Cancellations carry the latest quotation's time, which must follow the orders'.
    quote(heap(), engine, {"IF2301", "IC2301"}, JAN_3_0930 + 60000);
    // Drops the acceptances of the twelve orders, so that what follows is caused by cancellations
    // only.
    log.clear();
    engine.cancelOrder(heap(), 99);
    EXPECT_TRUE(log.empty()) << "an unknown id is ignored";
    // The conditions are combined: an order must fit the symbol, the ids and the label, and an
    // empty one sets no condition.
    engine.cancelOrder(heap(), "IF2301", {3}, "");
    EXPECT_TRUE(log.empty()) << "order 3 is of another symbol";
    engine.cancelOrder(heap(), "", {4, 5, 2}, "y");
    // Each entry is the order id, status 2 for cancelled and the cancelled quantity 1.
    EXPECT_EQ(log, (std::vector<std::string>{"order 5 2 1", "order 2 2 1"})) << "the given order; 4 is labelled x";
    EXPECT_EQ(engine.openOrders.count(5), 0u);
    EXPECT_EQ(engine.openOrders.count(4), 1u);
    log.clear();
    // A cancelled order is moved from openOrders to cancelledOrders, and is copied from there to
    // be cancelled once more.
    GeneralOrderInfo cancelled = engine.cancelledOrders.at(5);
    const size_t rows = engine.tradeRows.size();
    engine.sendCancelOrder(heap(), cancelled);
    EXPECT_EQ(engine.tradeRows.size(), rows) << "a cancelled order sends nothing";
    // With all three conditions empty every open order is cancelled. Two of the twelve are gone
    // already, which leaves ten.
    engine.cancelOrder(heap(), "", {}, "");
    ASSERT_EQ(log.size(), 10u);
    EXPECT_EQ(log.front(), "order 1 2 1");
    // Order 2 was cancelled earlier, so 3 comes right after 1.
    EXPECT_EQ(log[1], "order 3 2 1");
    EXPECT_EQ(log.back(), "order 12 2 1") << "every open order, by ascending id";
    EXPECT_TRUE(engine.openOrders.empty());
}

// A quote is kept as a mother order, and its two sides go out as child orders. Cancelling the
// mother must reach the children that are still open and pass over one that is gone.
TEST_F(OrderFixture, BilateralQuotesSplitAndCancelTheirChildren) {
    BacktestConfig config = orderConfig(Strategy::futures, 1);
    config.enableAlgoOrder = true;
    TestAssetEngine engine(heap(), "quote", config, true);
    engine.handleReports = true;
    std::vector<std::string> log;
    installMessageLog(heap(), engine, log);
    quote(heap(), engine, {"IF2301"});
    // The bid at 9.5 and the ask at 10.5 lie on either side of the market, so both children stay
    // open instead of filling.
    TableSP quoteOrder = orderRows({"symbol", "symbolSource", "timestamp", "orderType", "bidOffsetFlag", "bidPrice", "bidQty",
                               "askOffsetFlag", "askPrice", "askQty", "bidDiff", "askDiff", "quantityAllowed"},
                              {DT_STRING, DT_STRING, DT_TIMESTAMP, DT_INT, DT_INT, DT_DOUBLE, DT_LONG, DT_INT, DT_DOUBLE,
                               DT_LONG, DT_DOUBLE, DT_DOUBLE, DT_BOOL},
                              {{str("IF2301"), str("CFFEX"), new Timestamp(JAN_3_0930), i32(5), i32(1), f64(9.5),
                                i64(2), i32(2), f64(10.5), i64(3), f64(0), f64(0), flag(true)}});
    engine.submitUserOrder(heap(), "q", quoteOrder, 8, "");
    ASSERT_EQ(engine.openOrders.count(1), 1u);
    const GeneralOrderInfo& mother = engine.openOrders.at(1);
    // The mother takes id 1 before its children, the bid side takes 2 and the ask side 3.
    EXPECT_EQ(mother.bidChildOrderId, 2);
    EXPECT_EQ(mother.askChildOrderId, 3);
    EXPECT_EQ(engine.openOrders.at(3).motherOrderId, 1);
    // The ask child's direction is the quote's ask offset flag, 2.
    EXPECT_EQ(engine.openOrders.at(3).direction, 2);
    // openOrders holds the mother and two children, but the table lists just the children.
    EXPECT_EQ(engine.getOpenOrdersTable("", {}, "", 0)->rows(), 2) << "the quote itself is not listed";
    quote(heap(), engine, {"IF2301"}, JAN_3_0930 + 60000);
    engine.openOrders.erase(3);  // the ask side is gone
    const size_t rows = engine.tradeRows.size();
    engine.cancelOrder(heap(), 1);
    ASSERT_EQ(engine.tradeRows.size(), rows + 1) << "only the bid child was cancelled";
    EXPECT_EQ(engine.tradeRows.back()[9]->getInt(0), 2);
    EXPECT_EQ(engine.openOrders.count(2), 0u);
}

TEST_F(OrderFixture, AFailedInsertionLeavesNoReportsQueued) {
    TestAssetEngine engine(heap(), "failed", orderConfig(Strategy::futures, 1), true);
    engine.handleReports = true;
    std::vector<std::string> log;
    installMessageLog(heap(), engine, log);
    quote(heap(), engine, {"IF2301"});
    // Throws when the insertion's reports are already queued but the order is not yet recorded.
    // Those reports belong to an order the engine will never know.
    engine.afterQueued = [&] { throw RuntimeException("append failed"); };
    EXPECT_EQ(outcome([&] { engine.submitUserOrder(heap(), "", futuresOrders({{"IF2301", 5, 1.0}}), 0, ""); }),
              "append failed");
    EXPECT_FALSE(engine.isInsertingOrder);
    EXPECT_TRUE(engine.openOrders.empty());
    EXPECT_TRUE(engine.pendingTrades.empty()) << "the reports of an order never recorded are dropped";
    // So the next batch handles its own reports instead of failing on that order.
    openOrder(engine, 7, 500, "IF2301", 1);
    EXPECT_EQ(handle(heap(), engine, {report(engine, 500, "IF2301", 1, 100.0, 1, 100.0, 1)}), "ok");
    // Exactly these two entries: the failed order has left no message behind.
    EXPECT_EQ(log, (std::vector<std::string>{"order 7 1 1", "trade 7 1@100"}));
}

// The simulator's table is turned into instances of a class whose fields are those of the engine's
// open-order layout. It runs once without and once with the queue position columns, since these
// change the number of fields.
TEST_F(OrderFixture, SimulatorOpenOrdersBecomeJitInstances) {
    for (int queue : {0, 1}) {
        BacktestConfig config = orderConfig(Strategy::futures, 1);
        config.outputQueuePosition = queue;
        TestAssetEngine engine(heap(), "jitOpen", config, true);
        engine.handleReports = true;
        std::vector<std::string> log;
        installMessageLog(heap(), engine, log);
        quote(heap(), engine, {"IF2301", "IC2301"});
        engine.submitUserOrder(heap(), "first", futuresOrders({{"IF2301", 5, 9.5, 2, 1}}), 0, "");
        engine.submitUserOrder(heap(), "second", futuresOrders({{"IC2301", 5, 9.6, 3, 1}}), 0, "");
        TableSP open = simulatorOpenOrders(heap(), engine.matchEngine);
        ASSERT_EQ(open->rows(), 2);
        const auto [names, types] = prepraeMatchingOpenOrders(queue != 0);
        const std::vector<Field> fields = convertSchemaField(names, types);
        HalcyraClassSP cls = createJITClass("OpenOrderTest", fields, false).first;
        ConstantSP instances = engine.getOpenOrdersFromMatchingEngineByJIT(open, cls);
        ASSERT_EQ(instances->size(), 2);
        // The label is the last field in both layouts: the tenth of 10 without queue positions,
        // the fifteenth of 15 with them.
        const int last = queue ? 14 : 9;
        ASSERT_EQ(static_cast<int>(names.size()), last + 1);
        std::vector<std::string> seen;
        for (INDEX i = 0; i < 2; ++i) {
            // The cast is unchecked and relies on the engine having made these objects from cls.
            auto& instance = *static_cast<Velocore::JITHalcyraInstance*>(instances->get(i).get());
            seen.push_back(instance.getMember("label")->getString() + ":" +
                           std::to_string(instance.getAttribute(0).value.longVal) + ":" +
                           instance.getMember("symbol")->getString() + ":" +
                           std::to_string(instance.getMember("totalQty")->getLong()));
        }
        // Sorted so that the result does not depend on the order in which the simulator lists its
        // open orders.
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, (std::vector<std::string>{"first:1:IF2301:2", "second:2:IC2301:3"})) << queue;
        EXPECT_EQ(names[static_cast<size_t>(last)], "label");
    }
}

// A quote dated one day later makes the engine close the day before. It writes a last row for the
// order still open, then clears its orders, its id map and its trade sequence.
TEST_F(OrderFixture, TheDaysSettlementRecordsAndForgetsOpenOrders) {
    BacktestConfig config = orderConfig(Strategy::futures, 1);
    config.outputTradeSeqNum = true;
    TestAssetEngine engine(heap(), "endOfDay", config, true);
    engine.handleReports = true;
    std::vector<std::string> log;
    installMessageLog(heap(), engine, log);
    quote(heap(), engine, {"IF2301"});
    engine.submitUserOrder(heap(), "rest", futuresOrders({{"IF2301", 5, 9.5, 3, 1}}), 0, "");
    // A buy at 10.5 fills, while the one at 9.5 stays open. Only order 1 is left for the
    // settlement.
    engine.submitUserOrder(heap(), "fill", futuresOrders({{"IF2301", 5, 10.5, 1, 1}}), 0, "");
    ASSERT_EQ(engine.openOrders.size(), 1u);
    quote(heap(), engine, {"IF2301"}, JAN_3_0930 + DAY_MS);
    EXPECT_TRUE(engine.openOrders.empty()) << "the new day starts without orders";
    EXPECT_TRUE(engine.matchIdToOrderId.empty());
    const TableSP& details = engine.tradeDetails;
    const INDEX last = details->rows() - 1;
    // Status -3 marks an order that was still open when the day ended.
    EXPECT_EQ(details->getColumn(details->getColumnIndex("orderStatus"))->getInt(last), -3);
    EXPECT_EQ(details->getColumn(details->getColumnIndex("orderId"))->getLong(last), 1);
    EXPECT_EQ(details->getColumn(details->getColumnIndex("tradeQty"))->getLong(last), 3) << "its open quantity";
    // Order 2 traded earlier in the day, yet the new day numbers its trades from 1 again.
    EXPECT_EQ(engine.nextTradeSeqNum, 1);
}
