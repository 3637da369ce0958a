// Stock orders and fills: reservations, fees and cash through partial fills, cancellations and
// closes (result rows fed to onTrade as the simulator writes them), the rejections of each
// direction, setPosition, and the direct fills of matching mode 3 with their price limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StockTestSupport.h"

namespace bttest {
namespace {

using Engine = std::unique_ptr<StockBacktestEngine>;

// Its board trades in lots of 100 shares, which the quantities used below respect unless the lot
// rule itself is being tested.
constexpr const char* SYM = "600000.XSHG";

// Submits one order and returns the engine's id for it. An order reads symbol, type, price,
// quantity, direction: type 5 is a limit order and 0 a market order; directions 1 and 2 open a
// long or a short, 3 and 4 close them. A rejected order gets an id as well.
long long submit(Heap* heap, StockBacktestEngine& engine, const BasicOrder& order, int algoType = 0) {
    ConstantSP ids = engine.submitUserOrder(heap, "L", basicOrders({order}), algoType, "");
    EXPECT_EQ(ids->getType(), DT_LONG);
    return ids->getLong(0);
}

// The simulator knows an order by another id than the user does. It can be looked up only while
// the order is open, so tests that feed several rows keep it; -1 means the order is no longer, or
// never was, open.
long long matchIdOf(StockBacktestEngine& engine, long long orderId) {
    auto it = engine.openOrders.find(orderId);
    return it == engine.openOrders.end() ? -1 : it->second.matchOrderId;
}

// Stands in for the simulator by handing onTrade one result row. The direction is the plain side,
// 1 buy or 2 sell, so closing a long is fed as 2 and covering a short as 1. Status 0 is a partial
// fill, 1 the final fill, 2 a cancellation and -1 a rejection.
void feed(StockBacktestEngine& engine, long long matchId, int direction, double orderPrice, long long qty,
          double price, int status) {
    std::vector<ConstantSP> row = resultRow(engine.config, matchId, SYM, direction, orderPrice, qty, price, status);
    engine.onTrade(row);
}

// The trade-detail rows: "status qty@price reason" per row.
std::vector<std::string> details(const StockBacktestEngine& engine) {
    std::vector<std::string> rows;
    const TableSP& t = engine.tradeDetails;
    for (INDEX r = 0; r < t->rows(); ++r) {
        // Numbers are taken as text, so a rejection, which has neither quantity nor price, begins
        // with "-1 0@0".
        rows.push_back(t->getColumn("orderStatus")->getString(r) + " " + t->getColumn("tradeQty")->getString(r) +
                       "@" + t->getColumn("tradePrice")->getString(r) + " " + t->getColumn("orderInfo")->getString(r));
    }
    return rows;
}

class StockOrders : public StockFixture {};

// Follows one long position from reservation to close, checking cash, frozen cash, fees and
// callbacks after each step.
TEST_F(StockOrders, BuyFreezesValueAndFeeAndPartialFillsSettleTheFrozenCash) {
    Engine engine = makeEngine(stockConfig(1));
    const long long id = submit(heap(), *engine, {SYM, 5, 10.0, 1000, 1});
    // The order reserves 1,000 x 10 plus the minimum fee of 5, so 10,005 leaves the cash before
    // anything is filled.
    EXPECT_DOUBLE_EQ(engine->accountInfo->cash, 89995.0);
    EXPECT_DOUBLE_EQ(engine->openOrders.at(id).frozenCash, 10005.0);
    const long long match = matchIdOf(*engine, id);
    log.clear();

    feed(*engine, match, 1, 10.0, 400, 10.0, 0);
    EXPECT_DOUBLE_EQ(engine->accountInfo->cash, 89995.0);
    // The first fill takes 4,000 and a fee of 5 out of the frozen 10,005. The cash itself does not
    // move.
    EXPECT_DOUBLE_EQ(engine->openOrders.at(id).frozenCash, 6000.0);
    feed(*engine, match, 1, 10.0, 600, 10.0, 1);
    // The last fill costs 6,005 but only 6,000 is still frozen, because the reservation held a
    // single minimum fee; the missing 5 comes out of the cash.
    EXPECT_DOUBLE_EQ(engine->accountInfo->cash, 89990.0);
    EXPECT_DOUBLE_EQ(engine->summary.totalFee, 10.0);
    EXPECT_EQ(engine->openOrders.count(id), 0u);
    EXPECT_EQ(engine->positions.at(SYM)->longSide.positionQty, 1000);
    // Each fill pays its minimum fee; the trade callback shows the fee of the cumulative value.
    EXPECT_EQ(log, (std::vector<std::string>{"order 1 0 400", "trade 1 400@10 fee 5", "order 1 1 1000",
                                             "trade 1 600@10 fee 5"}));

    const long long close = submit(heap(), *engine, {SYM, 5, 11.0, 1000, 3});
    // The shares are reserved as soon as the close is accepted and before it fills, so they cannot
    // be sold twice.
    EXPECT_EQ(engine->positions.at(SYM)->longSide.unfinishedCloseNum, 1000);
    feed(*engine, matchIdOf(*engine, close), 2, 11.0, 1000, 11.0, 1);
    // 89,990 plus 11,000 less 0.0013 of it, 14.3. At this size the rate exceeds the minimum fee.
    EXPECT_NEAR(engine->accountInfo->cash, 100975.7, 1e-9);
    // The gain of 1,000 less 14.3 for the close and the 10 already paid for the two buys.
    EXPECT_NEAR(engine->realizedProfit, 975.7, 1e-9);
    EXPECT_EQ(engine->positions.at(SYM)->longSide.positionQty, 0);
    EXPECT_EQ(engine->positions.at(SYM)->longSide.unfinishedCloseNum, 0);
}

TEST_F(StockOrders, EachFillAppendsToTheRealTimePositionAndPortfolioTables) {
    Engine engine = makeEngine(stockConfig(1));
    // The totals value the position at its last price.
    engine->appendQuotationMsg(heap(), snapshotTable({{SYM, jan3(9, 29), 10.0}}));
    // Both tables must exist before the first fill. They are made by emptying the engine's own
    // query results, so their columns match the rows appended later.
    engine->realTimeOutputTables.position = getEmptyQuotationSchema(asType<Table>(engine->getPosition(heap(), "")));
    engine->realTimeOutputTables.totalPortfolios =
        getEmptyQuotationSchema(asType<Table>(engine->computeRealTimeTotalPortfolios()));
    const long long id = submit(heap(), *engine, {SYM, 5, 10.0, 1000, 1});
    const long long match = matchIdOf(*engine, id);
    feed(*engine, match, 1, 10.0, 400, 10.0, 0);
    feed(*engine, match, 1, 10.0, 600, 10.0, 1);
    const TableSP& positions = engine->realTimeOutputTables.position;
    ASSERT_EQ(positions->rows(), 2);
    // Rows hold the position after the fill, not the filled quantity: 400, then 400 + 600.
    EXPECT_EQ(positions->getColumn("longPosition")->getLong(0), 400);
    EXPECT_EQ(positions->getColumn("longPosition")->getLong(1), 1000);
    const TableSP& totals = engine->realTimeOutputTables.totalPortfolios;
    ASSERT_EQ(totals->rows(), 2);
    EXPECT_DOUBLE_EQ(totals->getColumn("cash")->getDouble(0), 89995.0);
    EXPECT_DOUBLE_EQ(totals->getColumn("cash")->getDouble(1), 89990.0);
}

// Runs the same round trip through simulator rows and through direct fills; the money must come
// out the same.
TEST_F(StockOrders, ShortOpenedAndCoveredReturnsItsCostPlusTheGain) {
    for (bool direct : {false, true}) {
        SCOPED_TRACE(direct);
        BacktestConfig config = stockConfig(1);
        if (direct) config.matchingMode = 3;
        Engine engine = makeEngine(config);
        // Quoted at the orders' time: matching mode 3 fills no order stamped ahead of the engine.
        engine->appendQuotationMsg(heap(), snapshotTable({{SYM, jan3(9, 30), 10.0}}));
        const long long open = submit(heap(), *engine, {SYM, 5, 10.0, 100, 2});
        // In matching mode 3 the order was already filled by submit, so there is no result row to
        // feed.
        if (!direct) feed(*engine, matchIdOf(*engine, open), 2, 10.0, 100, 10.0, 1);
        // Opening a short takes cash just as a purchase does: the value of 1,000 plus the minimum
        // fee.
        EXPECT_DOUBLE_EQ(engine->accountInfo->cash, 100000.0 - 1000.0 - 5.0);
        EXPECT_EQ(engine->positions.at(SYM)->shortSide.positionQty, 100);
        const long long cover = submit(heap(), *engine, {SYM, 5, 9.0, 100, 4});
        if (!direct) feed(*engine, matchIdOf(*engine, cover), 1, 9.0, 100, 9.0, 1);
        // The 1,000 paid at opening comes back with the gain of 100, less the minimum fee.
        EXPECT_DOUBLE_EQ(engine->accountInfo->cash, 100000.0 - 1005.0 + 1100.0 - 5.0);
        // The price gain of 100 less the two minimum fees of 5.
        EXPECT_DOUBLE_EQ(engine->realizedProfit, 90.0);
        EXPECT_EQ(engine->positions.at(SYM)->shortSide.positionQty, 0);
    }
}

TEST_F(StockOrders, CancelAfterPartialFillReturnsTheUnspentFrozenCash) {
    Engine engine = makeEngine(stockConfig(1));
    const long long id = submit(heap(), *engine, {SYM, 5, 10.0, 1000, 1});
    const long long match = matchIdOf(*engine, id);
    feed(*engine, match, 1, 10.0, 400, 10.0, 0);
    // A cancellation row carries the 600 shares that were not filled. They cost no fee, and the
    // 6,000 still frozen returns to the cash: 89,995 + 6,000 = 95,995.
    feed(*engine, match, 1, 10.0, 600, 10.0, 2);
    EXPECT_DOUBLE_EQ(engine->accountInfo->cash, 95995.0);
    EXPECT_EQ(engine->positions.at(SYM)->longSide.positionQty, 400);
}

// Free quantity is what is held less what open closes have reserved: 500 - 300 = 200 while the
// order is open, and 500 again after its rejection.
TEST_F(StockOrders, RejectedCloseReleasesItsReservation) {
    Engine engine = makeEngine(stockConfig(1));
    engine->setPositionImpl(SYM, 500, 10.0, 10.0, false, true);
    const long long id = submit(heap(), *engine, {SYM, 5, 10.0, 300, 3});
    EXPECT_EQ(engine->positions.at(SYM)->getFreePositionQty(true), 200);
    feed(*engine, matchIdOf(*engine, id), 2, 10.0, 0, 0.0, -1);
    EXPECT_EQ(engine->positions.at(SYM)->getFreePositionQty(true), 500);
}

// A submission expected to fail, with the state it needs and the exact reason written to the trade
// details.
struct Rejection {
    std::string name;
    // May be null when the case needs no preparation; the loop checks before calling it.
    std::function<void(StockBacktestEngine&, Heap*)> setUp;
    BasicOrder order;
    int algoType;
    std::string reason;
};

TEST_F(StockOrders, RejectionsWriteOneRowAndOneOnOrder) {
    const std::vector<Rejection> cases{
        {"close beyond the position", [](StockBacktestEngine& e, Heap*) { e.setPositionImpl(SYM, 200, 10, 10, false, true); },
         {SYM, 5, 10.0, 300, 3}, 0, "Insufficient position to close. (Order quantity: 300, closable position: 200)"},
        {"close without a position", nullptr, {SYM, 5, 10.0, 100, 3}, 0,
         "Symbol 600000.XSHG does not have any position information."},
        {"buy-to-close without a position", nullptr, {SYM, 5, 10.0, 100, 4}, 0,
         "Symbol 600000.XSHG does not have any position information."},
        {"cash one fraction short", nullptr, {SYM, 5, 10.00001, 1000, 1}, 0,
         "Insufficient available cash. (Available cash: 10005.000000)"},
    };
    for (const Rejection& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case, so that the details and the log hold nothing but this one
        // rejection.
        Engine engine = makeEngine(stockConfig(1, 10005));
        if (c.setUp) c.setUp(*engine, heap());
        log.clear();
        const long long id = submit(heap(), *engine, c.order, c.algoType);
        // Comparing whole vectors also proves that no second row or callback was produced.
        EXPECT_EQ(details(*engine), std::vector<std::string>{"-1 0@0 " + c.reason});
        EXPECT_EQ(log, std::vector<std::string>{"order " + std::to_string(id) + " -1 0"});
        EXPECT_EQ(engine->openOrders.count(id), 0u);
    }
}

// The counterpart of the rejection by a fraction: 10,000 + 5 equals the cash, and an order may use
// it up completely.
TEST_F(StockOrders, BuyCostingExactlyTheCashIsAccepted) {
    Engine engine = makeEngine(stockConfig(1, 10005));
    const long long id = submit(heap(), *engine, {SYM, 5, 10.0, 1000, 1});
    EXPECT_EQ(engine->openOrders.count(id), 1u);
    EXPECT_DOUBLE_EQ(engine->accountInfo->cash, 0.0);
}

TEST_F(StockOrders, AlgorithmOrderRejections) {
    BacktestConfig config = stockConfig(1);
    // The engine has to accept algorithm orders at all before it can refuse one for its direction
    // or prices.
    config.enableAlgoOrder = true;
    const std::vector<std::pair<AlgoOrder, std::string>> cases{
        {{SYM, 3, 10.0, 9.0, 11.0, 100}, "Algorithm orders are not supported for direction 3."},
        {{SYM, 1, 10.0, 0.0, 11.0, 100},
         "Invalid algorithm order: orderPrice, stopPrice and takeProfitPrice must be greater than zero."},
    };
    for (const auto& [order, reason] : cases) {
        SCOPED_TRACE(reason);
        Engine engine = makeEngine(config);
        // Gives the direction 3 order enough shares to sell, so that a missing position cannot be
        // the cause of the refusal.
        engine->setPositionImpl(SYM, 500, 10, 10, false, true);
        log.clear();
        ConstantSP ids = engine->submitUserOrder(heap(), "L", algoOrders({order}), 5, "");
        EXPECT_EQ(details(*engine), std::vector<std::string>{"-1 0@0 " + reason});
        EXPECT_EQ(log, std::vector<std::string>{"order " + std::to_string(ids->getLong(0)) + " -1 0"});
    }
}

// With the restriction, shares bought today are held but not closable, so the sale on the same day
// finds 0 of 1,000. Without it the sale is accepted and stays open, as no result row is fed for
// it.
TEST_F(StockOrders, SellCloseRestrictKeepsTodaysBuysUnsellable) {
    for (bool restrict : {true, false}) {
        SCOPED_TRACE(restrict);
        BacktestConfig config = stockConfig(1);
        config.enableSellCloseRestrict = restrict;
        Engine engine = makeEngine(config);
        const long long buy = submit(heap(), *engine, {SYM, 5, 10.0, 1000, 1});
        feed(*engine, matchIdOf(*engine, buy), 1, 10.0, 1000, 10.0, 1);
        const long long sell = submit(heap(), *engine, {SYM, 5, 10.0, 1000, 3});
        EXPECT_EQ(engine->openOrders.count(sell), restrict ? 0u : 1u);
        if (restrict) {
            EXPECT_EQ(details(*engine).back(),
                      "-1 0@0 Insufficient position to close. (Order quantity: 1000, closable position: 0)");
        }
    }
}

// A market order has no price of its own and depends on the last price. Without a quotation this
// raises an error to the caller instead of writing a rejection row.
TEST_F(StockOrders, MarketOrderBeforeAnyQuoteRaises) {
    Engine engine = makeEngine(stockConfig(1));
    EXPECT_EQ(outcome([&] { submit(heap(), *engine, {SYM, 0, 0.0, 100, 1}); }),
              "[PLUGIN::BACKTEST] Market data for symbol 600000.XSHG has not been received yet, and its last price "
              "is unavailable.");
}

TEST_F(StockOrders, ResultRowOfAnUnknownOrderRaises) {
    Engine engine = makeEngine(stockConfig(1));
    // The match id leads to order 77, but no such order is open, so the second of the two lookups
    // is the one that fails.
    engine->matchIdToOrderId[5] = 77;
    EXPECT_EQ(outcome([&] { feed(*engine, 5, 1, 10.0, 100, 10.0, 1); }),
              "[PLUGIN::BACKTEST] cannot find the user order info of id 77.");
}

TEST_F(StockOrders, SetPositionPaysTheLastPriceAndRefusesCostEqualToCash) {
    Engine engine = makeEngine(stockConfig(1, 10005));
    // 1,000 at last price 10 plus the minimum fee: exactly the cash.
    EXPECT_EQ(outcome([&] { engine->setPositionImpl(SYM, 1000, 9.0, 10.0, true, true); }),
              "Insufficient available cash to setPosition. (Available cash: 10005.000000)");
    // The refusal comes before any position is created.
    EXPECT_EQ(engine->positions.count(SYM), 0u);
    // One share less costs 9,990 + 5 and leaves 10 in cash.
    engine->setPositionImpl(SYM, 999, 9.0, 10.0, true, true);
    EXPECT_DOUBLE_EQ(engine->accountInfo->cash, 10005.0 - 9990.0 - 5.0);
    // The last price passed in is stored as well, although no quotation has arrived.
    EXPECT_DOUBLE_EQ(engine->lastPrices.at(SYM), 10.0);
}

// ---- matching mode 3 ----

BacktestConfig directFillConfig(int dataType) {
    BacktestConfig config = stockConfig(dataType);
    // Mode 3 fills orders inside submitUserOrder, so the tests below read the result at once and
    // feed no rows.
    config.matchingMode = 3;
    return config;
}

// The order fills at its own limit of 10.2 although the last price is 10.5.
TEST_F(StockOrders, DirectFillCallsOnOrderTwiceThenOnTradeAtTheLimitPrice) {
    Engine engine = makeEngine(directFillConfig(1));
    engine->appendQuotationMsg(heap(), snapshotTable({{SYM, jan3(9, 30), 10.5}}));
    log.clear();
    const long long id = submit(heap(), *engine, {SYM, 5, 10.2, 1000, 1});
    // The order of the callbacks is part of the contract: accepted with nothing filled, then
    // filled, and only then the trade.
    EXPECT_EQ(log, (std::vector<std::string>{"order " + std::to_string(id) + " 4 0",
                                             "order " + std::to_string(id) + " 1 1000",
                                             "trade " + std::to_string(id) + " 1000@10.2 fee 5"}));
    EXPECT_DOUBLE_EQ(engine->accountInfo->cash, 100000.0 - 10200.0 - 5.0);
    EXPECT_EQ(engine->positions.at(SYM)->longSide.positionQty, 1000);
    // A market order fills at the last price; a close pays tax.
    submit(heap(), *engine, {SYM, 0, 0.0, 1000, 3});
    // The close brings 1,000 x 10.5 = 10,500 and pays 0.0013 of it, 13.65, which leaves
    // 100,281.35.
    EXPECT_NEAR(engine->accountInfo->cash, 100000.0 - 10205.0 + 10500.0 - 10500.0 * 0.0013, 1e-9);
    // The buying fee of 5 counts against the realised profit too: 300 - 5 - 13.65 = 281.35.
    EXPECT_NEAR(engine->realizedProfit, -5.0 + 10500.0 - 10200.0 - 10500.0 * 0.0013, 1e-9);
}

// Buying is refused when either the order price or the market has reached the limit up of 11.0;
// equality is enough. The market side is the last price for snapshots and the low for bars, since
// a low at the limit means the bar never traded below it.
TEST_F(StockOrders, DirectFillPriceLimits) {
    const std::string up = "[PLUGIN::BACKTEST] The order price is greater than or equal to the limit up price.";
    const std::string low = "[PLUGIN::BACKTEST] The low price is greater than or equal to the limit up price.";
    const std::string latest = "[PLUGIN::BACKTEST] The latest price is greater than or equal to the limit up price.";
    struct Case {
        int dataType;
        double quotePrice;  // the last price, or the bar's low
        double orderPrice;
        std::string reason;  // empty: filled
    };
    // 10.99 is filled while the market is at 10.5 but refused once it stands at 11.0, so the two
    // checks are seen separately.
    const std::vector<Case> cases{
        {1, 10.5, 11.0, up}, {1, 10.5, 10.99, ""}, {1, 11.0, 10.99, latest},
        {3, 10.5, 11.0, up}, {3, 10.5, 10.99, ""}, {3, 11.0, 10.99, low},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dataType) + " " + std::to_string(c.quotePrice) + " " + std::to_string(c.orderPrice));
        Engine engine = makeEngine(directFillConfig(c.dataType));
        if (c.dataType == 1) {
            engine->appendQuotationMsg(heap(), snapshotTable({{SYM, jan3(9, 30), c.quotePrice}}));
        } else {
            Bar bar{SYM, jan3(9, 31)};
            bar.low = c.quotePrice;
            // Raised to the limit so that a low of 11.0 does not lie above the high.
            bar.high = 11.0;
            engine->appendQuotationMsg(heap(), barTable({bar}));
        }
        const long long id = submit(heap(), *engine, {SYM, 5, c.orderPrice, 100, 1});
        const std::vector<std::string> rows = details(*engine);
        // A direct fill writes one row just as a refusal does, so the row count says nothing about
        // the outcome and the cases are told apart below.
        ASSERT_EQ(rows.size(), 1u);
        if (c.reason.empty()) {
            EXPECT_EQ(engine->positions.at(SYM)->longSide.positionQty, 100) << id;
        } else {
            EXPECT_EQ(rows[0], "-1 0@0 " + c.reason);
        }
    }
}

