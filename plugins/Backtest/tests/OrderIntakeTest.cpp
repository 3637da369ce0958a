// Order intake: the strategy's orders read in every layout, checked per strategy group and chunk
// by chunk, and the day's price limits.
#include <gtest/gtest.h>

#include "OrderTestSupport.h"

using namespace bttest;

namespace {

// One bond row with both sides in it. The ask price stays at 101.0, the direction at 1 and the
// order id at 0, so a case can only be refused for what it varies: a side's quantity, the bid
// price, the order type or the channel. Quantities (0, 0) pass the check and (-1, 0) do not.
TableSP bondOrders(long long bidQty, long long askQty, double bidPrice = 100.0, int orderType = 1,
                   const std::string& channel = "X_BOND") {
    return orderRows({"symbol", "timestamp", "orderType", "settlType", "bidPrice", "bidQty", "askPrice", "askQty",
                      "direction", "orderId", "channel"},
                     {DT_STRING, DT_TIMESTAMP, DT_INT, DT_INT, DT_DOUBLE, DT_LONG, DT_DOUBLE, DT_LONG, DT_INT, DT_INT,
                      DT_STRING},
                     {{str("230001.IB"), new Timestamp(JAN_3_0930), i32(orderType), i32(1), f64(bidPrice), i64(bidQty),
                       f64(101.0), i64(askQty), i32(1), i32(0), str(channel)}});
}

// One row in the layout of submit type 8: a bid of 2 at 9.9 and an ask of 3 at 10.1. The callers
// vary the two offset flags and the order type. By the refusals expected below, the bid flag must
// be 1 or 3 and the ask flag 2 or 4, so (1, 4) is a valid pair while (2, 2) fails on its bid and
// (1, 3) on its ask.
TableSP bilateralOrders(int bidFlag, int askFlag, int orderType = 0, const std::string& symbol = "IF2301") {
    return orderRows({"symbol", "symbolSource", "timestamp", "orderType", "bidOffsetFlag", "bidPrice", "bidQty",
                      "askOffsetFlag", "askPrice", "askQty", "bidDiff", "askDiff", "quantityAllowed"},
                     {DT_STRING, DT_STRING, DT_TIMESTAMP, DT_INT, DT_INT, DT_DOUBLE, DT_LONG, DT_INT, DT_DOUBLE,
                      DT_LONG, DT_DOUBLE, DT_DOUBLE, DT_BOOL},
                     {{str(symbol), str("CFFEX"), new Timestamp(JAN_3_0930), i32(orderType), i32(bidFlag), f64(9.9),
                       i64(2), i32(askFlag), f64(10.1), i64(3), f64(0), f64(0), flag(true)}});
}

// Returns "ok" or the text of the refusal, so accepted and refused orders are compared in the same
// way.
std::string extract(TestAssetEngine& engine, const ConstantSP& orders, int submitType,
                    std::vector<GeneralOrderInfo>* out = nullptr) {
    std::vector<GeneralOrderInfo> records;
    std::string result = outcome([&] { engine.extractUserOrderInfo(orders, "lbl", submitType, records); });
    // Copied after a refusal too, which lets a test check that nothing was built. The copy
    // replaces what the caller's vector held, so records of an earlier call do not pile up.
    if (out != nullptr) *out = records;
    return result;
}

}  // namespace

