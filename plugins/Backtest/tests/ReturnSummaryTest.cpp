// The return statistics: the summary over the settled days (and the open one), the benchmark's
// compounded net values, the daily turnover, the summary row and the daily queries.
#include <gtest/gtest.h>

#include <cmath>

#include "OrderTestSupport.h"
#include "backtest/BacktestConstants.h"
#include "backtest/engine/AccountBenchmark.h"

using namespace bttest;

namespace {

// Refills the vector in place, so the engine goes on using the same object and sees the new
// values.
void setSeries(const VectorSP& series, std::initializer_list<double> values) {
    series->clear();
    for (double v : values) series->append(ConstantSP(new Double(v)));
}

// Divides by n - 1, as a sample deviation does, so it needs at least two values; a single one
// would give 0 / 0.
double sampleStd(const std::vector<double>& x) {
    double mean = 0;
    for (double v : x) mean += v;
    mean /= static_cast<double>(x.size());
    double sum = 0;
    for (double v : x) sum += (v - mean) * (v - mean);
    return std::sqrt(sum / static_cast<double>(x.size() - 1));
}

// Pairs the two series by position and divides by n - 1. The length is taken from a, so b must be
// at least as long and a must hold two values or more.
double sampleCovar(const std::vector<double>& a, const std::vector<double>& b) {
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= static_cast<double>(a.size());
    mb /= static_cast<double>(b.size());
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - ma) * (b[i] - mb);
    return sum / static_cast<double>(a.size() - 1);
}

}  // namespace

TEST_F(OrderFixture, SummaryOfTheSettledDays) {
    TestAssetEngine engine(heap(), "summary", orderConfig(Strategy::stock, 1));
    ReturnSummary none;
    engine.calcReturnSummary(heap(), none, true);
    EXPECT_EQ(none.totalReturn, 0);
    EXPECT_EQ(none.annualReturn, 0);
    EXPECT_EQ(none.dailyWinningRate, 0) << "no settled day, no open day: all zero";

    // Three net values stand for two settled days, because the first is the starting value. The
    // daily returns are +10 % and -10 %.
    setSeries(engine.summary.netValues, {1.0, 1.1, 0.99});
    engine.summary.settledDays = 2;
    engine.summary.countedDays = 2;
    // One winning day of two counted gives the rate 0.5 below, and a turnover sum of 0.5 over two
    // days gives 0.25.
    engine.summary.winningDays = 1;
    engine.summary.turnoverDays = 2;
    engine.summary.turnoverSum = 0.5;
    engine.summary.maxMarginRatio = 0.3;
    engine.summary.totalFee = 12;
    ReturnSummary s;
    engine.calcReturnSummary(heap(), s, true);
    EXPECT_DOUBLE_EQ(s.totalReturn, 0.99 - 1);
    // The growth over two days is compounded to a year of 252 trading days, so the exponent is
    // 126.
    EXPECT_DOUBLE_EQ(s.annualReturn, std::pow(0.99, 252.0 / 2) - 1);
    // The fall is measured from the peak of 1.1 to 0.99, which is 10 % of the peak, and not from
    // the starting value.
    EXPECT_DOUBLE_EQ(s.maxDrawdown, (1.1 - 0.99) / 1.1);
    EXPECT_DOUBLE_EQ(s.drawdownRatio, s.annualReturn / s.maxDrawdown);
    const double r1 = 0.1, r2 = (0.99 - 1.1) / 1.1;
    // The factor is the square root of 252, which scales a daily deviation to a year.
    EXPECT_DOUBLE_EQ(s.annualVolatility, sampleStd({r1, r2}) * 15.874507866387544);
    EXPECT_DOUBLE_EQ(s.sharpeRatio, s.annualReturn / s.annualVolatility);
    EXPECT_DOUBLE_EQ(s.dailyWinningRate, 0.5);
    EXPECT_DOUBLE_EQ(s.turnoverRate, 0.25);
    EXPECT_EQ(s.maxMarginRatio, 0.3);
    EXPECT_EQ(s.totalFee, 12);
    EXPECT_EQ(s.benchmarkReturn, 0);
    EXPECT_EQ(s.beta, 0);
    EXPECT_EQ(s.alpha, 0);
    EXPECT_EQ(s.annualExcessReturn, 0) << "no benchmark";
    ReturnSummary withoutFees;
    // The last argument decides whether the fee total is filled in: the same engine reports 12
    // with true and leaves 0 with false.
    engine.calcReturnSummary(heap(), withoutFees, false);
    EXPECT_EQ(withoutFees.totalFee, 0);
    EXPECT_EQ(engine.summary.netValues->size(), 3) << "the engine's series are not changed";

    // The open day joins the series when asked.
    ReturnSummary open;
    // The caller supplies the open day's net value in the summary itself. It becomes the last
    // value of the series and counts as a third day, so the total return is 1.2 - 1 and the
    // exponent is 252 / 3 = 84.
    open.includeCurrentDay = true;
    open.currentNetValue = 1.2;
    engine.calcReturnSummary(heap(), open, false);
    EXPECT_DOUBLE_EQ(open.totalReturn, 0.2);
    EXPECT_DOUBLE_EQ(open.annualReturn, std::pow(1.2, 252.0 / 3) - 1);

    // A flat strategy: no deviation, so no volatility or Sharpe ratio; skew and kurtosis from null.
    setSeries(engine.summary.netValues, {1.0, 1.0, 1.0, 1.0});
    // Kept in step with the series: four net values are a start and three days.
    engine.summary.settledDays = 3;
    ReturnSummary flat;
    engine.calcReturnSummary(heap(), flat, false);
    EXPECT_EQ(flat.annualVolatility, 0);
    EXPECT_EQ(flat.sharpeRatio, 0);
    EXPECT_EQ(flat.annualSkew, 0);
    EXPECT_EQ(flat.annualKur, 0);
    EXPECT_EQ(flat.maxDrawdown, 0);
}

