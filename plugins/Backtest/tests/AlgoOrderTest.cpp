// Algorithm orders: the submit types each group admits, the price rules, the automatic
// open/close direction, and monitoring: triggers, expiry, cancellation and the child order that
// closes what the mother filled.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>


#include "OrderTestSupport.h"

using namespace bttest;

namespace {

// Tests that expect the refusal for a missing enableAlgoOrder build from orderConfig directly; the
// rest start here, where the key is set.
BacktestConfig algoConfig(Strategy group) {
    BacktestConfig c = orderConfig(group, 1);
    c.enableAlgoOrder = true;
    return c;
}

// A mother of submit type `algoType` as the engine keeps it once registered (no simulator).
GeneralOrderInfo& registerMother(TestAssetEngine& engine, long long id, int direction, int algoType = 6,
                                 long long qty = 1000) {
    // The number 100 + id is the one reports name the order by: the reports for mother 1 below
    // carry 101, while the monitoring queue and the finished map use the plain id.
    GeneralOrderInfo& mother = openOrder(engine, id, 100 + id, "IF2301", qty, direction);
    mother.algoOrderType = algoType;
    mother.symbolSource = "CFFEX";
    // The two prices lie on either side of 10, so a monitoring pass at 10 triggers nothing, while
    // 9 or 11 triggers either direction. A buy takes profit above and stops below; a short sale is
    // the mirror image.
    mother.stopPrice = direction == 1 ? 9.0 : 11.0;
    mother.takeProfitPrice = direction == 1 ? 11.0 : 9.0;
    mother.slippage = 0.1;
    // Monitoring walks this list by symbol and needs the matching order as well. The entry is
    // built from the mother here, so the fields above must be set first.
    engine.algoOrderHandler.algoOrders[mother.symbol].push_back(algorithmOrderOf(mother));
    // The caller gets a reference, so a test can adjust expiry, fills or prices after registration
    // and the next monitoring pass works with the new values.
    return mother;
}

}  // namespace

TEST_F(OrderFixture, SubmitTypesAdmittedPerGroup) {
    BacktestConfig jitFutures = algoConfig(Strategy::futures);
    jitFutures.jit = true;
    const struct {
        BacktestConfig config;
        int submitType;
        const char* expected;  // "algo", "plain" or the error
    } cases[] = {
        {algoConfig(Strategy::option), 5,
         "[PLUGIN::BACKTEST] Algorithm order type 5 is not one of the option engine's: 0, 8, 9."},
        {algoConfig(Strategy::stock), 8, "[PLUGIN::BACKTEST] Algorithm order type 8 is not one of the stock engine's: 0, 5, 6."},
        {algoConfig(Strategy::securityCreditAccount), 9,
         "[PLUGIN::BACKTEST] Algorithm order type 9 is not one of the securityCreditAccount engine's: 0."},
        {jitFutures, 9, "[PLUGIN::BACKTEST] Not support algorithm type 8 and 9 in JIT mode."},
        {orderConfig(Strategy::futures, 1), 6,
         "[PLUGIN::BACKTEST] Invalid config: need set enableAlgoOrder to enable order type other than 0."},
        {orderConfig(Strategy::stock, 1), 0, "plain"},
        // A type the engine has no meaning for is refused, with the key or without it.
        {orderConfig(Strategy::stock, 1), 7,
         "[PLUGIN::BACKTEST] Algorithm order type 7 is not one of the stock engine's: 0, 5, 6."},
        {algoConfig(Strategy::futures), -1,
         "[PLUGIN::BACKTEST] Algorithm order type -1 is not one of the futures engine's: 0, 5, 6, 8, 9."},
        {algoConfig(Strategy::option), 4,
         "[PLUGIN::BACKTEST] Algorithm order type 4 is not one of the option engine's: 0, 8, 9."},
        {algoConfig(Strategy::stock), 5, "algo"},
        {algoConfig(Strategy::futures), 6, "algo"},
        {algoConfig(Strategy::option), 8, "plain"},
        {algoConfig(Strategy::futures), 9, "plain"},
    };
    // The rows also fix the order of the checks. Type 7 on a stock engine without the key gets the
    // "not one of" text, so membership is tested before enableAlgoOrder. Type 9 is on the futures
    // list, so in JIT mode it is the JIT rule that refuses it.
    for (const auto& c : cases) {
        TestAssetEngine engine(heap(), "algo", c.config);
        std::string result;
        try {
            // True means the order goes to algorithm monitoring. False covers type 0 and also
            // types 8 and 9, which are admitted where listed but are not monitored.
            result = engine.checkAlgoOrder(c.submitType) ? "algo" : "plain";
        } catch (const std::exception& e) {
            result = e.what();
        }
        EXPECT_EQ(result, c.expected) << static_cast<int>(c.config.strategyGroup) << "/" << c.submitType;
    }
}

