// The options margin account: the margin of short options by the kind of underlying, the account
// figures of long and short positions, and the initial positions.
#include <gtest/gtest.h>

#include "ContractTestSupport.h"
#include "backtest/OptionBacktestEngine.h"

namespace bttest {
namespace {

using Engine = std::unique_ptr<OptionBacktestEngine>;

// No quotations are replayed here: each test builds its own engine, writes prices, underlying
// prices and dates straight into its state, and then calls the account method that reads them.
class OptionAccount : public ContractFixture {
public:
    // A reference row reads symbol, asset kind, option type, strike, multiplier, so O1 is a
    // commodity call with strike 3200 and multiplier 10.
    Engine make(double cash = 100000) {
        BacktestConfig c = contractConfig(Strategy::option, 1);
        c.cash = cash;
        return std::make_unique<OptionBacktestEngine>(heap(), uniqueName("oacct"), c,
                                                      optionReference({{"O1", 1, 1, 3200, 10}}));
    }
    // Recomputes the portfolio on each call, so every read reflects the positions and prices of
    // that moment.
    static double cell(OptionBacktestEngine& e, const char* column) {
        TableSP row = asType<Table>(e.computeRealTimeTotalPortfolios());
        return row->getColumn(std::string(column))->getDouble(0);
    }
};

// The margin draws on two sources: kind, type, strike, unit and ratio come from the position
// passed in, the option and underlying prices from the engine, looked up by symbol. Each case has
// to set both before asking.
TEST_F(OptionAccount, ShortMarginByKindOfUnderlying) {
    Engine e = make();
    OptionPosition& p = e->getShortPosition("O1");
    // With multiplier 10 and tradeUnit 1, U is 10. The ratio 0.1 shows only in the commodity row,
    // as 3000 × 10 × 0.1 = 3000; the index and ETF rows work with 0.12.
    p.tradeUnit = 1;
    p.marginRatio = 0.1;
    struct Case {
        int kind, type;
        double underlying, strike, price, margin;
    };
    // Except in the capped last row, the margin is price × U plus a risk part. Row one: premium
    // 100; the call is 200 × 10 = 2000 out of the money and half of that comes off 3000, leaving
    // 2000. Row two: 0.12 × 3000 × 10 = 3600 less the full 2000 is 1600, so the floor 1800 wins.
    // Row three: the floor is 0.5 × 0.12 × 3000 × 10 = 1800. Last row: the price 1 alone exceeds
    // the strike 0.5, hence 0.5 × 10 = 5.
    const Case cases[] = {
        {1, 1, 3000, 3200, 10, 100 + 2000},  // commodity: max(3000 − 1000, 1500)
        {2, 1, 3000, 3200, 10, 100 + 1800},  // index call: the floor 0.5 × 0.12 × S
        {2, 2, 5000, 3000, 1, 10 + 1800},    // index put far out of the money: the floor on K
        {2, 2, 3000, 3200, 1, 10 + 3600},    // index put in the money: 0.12 × S
        {3, 1, 3, 2.5, 0.6, 9.6},            // ETF call: (P + 0.12 × S) × U
        {3, 2, 3, 0.5, 1, 5},                // ETF put: capped at the strike
    };
    for (const Case& c : cases) {
        p.underlyingAssetType = c.kind;
        p.optionType = c.type;
        p.strikePrice = c.strike;
        e->updateLastPrice("O1", c.price, false);
        e->latestUnderlyingPrices["O1"] = c.underlying;
        EXPECT_NEAR(e->computeOptionMargin(p, "O1", 1), c.margin, 1e-9) << c.kind << "/" << c.type;
        EXPECT_NEAR(e->computeOptionMargin(p, "O1", 3), 3 * c.margin, 1e-9) << c.kind << "/" << c.type;
    }
    // The prices of the last case are still stored, so the kind is the only thing that can fail.
    p.underlyingAssetType = 4;
    EXPECT_EQ(outcome([&] { e->computeOptionMargin(p, "O1", 1); }),
              "[PLUGIN::BACKTEST] Invalid option underlyingAssetType, should be 1, 2 or 3.");
    p.underlyingAssetType = 1;
    e->latestUnderlyingPrices.clear();
    EXPECT_EQ(outcome([&] { e->computeOptionMargin(p, "O1", 1); }),
              "[PLUGIN::BACKTEST] The underlying price of O1 is not exist: no quote of O1 has given its "
              "underlyingPrice yet, and a short position's margin needs it.");
}

// One lot is bought at 5 and marked at 6. The premium leaves cash at once and counts as realized:
// cash 993.5, realizedPnl −6.5. Equity is cash plus market value, 993.5 + 6 = 999.5. The pnl of
// −0.5 is realizedPnl plus market value; adding floatingPnl instead would give −5.5.
TEST_F(OptionAccount, BoughtOptionPaysPremiumAndFeeAndCountsAtMarketValue) {
    Engine e = make(1000);
    // The fixture's unit is 10 × 0.1 = 1 and its fee 1.5 per lot.
    e->setPosition("O1", 1, 5, 6, "");
    const double unit = 10 * 0.1;
    EXPECT_DOUBLE_EQ(e->accountInfo->cash, 1000 - 5 * unit - 1.5);
    EXPECT_DOUBLE_EQ(cell(*e, "realizedPnl"), -(5 * unit + 1.5));
    EXPECT_DOUBLE_EQ(cell(*e, "floatingPnl"), 1 * unit);
    EXPECT_DOUBLE_EQ(cell(*e, "totalMarketValue"), 6 * unit);
    EXPECT_DOUBLE_EQ(cell(*e, "totalEquity"), 1000 + unit - 1.5);
    EXPECT_DOUBLE_EQ(cell(*e, "pnl"), unit - 1.5);
    EXPECT_DOUBLE_EQ(cell(*e, "margin"), 0);
}

TEST_F(OptionAccount, SoldOptionTiesUpMarginAndIsNotCheckedAgainstCash) {
    Engine e = make(10);
    // Has to precede the margin calls below, which fail for a short position without an underlying
    // price.
    e->latestUnderlyingPrices["O1"] = 3000;
    // No cash check: the margin may exceed the cash.
    e->setPosition("O1", -1, 10, 10, "");
    // Opening a short realizes only the fee; the premium of 10 is not credited until the position
    // is closed.
    EXPECT_DOUBLE_EQ(e->realizedProfit, -1.5);
    const double margin = e->computeShortRealTimeMargin();
    EXPECT_GT(margin, 10);
    // Available cash may go negative: 8.5 less a margin above 10.
    EXPECT_DOUBLE_EQ(e->getEnableCashHelper(), 10 - 1.5 - margin);
    EXPECT_DOUBLE_EQ(cell(*e, "margin"), margin);
    EXPECT_DOUBLE_EQ(cell(*e, "totalEquity"), 10 - 1.5);
    EXPECT_EQ(outcome([&] { e->setPositionImpl("O1", 1, 1, 1, false, true); }),
              "[PLUGIN::BACKTEST] Not support setLastDayPosition config in option backtest.");
}

TEST_F(OptionAccount, ExpiredOptionsCloseOnTheFirstDayEndOnOrAfterTheirLastTradingDay) {
    // JAN_3 is Tuesday 2023.01.03, which makes + 3 a Friday, + 4 a Saturday and + 6 a Monday.
    const int saturday = JAN_3 + 4;
    BacktestConfig c = contractConfig(Strategy::option, 1);
    c.cash = 1000;
    Engine e = std::make_unique<OptionBacktestEngine>(
        heap(), uniqueName("expiry"), c,
        optionReference({{"O1", 1, 1, 100, 10, saturday}, {"O2", 1, 2, 100, 10, saturday}, {"O3", 1, 1, 100, 10, JAN_3 + 30}}));
    e->setPosition("O1", 2, 5, 6, "");
    e->setPosition("O2", -1, 10, 10, "");
    e->setPosition("O3", 1, 5, 5, "");
    // With no price to buy back at, the close falls back to 0 and stores that 0 in lastPrices.
    e->lastPrices.erase("O2");  // never quoted
    // From here cash should rise by 22: the long side brings its whole price, 2 × 6, the short
    // side the difference 10 − 0.
    const double cashBefore = e->accountInfo->cash;
    const INDEX detailsBefore = e->tradeDetails->rows();

    e->currentTradeDate = JAN_3 + 3;  // Friday: not yet expired
    e->closeExpiredPositions();
    EXPECT_EQ(e->longPositions.at("O1")->positionQty, 2);

    e->currentTradeDate = JAN_3 + 6;  // Monday: the Saturday expiry had no day of its own
    e->closeExpiredPositions();
    EXPECT_EQ(e->longPositions.at("O1")->positionQty, 0);
    EXPECT_EQ(e->shortPositions.at("O2")->positionQty, 0);
    EXPECT_EQ(e->longPositions.at("O3")->positionQty, 1);
    EXPECT_DOUBLE_EQ(e->lastPrices.at("O2"), 0);
    // The long side sells at 6 (unit 1, no fee); the short side buys back at 0.
    EXPECT_DOUBLE_EQ(e->accountInfo->cash, cashBefore + 2 * 6 + 10);
    ASSERT_EQ(e->tradeDetails->rows(), detailsBefore + 2);
    for (INDEX r = detailsBefore; r < e->tradeDetails->rows(); ++r) {
        EXPECT_EQ(e->tradeDetails->getColumn(std::string("label"))->getString(r),
                  "__auto_close_position_on_last_trading_day");
    }
}

TEST_F(OptionAccount, JitPositionOfAClosedOptionIsZero) {
    BacktestConfig c = contractConfig(Strategy::option, 1);
    c.jit = true;
    OptionBacktestEngine e(heap(), uniqueName("jitopt"), c, optionReference({{"O1"}}));
    FunctionDefSP init = asType<FunctionDef>(HalcyraLib::execute(session, "def (ctx) {}"));
    FunctionDefSP quote = asType<FunctionDef>(HalcyraLib::execute(session, "def (ctx, msg, ind) {}"));
    FunctionDefSP none;
    e.initializeEngine(heap(), init, none, none, quote, none, none, none, none, none, nullptr);
    OptionPosition& l = e.getLongPosition("O1");
    // Two lots open at 5 and close at 6 directly on the position, bypassing the account. The day's
    // buy and sell figures are expected to read 0 as well, in spite of these trades.
    l.openPosition(5, 2);
    l.closePosition(6, 2, true, true);
    const std::string text = e.getPositionByJIT("O1")->getString();
    // The first line of the text is cut off; the rest is compared whole, so the order of the
    // fields matters too.
    EXPECT_EQ(text.substr(text.find('\n') + 1),
              "symbol: O1\nlastDayLongPosition: 0\nlastDayShortPosition: 0\nlongPosition: 0\n"
              "longPositionAvgPrice: 0\nshortPosition: 0\nshortPositionAvgPrice: 0\ntodayBuyVolume: 0\n"
              "todayBuyValue: 0\ntodaySellVolume: 0\ntodaySellValue: 0\n");
}

TEST_F(OptionAccount, ExerciseClosesTheNetSideAndRecordsTheDelivery) {
    BacktestConfig c = contractConfig(Strategy::option, 1);
    c.cash = 100000;
    Engine e = std::make_unique<OptionBacktestEngine>(
        heap(), uniqueName("exercise"), c,
        optionReference({{"C1", 1, 1, 100, 10, JAN_3 + 20, "IF"}, {"C2", 1, 1, 100, 10, JAN_3 + 20, ""}}, true));
    e->setPosition("C1", 3, 5, 5, "");
    // A negative quantity opens the short side next to the long one instead of offsetting it.
    e->setPosition("C1", -1, 5, 5, "");
    const double cashBefore = e->accountInfo->cash;
    GeneralOrderInfo order;
    order.symbol = "C1";
    order.direction = 5;
    order.label = "ex";
    // The short position is passed in although the long side gets closed: the handler nets both, 3
    // − 1 = 2, and leaves 1 against 1.
    e->handleOrderExerciseOption(heap(), order, e->getShortPosition("C1"));
    EXPECT_EQ(e->longPositions.at("C1")->positionQty, 1);
    EXPECT_EQ(e->shortPositions.at("C1")->positionQty, 1);
    // Two long options sold at 5 (unit 1), fee 1.5 per lot.
    EXPECT_DOUBLE_EQ(e->accountInfo->cash, cashBefore + 2 * 5 - 2 * 1.5);
    ASSERT_EQ(e->pendingExercises.size(), 1u);
    EXPECT_EQ(e->pendingExercises[0].underlyingCode, "IF");
    EXPECT_EQ(e->pendingExercises[0].longQty, 2);
    EXPECT_EQ(e->pendingExercises[0].shortQty, 0);
    // Equal sides: nothing is exercised, a zero request is still added.
    e->handleOrderExerciseOption(heap(), order, e->getShortPosition("C1"));
    // The size of pendingExercises therefore does not tell how many options were exercised.
    ASSERT_EQ(e->pendingExercises.size(), 2u);
    EXPECT_EQ(e->pendingExercises[1].longQty + e->pendingExercises[1].shortQty, 0);

    e->setPosition("C2", 1, 5, 5, "");
    order.symbol = "C2";
    EXPECT_EQ(outcome([&] { e->handleOrderExerciseOption(heap(), order, e->getShortPosition("C2")); }),
              "[PLUGIN::BACKTEST] Cannot exercise the option because the underlying code does not exist in the "
              "security reference.");
    // An empty code counts as missing, and the refusal comes before any close, so the holding is
    // intact.
    EXPECT_EQ(e->longPositions.at("C2")->positionQty, 1);
}

TEST_F(OptionAccount, HeldOptionsAreExercisedOnTheirExactLastTradingDay) {
    const int expiry = JAN_3 + 20;
    Engine e = std::make_unique<OptionBacktestEngine>(
        heap(), uniqueName("autoex"), contractConfig(Strategy::option, 1),
        optionReference({{"C1", 1, 1, 100, 10, expiry, "IF"}, {"C2", 1, 1, 100, 10, expiry, "IH"}}, true));
    e->setPosition("C1", 1, 5, 5, "");
    // This step goes by lastQuotationDate, whereas closeExpiredPositions goes by currentTradeDate.
    e->lastQuotationDate = expiry - 1;
    e->exerciseOnLastTradingDay(heap());
    EXPECT_TRUE(e->pendingExercises.empty());
    e->lastQuotationDate = expiry;
    e->exerciseOnLastTradingDay(heap());
    // C2 was never held: no exercise.
    ASSERT_EQ(e->pendingExercises.size(), 1u);
    EXPECT_EQ(e->pendingExercises[0].underlyingCode, "IF");
    EXPECT_EQ(e->pendingExercises[0].longQty, 1);
    EXPECT_EQ(e->pendingExercises[0].label, "__auto_exercise_option_on_last_trading_day");
}

}  // namespace
}  // namespace bttest
