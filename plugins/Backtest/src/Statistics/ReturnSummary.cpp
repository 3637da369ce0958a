// The engine's performance bookkeeping: the return summary over the daily net values (through the
// engine's statistics built-ins), the benchmark's compounded net values, the daily turnover, the
// return summary row and the daily position and trading-statistics queries.
#include <cmath>
#include <string>
#include <vector>

#include "backtest/TableUtil.h"
#include "backtest/engine/AccountBenchmark.h"
#include "backtest/engine/BacktestEngine.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "backtest/MessagePrefix.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// The square root of 252, the trading days in a year that calcAnnualReturn also uses; it scales a
// daily deviation to a yearly one.
constexpr double SQRT_252 = 15.874507866387544;

ConstantSP call(Heap* heap, const HalcyraFunctions& f, HCXfunc code, std::vector<ConstantSP> args) {
    return f.call(heap, code, args);
}

// The pointer is tested first, since the two later tests go through it.
bool hasValue(const ConstantSP& value) { return !value.isNull() && !value->isNothing() && !value->isNull(); }

double valueOrZero(const ConstantSP& value) { return hasValue(value) ? value->getDouble() : 0.0; }

// A copy of the first `count` elements (all when fewer) with `extra` appended when asked.
VectorSP seriesCopy(const VectorSP& values, INDEX count, bool append, double extra) {
    const INDEX n = std::min(values->size(), count);
    // Room for one value more than is copied, for the open day. Working on a copy keeps that
    // provisional value out of the stored series.
    VectorSP copy = Util::createVector(DT_DOUBLE, 0, n + 1);
    for (INDEX i = 0; i < n; ++i) copy->append(ConstantSP(new Double(values->getDouble(i))));
    if (append) copy->append(ConstantSP(new Double(std::isfinite(extra) ? extra : NULL_DOUBLE)));
    return copy;
}

// Refuses a series shorter than the day count implies, rather than reading past its end.
double element(const VectorSP& values, int index) {
    if (index < 0 || index >= values->size()) {
        throw RuntimeException(PREFIX + "Fatal error occurs in computing return summary.");
    }
    return values->getDouble(index);
}

// A figure that has no finite value (the annual return of a net value below zero, a ratio over a
// zero equity) is reported as null rather than as NaN or an infinity that poisons later sums.
struct NonFiniteFiguresAsNull {
    ReturnSummary& s;
    ~NonFiniteFiguresAsNull() {
        for (double* figure : {&s.totalReturn, &s.annualReturn, &s.annualVolatility, &s.annualSkew, &s.annualKur,
                               &s.sharpeRatio, &s.maxDrawdown, &s.drawdownRatio, &s.beta, &s.alpha,
                               &s.annualExcessReturn, &s.turnoverRate, &s.dailyWinningRate, &s.benchmarkReturn,
                               &s.bottomRet, &s.bottomExcessRet}) {
            if (!std::isfinite(*figure)) *figure = NULL_DOUBLE;
        }
    }
};

}  // namespace

// Compounds to 252 days: a net value of 1.1 after 126 days gives 1.1 squared less 1, or 0.21. days
// must not be 0; callers make sure of that first.
double BacktestEngine::calcAnnualReturn(double netValue, int days) {
    return std::pow(netValue, 252.0 / static_cast<double>(days)) - 1;
}

// Returns the series of daily returns, from which the caller takes the deviation. Net values 1,
// 1.1, 0.99 give null, 0.1, -0.1: the first has no predecessor.
VectorSP BacktestEngine::calcVolatility(Heap* heap, const HalcyraFunctions& f, const VectorSP& netValues) const {
    ConstantSP changes = call(heap, f, HCXfunc::deltas, {netValues});
    ConstantSP previous = call(heap, f, HCXfunc::prev, {netValues});
    return asType<Vector>(call(heap, f, HCXfunc::ratio, {changes, previous}));
}

