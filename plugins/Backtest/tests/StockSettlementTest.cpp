// Stock valuation and day records: the total-portfolio row, daily positions and position days,
// dividends applied across days without data, the position and day-profit queries, the return
// summary and the real-time output tables. Runs use minute bars with orders filled at once.
#include <gtest/gtest.h>

#include <cmath>

#include "StockTestSupport.h"
#include "backtest/BacktestConstants.h"
#include "backtest/TableUtil.h"

namespace bttest {
namespace {

using Engine = std::unique_ptr<StockBacktestEngine>;

constexpr const char* SYM = "600000.XSHG";
constexpr const char* OTHER = "000001.XSHE";
// 2023.01.03 Tuesday to 2023.01.06 Friday, then Monday 2023.01.09.
constexpr int D1 = JAN_3, D2 = JAN_3 + 1, D3 = JAN_3 + 2, D4 = JAN_3 + 3, SAT = JAN_3 + 4, MON = JAN_3 + 6;

// Milliseconds since the epoch for a day number and a time of day. The default 09:31 adds 571
// minutes, or 34,260,000 ms. DAY_MS_STOCK is a long long, so the product with the int date is
// computed in 64 bits.
long long at(int date, int hh = 9, int mm = 31) { return date * DAY_MS_STOCK + (hh * 60LL + mm) * 60000; }

// Every fee is switched off, so the expected money values in the tests are plain price times
// quantity. The minimum fee has to go as well: with it on, an order of 9,500 freezes 9,505 (see
// OrderOpenAtDayEndReturnsItsFrozenAmount).
BacktestConfig directConfig() {
    BacktestConfig config = stockConfig(3);
    config.matchingMode = 3;
    config.commission = 0;
    config.tax = 0;
    config.enableMinimumPerTransactionFee = false;
    return config;
}

// Drives an engine day by day: day() sends the bars, then order() trades on the same date. A day
// is settled when the next day's bars or the end marker arrive, so a test that wants the last
// day's rows must pass last = true.
class StockSettlement : public StockFixture {
protected:
    // One bar per (symbol, close) of the day; `last` ends the run.
    void day(StockBacktestEngine& engine, int date, const std::vector<std::pair<std::string, double>>& closes,
             bool last = false) {
        std::vector<Bar> bars;
        for (const auto& [symbol, close] : closes) {
            Bar bar{symbol, at(date), close};
            // The range is a fixed 0.5 around the close and the limits are 10 percent away. A
            // close of 10.0 gives a range of 9.5 to 10.5 and limits of 9.0 and 11.0, and the tests
            // keep their order prices inside that.
            bar.low = close - 0.5;
            bar.high = close + 0.5;
            bar.up = close * 1.1;
            bar.down = close * 0.9;
            bars.push_back(bar);
        }
        TableSP table = barTable(bars);
        engine.appendQuotationMsg(heap(), last ? withEndMarker(table) : table);
    }
    // Submits a single order stamped with the time of the day's bar and returns its id, the first
    // element of the answer. Direction 1 buys and 3 sells.
    long long order(StockBacktestEngine& engine, const std::string& symbol, int date, double price, long long qty,
                    int direction) {
        BasicOrder o{symbol, 5, price, qty, direction, at(date)};
        return engine.submitUserOrder(heap(), "L", basicOrders({o}), 0, "")->getLong(0);
    }
};

double cell(const TableSP& table, const char* column, INDEX row) { return table->getColumn(column)->getDouble(row); }

// Flattens the daily position table into one string, so that a single comparison checks rows,
// order and quantities. Days are written as the distance from D1: 1,000 held on the first day
// reads "600000.XSHG 0 1000;".
std::string dailyPositions(const StockBacktestEngine& engine) {
    const TableSP& t = engine.positionResult.dailyTable;
    std::string text;
    for (INDEX r = 0; r < t->rows(); ++r) {
        text += t->getColumn("symbol")->getString(r) + " " + std::to_string(t->getColumn("tradeDate")->getInt(r) - D1) +
                " " + t->getColumn("longPosition")->getString(r) + ";";
    }
    return text;
}

TEST_F(StockSettlement, EmptyEngineIsItsCashAndRealTimeQueriesChangeNoCounter) {
    Engine engine = makeEngine(directConfig());
    TableSP row = asType<Table>(engine->computeRealTimeTotalPortfolios());
    EXPECT_EQ(row->columns(), 13);
    EXPECT_EQ(row->getColumnName(12), "frozenFunds");
    EXPECT_DOUBLE_EQ(cell(row, "totalEquity", 0), 100000.0);
    EXPECT_DOUBLE_EQ(cell(row, "cash", 0), 100000.0);
    EXPECT_DOUBLE_EQ(cell(row, "netValue", 0), 1.0);
    EXPECT_DOUBLE_EQ(cell(row, "floatingPnl", 0), 0.0);
    // The list of net values holds one entry before any day is settled, and the query above must
    // not add another.
    EXPECT_EQ(engine->summary.netValues->size(), 1);
    EXPECT_EQ(engine->summary.winningDays, 0);

    // Two flat days: pnl 0 is no winning day, and the first day's ratio is the total return.
    day(*engine, D1, {{SYM, 10.0}});
    engine->computeRealTimeTotalPortfolios();
    // Still one entry: the first day is not settled until the second day's bar arrives, and a
    // query in between records nothing.
    EXPECT_EQ(engine->summary.netValues->size(), 1);
    day(*engine, D2, {{SYM, 10.0}}, true);
    const TableSP& daily = engine->portfolios.dailyTable;
    ASSERT_EQ(daily->rows(), 2);
    EXPECT_DOUBLE_EQ(cell(daily, "pnl", 0), 0.0);
    EXPECT_DOUBLE_EQ(cell(daily, "ratio", 0), cell(daily, "totalReturn", 0));
    EXPECT_EQ(engine->summary.winningDays, 0);
    EXPECT_EQ(engine->summary.settledDays, 2);
    // Both days are settled, but nothing was held or traded on them, so neither is counted.
    EXPECT_EQ(engine->summary.countedDays, 0);
}

TEST_F(StockSettlement, OrderOpenAtDayEndReturnsItsFrozenAmount) {
    Engine engine = makeEngine(stockConfig(1));
    engine->appendQuotationMsg(heap(), snapshotTable({{SYM, jan3(9, 30)}}));
    // A buy at 9.5 stays below the only offer, 10.01, and therefore rests in the book. This test
    // uses snapshots and stockConfig because directConfig would fill the order at once.
    const long long id = order(*engine, SYM, D1, 9.5, 1000, 1);
    ASSERT_EQ(engine->openOrders.count(id), 1u);
    // The frozen amount is 9,500 for the shares plus a fee of 5. The commission rate alone would
    // give 9,500 * 0.0003 = 2.85, so the minimum fee applies.
    EXPECT_DOUBLE_EQ(engine->accountInfo->cash, 100000.0 - 9505.0);
    TableSP row = asType<Table>(engine->computeRealTimeTotalPortfolios());
    // Cash is down by 9,505, yet equity is unchanged because the frozen amount of a resting order
    // still counts as the account's own.
    EXPECT_DOUBLE_EQ(cell(row, "totalEquity", 0), 100000.0);
    // The end of the day is run directly, without a following quote. The order must be removed and
    // its cash returned by the time the daily row is checked.
    engine->handleAfterTrade(heap(), false);
    EXPECT_TRUE(engine->openOrders.empty());
    EXPECT_DOUBLE_EQ(engine->accountInfo->cash, 100000.0);
    EXPECT_DOUBLE_EQ(cell(engine->portfolios.dailyTable, "totalEquity", 0), 100000.0);
}

TEST_F(StockSettlement, ReturnSummaryOfTwoDays) {
    Engine engine = makeEngine(directConfig());
    TableSP before = asType<Table>(engine->getReturnSummary(heap()));
    EXPECT_EQ(before->columns(), 14);
    // With no day settled there is nothing to annualise or divide by, and all 14 figures must be 0
    // rather than null or NaN.
    for (INDEX c = 0; c < before->columns(); ++c) EXPECT_EQ(before->getColumn(c)->getDouble(0), 0.0);

    day(*engine, D1, {{SYM, 10.20}});
    // 5,000 bought at 10.00 leave 50,000 in cash. The closes of 10.20 and 9.80 then give equities
    // of 101,000 and 99,000, or net values of 1.01 and 0.99.
    order(*engine, SYM, D1, 10.0, 5000, 1);
    day(*engine, D2, {{SYM, 9.80}}, true);
    TableSP s = asType<Table>(engine->getReturnSummary(heap()));
    // Worked from net values 1.01 and 0.99. The annual return is 0.99^(252/2) - 1. The daily
    // returns 0.01 and -0.0198 have a sample deviation of 0.02107, times sqrt(252) gives 0.3345.
    // The drawdown is 0.02 / 1.01. The Sharpe ratio is annual return over volatility, the drawdown
    // ratio annual return over drawdown, and one winning day of two gives 0.5.
    const std::vector<std::pair<const char*, double>> expected{
        {"totalReturn", -0.01},
        {"annualReturn", -0.7181393044595366},
        {"annualVolatility", 0.3345263980452349},
        {"sharpeRatio", -2.1467343344378738},
        {"maxDrawdown", 0.0198019801980198},
        {"drawdownRatio", -36.266034875206564},
        {"dailyWinningRate", 0.5},
        {"beta", 0.0},
        {"benchmarkReturn", 0.0},
    };
    for (const auto& [name, value] : expected) EXPECT_NEAR(cell(s, name, 0), value, 1e-12) << name;
    EXPECT_EQ(s->getColumnName(13), "dailyWinningRate");
}

// One price path for the summary test. flat selects which expectations apply: no spread in the
// daily returns, or a gain on each day.
struct SummaryShapeCase {
    std::string name;
    std::vector<double> closes;  // 5,000 bought at 10.00 on the first day
    bool flat;
};

TEST_F(StockSettlement, ReturnSummaryOfFlatAndRisingNetValues) {
    const std::vector<SummaryShapeCase> cases{{"unchanging", {10.0, 10.0, 10.0}, true},
                                              {"rising", {10.1, 10.2, 10.4}, false}};
    for (const SummaryShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine = makeEngine(directConfig());
        for (size_t d = 0; d < c.closes.size(); ++d) {
            day(*engine, D1 + static_cast<int>(d), {{SYM, c.closes[d]}}, d + 1 == c.closes.size());
            // The buy comes after the first bar but before the first settlement, so the first day
            // already carries the position. In the rising case its net value is 1 + 5,000 * 0.1 /
            // 100,000 = 1.005.
            if (d == 0) order(*engine, SYM, D1, 10.0, 5000, 1);
        }
        TableSP s = asType<Table>(engine->getReturnSummary(heap()));
        // Only the last close matters for the total: 10.4 gives 1 + 5,000 * 0.4 / 100,000 = 1.02,
        // a return of 0.02.
        const double finalNav = 1 + 5000 * (c.closes.back() - 10.0) / 100000;
        EXPECT_NEAR(cell(s, "totalReturn", 0), finalNav - 1, 1e-12);
        // Three settled days are scaled to a year of 252, an exponent of 84. The tolerance is
        // wider than above because the power magnifies rounding.
        EXPECT_NEAR(cell(s, "annualReturn", 0), std::pow(finalNav, 252.0 / 3) - 1, 1e-9);
        // No fall: no drawdown, so no drawdown ratio.
        EXPECT_EQ(cell(s, "maxDrawdown", 0), 0.0);
        EXPECT_EQ(cell(s, "drawdownRatio", 0), 0.0);
        if (c.flat) {
            // Returns without spread: no volatility, no Sharpe ratio; pnl 0 wins no day.
            EXPECT_EQ(cell(s, "annualVolatility", 0), 0.0);
            EXPECT_EQ(cell(s, "sharpeRatio", 0), 0.0);
            EXPECT_EQ(cell(s, "dailyWinningRate", 0), 0.0);
        } else {
            EXPECT_GT(cell(s, "annualVolatility", 0), 0.0);
            EXPECT_NEAR(cell(s, "sharpeRatio", 0), cell(s, "annualReturn", 0) / cell(s, "annualVolatility", 0), 1e-9);
            // Net values run 1.005, 1.01, 1.02. The first day is measured against the starting
            // value of 1, so it wins too and the rate is exactly 1.
            EXPECT_EQ(cell(s, "dailyWinningRate", 0), 1.0);
        }
        // Without a benchmark its figures stay 0.
        for (const char* name : {"benchmarkReturn", "annualExcessReturn", "beta", "alpha"}) {
            EXPECT_EQ(cell(s, name, 0), 0.0) << name;
        }
    }
}

TEST_F(StockSettlement, AccountTotalsAndStrategyRecordOfAMultiAssetAccount) {
    Engine engine = makeEngine(stockConfig(1));
    auto record = std::make_shared<StrategyPortfoliosData>();
    // Attaches the record that a later computeRealTimeTotalPortfolios call fills. The checks on it
    // therefore stand after that call.
    engine->setAccountInfo(engine->accountInfo, true, record, nullptr);
    // 1,000 set at the start without payment, a dividend recorded on them, and a buy resting.
    engine->setPositionImpl(SYM, 1000, 10.0, 10.0, false, true);
    engine->appendQuotationMsg(heap(), snapshotTable({{SYM, jan3(9, 30), 10.5}}));
    // Written straight into the position, this amount is expected as frozenFunds in both the
    // totals and the record, and in neither equity figure.
    engine->findPosition(SYM)->longSide.dividendCash = 300.0;
    const long long id = order(*engine, SYM, D1, 9.5, 1000, 1);
    ASSERT_EQ(engine->openOrders.count(id), 1u);
    // Read from the order itself, so the expectations below don't depend on how the fee part of
    // the frozen cash is worked out.
    const double frozenOrder = engine->openOrders.at(id).frozenCash;
    engine->realizedProfit = 40.0;
    engine->summary.totalFee = 7.0;

    AccountPortfoliosInfo totals;
    // Values set beforehand in two fields that a stock engine has nothing to add to. They must
    // come through both calls as they are.
    totals.margin = 11.0;
    totals.optionFloatingValue = 13.0;
    engine->updateAccountPortfolios(totals);
    engine->updateAccountPortfolios(totals);  // sums: a second engine of the account adds again
    EXPECT_DOUBLE_EQ(totals.initialPositionValue, 2 * 10000.0);
    EXPECT_DOUBLE_EQ(totals.marketValue, 2 * 10500.0);
    // The engine adds its market value and the cash frozen by its order, but not the account's
    // free cash. One call contributes 10,500 + frozenOrder.
    EXPECT_DOUBLE_EQ(totals.equity, 2 * (10500.0 + frozenOrder));
    EXPECT_DOUBLE_EQ(totals.floatingPnl, 2 * 500.0);
    EXPECT_DOUBLE_EQ(totals.realizedPnl, 2 * 40.0);
    EXPECT_DOUBLE_EQ(totals.totalFee, 2 * 7.0);
    EXPECT_DOUBLE_EQ(totals.frozenFunds, 2 * 300.0);
    EXPECT_DOUBLE_EQ(totals.margin, 11.0);
    EXPECT_DOUBLE_EQ(totals.optionFloatingValue, 13.0);

    TableSP row = asType<Table>(engine->computeRealTimeTotalPortfolios());
    // The starting cash of 100,000 plus the opening position at its price, 1,000 * 10.0. Gains are
    // measured from this base.
    EXPECT_DOUBLE_EQ(record->initialBase, 110000.0);
    EXPECT_DOUBLE_EQ(record->margin, 0.0);
    EXPECT_DOUBLE_EQ(record->floatingPnl, 500.0);
    EXPECT_DOUBLE_EQ(record->realizedPnl, 40.0);
    EXPECT_DOUBLE_EQ(record->cash, 100000.0 - frozenOrder);
    EXPECT_DOUBLE_EQ(record->totalMarketValue, 10500.0);
    EXPECT_DOUBLE_EQ(record->totalEquity, cell(row, "totalEquity", 0));
    // Free cash, frozen order cash and market value: (100,000 - frozenOrder) + frozenOrder +
    // 10,500. Less the base of 110,000, that is the pnl of 500 checked below.
    EXPECT_DOUBLE_EQ(record->totalEquity, 110500.0);
    EXPECT_DOUBLE_EQ(record->pnl, 500.0);
    EXPECT_DOUBLE_EQ(record->frozenFunds, 300.0);
    EXPECT_DOUBLE_EQ(record->totalFee, 7.0);
}

TEST_F(StockSettlement, BenchmarkColumnsOnlyInDailyRows) {
    BacktestConfig config = directConfig();
    config.benchmark = OTHER;
    Engine engine = makeEngine(config);
    // The benchmark's price comes from its own bars in the same feed, so the benchmark symbol must
    // be sent on each day although it isn't traded.
    day(*engine, D1, {{SYM, 10.0}, {OTHER, 20.0}});
    order(*engine, SYM, D1, 10.0, 1000, 1);
    TableSP realTime = asType<Table>(engine->computeRealTimeTotalPortfolios());
    EXPECT_EQ(realTime->columns(), 13);
    day(*engine, D2, {{SYM, 10.0}, {OTHER, 21.0}}, true);
    const TableSP& daily = engine->portfolios.dailyTable;
    ASSERT_EQ(daily->columns(), 15);
    ASSERT_EQ(daily->rows(), 2);
    EXPECT_EQ(daily->getColumnName(13), "benchmarkClosePrice");
    EXPECT_EQ(daily->getColumnName(14), "benchmarkNetValue");
    EXPECT_DOUBLE_EQ(cell(daily, "benchmarkClosePrice", 0), 20.0);
    EXPECT_DOUBLE_EQ(cell(daily, "benchmarkClosePrice", 1), 21.0);
    // Comparing the two rows with each other, 21 / 20 = 1.05, leaves open which price the
    // benchmark net value starts from.
    EXPECT_NEAR(cell(daily, "benchmarkNetValue", 1) / cell(daily, "benchmarkNetValue", 0), 1.05, 1e-12);
}

TEST_F(StockSettlement, AveragePriceOfASideWithoutCostIsZero) {
    Engine engine = makeEngine(directConfig());
    day(*engine, D1, {{SYM, 10.0}});
    order(*engine, SYM, D1, 10.0, 1000, 1);
    order(*engine, SYM, D1, 10.4, 500, 1);
    TableSP position = asType<Table>(engine->getPosition(heap(), SYM));
    // The average is weighted by quantity: 15,200 paid for 1,500 shares, about 10.133. The plain
    // mean of the two prices would be 10.2.
    EXPECT_DOUBLE_EQ(cell(position, "longPositionAvgPrice", 0), (10000.0 + 5200.0) / 1500);
    EXPECT_EQ(position->getColumn("shortPosition")->getLong(0), 0);
    // The short side has quantity 0, so its average must be given as 0 and not as the result of
    // dividing by zero.
    EXPECT_EQ(cell(position, "shortPositionAvgPrice", 0), 0.0);
}

TEST_F(StockSettlement, PositionDaysCountHeldOrTradedDaysOnly) {
    Engine engine = makeEngine(directConfig());
    day(*engine, D1, {{SYM, 10.0}});
    order(*engine, SYM, D1, 10.0, 1000, 1);
    day(*engine, D2, {{SYM, 10.0}});
    // Direction 3 sells the whole holding. The second day ends flat but still counts, because it
    // was traded on.
    order(*engine, SYM, D2, 10.0, 1000, 3);
    day(*engine, D3, {{SYM, 10.0}});
    day(*engine, D4, {{SYM, 10.0}});
    day(*engine, MON, {{SYM, 10.0}}, true);
    EXPECT_EQ(engine->summary.settledDays, 5);
    // The first day counts as held and the second as traded. The three flat days after them are
    // settled without being counted.
    EXPECT_EQ(engine->summary.countedDays, 2);
    // Only held quantities are written.
    EXPECT_EQ(dailyPositions(*engine), "600000.XSHG 0 1000;");
}

// One dividend on 1,000 shares. listed is the whole quantity after the bonus, with fractions
// dropped: 1,000 * 1.3 = 1,300, while 1,000 * 1.0015 = 1,001.5 becomes 1,001.
struct DividendCase {
    std::string name;
    double bonusRatio;
    double cashPerShare;
    long long listed;
};

TEST_F(StockSettlement, DividendStepsOverFourDays) {
    for (const DividendCase& c : std::vector<DividendCase>{{"bonus 0.3", 0.3, 0.5, 1300}, {"bonus 0.0015", 0.0015, 0.0, 1001}}) {
        SCOPED_TRACE(c.name);
        Engine engine = makeEngine(directConfig());
        // The other symbol is bought after its record date: it gets nothing.
        engine->setStockDividend(dividendTable({{SYM, D1, D2, D3, D4, c.bonusRatio, 0, c.cashPerShare, 0, 0},
                                                {OTHER, D1, D3, D3, D4, 1.0, 0, 1.0, 0, 0}}));
        day(*engine, D1, {{SYM, 10.0}, {OTHER, 5.0}});
        // Bought on the record date and held at its close, which entitles these 1,000 shares to
        // the dividend.
        order(*engine, SYM, D1, 10.0, 1000, 1);
        day(*engine, D2, {{SYM, 10.0}, {OTHER, 5.0}});
        order(*engine, OTHER, D2, 5.0, 1000, 1);
        const double cashD2 = engine->accountInfo->cash;
        TableSP row = asType<Table>(engine->computeRealTimeTotalPortfolios());
        // From the ex date D2 the cash dividend is shown as frozen, 1,000 * 0.5 = 500 in the first
        // case, and it reaches the account's cash only on the pay date D3.
        EXPECT_DOUBLE_EQ(cell(row, "frozenFunds", 0), 1000 * c.cashPerShare);
        // From the ex date getPositionQty(true) includes the bonus shares, whereas
        // longSide.positionQty stays at 1,000 until the listing date D4. Code that reads one in
        // place of the other gets a different number on the days between.
        EXPECT_EQ(engine->findPosition(SYM)->getPositionQty(true), c.listed);
        EXPECT_EQ(engine->findPosition(SYM)->longSide.positionQty, 1000);
        day(*engine, D3, {{SYM, 10.0}, {OTHER, 5.0}});
        EXPECT_DOUBLE_EQ(engine->accountInfo->cash, cashD2 + 1000 * c.cashPerShare);
        day(*engine, D4, {{SYM, 10.0}, {OTHER, 5.0}}, true);
        EXPECT_EQ(engine->findPosition(SYM)->longSide.positionQty, c.listed);
        // A bonus ratio of 1.0 would have doubled this holding to 2,000 had the buy on D2 counted
        // for the record date D1.
        EXPECT_EQ(engine->findPosition(OTHER)->getPositionQty(true), 1000);
        const TableSP& daily = engine->portfolios.dailyTable;
        ASSERT_EQ(daily->rows(), 4);
        // Row 1 is D2, between the ex and pay dates, and row 2 is D3, when the cash has been paid
        // out and nothing is frozen any more.
        EXPECT_DOUBLE_EQ(cell(daily, "frozenFunds", 1), 1000 * c.cashPerShare);
        EXPECT_DOUBLE_EQ(cell(daily, "frozenFunds", 2), 0.0);
        const std::string listed = std::to_string(c.listed);
        // The daily rows carry the quantity including bonus shares from D2 on, two days before
        // listing. Within a day 000001.XSHE comes before 600000.XSHG.
        EXPECT_EQ(dailyPositions(*engine), "600000.XSHG 0 1000;000001.XSHE 1 1000;600000.XSHG 1 " + listed +
                                               ";000001.XSHE 2 1000;600000.XSHG 2 " + listed +
                                               ";000001.XSHE 3 1000;600000.XSHG 3 " + listed + ";");
    }
}

TEST_F(StockSettlement, DividendDatesOnDaysWithoutDataAreApplied) {
    Engine engine = makeEngine(directConfig());
    // Record date on the Saturday between Friday's and Monday's data; the ex and pay date Sunday.
    engine->setStockDividend(dividendTable({{SYM, SAT, SAT + 1, SAT + 1, MON, 0.0, 0, 0.5, 0, 0}}));
    day(*engine, D4, {{SYM, 10.0}});
    order(*engine, SYM, D4, 10.0, 1000, 1);
    const double cashFriday = engine->accountInfo->cash;
    day(*engine, MON, {{SYM, 10.0}});
    // Monday's data makes up for the weekend steps: record, ex and pay dates are all worked off,
    // and 1,000 * 0.5 = 500 is in cash.
    EXPECT_DOUBLE_EQ(engine->accountInfo->cash, cashFriday + 500.0);
}

TEST_F(StockSettlement, DividendRowsWithoutValuesAreRefused) {
    Engine engine = makeEngine(directConfig());
    engine->setStockDividend(dividendTable({{SYM, D1, D2, D3, D4, 0.0, 0, 0.5, 0, 0}}));
    day(*engine, D1, {{SYM, 10.0}});
    order(*engine, SYM, D1, 10.0, 1000, 1);
    // The loaded rows are kept by record date and then by symbol. Changing one in place gets a
    // null past setStockDividend, so the refusal tested is the one made when the date is handled.
    DictionarySP rows = asType<Dictionary>(engine->dividends.recordDateDividends->getMember(ConstantSP(new Int(D1))));
    rows->getMember(SYM)->set(ConstantSP(new String("afterTaxCashDiv")), ConstantSP(new Double(NULL_DOUBLE)));
    engine->currentTradeDate = D2;
    EXPECT_EQ(outcome([&] { engine->handleStockDiviend(D1); }), "[PLUGIN::BACKTEST] Miss afterTaxCashDiv data.");
    // The four dates share one row: with the cash back, the ex date meets the missing price.
    rows->getMember(SYM)->set(ConstantSP(new String("afterTaxCashDiv")), ConstantSP(new Double(0.5)));
    rows->getMember(SYM)->set(ConstantSP(new String("allotPrice")), ConstantSP(new Double(NULL_DOUBLE)));
    EXPECT_EQ(outcome([&] { engine->handleStockDiviend(D2); }),
              "[PLUGIN::BACKTEST] Miss capitalConversion, bonusRatio, allotRatio, allotPrice or afterTaxCashDiv data.");
}

TEST_F(StockSettlement, PositionAndDayProfitQueries) {
    Engine engine = makeEngine(directConfig());
    engine->setPositionImpl(SYM, 1000, 10.0, 10.0, false, true);
    day(*engine, D1, {{SYM, 10.0}});
    day(*engine, D2, {{SYM, 10.5}});
    order(*engine, SYM, D2, 10.50, 500, 1);
    // Sets the valuation price directly, without another bar, so the order above keeps its fill at
    // 10.50 and only the valuation moves.
    engine->lastPrices[SYM] = 11.0;
    TableSP pnl = asType<Table>(engine->getTodayPnl(SYM, ""));
    // 1,000 * (11.0 - 10.0) + 500 * (11.0 - 10.5) = 1,250. The todayPnl of 250 equals the second
    // term alone.
    EXPECT_DOUBLE_EQ(cell(pnl, "pnl", 0), 1250.0);
    EXPECT_DOUBLE_EQ(cell(pnl, "todayPnl", 0), 250.0);

    TableSP position = asType<Table>(engine->getPosition(heap(), SYM));
    // The total is made up of yesterday's 1,000 and today's 500, which the next checks read
    // separately.
    EXPECT_EQ(position->getColumn("longPosition")->getLong(0), 1500);
    EXPECT_EQ(position->getColumn("lastDayLongPosition")->getLong(0), 1000);
    EXPECT_EQ(position->getColumn("todayBuyVolume")->getLong(0), 500);
    EXPECT_EQ(position->getColumn("todaySellVolume")->getLong(0), 0);

    ConstantSP unknown = engine->getPosition(heap(), "600519.XSHG");
    ASSERT_TRUE(unknown->isTable());
    // An unknown symbol is answered with a table of no rows, so callers can read rows() without
    // testing for null first.
    EXPECT_EQ(unknown->rows(), 0);
    EXPECT_EQ(engine->getTodayPnl("600519.XSHG", "")->rows(), 0);
    // An empty symbol asks for all positions, and here one symbol is held.
    EXPECT_EQ(engine->getPosition(heap(), "")->rows(), 1);
    // The last argument set to true requires outputQueuePosition to be above 0 in the
    // configuration, and the query is refused otherwise.
    EXPECT_EQ(outcome([&] { engine->getOpenOrders(heap(), "", {}, "", true); }),
              "[PLUGIN::BACKTEST] Invalid config: need outputQueuePosition config great than 0.");
}

TEST_F(StockSettlement, AllSymbolsPositionsListASymbolBoughtAndSoldToday) {
    Engine engine = makeEngine(directConfig());
    day(*engine, D1, {{SYM, 10.0}, {OTHER, 20.0}});
    order(*engine, SYM, D1, 10.0, 500, 1);
    // Sells all that was just bought, so the symbol ends with quantity 0 but keeps figures for the
    // day.
    order(*engine, SYM, D1, 10.5, 500, 3);
    order(*engine, OTHER, D1, 20.0, 100, 1);
    TableSP all = asType<Table>(engine->getPosition(heap(), ""));
    ASSERT_EQ(all->rows(), 2);
    // The query's row order is not assumed: the row of the sold symbol is looked up, and the next
    // check confirms the choice.
    INDEX flat = all->getColumn("symbol")->getString(0) == SYM ? 0 : 1;
    EXPECT_EQ(all->getColumn("symbol")->getString(flat), SYM);
    EXPECT_EQ(all->getColumn("longPosition")->getLong(flat), 0);
    EXPECT_EQ(all->getColumn("lastDayLongPosition")->getLong(flat), 0);
    EXPECT_EQ(all->getColumn("todayBuyVolume")->getLong(flat), 500);
    // 500 * 10.0. The later sale at 10.5 doesn't reduce the bought volume or value.
    EXPECT_DOUBLE_EQ(all->getColumn("todayBuyValue")->getDouble(flat), 5000.0);
    // The day's settled position rows keep only what is held.
    day(*engine, D2, {{SYM, 10.0}, {OTHER, 20.0}});
    TableSP daily = engine->positionResult.dailyTable;
    ASSERT_EQ(daily->rows(), 1);
    EXPECT_EQ(daily->getColumn("symbol")->getString(0), OTHER);
}

TEST_F(StockSettlement, DictionaryResults) {
    BacktestConfig config = directConfig();
    // This flag turns the answers for a single symbol and for the portfolio from tables into
    // dictionaries.
    config.fromCreateBacktester = true;
    Engine engine = makeEngine(config);
    ConstantSP unknown = engine->getPosition(heap(), "600519.XSHG");
    ASSERT_TRUE(unknown->isDictionary());
    EXPECT_EQ(unknown->size(), 0);
    ConstantSP pnl = engine->getTodayPnl("600519.XSHG", "");
    ASSERT_TRUE(pnl->isDictionary());
    EXPECT_EQ(pnl->size(), 0);
    // All symbols: a table even in dictionary mode.
    EXPECT_TRUE(engine->getTodayPnl("", "")->isTable());
    ConstantSP row = engine->computeRealTimeTotalPortfolios();
    ASSERT_TRUE(row->isDictionary());
    EXPECT_DOUBLE_EQ(row->getMember("totalEquity")->getDouble(), 100000.0);
}

TEST_F(StockSettlement, RealTimeOutputTablesAreCheckedBeforeAnyIsKept) {
    Engine engine = makeEngine(directConfig());
    RealTimeOutputTables tables;
    tables.position = Util::createTable(std::vector<std::string>{"symbol", "x"}, std::vector<DATA_TYPE>{DT_STRING, DT_LONG}, 0, 0);
    // A copy of the engine's own table has the right layout by construction, so only the position
    // table can cause the refusal.
    tables.dailyPosition = asType<Table>(engine->positionResult.dailyTable->getValue());
    EXPECT_EQ(outcome([&] { engine->setRealTimeOutputTable(heap(), tables); }),
              "[PLUGIN::BACKTEST] wrong table structure for position: the table has 2 columns; expected t"
              "he columns symbol STRING, lastDayLongPosition LONG, lastDayShortPosition LONG, longPositio"
              "n LONG, longPositionAvgPrice DOUBLE, shortPosition LONG, shortPositionAvgPrice DOUBLE, tod"
              "ayBuyVolume LONG, todayBuyValue DOUBLE, todaySellVolume LONG, todaySellValue DOUBLE.");
    // The well-formed table must not have been taken over either: a refused set leaves the engine
    // as it was.
    EXPECT_TRUE(engine->realTimeOutputTables.dailyPosition.isNull());

    RealTimeOutputTables tradeOnly;
    tradeOnly.tradeIndicators = Util::createTable(std::vector<std::string>{"symbol", "v"}, std::vector<DATA_TYPE>{DT_STRING, DT_DOUBLE}, 0, 0);
    // Puts a table in place beforehand to show that the next call replaces the whole set. position
    // is null in tradeOnly, so it must be null in the engine afterwards.
    engine->realTimeOutputTables.position = tables.dailyPosition;
    engine->setRealTimeOutputTable(heap(), tradeOnly);
    EXPECT_FALSE(engine->realTimeOutputTables.tradeIndicators.isNull());
    EXPECT_TRUE(engine->realTimeOutputTables.position.isNull());

    // A daily position table handed in receives the day's rows.
    RealTimeOutputTables daily;
    daily.dailyPosition = asType<Table>(engine->positionResult.dailyTable->getValue());
    daily.dailyTotalPortfolios = asType<Table>(engine->portfolios.dailyTable->getValue());
    engine->setRealTimeOutputTable(heap(), daily);
    day(*engine, D1, {{SYM, 10.0}});
    order(*engine, SYM, D1, 10.0, 100, 1);
    day(*engine, D2, {{SYM, 10.0}}, true);
    // 100 shares are held at the close of both days, giving one position row a day. The end marker
    // is needed for the second one.
    EXPECT_EQ(daily.dailyPosition->rows(), 2);
    EXPECT_EQ(daily.dailyTotalPortfolios->rows(), 2);
}

}  // namespace
}  // namespace bttest