// Each case is one small order table with the exact outcome expected of it. The groups disagree on
// purpose: direction 5 is refused for futures, but is valid for a margin account, where it may
// even carry a quantity of 0.
TEST_F(OrderFixture, RowsAreCheckedByTheRulesOfTheirGroup) {
    // The same option strategy, but as part of a multi-asset engine: it accepts direction 5 with
    // quantity 0 in the twelve-field layout, while the plain option engine refuses direction 5.
    BacktestConfig multiOption = orderConfig(Strategy::option, 1);
    multiOption.isMultiAssetSubEngine = true;
    const struct {
        BacktestConfig config;
        // The rows are filled by position. In basicOrders and futuresOrders the values after the
        // symbol are order type, price, quantity and direction, so {"IF2301", 0, 10.0, 1, 5} is
        // type 0 with direction 5. In algoOrders the second value is the direction and the order
        // type comes last.
        ConstantSP orders;
        // 8 marks a bilateral quote with its own columns; the other cases use 0.
        int submitType;
        // The whole message is compared, so a change of wording in the engine must be made here as
        // well. In these one-row tables only the channel refusal names its row.
        const char* expected;
    } cases[] = {
        {orderConfig(Strategy::futures, 1), futuresOrders({{"IF2301", 6}}), 0, "[PLUGIN::BACKTEST] Invalid order type 6."},
        {orderConfig(Strategy::futures, 1), futuresOrders({{"IF2301", 10}}), 0, "ok"},
        {orderConfig(Strategy::futures, 1), futuresOrders({{"IF2301", 0, 10.0, 1, 5}}), 0,
         "[PLUGIN::BACKTEST] Invalid order direction 5."},
        {orderConfig(Strategy::futures, 1), futuresOrders({{"IF2301", 0, 10.0, 0}}), 0,
         "[PLUGIN::BACKTEST] Order qty must greater than zero."},
        {orderConfig(Strategy::futures, 1), futuresOrders({{"IF2301", 0, -1.0}}), 0,
         "[PLUGIN::BACKTEST] Order price can't less than zero."},
        {orderConfig(Strategy::stock, 1), basicOrders({{"600000.XSHG", 4}}), 0,
         "[PLUGIN::BACKTEST] Only xshe stock support order type 4."},
        {orderConfig(Strategy::stock, 1), basicOrders({{"000001.XSHE", 4}}), 0, "ok"},
        {orderConfig(Strategy::stock, 1), basicOrders({{"000001", 4}}), 0,
         "[PLUGIN::BACKTEST] Only xshe stock support order type 4."},
        {orderConfig(Strategy::option, 1), futuresOrders({{"IO2301", 0, 10.0, 1, 5}}), 0,
         "[PLUGIN::BACKTEST] Invalid order direction 5."},
        {orderConfig(Strategy::option, 1), futuresOrders({{"IO2301", 1}}), 0, "[PLUGIN::BACKTEST] Invalid order type 1."},
        {multiOption, algoOrders({{"IO2301", 5, 10.0, 0, 0, 0, 0, LLONG_MIN, 0}}), 0, "ok"},
        {orderConfig(Strategy::securityCreditAccount, 1), basicOrders({{"600000.XSHG", 5, 10.0, 0, 5}}), 0, "ok"},
        // Outside 1 to 8, and a quantity below 0 in any direction, refused before the orders take ids.
        {orderConfig(Strategy::securityCreditAccount, 1), basicOrders({{"600000.XSHG", 5, 10.0, 100, 9}}), 0,
         "[PLUGIN::BACKTEST] Invalid order direction 9, the range should be from 1 to 8."},
        {orderConfig(Strategy::securityCreditAccount, 1), basicOrders({{"600000.XSHG", 5, 10.0, 100, 0}}), 0,
         "[PLUGIN::BACKTEST] Invalid order direction 0, the range should be from 1 to 8."},
        {orderConfig(Strategy::securityCreditAccount, 1), basicOrders({{"600000.XSHG", 5, 10.0, -5, 5}}), 0,
         "[PLUGIN::BACKTEST] Order qty must greater than zero in direction 5."},
        {orderConfig(Strategy::securityCreditAccount, 1), basicOrders({{"600000.XSHG", 6}}), 0,
         "[PLUGIN::BACKTEST] Invalid order type 6."},
        {orderConfig(Strategy::securityCreditAccount, 1), basicOrders({{"600000.XSHG", 4}}), 0,
         "[PLUGIN::BACKTEST] xshg stock doesn't support order type 4."},
        {orderConfig(Strategy::securityCreditAccount, 1), basicOrders({{"600000.XSHG", 5, 10.0, 0, 6}}), 0,
         "[PLUGIN::BACKTEST] Order qty must greater than zero in direction 6."},
        {orderConfig(Strategy::securityCreditAccount, 1), basicOrders({{"600000.XSHG", 5, -0.5, 100, 1}}), 0,
         "[PLUGIN::BACKTEST] Order price can't less than zero."},
        {orderConfig(Strategy::bond, 1), bondOrders(-1, 0), 0, "[PLUGIN::BACKTEST] Bid or ask qty can't less than 0."},
        {orderConfig(Strategy::bond, 1), bondOrders(0, 0), 0, "ok"},
        {orderConfig(Strategy::bond, 1), bondOrders(1, 0, -1.0), 0,
         "[PLUGIN::BACKTEST] Bid or ask price can't less than 0."},
        {orderConfig(Strategy::bond, 1), bondOrders(1, 0, 100.0, 2), 0,
         "[PLUGIN::BACKTEST] Only support 1,3,4,5,7,8 order type in bond backtest."},
        {orderConfig(Strategy::bond, 1), bondOrders(1, 0, 100.0, 1, "X"), 0,
         "channel must be X_BOND, ESP, CFFEX_BOND. At row 0 (230001.IB) channel is 'X'."},
        {orderConfig(Strategy::futures, 1), bilateralOrders(2, 2), 8,
         "[PLUGIN::BACKTEST] Invalid bid order direction, should be 1 or 3."},
        {orderConfig(Strategy::futures, 1), bilateralOrders(1, 3), 8,
         "[PLUGIN::BACKTEST] Invalid ask order direction, should be 2 or 4."},
        {orderConfig(Strategy::option, 1), bilateralOrders(1, 2, 1), 8,
         "[PLUGIN::BACKTEST] Invalid order type 1 for option backtest."},
        {orderConfig(Strategy::futures, 1), bilateralOrders(1, 2, 4), 8,
         "[PLUGIN::BACKTEST] Only xshe stock support order type 4."},
        // Margin and bond checks read columns a bilateral quote lacks: refused before any is read.
        {orderConfig(Strategy::securityCreditAccount, 1), bilateralOrders(1, 2), 8,
         "[PLUGIN::BACKTEST] Algorithm order type 8 is not one of the securityCreditAccount engine's: 0."},
        {orderConfig(Strategy::bond, 1), bilateralOrders(1, 2), 8,
         "[PLUGIN::BACKTEST] Algorithm order type 8 is not one of the CFETSBond engine's: 0."},
        {orderConfig(Strategy::stock, 1), futuresOrders({{"IF2301"}}), 0,
         "[PLUGIN::BACKTEST] User order msg need symbol, timestamp, order type, price, order quantity and order flag "
         "these six fields."},
    };
    // A new engine for each case, so that order ids and state left by one case cannot affect the
    // next.
    for (const auto& c : cases) {
        TestAssetEngine engine(heap(), "intake", c.config);
        // Several cases expect the same text, such as the refusal of order type 4, so the strategy
        // group is printed to tell them apart.
        EXPECT_EQ(extract(engine, c.orders, c.submitType), c.expected)
            << static_cast<int>(c.config.strategyGroup) << " " << c.expected;
    }
    // The flags 1 and 2 are a valid pair, so it is the jit setting that gets this quote refused.
    BacktestConfig jit = orderConfig(Strategy::futures, 1);
    jit.jit = true;
    TestAssetEngine jitEngine(heap(), "intake", jit);
    EXPECT_EQ(extract(jitEngine, bilateralOrders(1, 2), 8), "[PLUGIN::BACKTEST] Not support bilateral order in JIT mode yet.");
}