TEST_F(OrderFixture, DrawdownFromThePeak) {
    TestAssetEngine engine(heap(), "summary", orderConfig(Strategy::stock, 1));
    // The series ends where it began, so the total return is 0, yet the fall from 1.1 to 1.0 still
    // counts as 0.1 / 1.1, about 9.1 %.
    setSeries(engine.summary.netValues, {1.0, 1.1, 1.0});
    engine.summary.settledDays = 2;
    ReturnSummary s;
    engine.calcReturnSummary(heap(), s, false);
    EXPECT_NEAR(s.maxDrawdown, 0.1 / 1.1, 1e-12);
    EXPECT_DOUBLE_EQ(s.drawdownRatio, s.annualReturn / s.maxDrawdown);
}

TEST_F(OrderFixture, TheBenchmarkCompoundsItsDailyReturns) {
    BacktestConfig config = orderConfig(Strategy::stock, 1);
    config.benchmark = "000300.XSHG";
    TestAssetEngine engine(heap(), "benchmark", config);
    // A value can't be appended before the benchmark has a price, so the settlement step reports
    // the missing symbol by name.
    EXPECT_EQ(outcome([&] { engine.appendBenchmarkValue(); }),
              "[PLUGIN::BACKTEST] Market data for symbol 000300.XSHG has not been received yet, and its last price is "
              "unavailable.");
    engine.updateLastPrice("000300.XSHG", 0.0, true);
    EXPECT_EQ(engine.summary.benchmarkStartPrice, NULL_DOUBLE) << "a price of 0 is no start price";
    EXPECT_EQ(outcome([&] { engine.computeBenchmarkNV(-1); }),
              "[PLUGIN::BACKTEST] Can't get the benchmark start price of 000300.XSHG.");
    // The price of another symbol must not become the start price; the 100.0 that follows for the
    // benchmark does.
    engine.updateLastPrice("600000.XSHG", 5.0, true);
    engine.updateLastPrice("000300.XSHG", 100.0, true);
    EXPECT_EQ(engine.summary.benchmarkStartPrice, 100.0);
    engine.updateLastPrice("000300.XSHG", 110.0, true);
    EXPECT_EQ(engine.summary.benchmarkStartPrice, 100.0) << "the first price stays the start";
    // Each call adds the latest price over the start price: 110 / 100 = 1.1 here, then 99 / 100 =
    // 0.99 after the next price.
    engine.appendBenchmarkValue();
    engine.updateLastPrice("000300.XSHG", 99.0, true);
    engine.appendBenchmarkValue();
    const VectorSP& bv = engine.summary.benchmarkNetValues;
    ASSERT_EQ(bv->size(), 3);
    EXPECT_DOUBLE_EQ(bv->getDouble(0), 1.0);
    EXPECT_DOUBLE_EQ(bv->getDouble(1), 1.1);
    EXPECT_DOUBLE_EQ(bv->getDouble(2), 0.99) << "compounded: 99 / 100, not 1.1 - 0.1";
    // A price passed in is used in place of the last one received: 88 / 100 = 0.88.
    EXPECT_DOUBLE_EQ(engine.computeBenchmarkNV(88.0), 0.88);

    setSeries(engine.summary.netValues, {1.0, 1.05, 1.0});
    engine.summary.settledDays = 2;
    ReturnSummary s;
    engine.calcReturnSummary(heap(), s, false);
    EXPECT_NEAR(s.benchmarkReturn, 0.99 - 1, 1e-12);
    // The benchmark's own annual return: its last net value of 0.99 over two days, raised to 252 /
    // 2 = 126.
    const double b = std::pow(bv->getDouble(2), 126.0) - 1;
    EXPECT_DOUBLE_EQ(s.annualExcessReturn, s.annualReturn - b);
    // Daily returns taken from the net values: 1.0, 1.05, 1.0 for the strategy and 1.0, 1.1, 0.99
    // for the benchmark, whose second return is 0.99 / 1.1 - 1 = -0.1.
    const std::vector<double> r{0.05, 1.0 / 1.05 - 1}, rb{0.1, 0.9 - 1};
    // The deviation of the benchmark's returns, not their variance.
    EXPECT_NEAR(s.beta, sampleCovar(r, rb) / sampleStd(rb), 1e-12);
    // Alpha is what remains of the annual return after beta times the benchmark's annual return.
    EXPECT_NEAR(s.alpha, s.annualReturn - s.beta * b, 1e-12);

    // A price pushed straight into the list, without appendBenchmarkValue, makes the next
    // computation raise an error and not return a number.
    engine.summary.benchmarkPrices->append(ConstantSP(new Double(1.0)));
    EXPECT_EQ(outcome([&] { engine.computeBenchmarkNV(-1); }),
              "[PLUGIN::BACKTEST] Fatal error occurs in computing benchmark net value.");

    // With no benchmark set, the net value is 0 and appending does nothing: the list keeps its
    // single starting entry.
    TestAssetEngine without(heap(), "benchmark", orderConfig(Strategy::stock, 1));
    EXPECT_EQ(without.computeBenchmarkNV(50.0), 0);
    without.appendBenchmarkValue();
    EXPECT_EQ(without.summary.benchmarkNetValues->size(), 1);

    // The account's benchmark follows the same rules: other symbols are ignored, the first price
    // stays the start and the last price moves on.
    AccountBenchmark account;
    account.symbol = "000300.XSHG";
    account.updateLastPrice("600000.XSHG", 3.0);
    account.updateLastPrice("000300.XSHG", 100.0);
    account.updateLastPrice("000300.XSHG", 101.0);
    EXPECT_EQ(account.startPrice, 100.0);
    EXPECT_EQ(account.lastPrice, 101.0);
}