void BacktestEngine::calcReturnSummary(Heap* heap, ReturnSummary& s, bool withFees) {
    // Its destructor runs on every way out, the early returns included, so figures set before one
    // are also cleaned of non-finite values.
    NonFiniteFiguresAsNull guard{s};
    if (!statisticsFunctions) statisticsFunctions = std::make_unique<HalcyraFunctions>(heap);
    const HalcyraFunctions& f = *statisticsFunctions;
    int n = summary.settledDays;
    const bool current = s.includeCurrentDay;
    // Index 0 is the starting net value, so n days need n + 1 values and the latest is at index n.
    // Three settled days use indices 0 to 3; an open day adds index 4 and makes n 4.
    VectorSP nv = seriesCopy(summary.netValues, n + 1, current, s.currentNetValue);
    if (current) ++n;
    // With no day to measure, annualising would divide by zero; the figures stay as the caller
    // passed them.
    if (n == 0) return;
    s.dailyWinningRate = summary.countedDays == 0 ? 0 : static_cast<double>(summary.winningDays) / summary.countedDays;
    s.maxMarginRatio = summary.maxMarginRatio;
    if (summary.turnoverDays > 0) s.turnoverRate = summary.turnoverSum / summary.turnoverDays;
    const double last = element(nv, n);
    s.totalReturn = last - 1;
    s.annualReturn = calcAnnualReturn(last, n);

    VectorSP r = calcVolatility(heap, f, nv);
    ConstantSP deviation = call(heap, f, HCXfunc::std, {r});
    // A null or zero deviation, as from a flat series, leaves volatility and Sharpe ratio
    // untouched instead of dividing by zero. The ratio takes no risk-free rate off the return.
    if (hasValue(deviation) && deviation->getDouble() > 0) {
        s.annualVolatility = deviation->getDouble() * SQRT_252;
        s.sharpeRatio = s.annualReturn / s.annualVolatility;
    }
    s.annualSkew = valueOrZero(call(heap, f, HCXfunc::skew, {r}));
    s.annualKur = valueOrZero(call(heap, f, HCXfunc::kurtosis, {r}));

    // Drawdown is the fall from the running peak as a share of that peak. Net values 1, 1.2, 0.9,
    // 1.3 have peaks 1, 1.2, 1.2, 1.3, so the largest drawdown is 0.3 / 1.2 = 0.25.
    ConstantSP peaks = call(heap, f, HCXfunc::cummax, {nv});
    ConstantSP drawdowns = call(heap, f, HCXfunc::ratio, {call(heap, f, HCXfunc::sub, {peaks, nv}), peaks});
    s.maxDrawdown = valueOrZero(call(heap, f, HCXfunc::max, {drawdowns}));
    if (s.maxDrawdown > 0) s.drawdownRatio = s.annualReturn / s.maxDrawdown;

    if (withFees) {
        s.totalFee = summary.totalFee;
        s.financialFee = summary.financialFee;
        s.secuLendingFee = summary.secuLendingFee;
        const TableSP& daily = portfolios.dailyTable;
        const int column = daily.isNull() ? -1 : daily->getColumnIndex("bottomNetValue");
        if (config.hasInitialPosition && column >= 0 && daily->rows() > 0) {
            // The row count serves as the number of days when the last bottomNetValue is
            // annualised.
            const INDEX k = daily->rows();
            const double x = daily->getColumn(column)->getDouble(k - 1);
            s.bottomRet = x - 1;
            s.bottomExcessRet = s.annualReturn - calcAnnualReturn(x, static_cast<int>(k));
        }
    }

    // Without a benchmark the series holds only its start: no open day joins it.
    const bool currentBenchmark = current && !std::isnan(s.currentBenchmarkNetValue);
    VectorSP bv = seriesCopy(summary.benchmarkNetValues, summary.settledDays + 1, currentBenchmark,
                             s.currentBenchmarkNetValue);
    // The benchmark figures need a value for day n as well. Past this check both series have n + 1
    // values, so covar pairs the same days.
    if (bv->size() <= n) return;
    const double benchmarkLast = element(bv, n);
    s.benchmarkReturn = benchmarkLast - 1;
    const double b = calcAnnualReturn(benchmarkLast, n);
    s.annualExcessReturn = s.annualReturn - b;
    VectorSP rb = calcVolatility(heap, f, bv);
    ConstantSP covariance = call(heap, f, HCXfunc::covar, {r, rb});
    ConstantSP benchmarkDeviation = call(heap, f, HCXfunc::std, {rb});
    if (hasValue(benchmarkDeviation)) {
        // The standard deviation, not the variance: the figure callers have always been given.
        s.beta = valueOrZero(covariance) / benchmarkDeviation->getDouble();
        s.alpha = s.annualReturn - s.beta * b;
    }
}

// Gives calcReturnSummary the open day's provisional values. With no day open, the defaults go
// back and the summary covers settled days alone.
ReturnSummary BacktestEngine::summaryWithOpenDay() const {
    ReturnSummary s;
    if (!summary.dayOpen) return s;
    s.includeCurrentDay = true;
    s.currentNetValue = computeNetValue();
    if (summary.hasBenchmark) s.currentBenchmarkNetValue = computeBenchmarkNV(-1.0);
    return s;
}