// Four engines read four layouts: a bilateral quote, margin orders, an algorithm order and a bond
// order. Each part checks the fields that only its layout fills, and the values that intake sets
// by itself.
TEST_F(OrderFixture, RecordsCarryTheFieldsOfTheirLayout) {
    TestAssetEngine futures(heap(), "intake", orderConfig(Strategy::futures, 1));
    std::vector<GeneralOrderInfo> records;
    ASSERT_EQ(extract(futures, bilateralOrders(1, 4), 8, &records), "ok");
    ASSERT_EQ(records.size(), 1u);
    // This reference is good only until the next call of extract, which assigns the vector anew.
    // The checks on the quote must therefore stay above that call.
    const GeneralOrderInfo& quote = records[0];
    // A quote has two sides, so it has no direction of its own: -1 stands there and the sides are
    // told by the two offset flags.
    EXPECT_EQ(quote.direction, -1);
    EXPECT_EQ(quote.algoOrderType, 8);
    // The children get their ids when the quote is split on submission. Until then both ids are
    // -1.
    EXPECT_EQ(quote.bidChildOrderId, -1);
    EXPECT_EQ(quote.askChildOrderId, -1);
    EXPECT_EQ(quote.bidOffsetFlag, 1);
    EXPECT_EQ(quote.askOffsetFlag, 4);
    EXPECT_EQ(quote.bidQty, 2);
    EXPECT_EQ(quote.askPrice, 10.1);
    EXPECT_EQ(quote.symbolSource, "CFFEX");
    // Neither the label nor the account is a column of the quote. The label is the one extract
    // passes in, and the account is set by the engine.
    EXPECT_EQ(quote.label, "lbl");
    EXPECT_EQ(quote.account, "futures");

    TestAssetEngine margin(heap(), "intake", orderConfig(Strategy::securityCreditAccount, 1));
    // A direction 3 order of 300 and a direction 1 order of 200, in one table, to show that the
    // credit quantity is decided row by row.
    ASSERT_EQ(extract(margin, basicOrders({{"600000.XSHG", 5, 10.0, 300, 3}, {"600000.XSHG", 5, 10.0, 200, 1}}), 0,
                      &records),
              "ok");
    EXPECT_EQ(records[0].unfinishedCreditQty, 300) << "a repayment keeps its credit quantity open";
    // The second order has a quantity of 200 as well, but with direction 1 it repays nothing and
    // opens no credit quantity.
    EXPECT_EQ(records[1].unfinishedCreditQty, 0);
    // Ids are dealt in row order from 1 on a new engine, so the second row has id 2.
    EXPECT_EQ(records[1].orderId, 2);
    // The order has not been to the simulator yet: -1 and LLONG_MIN mark the match id and the
    // trade sequence number as not set.
    EXPECT_EQ(records[1].matchOrderId, -1);
    EXPECT_EQ(records[1].tradeSeqNum, LLONG_MIN);

    BacktestConfig algo = orderConfig(Strategy::stock, 1);
    algo.enableAlgoOrder = true;
    TestAssetEngine stock(heap(), "intake", algo);
    // Stop price 9.0, order price 10.0 and take-profit price 11.0 all differ, so reading one price
    // column in place of another would show. The order expires 5 seconds after 09:30.
    ASSERT_EQ(extract(stock, algoOrders({{"600000.XSHG", 1, 10.0, 9.0, 11.0, 100, 0.2, JAN_3_0930 + 5000}}), 6, &records),
              "ok");
    EXPECT_EQ(records[0].algoOrderType, 6);
    EXPECT_EQ(records[0].takeProfitPrice, 11.0);
    EXPECT_EQ(records[0].stopPrice, 9.0);
    EXPECT_EQ(records[0].slippage, 0.2);
    EXPECT_EQ(records[0].expireTime, JAN_3_0930 + 5000);

    TestAssetEngine bond(heap(), "intake", orderConfig(Strategy::bond, 1));
    ASSERT_EQ(extract(bond, bondOrders(5, 7), 0, &records), "ok");
    EXPECT_EQ(records[0].settlType, 1);
    EXPECT_EQ(records[0].channel, "X_BOND");
    // 5 to bid plus 7 to ask gives 12.
    EXPECT_EQ(records[0].bidQty + records[0].askQty, 12);
    EXPECT_EQ(records[0].orderQty, 0) << "a bond order's quantities are its sides'";
}