// Lot sizes bind purchases only, and each price limit is checked in both directions, with equality
// treated differently by side.
TEST_F(StockOrders, DirectFillKeepsTheBoardsLotRuleAndRefusesPricesBeyondEitherLimit) {
    const std::string qty = "The order qty does not match the requirements.";
    const std::string overUp = "[PLUGIN::BACKTEST] The order price is greater than or equal to the limit up price.";
    const std::string underDown = "[PLUGIN::BACKTEST] The order price is less than or equal to the limit down price.";
    struct Case {
        std::string symbol;
        double price;
        long long qty;
        int direction;
        std::string reason;  // empty: filled
    };
    // Bars at 10.0 between the limits 9.0 and 11.0; 1,000 shares held to sell from.
    const std::vector<Case> cases{
        {SYM, 10.0, 150, 1, qty},          {SYM, 10.0, 50, 1, qty},   {SYM, 10.0, 200, 1, ""},
        {SYM, 10.0, 150, 3, ""},           {"688001.XSHG", 10.0, 100, 1, qty},
        {"688001.XSHG", 10.0, 200, 1, ""}, {SYM, 8.5, 100, 1, underDown}, {SYM, 11.5, 100, 3, overUp},
        {SYM, 11.0, 100, 3, ""},           {SYM, 9.0, 100, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol + " " + std::to_string(c.price) + " x " + std::to_string(c.qty) + " direction " +
                     std::to_string(c.direction));
        Engine engine = makeEngine(directFillConfig(3));
        // Put in place before the quotation for every case, so sales have shares to close and a
        // refusal can be checked against an unchanged 1,000.
        engine->setPositionImpl(c.symbol, 1000, 10, 10, false, true);
        engine->appendQuotationMsg(heap(), barTable({Bar{c.symbol, jan3(9, 31)}}));
        submit(heap(), *engine, {c.symbol, 5, c.price, c.qty, c.direction});
        const std::vector<std::string> rows = details(*engine);
        ASSERT_FALSE(rows.empty());
        if (c.reason.empty()) {
            // The space after the digit matters: rows start with the status, and "1 " matches a
            // completed fill but not "-1 ".
            EXPECT_EQ(rows.back().substr(0, 2), "1 ");
        } else {
            EXPECT_EQ(rows.back(), "-1 0@0 " + c.reason);
            EXPECT_EQ(engine->positions.at(c.symbol)->longSide.positionQty, 1000);
        }
    }
}