TEST_F(OrderFixture, TurnoverRowAndDailyQueries) {
    TestAssetEngine engine(heap(), "turnover", orderConfig(Strategy::stock, 1));
    // The symbols are compared with those of the previous settlement, and the first call has none
    // to compare with.
    engine.computeDailyTurnoverRate({"A", "B"});
    EXPECT_EQ(engine.summary.turnoverDays, 0) << "the first settlement adds nothing";
    // C and D are new and two symbols were held before, so the day adds 2 / 2 = 1.0.
    engine.computeDailyTurnoverRate({"B", "C", "D"});
    EXPECT_EQ(engine.summary.turnoverDays, 1);
    EXPECT_DOUBLE_EQ(engine.summary.turnoverSum, 1.0) << "two new of two held";
    // A day that ends with no holdings adds nothing to the sum but still counts as a day, which
    // lowers the average.
    engine.computeDailyTurnoverRate({});
    EXPECT_DOUBLE_EQ(engine.summary.turnoverSum, 1.0);
    EXPECT_EQ(engine.summary.turnoverDays, 2);

    // The three values differ so that a misplaced column shows. The benchmark return of 0.9 is set
    // because the crypto field list has no such column: the last one must hold the excess return
    // of 0.7.
    ReturnSummary s;
    s.totalReturn = 0.1;
    s.annualExcessReturn = 0.7;
    s.benchmarkReturn = 0.9;
    std::unique_ptr<OTableStream> row = engine.getReturnSummaryHelper(cryptoReturnSummaryFields, s, true);
    EXPECT_EQ(row->columnIndex, 12) << "the strategy column and eleven statistics";
    EXPECT_EQ(row->columns[0]->getString(0), "strategy");
    EXPECT_EQ(row->columns[1]->getDouble(0), 0.1);
    EXPECT_EQ(row->columns[11]->getDouble(0), 0.7);

    // This query depends on the strategy group: a stock engine refuses it and a futures engine
    // answers, while getDailyPosition works for stocks too.
    EXPECT_EQ(outcome([&] { engine.getDailyTradingStatistics(""); }), "Not support getDailyTradingStatistics interface.");
    TestAssetEngine futures(heap(), "turnover", orderConfig(Strategy::futures, 1));
    EXPECT_EQ(outcome([&] { futures.getDailyTradingStatistics("IF2301"); }), "ok");
    EXPECT_EQ(outcome([&] { engine.getDailyPosition("600000.XSHG"); }), "ok");
}

