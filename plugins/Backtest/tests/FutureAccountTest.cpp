// The futures margin account: valuation at the latest prices, available cash and equity, the
// maintenance check, the total-portfolio rows of consecutive days and the multi-asset sums.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ContractTestSupport.h"
#include "backtest/FutureBacktestEngine.h"

namespace bttest {
namespace {

using Engine = std::unique_ptr<FutureBacktestEngine>;

class FutureAccount : public ContractFixture {
public:
    // One contract "IF": unit 10, margin ratio 0.1, `commission` per lot.
    Engine make(double cash, double commission = 0) {
        BacktestConfig c = contractConfig(Strategy::futures, 1);
        c.cash = cash;
        c.maintenanceMargin = 0.75;
        Engine e = std::make_unique<FutureBacktestEngine>(heap(), uniqueName("acct"), c,
                                                          futuresReference({{"IF", 10, 0.1, commission, 1}}));
        // The day the first quote opens; the days below move on from it.
        e->currentTradeDate = c.startDate;
        return e;
    }
    static double cell(FutureBacktestEngine& e, const char* column) {
        TableSP row = asType<Table>(e.computeRealTimeTotalPortfolios());
        return row->getColumn(std::string(column))->getDouble(0);
    }
    static bool cellIsNull(FutureBacktestEngine& e, const char* column) {
        TableSP row = asType<Table>(e.computeRealTimeTotalPortfolios());
        return row->getColumn(std::string(column))->isNull(0);
    }
    // Ends a day: the daily row written and appended, and the next day begins.
    static void settle(FutureBacktestEngine& e) {
        endDay(e);
        ++e.currentTradeDate;
    }
    static void endDay(FutureBacktestEngine& e) {
        e.computePortfoliosHelper(true, false, true);
        e.computeDailyPortfolios(e.portfolios.dailyColumns);
    }
};

TEST_F(FutureAccount, LongAndShortSidesValuedAtTheLatestPrice) {
    Engine e = make(100000, 2);
    e->setPosition("IF", 2, 100, 100, "");
    e->setPosition("IF", -1, 100, 100, "");
    e->updateLastPrice("IF", 103, false);
    // Long gains 2 × 3 × 10, short loses 1 × 3 × 10; fees 2 per lot.
    EXPECT_DOUBLE_EQ(e->computeFloatingPnl(), 30);
    EXPECT_DOUBLE_EQ(e->computeRealTimeMargin(), 3 * 103 * 10 * 0.1);
    EXPECT_DOUBLE_EQ(e->computeOpenPosMargin(), 3 * 100 * 10 * 0.1);
    EXPECT_DOUBLE_EQ(e->realizedProfit, -6);
    EXPECT_DOUBLE_EQ(e->getEnableCashHelper(), 100000 + 30 - 6 - 309);
    EXPECT_DOUBLE_EQ(e->computeNetValue(), (100000 + 30 - 6) / 100000.0);
    EXPECT_DOUBLE_EQ(cell(*e, "totalFee"), 6);
    EXPECT_DOUBLE_EQ(cell(*e, "marginRatio"), 309 / (100000.0 + 24));
}

TEST_F(FutureAccount, MaintenanceMarginPassesAtEqualityOnly) {
    Engine e = make(100);
    e->setPosition("IF", 1, 100, 100, "");
    struct Case {
        double latest;
        const char* result;
    };
    // Margin at the open price 100 × 0.75 = 75 against the equity 100 + (latest − 100) × 10.
    for (const Case& c : {Case{97.5, "ok"}, Case{97.4, "[PLUGIN::BACKTEST] Maintainance margin has exceeded."}}) {
        e->updateLastPrice("IF", c.latest, false);
        EXPECT_EQ(outcome([&] { e->checkMaintenanceMargin(); }), c.result) << c.latest;
    }
}

TEST_F(FutureAccount, InitialPositionNeedsMarginAndFeeInCash) {
    Engine e = make(100, 2);
    EXPECT_EQ(outcome([&] { e->setPosition("IF", 1, 100, 100, ""); }),
              "Insufficient available cash to setPosition. (Available cash: 100.000000)");
    EXPECT_DOUBLE_EQ(e->realizedProfit, 0);
    // Refused before anything is set: no position row and no price are left behind.
    EXPECT_EQ(e->longPositions.count("IF"), 0u);
    EXPECT_EQ(e->lastPrices.count("IF"), 0u);
    EXPECT_EQ(outcome([&] { e->setPositionImpl("IF", 1, 10, 10, false, true); }),
              "[PLUGIN::BACKTEST] Not support setLastDayPosition config in futures backtest.");
    EXPECT_EQ(outcome([&] { e->setPosition("XX", 1, 10, 10, ""); }),
              "[PLUGIN::BACKTEST] Can't get security reference data of symbol XX.");
}

TEST_F(FutureAccount, DailyRowsMeasureAgainstTheLastDay) {
    Engine e = make(1000);
    const INDEX netValuesBefore = e->summary.netValues->size();
    e->setPosition("IF", 1, 100, 100, "");
    e->updateLastPrice("IF", 101, false);
    // First day: against the initial capital.
    EXPECT_DOUBLE_EQ(cell(*e, "pnl"), 10);
    EXPECT_NEAR(cell(*e, "ratio"), 0.01, 1e-12);
    settle(*e);
    EXPECT_EQ(e->summary.winningDays, 1);
    // Later day: against the last daily row's equity 1010.
    e->updateLastPrice("IF", 102, false);
    EXPECT_DOUBLE_EQ(cell(*e, "pnl"), 10);
    EXPECT_NEAR(cell(*e, "ratio"), 1020.0 / 1010 - 1, 1e-12);
    // A day without change is no winning day.
    e->updateLastPrice("IF", 101, false);
    settle(*e);
    EXPECT_EQ(e->summary.winningDays, 1);
    ASSERT_EQ(e->summary.netValues->size(), netValuesBefore + 2);
    EXPECT_DOUBLE_EQ(e->summary.netValues->getDouble(netValuesBefore + 1), 1.01);
    // A last row of equity 0 leaves the ratio undefined.
    e->portfolios.dailyTable->getColumn(e->portfolios.totalEquityIndex)->setDouble(1, 0);
    EXPECT_TRUE(cellIsNull(*e, "ratio"));
    EXPECT_DOUBLE_EQ(cell(*e, "pnl"), 1010);
}

TEST_F(FutureAccount, ASettledDaysRowIsTheCurrentRowUntilTheNextDay) {
    Engine e = make(1000);
    e->setPosition("IF", 1, 100, 100, "");
    e->updateLastPrice("IF", 101, false);
    settle(*e);
    e->updateLastPrice("IF", 103, false);
    endDay(*e);
    // After the day's settlement (the run's end) its figures are still measured from the day before.
    EXPECT_DOUBLE_EQ(cell(*e, "pnl"), 20);
    EXPECT_NEAR(cell(*e, "ratio"), 1030.0 / 1010 - 1, 1e-12);
    const TableSP& daily = e->portfolios.dailyTable;
    EXPECT_DOUBLE_EQ(daily->getColumn(std::string("pnl"))->getDouble(1), 20);
}

TEST_F(FutureAccount, MaxMarginRatioIsNeverLowered) {
    Engine e = make(1000);
    e->setPosition("IF", 1, 100, 100, "");
    e->computeMaxMarginRatio();
    EXPECT_DOUBLE_EQ(e->summary.maxMarginRatio, 100.0 / 1000);
    e->updateLastPrice("IF", 50, false);
    e->computeMaxMarginRatio();
    EXPECT_DOUBLE_EQ(e->summary.maxMarginRatio, 100.0 / 1000);
}

TEST_F(FutureAccount, MultiAssetSumsAddThisEnginesFigures) {
    Engine e = make(1000, 1);
    e->setPosition("IF", -2, 100, 90, "");
    AccountPortfoliosInfo info;
    info.margin = 1;
    e->updateAccountPortfolios(info);
    EXPECT_DOUBLE_EQ(info.margin, 1 + 180);
    EXPECT_DOUBLE_EQ(info.floatingPnl, 200);
    EXPECT_DOUBLE_EQ(info.realizedPnl, -2);
    EXPECT_DOUBLE_EQ(info.equity, 180);
    EXPECT_DOUBLE_EQ(info.totalFee, 2);
    EXPECT_DOUBLE_EQ(info.marketValue, 0);
    EXPECT_DOUBLE_EQ(e->accountInfo->floatingProfit, 198);
    EXPECT_DOUBLE_EQ(e->accountInfo->futuresMargin, 180);
}

TEST_F(FutureAccount, OnlyDaysInTheMarketArePositionDays) {
    Engine e = make(100000);
    const int before = e->summary.countedDays;
    e->setPosition("IF", 1, 100, 100, "");
    e->computeDailyPosition(true);  // day 1: held
    e->updateAllDates(0);
    e->longPositions.at("IF")->closePosition(100, 1, true, false);
    e->computeDailyPosition(true);  // day 2: closed, held the day before
    for (int day = 3; day <= 4; ++day) {
        e->updateAllDates(0);
        e->computeDailyPosition(true);  // flat
    }
    EXPECT_EQ(e->summary.countedDays - before, 2);
    // Only the held day has a daily position row.
    EXPECT_EQ(e->positionResult.dailyTable->rows(), 1);
}

TEST_F(FutureAccount, PositionAndTradingStatisticsQueries) {
    Engine e = make(100000);
    FuturePosition& l = e->getLongPosition("IF");
    l.openPosition(100, 2);
    l.openPosition(110, 2);
    l.closePosition(120, 3, true, false);
    // The average opened price stays with what was opened.
    TableSP one = asType<Table>(e->getPosition(heap(), "IF"));
    EXPECT_DOUBLE_EQ(one->getColumn(std::string("longPositionAvgPrice"))->getDouble(0), 105);
    EXPECT_EQ(one->getColumn(std::string("longPosition"))->getLong(0), 1);
    // An unknown contract: the empty result, and nothing is created.
    e->getPosition(heap(), "IC");
    e->getTodayTradingStatistics("IC");
    EXPECT_EQ(e->longPositions.count("IC") + e->shortPositions.count("IC"), 0u);

    // A contract that only closed today has no statistics row among all contracts.
    FuturePosition& closedOnly = e->getShortPosition("IF");
    closedOnly.openPosition(50, 1);
    e->updateAllDates(0);
    closedOnly.closePosition(50, 1, false, false);
    TableSP all = asType<Table>(e->getTodayTradingStatistics(""));
    EXPECT_EQ(all->rows(), 0);
    DictionarySP single = asType<Dictionary>(e->getTodayTradingStatistics("IF"));
    EXPECT_EQ(member(single, "todayBuyCloseTradeVolume"), "1");
    // Flat contracts are skipped by the all-contracts position table.
    TableSP positions = asType<Table>(e->getPosition(heap(), ""));
    ASSERT_EQ(positions->rows(), 1);
    EXPECT_EQ(positions->getColumn(0)->getString(0), "IF");
}

TEST_F(FutureAccount, ReturnSummaryAndQueuePositionRefusal) {
    Engine e = make(1000);
    e->setPosition("IF", 1, 100, 100, "");
    e->computeMaxMarginRatio();
    e->summary.dayOpen = true;  // the day in progress counts
    TableSP summary = asType<Table>(e->getReturnSummary(heap()));
    ASSERT_EQ(summary->columns(), 15);
    EXPECT_EQ(summary->getColumnName(14), "maxMarginRatio");
    EXPECT_DOUBLE_EQ(summary->getColumn(14)->getDouble(0), 0.1);
    EXPECT_EQ(outcome([&] { e->getOpenOrders(heap(), "", {}, "", true); }),
              "[PLUGIN::BACKTEST] Invalid config: need outputQueuePosition config great than 0.");
}

TEST_F(FutureAccount, JitPositionOfAClosedContractKeepsTodaysFigures) {
    BacktestConfig c = contractConfig(Strategy::futures, 1);
    c.jit = true;
    FutureBacktestEngine e(heap(), uniqueName("jitpos"), c, futuresReference({{"IF", 10, 0.1, 0, 1}}));
    FuturePosition& l = e.getLongPosition("IF");
    l.openPosition(100, 2);
    l.closePosition(101, 2, true, false);
    // The instance's text without its address line.
    auto fields = [](const ConstantSP& instance) {
        const std::string text = instance->getString();
        return text.substr(text.find('\n') + 1);
    };
    EXPECT_EQ(fields(e.getPositionByJIT("IF")),
              "symbol: IF\nlastDayLongPosition: 0\nlastDayShortPosition: 0\nlongPosition: 0\n"
              "longPositionAvgPrice: 100\nshortPosition: 0\nshortPositionAvgPrice: 0\ntodayBuyVolume: 2\n"
              "todayBuyValue: 2000\ntodaySellVolume: 0\ntodaySellValue: 0\n");
    EXPECT_EQ(fields(e.getPositionByJIT("IC")),
              "symbol: IC\nlastDayLongPosition: 0\nlastDayShortPosition: 0\nlongPosition: 0\n"
              "longPositionAvgPrice: 0\nshortPosition: 0\nshortPositionAvgPrice: 0\ntodayBuyVolume: 0\n"
              "todayBuyValue: 0\ntodaySellVolume: 0\ntodaySellValue: 0\n");
    EXPECT_EQ(outcome([&] { e.getPositionByJIT(""); }), "must specify symbol when getPosition in JIT Model");
}

TEST_F(FutureAccount, DeliveredFuturesOpenAtTheLatestPriceWithFee) {
    Engine e = make(1000, 2);
    e->updateLastPrice("IF", 100, false);
    e->insertExerciseOptionOrder(heap(), ExerciseOptionInfo{"IF", 2, 0, "ex"});
    EXPECT_EQ(e->longPositions.at("IF")->positionQty, 2);
    EXPECT_EQ(e->shortPositions.count("IF"), 0u);
    EXPECT_DOUBLE_EQ(e->realizedProfit, -4);
    EXPECT_DOUBLE_EQ(e->summary.totalFee, 4);
    // 100 of margin and 2 of fee per lot against 1000 − 4 − 200 available.
    EXPECT_EQ(outcome([&] { e->insertExerciseOptionOrder(heap(), ExerciseOptionInfo{"IF", 0, 8, "ex"}); }),
              "[PLUGIN::BACKTEST] Insufficient available cash in the futures account to exercise the option."
              "(Available cash: 796.000000)");
}

// Asked before an exercise's options close, the check answers what delivering the requests in turn
// would (the same text, or none), and changes nothing. The options' gain is cash the delivery finds.
TEST_F(FutureAccount, TheDeliveryCheckRefusesWhatTheDeliveriesWouldAndChangesNothing) {
    struct Case {
        const char* name;
        std::vector<ExerciseOptionInfo> requests;
        double cashGain;
    };
    // 1000 of cash; IF at 100: 100 of margin and 2 of fee per lot. IC is never quoted.
    const std::vector<Case> cases = {
        {"fits", {{"IF", 2, 1, "ex"}}, 0},
        {"nothing to deliver", {{"IF", 0, 0, "ex"}, {"IC", 0, 0, "ex"}}, 0},
        {"underlying never quoted", {{"IC", 1, 0, "ex"}}, 0},
        {"quoted long, unquoted short", {{"IF", 1, 0, "a"}, {"IC", 0, 1, "b"}}, 0},
        {"short cash", {{"IF", 0, 10, "ex"}}, 0},
        {"each fits, not both", {{"IF", 5, 0, "a"}, {"IF", 0, 5, "b"}}, 0},
        {"the options' gain makes room", {{"IF", 10, 0, "ex"}}, 30},
        {"the options' loss takes room", {{"IF", 9, 0, "ex"}}, -100},
        {"underlying not in the reference", {{"IH", 1, 0, "ex"}}, 0},
        {"past the quantity range together",
         {{"IF", std::numeric_limits<long long>::max(), 0, "a"}, {"IF", 1, 0, "b"}}, 1e300},
    };
    auto make2 = [&](double cash) {
        BacktestConfig c = contractConfig(Strategy::futures, 1);
        c.cash = cash;
        auto e = std::make_unique<FutureBacktestEngine>(
            heap(), uniqueName("check"), c, futuresReference({{"IF", 10, 0.1, 2, 1}, {"IC", 10, 0.1, 2, 1}}));
        e->updateLastPrice("IF", 100, false);
        return e;
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Engine checked = make2(1000);
        const double available = checked->getEnableCashHelper();
        const long long nextId = checked->nextOrderId;
        const std::string said = outcome([&] { checked->checkExerciseDeliveries(k.requests, k.cashGain); });
        EXPECT_DOUBLE_EQ(checked->getEnableCashHelper(), available);
        EXPECT_DOUBLE_EQ(checked->realizedProfit, 0);
        EXPECT_DOUBLE_EQ(checked->summary.totalFee, 0);
        EXPECT_EQ(checked->nextOrderId, nextId);
        EXPECT_TRUE(checked->longPositions.empty());
        EXPECT_TRUE(checked->shortPositions.empty());
        Engine delivered = make2(1000 + k.cashGain);
        const std::string refused = outcome([&] {
            for (const ExerciseOptionInfo& info : k.requests) delivered->insertExerciseOptionOrder(heap(), info);
        });
        EXPECT_EQ(said, refused);
    }
}

}  // namespace
}  // namespace bttest