TEST_F(OrderFixture, AlgorithmPricesAndTheAutomaticDirection) {
    TestAssetEngine engine(heap(), "algo", algoConfig(Strategy::futures));
    const double inf = std::numeric_limits<double>::infinity();
    const char* const notFinite = "slippage must be a finite number, not empty";
    const char* const sellBelowZero = "stopPrice and takeProfitPrice less the slippage must be greater than zero";
    const char* const negative = "slippage must not be less than zero";
    // The last two members have defaults, so rows about price order alone run with no slippage and
    // type 5. Rows about slippage set it explicitly, and add type 6 where the market variant
    // matters.
    const struct {
        int direction;
        double price, stop, takeProfit;
        const char* reason;
        double slippage = 0;
        int algoType = 5;
    } cases[] = {
        {1, 10, 9, 11, ""},
        {1, 10, 11, 11, "takeProfitPrice price must be greater than stopPrice when direction is 1"},
        {2, 10, 9, 11, "takeProfitPrice price must be less than stopPrice when direction is 2"},
        {2, 10, 11, 9, ""},
        {1, 0, 9, 11, "orderPrice, stopPrice and takeProfitPrice must be greater than zero"},
        {2, 10, -1, 9, "orderPrice, stopPrice and takeProfitPrice must be greater than zero"},
        // An empty or infinite slippage would price the closing order at about 1.8e308.
        {1, 10, 9, 11, notFinite, NULL_DOUBLE},
        {1, 10, 9, 11, notFinite, std::nan(""), 6},
        {2, 10, 11, 9, notFinite, inf},
        {2, 10, 11, 9, notFinite, -inf},
        // The closing limit order's lower price, the stop-loss of a buy and the take-profit of a
        // short sale, must stay above zero; a closing market order does not read its price.
        {1, 10, 9, 11, "", 8.99},
        {1, 10, 9, 11, sellBelowZero, 9},
        {1, 10, 9, 11, sellBelowZero, 100},
        {1, 10, 9, 11, "", 100, 6},
        {2, 10, 11, 9, "", 100},
        // Below zero the closing order would be priced better than its trigger, beyond the day's
        // limits at worst, and refused when the trigger comes.
        {2, 10, 11, 9, negative, -8.99},
        {2, 10, 11, 9, negative, -9},
        {1, 10, 9, 11, negative, -1},
        {1, 10, 9, 11, negative, -1e300, 6},
        {1, 10, 9, 11, "", 0},
    };
    // For a buy with stop 9, a slippage of 8.99 leaves a closing price of 0.01 and passes, while 9
    // leaves 0 and is refused. With type 6 even 100 passes. A short sale adds the slippage when it
    // closes, so 100 gives 109 and passes too. Negative and non-finite slippages are refused for
    // both types.
    for (const auto& c : cases) {
        GeneralOrderInfo order;
        order.direction = c.direction;
        order.price = c.price;
        order.stopPrice = c.stop;
        order.takeProfitPrice = c.takeProfit;
        order.slippage = c.slippage;
        order.algoOrderType = c.algoType;
        std::string reason;
        // The function returns true when it refuses the order, so the expected flag follows from
        // whether the row names a reason. Checking flag and text together catches a refusal
        // without a reason and a reason without a refusal.
        EXPECT_EQ(engine.checkInvalidAlgoSubmit(true, order, reason), *c.reason != '\0');
        EXPECT_EQ(reason, c.reason) << c.direction << " slippage " << c.slippage << " type " << c.algoType;
        std::string none;
        // With the first argument false the same order passes whatever its prices or slippage, so
        // even the refused rows above must come back false here.
        EXPECT_FALSE(engine.checkInvalidAlgoSubmit(false, order, none));
    }
    // The order closes when the available quantity covers it completely. Wanting 100 with 150
    // available turns 1 into 3, and 100 against exactly 100 turns 2 into 4. One unit short, 101
    // against 100, keeps direction 2 for the whole quantity: the order is not split.
    const struct {
        int direction;
        long long qty, available;
        int expected;  // 0: refused
    } autos[] = {{1, 100, 150, 3}, {1, 100, 50, 1}, {2, 100, 100, 4}, {2, 101, 100, 2}, {3, 1, 10, 0}};
    for (const auto& a : autos) {
        GeneralOrderInfo order;
        order.direction = a.direction;
        order.orderQty = a.qty;
        // The direction is rewritten in the order itself, so it is read back from there after the
        // call.
        const std::string result = outcome([&] { engine.handleAutoAlgoOrder(order, a.available); });
        if (a.expected == 0) {
            EXPECT_EQ(result, "[PLUGIN::BACKTEST] Only support direction 1 and 2 in algorithm type 9 order.");
        } else {
            EXPECT_EQ(order.direction, a.expected) << a.direction << " " << a.qty << "/" << a.available;
        }
    }
}