TEST_F(OrderFixture, FiguresWithoutAFiniteValueAreNull) {
    // Fees larger than the capital drive the net value below zero: its fractional power has no value.
    TestAssetEngine engine(heap(), "summary", orderConfig(Strategy::stock, 1));
    // Six net values for five days give the exponent 252 / 5 = 50.4, and pow of the negative base
    // -0.3 with a fractional exponent is NaN.
    setSeries(engine.summary.netValues, {1.0, 0.9, 0.8, 0.5, 0.2, -0.3});
    engine.summary.settledDays = 5;
    ReturnSummary s;
    engine.calcReturnSummary(heap(), s, false);
    EXPECT_DOUBLE_EQ(s.totalReturn, -1.3);
    EXPECT_EQ(s.annualReturn, NULL_DOUBLE);
    // The ratio divides the annual return by the drawdown, so it becomes null along with it.
    EXPECT_EQ(s.drawdownRatio, NULL_DOUBLE);
    // No NaN or infinity may get into the remaining figures, including the Sharpe ratio, which
    // also builds on the annual return.
    for (double figure : {s.annualVolatility, s.annualSkew, s.annualKur, s.sharpeRatio, s.maxDrawdown, s.beta,
                          s.alpha, s.annualExcessReturn}) {
        EXPECT_TRUE(std::isfinite(figure)) << figure;
    }
}
