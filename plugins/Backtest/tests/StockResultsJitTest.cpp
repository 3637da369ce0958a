// Stock query answers in JIT mode (the same kept instances refilled, zero-filled for an unknown
// symbol, the refusals without a symbol) and algorithm orders closed by a quote.
#include <gtest/gtest.h>

#include "StockTestSupport.h"
#include "hcx/HalcyraLib.h"

namespace bttest {
namespace {

constexpr const char* SYM = "600000.XSHG";

// Engines here run with jit set and take a function compiled from script text as onSnapshot, not
// the logging callbacks of the base fixture, so the log stays empty in the tests that use
// makeJitEngine.
class StockResultsJit : public StockFixture {
protected:
    std::unique_ptr<StockBacktestEngine> makeJitEngine() {
        BacktestConfig config = stockConfig(1);
        config.jit = true;
        auto engine = std::make_unique<StockBacktestEngine>(heap(), uniqueName("jitres"), config);
        FunctionDefSP none;
        FunctionDefSP onSnapshot(HalcyraLib::execute(session, "def (ctx, msg, ind) {}").getAs<FunctionDef>());
        // Callbacks go by position: the fourth one is onSnapshot, after the onBar slot and before
        // onOrder and onTrade, which stay null.
        engine->initializeEngine(heap(), none, none, none, onSnapshot, none, none, none, none, none, nullptr);
        return engine;
    }
};

std::string member(const ConstantSP& instance, const char* name) { return instance->getMember(name)->getString(); }
double number(const ConstantSP& instance, const char* name) { return instance->getMember(name)->getDouble(); }

TEST_F(StockResultsJit, QueriesRefillTheSameInstances) {
    auto engine = makeJitEngine();
    ConstantSP first = engine->computeRealTimeTotalPortfolios();
    EXPECT_EQ(number(first, "totalEquity"), 100000);
    EXPECT_EQ(number(first, "netValue"), 1);
    engine->setPositionImpl(SYM, 1000, 10.0, 10.0, true, true);
    // This call overwrites the object that first points to, so the opening equity and net value
    // had to be checked before it.
    ConstantSP second = engine->computeRealTimeTotalPortfolios();
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(number(second, "totalMarketValue"), 10000);

    ConstantSP held = engine->getPosition(heap(), SYM);
    EXPECT_EQ(member(held, "symbol"), SYM);
    EXPECT_EQ(number(held, "longPosition"), 1000);
    ConstantSP unknown = engine->getPosition(heap(), "600519.XSHG");
    // Both queries hand back one object. From here on held also reads as the unknown symbol, which
    // is why its own values are compared above.
    EXPECT_EQ(held.get(), unknown.get());
    EXPECT_EQ(member(unknown, "symbol"), "600519.XSHG");
    EXPECT_EQ(number(unknown, "longPosition"), 0);
    EXPECT_EQ(number(unknown, "longPositionAvgPrice"), 0);
    // Without a symbol the position query answers a table.
    EXPECT_TRUE(engine->getPositionByJIT(heap(), "")->isTable());
    EXPECT_EQ(outcome([&] { engine->getPositionByJIT(""); }), "must specify symbol when getPosition in JIT Model");

    ConstantSP pnl = engine->getTodayPnl("600519.XSHG", "");
    EXPECT_EQ(member(pnl, "symbol"), "600519.XSHG");
    EXPECT_EQ(number(pnl, "pnl"), 0);
    EXPECT_EQ(engine->getTodayPnl(SYM, "").get(), pnl.get());
    EXPECT_EQ(outcome([&] { engine->getTodayPnl("", ""); }),
              "[PLUGIN::BACKTEST]must specify a symbol for getTodayPnl in JIT model.");
    EXPECT_TRUE(engine->getOpenOrders(heap(), "", {}, "", false)->isVector());
}

TEST_F(StockResultsJit, AlgorithmBuyIsClosedWhenAQuoteReachesItsTakeProfit) {
    BacktestConfig config = stockConfig(1, 10100);
    config.enableAlgoOrder = true;
    auto engine = makeEngine(config);
    engine->appendQuotationMsg(heap(), snapshotTable({{SYM, jan3(9, 30), 10.0}}));
    // 1,000 at 10.01 costs 10,010 of the 10,100 cash, leaving 90 before fees.
    AlgoOrder buy{SYM, 1, 10.01, 9.50, 11.00, 1000};
    engine->submitUserOrder(heap(), "L", algoOrders({buy}), 5, "");
    // The offer at 10.01 fills the buy on the next quote; nearly all cash is then spent.
    engine->appendQuotationMsg(heap(), snapshotTable({{SYM, jan3(9, 31), 10.0}}));
    ASSERT_EQ(engine->findPosition(SYM)->longSide.positionQty, 1000);
    Snap rise{SYM, jan3(9, 32), 11.0};
    rise.bidPrices = {11.0};
    rise.offerPrices = {11.01};
    // The default upper limit of 11.0 would lie below the offer of 11.01, so the limit is raised
    // with the quote.
    rise.up = 12.0;
    engine->appendQuotationMsg(heap(), snapshotTable({rise}));
    Snap after = rise;
    after.time = jan3(9, 33);
    engine->appendQuotationMsg(heap(), snapshotTable({after}));
    EXPECT_EQ(engine->findPosition(SYM)->longSide.positionQty, 0);
    // Selling 1,000 at 11.00 brings about 11,000 on top of the small remainder. An exit at 9.50
    // would leave less than the starting 10,100, so this also tells the two exits apart.
    EXPECT_GT(engine->accountInfo->cash, 10100.0);
}

}  // namespace
}  // namespace bttest