TEST_F(OrderFixture, ReachedPricesTriggerAChildClosingTheFilledQuantity) {
    const struct {
        int direction;
        int algoType;
        double price;
        const char* child;  // "direction orderType price qty", or "-" for no trigger
    } cases[] = {
        // A closing market order (6) goes without a price: it fills at the quote's.
        {1, 6, 11.0, "3 0 0 1000"},
        {1, 6, 9.0, "3 0 0 1000"},
        {1, 5, 12.0, "3 5 10.9 1000"},  // take-profit at 11 − slippage
        {1, 5, 8.0, "3 5 8.9 1000"},    // stop-loss at 9 − slippage
        {1, 6, 10.0, "-"},
        {2, 6, 8.5, "4 0 0 1000"},
        {2, 5, 8.5, "4 5 9.1 1000"},  // take-profit at 9 + slippage
        {2, 5, 11.5, "4 5 11.1 1000"},
    };
    // A trigger removes the mother from the engine, so each case starts with a new engine. The
    // child's price comes from the mother's trigger price and not from the quote: at 12 a long
    // mother's child asks 11 - 0.1 = 10.9, and at 8 it asks 9 - 0.1 = 8.9.
    for (const auto& c : cases) {
        TestAssetEngine engine(heap(), "monitor", algoConfig(Strategy::futures));
        GeneralOrderInfo& mother = registerMother(engine, 1, c.direction, c.algoType);
        mother.tradeQty = 1000;
        mother.status = 1;
        mother.isFinished = true;
        // This puts the mother in the state reached after a complete fill: a copy in
        // finishedAlgoMothers and no open order. The copy must be made before the erase, because
        // `mother` refers to the order being erased. Monitoring then has to find it through the
        // finished map.
        engine.algoOrderHandler.finishedAlgoMothers[1] = mother;
        engine.openOrders.erase(1);
        // The mother's id was set by hand, so the counter is moved past it. The child must then
        // receive id 2, which is checked below.
        engine.nextOrderId = 2;
        engine.monitorAlgorithmOrderHelper(heap(), "IF2301", JAN_3_0930, c.price);
        // The test engine has no simulator: its children are recorded before they fail to insert.
        std::string child = "-";
        if (!engine.algoChildren.empty()) {
            const GeneralOrderInfo& o = engine.algoChildren[0];
            // Default stream precision rounds to six significant digits, so a price computed as 11
            // - 0.1 prints as 10.9 and the comparison does not depend on its last binary digits.
            std::ostringstream text;
            text << o.direction << " " << o.orderType << " " << o.price << " " << o.orderQty;
            child = text.str();
            EXPECT_EQ(o.motherOrderId, 1);
            EXPECT_EQ(o.motherAlgoType, c.algoType);
            EXPECT_EQ(o.orderId, 2);
        }
        EXPECT_EQ(child, c.child) << c.direction << "@" << c.price;
        EXPECT_TRUE(engine.algoMonitorQueue.empty()) << "a finished mother is not cancelled";
        // A trigger uses the mother up: both its monitoring entry and its finished record go, so a
        // later pass cannot close the same quantity again. Without a trigger both must stay for
        // the next pass.
        EXPECT_EQ(engine.algoOrderHandler.algoOrders.count("IF2301"), child == "-" ? 1u : 0u);
        EXPECT_EQ(engine.algoOrderHandler.finishedAlgoMothers.count(1), child == "-" ? 1u : 0u);
    }
}