// A limit order at 0.0 is turned away for buying and selling alike, with the same reason whether
// fills come from the simulator or directly.
TEST_F(StockOrders, ALimitPriceThatIsNotPositiveIsRefusedInEveryMode) {
    const std::string outside = "The user order price cannot be greater than upLimitPrice or less than downLimitPrice.";
    struct Case {
        double price;
        int direction;
        std::string reason;
    };
    const std::vector<Case> cases{
        {0.0, 1, outside},
        {0.0, 3, outside},
    };
    for (int mode : {1, 3}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " price " + std::to_string(c.price) + " direction " +
                         std::to_string(c.direction));
            // Only the mode 3 pass changes the configuration; the other keeps the matching mode
            // that stockConfig sets.
            Engine engine = makeEngine(mode == 3 ? directFillConfig(1) : stockConfig(1));
            // Without shares, the sale could be refused for its missing position before its price
            // was looked at.
            engine->setPositionImpl(SYM, 1000, 10, 10, false, true);
            engine->appendQuotationMsg(heap(), snapshotTable({{SYM, jan3(9, 30), 10.5}}));
            // Read after the position is in place, so that the later comparison covers the order
            // alone.
            const double cash = engine->accountInfo->cash;
            submit(heap(), *engine, {SYM, 5, c.price, 100, c.direction});
            const std::vector<std::string> rows = details(*engine);
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows.back(), "-1 0@0 " + c.reason);
            EXPECT_EQ(engine->positions.at(SYM)->longSide.positionQty, 1000);
            // Exact equality: nothing may be reserved and returned, or charged as a fee, for a
            // refused order.
            EXPECT_EQ(engine->accountInfo->cash, cash);
            EXPECT_TRUE(engine->openOrders.empty());
        }
    }
}

}  // namespace
}  // namespace bttest