// One engine serves the whole test, because the point is what its id counter does between calls:
// empty and refused tables leave it alone, and an accepted table moves it by one per row.
TEST_F(OrderFixture, ChunksAreCheckedWholeAndIdsAreNeverGivenTwice) {
    TestAssetEngine engine(heap(), "intake", orderConfig(Strategy::stock, 1));
    std::vector<GeneralOrderInfo> records;
    EXPECT_EQ(extract(engine, basicOrders({}), 0, &records), "ok");
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(engine.nextOrderId, 1) << "an empty table takes no order id";

    std::vector<BasicOrder> many(2500, BasicOrder{"600000.XSHG"});
    // The one bad row lies beyond the first two chunks, so those have already passed their checks
    // when it is found.
    many[2100].qty = 0;
    // The row in the message counts from the start of the table, not of the chunk. The table has
    // more than one row here, and the message names the row and its symbol.
    EXPECT_EQ(extract(engine, basicOrders(many), 0, &records),
              "[PLUGIN::BACKTEST] Order qty must greater than zero. At row 2100 (600000.XSHG).");
    EXPECT_TRUE(records.empty()) << "every chunk is checked before any record is built";
    EXPECT_EQ(engine.nextOrderId, 1) << "a refusal in the third chunk takes no order id";
    ASSERT_EQ(extract(engine, basicOrders({{"600000.XSHG"}}), 0, &records), "ok");
    // The first accepted order still gets id 1, after an empty table and a refused one.
    EXPECT_EQ(records[0].orderId, 1);

    std::vector<BasicOrder> good(2500, BasicOrder{"600000.XSHG"});
    // Only the last row has another price. Reading it back as 12.5 shows that rows of the last
    // chunk take their own values, not those at the same place in an earlier chunk.
    good[2499].price = 12.5;
    ASSERT_EQ(extract(engine, basicOrders(good), 0, &records), "ok");
    EXPECT_EQ(records.size(), 2500u);
    EXPECT_EQ(records.back().price, 12.5);
    // Id 1 went to the single order above, so row 0 gets 2 and row 2499 gets 2501.
    EXPECT_EQ(records.back().orderId, 2 + 2499);

    // A tuple of columns reads as a table does.
    VectorSP tuple = Util::createVector(DT_ANY, 0, 6);
    // Type 1, price 9.5, quantity 300 and direction 2 all differ from the defaults of BasicOrder,
    // so a value that was not read from the tuple would be noticed.
    TableSP one = basicOrders({{"000001.XSHE", 1, 9.5, 300, 2}});
    // The columns go in by the table's order: symbol, timestamp, order type, price, quantity,
    // direction.
    for (INDEX i = 0; i < one->columns(); ++i) tuple->append(one->getColumn(i));
    ASSERT_EQ(extract(engine, tuple, 0, &records), "ok");
    EXPECT_EQ(records[0].price, 9.5);
    EXPECT_EQ(records[0].direction, 2);
    VectorSP shortTuple = Util::createVector(DT_ANY, 0, 5);
    // Stops before the sixth column, the direction. A tuple that is too short gets the same
    // message as a table in the wrong layout.
    for (INDEX i = 0; i < 5; ++i) shortTuple->append(one->getColumn(i));
    EXPECT_EQ(extract(engine, shortTuple, 0),
              "[PLUGIN::BACKTEST] User order msg need symbol, timestamp, order type, price, order quantity and order "
              "flag these six fields.");
}