TEST_F(OrderFixture, MonitoringQueuesOpenMothersForCancellation) {
    TestAssetEngine engine(heap(), "monitor", algoConfig(Strategy::futures));
    // The three mothers differ in what they leave to close: the first expires with nothing filled,
    // the second has 400 of 1000 filled, and the third is a short sale with nothing filled.
    GeneralOrderInfo& expiring = registerMother(engine, 1, 1);
    expiring.expireTime = JAN_3_0930 + 1000;
    GeneralOrderInfo& partly = registerMother(engine, 2, 1);
    partly.tradeQty = 400;
    partly.status = 0;
    registerMother(engine, 3, 2);
    // Ids 1 to 3 were given by hand, so the counter starts above them and a child cannot take a
    // mother's id.
    engine.nextOrderId = 10;

    engine.monitorAlgorithmOrderHelper(heap(), "IF2301", JAN_3_0930, 10.0);
    EXPECT_TRUE(engine.algoMonitorQueue.empty()) << "nothing reached, nothing expired";
    // The time equals expireTime exactly, which already counts as expired. Running the pass twice
    // shows that the queue is rebuilt each time: if ids piled up, the second pass would hold 1
    // twice.
    for (int pass = 0; pass < 2; ++pass) {
        engine.monitorAlgorithmOrderHelper(heap(), "IF2301", JAN_3_0930 + 1000, 10.0);
        EXPECT_EQ(engine.algoMonitorQueue, (std::vector<long long>{1})) << "expired and unfinished, every pass";
        EXPECT_EQ(engine.algoOrderHandler.algoOrders["IF2301"].size(), 3u) << "expiry keeps the entry";
    }
    // 11 is the long mothers' take-profit price (the short one's stop-loss is 11 too).
    engine.monitorAlgorithmOrderHelper(heap(), "IF2301", JAN_3_0930 + 2000, 11.0);
    // Mother 1 is listed twice in a single pass, once for its expiry and once because 11 also
    // triggers it. Code that works through this queue has to cope with repeated ids.
    EXPECT_EQ(engine.algoMonitorQueue, (std::vector<long long>{1, 1, 2, 3})) << "expired, then triggered and still open";
    ASSERT_EQ(engine.algoChildren.size(), 1u) << "only mother 2 filled anything";
    EXPECT_EQ(engine.algoChildren[0].orderQty, 400);
    EXPECT_EQ(engine.algoOrderHandler.algoOrders.count("IF2301"), 0u) << "an empty symbol is dropped";

    // A cancelled algorithm is dropped at the next pass without a trigger check.
    GeneralOrderInfo& cancelled = registerMother(engine, 4, 1);
    cancelled.stopPrice = 11.0;  // both prices reached at 10: would fail the trigger check
    cancelled.takeProfitPrice = 9.0;
    // The mark alone is enough to drop the entry, although the mother is still among the open
    // orders.
    engine.algoOrderHandler.cancelledAlgoIds.insert(4);
    engine.monitorAlgorithmOrderHelper(heap(), "IF2301", JAN_3_0930 + 3000, 10.0);
    EXPECT_EQ(engine.algoOrderHandler.algoOrders.count("IF2301"), 0u);
    GeneralOrderInfo& inverted = registerMother(engine, 5, 1);
    inverted.stopPrice = 11.0;
    inverted.takeProfitPrice = 9.0;
    // With stop 11 and take-profit 9, a price of 10 is both at or below the stop and at or above
    // the target. The pass throws instead of choosing one of them.
    EXPECT_EQ(outcome([&] { engine.monitorAlgorithmOrderHelper(heap(), "IF2301", JAN_3_0930, 10.0); }),
              "[PLUGIN::BACKTEST] Invalid takeProfitPrice or stopLossPrice of algorithm order.");
    // The failed pass left entry 5 in the list. With its order gone from the open orders and no
    // finished record either, the next pass cannot resolve the id and reports that.
    engine.openOrders.erase(5);
    EXPECT_EQ(outcome([&] { engine.monitorAlgorithmOrderHelper(heap(), "IF2301", JAN_3_0930, 10.0); }),
              "[PLUGIN::BACKTEST] Can't get user order info of backtest id 5.");
    GeneralOrderInfo odd;
    odd.direction = 3;
    // The helper is called directly because the mothers registered above have direction 1 or 2. It
    // knows a closing direction for those two and throws for anything else.
    EXPECT_EQ(outcome([&] { engine.submitAlgoSubOrderHelper(AlgorithmOrder(), odd, 0); }),
              "[PLUGIN::BACKTEST] Invalid direction of an algorithm order.");
}