std::unique_ptr<OTableStream> BacktestEngine::getReturnSummaryHelper(const std::vector<Field>& columns,
                                                                     const ReturnSummary& s,
                                                                     bool withStrategyColumn) const {
    Schema schema;
    schema.setFields(columns, "returnSummary");
    auto stream = std::make_unique<OTableStream>(schema);
    if (withStrategyColumn) *stream << std::string("strategy");
    // Values are written by position, so the given columns must follow this order, after the
    // strategy column when there is one.
    for (double value : {s.totalReturn, s.annualReturn, s.annualVolatility, s.annualSkew, s.annualKur, s.sharpeRatio,
                         s.maxDrawdown, s.drawdownRatio, s.beta, s.alpha, s.annualExcessReturn}) {
        *stream << value;
    }
    return stream;
}

void BacktestEngine::updateBenchmarkStartPrice(const std::string& symbol) {
    if (!summary.hasBenchmark || summary.benchmarkStartPrice != NULL_DOUBLE || symbol != config.benchmark) return;
    const double price = getPriceHelper(config.benchmark, lastPrices);
    // A price of 0 does not count as a start; the next call for the benchmark symbol tries again.
    // Once set, the start price stays.
    if (price == 0) return;
    summary.benchmarkStartPrice = price;
    // Pairs the start price with the starting net value, as computeBenchmarkNV demands two series
    // of equal length.
    summary.benchmarkPrices->append(ConstantSP(new Double(price)));
}

double BacktestEngine::computeBenchmarkNV(double price) const {
    if (!summary.hasBenchmark) return 0;
    // A price that is not positive, NaN included, means the latest known one; callers pass -1 for
    // that.
    if (!(price > 0)) price = getPriceHelper(config.benchmark, lastPrices);
    if (summary.benchmarkStartPrice == NULL_DOUBLE) {
        throw RuntimeException(PREFIX + "Can't get the benchmark start price of " + config.benchmark + ".");
    }
    const INDEX k = summary.benchmarkPrices->size();
    if (k == 0 || k != summary.benchmarkNetValues->size()) {
        throw RuntimeException(PREFIX + "Fatal error occurs in computing benchmark net value.");
    }
    // Compounded: the net value is the price over the start price, day after day.
    const double previousPrice = summary.benchmarkPrices->getDouble(k - 1);
    // A last net value of 1.05 at price 10.5 becomes 1.05 * 10.71 / 10.5 = 1.071 at price 10.71.
    return summary.benchmarkNetValues->getDouble(k - 1) * price / previousPrice;
}

void BacktestEngine::appendBenchmarkValue() {
    if (!summary.hasBenchmark) return;
    // Computed before either append: it needs both series at equal length and divides by the
    // previous day's price, which would otherwise be today's.
    const double value = computeBenchmarkNV(-1);
    summary.benchmarkPrices->append(ConstantSP(new Double(getPriceHelper(config.benchmark, lastPrices))));
    summary.benchmarkNetValues->append(ConstantSP(new Double(std::isfinite(value) ? value : NULL_DOUBLE)));
}

void AccountBenchmark::updateLastPrice(const std::string& quotedSymbol, double price) {
    if (quotedSymbol != symbol) return;
    // A negative start price means not set yet, so the first quoted price becomes the start.
    if (startPrice < 0) startPrice = price;
    lastPrice = price;
}

// Counts symbols, not amounts: those held today but not before, over the number held before. From
// A and B to B, C and D the rate is 2 / 2 = 1; symbols sold do not enter.
void BacktestEngine::computeDailyTurnoverRate(const std::unordered_set<std::string>& heldToday) {
    long long added = 0;
    for (const std::string& symbol : heldToday) {
        if (heldSymbols.count(symbol) == 0) ++added;
    }
    // A day that follows an empty holding has no base to divide by, so it is left out of the
    // average altogether.
    if (!heldSymbols.empty()) {
        ++summary.turnoverDays;
        summary.turnoverSum += static_cast<double>(added) / static_cast<double>(heldSymbols.size());
    }
    // Replaced even when today's set is empty, as it is the base for the next day.
    heldSymbols = heldToday;
}

TableSP BacktestEngine::getDailyPosition(const std::string& symbol) const {
    const TableSP& table = positionResult.dailyTable;
    // Without a symbol the stored table itself is handed out, not a copy. The filter below relies
    // on column 0 holding the symbols.
    if (symbol.empty()) return table;
    return getSubTableFilterBySymbol(table, table->getColumn(0), symbol);
}

TableSP BacktestEngine::getDailyTradingStatistics(const std::string& symbol) const {
    if (!profile.dailyTradingStatistics) {
        throw RuntimeException("Not support getDailyTradingStatistics interface.");
    }
    const TableSP& table = intradayPosStat.dailyTable;
    if (symbol.empty()) return table;
    return getSubTableFilterBySymbol(table, table->getColumn(0), symbol);
}

}  // namespace BacktestPlugin
}  // namespace hcx