// Prices are put straight into the engine's maps and checkRejectLimitPrice is asked about one
// order. Which prices count depends on the data type: type 1 compares the order price and the last
// price with the limits, type 3 the day's low and high, and types 0 and 4 accept orders here that
// 1 or 3 would reject.
TEST_F(OrderFixture, PriceLimitsRejectByDataType) {
    const struct {
        int dataType;
        // Directions 1 and 4 are held against the upper limit, 2 and 3 against the lower one.
        int direction;
        double price;
        // The comparisons include equality: a buy at 11.0 under an upper limit of 11.0 is
        // rejected. A limit of 0 means that there is none, which is why a price of 50.0 passes
        // with both limits at 0.
        double up, down, last, high, low;
        const char* expected;  // the reason, or "accepted"
    } cases[] = {
        {1, 2, 9.0, 11.0, 9.0, 10.0, 10.0, 10.0,
         "[PLUGIN::BACKTEST] The order price is less than or equal to the limit down price."},
        {1, 1, 11.0, 11.0, 9.0, 10.0, 10.0, 10.0,
         "[PLUGIN::BACKTEST] The order price is greater than or equal to the limit up price."},
        {1, 4, 10.5, 11.0, 9.0, 11.0, 10.0, 10.0,
         "[PLUGIN::BACKTEST] The latest price is greater than or equal to the limit up price."},
        {1, 3, 9.5, 11.0, 9.0, 9.0, 10.0, 10.0,
         "[PLUGIN::BACKTEST] The latest price is less than or equal to the limit down price."},
        {3, 1, 10.5, 11.0, 9.0, 10.0, 11.0, 11.0,
         "[PLUGIN::BACKTEST] The low price is greater than or equal to the limit up price."},
        {3, 2, 9.5, 11.0, 9.0, 10.0, 9.0, 9.0,
         "[PLUGIN::BACKTEST] The high price is less than or equal to the limit down price."},
        {4, 1, 10.5, 11.0, 9.0, 10.0, 11.0, 11.0, "accepted"},
        {0, 2, 9.0, 11.0, 9.0, 10.0, 10.0, 10.0, "accepted"},
        {1, 1, 50.0, 0.0, 0.0, 10.0, 10.0, 10.0, "accepted"},
        {3, 1, 10.0, 11.0, 9.0, 10.0, 10.0, 10.0, "accepted"},
    };
    for (const auto& c : cases) {
        // For data type 0 the engine is constructed as type 1, and the next statement sets the
        // type that the check reads.
        TestAssetEngine engine(heap(), "limits", orderConfig(Strategy::stock, c.dataType == 0 ? 1 : c.dataType));
        engine.config.dataType = c.dataType;
        const std::string s = "600000.XSHG";
        engine.upLimitPrices[s] = c.up;
        engine.downLimitPrices[s] = c.down;
        engine.lastPrices[s] = c.last;
        engine.highPrices[s] = c.high;
        engine.lowPrices[s] = c.low;
        std::string reason;
        const bool rejected = engine.checkRejectLimitPrice(s, c.direction, c.price, reason);
        // The reason counts only when the order was rejected, so it is not looked at otherwise.
        EXPECT_EQ(rejected ? reason : "accepted", c.expected) << c.dataType << "/" << c.direction;
    }
    // An engine that has seen no prices at all: the check throws here, it does not return a
    // rejection.
    TestAssetEngine engine(heap(), "limits", orderConfig(Strategy::stock, 1));
    std::string reason;
    EXPECT_EQ(outcome([&] { engine.checkRejectLimitPrice("600000.XSHG", 1, 10.0, reason); }),
              "[PLUGIN::BACKTEST] Market data for symbol 600000.XSHG has not been received yet, and its last price is "
              "unavailable.");
    // The last price is still missing, yet with an upper limit of 0 on record the check returns
    // before it needs one.
    engine.upLimitPrices["600000.XSHG"] = 0;
    EXPECT_FALSE(engine.checkRejectLimitPrice("600000.XSHG", 1, 10.0, reason)) << "no limit: the last price is not read";
}