TEST_F(OrderFixture, ACancelledMotherClosesOnlyWhatItFilled) {
    BacktestConfig config = algoConfig(Strategy::futures);
    // The last argument gives this engine a simulator, which the monitoring tests above do
    // without. Here a child can be inserted and is not just recorded.
    TestAssetEngine engine(heap(), "filled", config, true);
    engine.handleReports = true;
    std::vector<std::string> log;
    installMessageLog(heap(), engine, log);
    // Two mothers: one fills 300 of 1000 and is cancelled on expiry, the other fills nothing.
    GeneralOrderInfo& partly = registerMother(engine, 1, 1, 6, 1000);
    GeneralOrderInfo& empty = registerMother(engine, 2, 1, 6, 1000);
    // Both expiry times lie before the monitoring pass below. The finished mother must still
    // trigger there, since expiry ends the open remainder and not the watch over what was filled.
    partly.expireTime = empty.expireTime = JAN_3_0930 + 1000;
    engine.nextOrderId = 3;
    // The first report fills 300 of mother 1 at 10, the second cancels its remaining 700, and the
    // third cancels all 1000 of mother 2.
    ASSERT_EQ(handle(heap(), engine,
                     {report(engine, 101, "IF2301", 1, 10.0, 300, 10.0, 0), report(engine, 101, "IF2301", 1, 10.0, 700, 0.0, 2),
                      report(engine, 102, "IF2301", 1, 10.0, 1000, 0.0, 2)}),
              "ok");
    ASSERT_EQ(engine.algoOrderHandler.finishedAlgoMothers.count(1), 1u);
    EXPECT_EQ(engine.algoOrderHandler.finishedAlgoMothers[1].tradeQty, 1000) << "the report adds the cancelled rest";
    engine.monitorAlgorithmOrderHelper(heap(), "IF2301", JAN_3_0930 + 2000, 11.0);
    ASSERT_EQ(engine.algoChildren.size(), 1u) << "a mother that filled nothing gets no child";
    const GeneralOrderInfo& child = engine.algoChildren[0];
    // The recorded tradeQty is 1000 after the cancel report, so a child sized from that field
    // would close 700 more than was ever bought.
    EXPECT_EQ(child.orderQty, 300);
    EXPECT_EQ(child.motherOrderId, 1);
    bool sent = false;
    // The map is keyed by the simulator's id, so the child's order id has to be searched among the
    // values.
    for (const auto& entry : engine.matchIdToOrderId) sent = sent || entry.second == child.orderId;
    EXPECT_TRUE(sent) << "the child reached the simulator";
    GeneralOrderInfo mother;
    mother.tradeQty = 1000;
    mother.cancelQty = 700;
    mother.status = 2;
    // With status 2 the cancelled part is taken off: 1000 - 700 = 300. With status 1, tested next,
    // cancelQty is ignored and the whole 1000 counts as filled.
    EXPECT_EQ(filledQuantity(mother), 300);
    mother.status = 1;
    EXPECT_EQ(filledQuantity(mother), 1000);

    // A mother filled at once without the simulator keeps monitoring its whole quantity.
    GeneralOrderInfo instant = constructOrder(engine.nextOrderId, "IC2301", JAN_3_0930, 5, 50, 10.0, 1, "", "");
    instant.algoOrderType = 5;
    // No report arrives on this path, so the call itself must mark the order finished, set its
    // traded quantity to the ordered 50, and enter it in both the symbol's list and the finished
    // map.
    engine.filldAlgoInfoPriceTrade(true, instant);
    EXPECT_TRUE(instant.isFinished);
    EXPECT_EQ(instant.tradeQty, 50);
    EXPECT_EQ(engine.algoOrderHandler.finishedAlgoMothers.count(instant.orderId), 1u);
    EXPECT_EQ(engine.algoOrderHandler.algoOrders["IC2301"].size(), 1u);
}

TEST_F(OrderFixture, CancellingAFinishedMotherStopsItsMonitoringOnly) {
    TestAssetEngine engine(heap(), "finished", algoConfig(Strategy::futures), true);
    GeneralOrderInfo& mother = registerMother(engine, 1, 1);
    mother.label = "m";
    mother.status = 1;
    // After the copy and the erase the mother exists only as a finished record, so cancelOrder has
    // no open order to withdraw and can do no more than end the monitoring.
    engine.algoOrderHandler.finishedAlgoMothers[1] = mother;
    engine.openOrders.erase(1);
    const size_t rows = engine.tradeRows.size();
    // The id matches but the label does not, and a given label must match as well before the
    // cancel takes effect.
    engine.cancelOrder(heap(), "", {1}, "other");
    EXPECT_TRUE(engine.algoOrderHandler.cancelledAlgoIds.empty()) << "another label";
    engine.cancelOrder(heap(), "", {1}, "m");
    // Cancelling just notes the id. The entry itself goes at the next monitoring pass, which drops
    // marked ids before it looks at prices.
    EXPECT_EQ(engine.algoOrderHandler.cancelledAlgoIds.count(1), 1u);
    EXPECT_EQ(engine.tradeRows.size(), rows) << "no message";
}
