// The credit account's initial positions: the positions and shadow records they set up, the day of
// interest they accrue at once, the checks that refuse them, and the shadow equity beside the
// account (re-marked by the daily row only).
#include <gtest/gtest.h>

#include <cmath>

#include "MarginTestSupport.h"
#include "backtest/MessagePrefix.h"

namespace bttest {
namespace {

using Engine = std::unique_ptr<MarginTradingEngine>;

const std::string SYMBOL = "600000.XSHG";
const std::string OTHER = "600036.XSHG";
const std::string FLAT = "601398.XSHG";
const std::string UNKNOWN = "600519.XSHG";  // no reference rows

struct InitialRow {
    std::string symbol;
    long long collateral = 0;
    double avgPrice = 0;
    long long marginBuy = 0;
    double marginBuyValue = 0;
    long long lending = 0;
    double lendingValue = 0;
    double close = 10;
};

TableSP initialTable(const std::vector<InitialRow>& rows,
                     const std::function<void(std::vector<ConstantSP>&)>& edit = nullptr) {
    const std::vector<std::string> names{"symbol",          "marginSecuPosition",  "marginSecuAvgPrice",
                                         "marginPosition",  "marginBuyValue",      "secuLendingPosition",
                                         "secuLendingSellValue", "closePrice",     "conversionRatio",
                                         "tradingMargin",   "lendingMargin"};
    const std::vector<DATA_TYPE> types{DT_STRING, DT_LONG,   DT_DOUBLE, DT_LONG,   DT_DOUBLE, DT_LONG,
                                       DT_DOUBLE, DT_DOUBLE, DT_DOUBLE, DT_DOUBLE, DT_DOUBLE};
    const INDEX n = static_cast<INDEX>(rows.size());
    std::vector<ConstantSP> columns;
    for (DATA_TYPE type : types) columns.push_back(Util::createVector(type, n));
    for (INDEX i = 0; i < n; ++i) {
        const InitialRow& r = rows[i];
        columns[0]->setString(i, r.symbol);
        columns[1]->setLong(i, r.collateral);
        columns[2]->setDouble(i, r.avgPrice);
        columns[3]->setLong(i, r.marginBuy);
        columns[4]->setDouble(i, r.marginBuyValue);
        columns[5]->setLong(i, r.lending);
        columns[6]->setDouble(i, r.lendingValue);
        columns[7]->setDouble(i, r.close);
        columns[8]->setDouble(i, 0.7);
        columns[9]->setDouble(i, 0.5);
        columns[10]->setDouble(i, 0.5);
    }
    if (edit) edit(columns);
    return Util::createTable(names, columns);
}

BacktestConfig withInitial(const TableSP& table, const std::function<void(BacktestConfig&)>& change = nullptr) {
    BacktestConfig c = creditConfig(1);
    c.enableMinimumPerTransactionFee = false;
    if (change) change(c);
    c.setPosition(table);
    return c;
}

class MarginInitialPositions : public StockFixture {
protected:
    // A credit engine on its first trade date, before the initial positions are applied.
    Engine make(const BacktestConfig& config) {
        std::vector<RefRow> rows;
        for (int date = JAN_3; date <= JAN_3 + 6; ++date) {
            for (const std::string& symbol : {SYMBOL, OTHER, FLAT}) rows.push_back({symbol, date});
        }
        Engine engine =
            std::make_unique<MarginTradingEngine>(heap(), uniqueName("minit"), config, referenceTable(rows));
        engine->currentTradeDate = JAN_3;
        return engine;
    }
    std::string apply(MarginTradingEngine& engine) { return outcome([&] { engine.initBottomPosition(heap()); }); }
};

TEST_F(MarginInitialPositions, PositionsRecordsAndTheFirstDayOfInterest) {
    Engine engine = make(withInitial(initialTable({{SYMBOL, 1000, 9.0, 500, 4500.0, 0, 0, 10.0},
                                                    {OTHER, 0, 0, 0, 0, 200, 2200.0, 10.0},
                                                    {FLAT, 0, 0, 0, 0, 0, 0, 7.5}})));
    ASSERT_EQ(apply(*engine), "ok");
    // A row of three zero quantities creates no position, but its close becomes the last price.
    EXPECT_DOUBLE_EQ(engine->lastPriceOf(FLAT), 7.5);
    EXPECT_EQ(engine->positionSymbols(), (std::set<std::string>{SYMBOL, OTHER}));
    EXPECT_EQ(engine->bottomPositions.collateral.count(FLAT), 0u);

    const CollateralPosition& collateral = engine->getCollateralPos(SYMBOL);
    EXPECT_EQ(collateral.positionQty, 1000);
    EXPECT_EQ(collateral.prevPositionQty, 1000);
    EXPECT_DOUBLE_EQ(collateral.buyValue, 9000);
    const MarginBuyPosition& marginBuy = engine->getMarginBuyPos(SYMBOL);
    EXPECT_DOUBLE_EQ(marginBuy.debt, 4500);
    EXPECT_DOUBLE_EQ(marginBuy.prevBalance, 4500);
    EXPECT_EQ(marginBuy.getClosableTotalQty(), 500);
    const SecuLendingPosition& lending = engine->getSecuLendingPos(OTHER);
    EXPECT_EQ(lending.prevQty, 200);
    EXPECT_DOUBLE_EQ(lending.prevSellValue, 2200);
    EXPECT_DOUBLE_EQ(lending.prevBalance, 2000);

    // The initial debt and borrowed shares accrue their first day at set-up, in the account and in
    // the shadow records alike.
    const double interest = 4500 * 0.0864 / 360;
    const double fee = 10.0 * 200 * 0.108 / 360;
    EXPECT_NEAR(marginBuy.accruedInterest, interest, 1e-12);
    EXPECT_NEAR(lending.accruedShortFee, fee, 1e-12);
    EXPECT_NEAR(engine->bottomInterestAndFee, interest + fee, 1e-12);

    const BottomTradeData& record = engine->bottomPositions.marginBuy.at(SYMBOL);
    EXPECT_EQ(record.qty, 500);
    EXPECT_DOUBLE_EQ(record.costPrice, 9);
    EXPECT_DOUBLE_EQ(engine->bottomPositions.secuLending.at(OTHER).costPrice, 11);
    // cash + collateral value + margin-buy gain + short gain
    const double initial = 100000 + 1000 * 10.0 + 500 * (10.0 - 9) + 200 * (11.0 - 10);
    EXPECT_DOUBLE_EQ(engine->bottomInitialEquity, initial);
    EXPECT_DOUBLE_EQ(engine->initialCapital(), initial);
    EXPECT_NEAR(engine->computeBottomEquity(false).first, initial - interest - fee, 1e-9);
    EXPECT_NEAR(engine->computeNetValue(), (initial - interest - fee) / initial, 1e-12);
}

TEST_F(MarginInitialPositions, ShadowEquityFollowsPricesAndBonusShares) {
    Engine engine = make(withInitial(initialTable({{SYMBOL, 1000, 9.0, 500, 4500.0, 0, 0, 10.0},
                                                    {OTHER, 0, 0, 0, 0, 200, 2200.0, 10.0}})));
    ASSERT_EQ(apply(*engine), "ok");
    const double start = engine->computeBottomEquity(false).first;
    engine->updateLastPrice(SYMBOL, 12.0, false);
    engine->updateLastPrice(OTHER, 9.0, false);
    const double gain = 1000 * 2.0 + 500 * 2.0 + 200 * 1.0;
    EXPECT_NEAR(engine->computeBottomEquity(false).first, start + gain, 1e-9);

    // A real-time row leaves the records as they were; the daily row re-marks them once.
    MarginTotalPortfoliosInfo info;
    engine->getTotalPortfolios(info, true);
    EXPECT_DOUBLE_EQ(engine->bottomPositions.marginBuy.at(SYMBOL).lastPrice, 10);
    EXPECT_NEAR(info.bottomNetValue, (start + gain) / engine->bottomInitialEquity, 1e-12);
    engine->getTotalPortfolios(info, false);
    EXPECT_DOUBLE_EQ(engine->bottomPositions.marginBuy.at(SYMBOL).lastPrice, 12);
    EXPECT_NEAR(engine->bottomCumulativeEquity, engine->bottomInitialEquity + gain, 1e-9);
    EXPECT_NEAR(engine->computeBottomEquity(true).first, start + gain, 1e-9);

    // Bonus shares of a long record add their market value; those a short seller owes the lender
    // take it away, as the account counts the borrowed bonus lot.
    struct Case {
        const char* what;
        BottomTradeData& record;
        double change;
    };
    const std::vector<Case> cases = {
        {"collateral bonus", engine->bottomPositions.collateral.at(SYMBOL), 100 * 12.0},
        {"margin-buy bonus", engine->bottomPositions.marginBuy.at(SYMBOL), 100 * 12.0},
        {"owed bonus", engine->bottomPositions.secuLending.at(OTHER), -100 * 9.0},
    };
    for (const Case& c : cases) {
        c.record.bonusQty = 100;
        const std::pair<double, double> equity = engine->computeBottomEquity(false);
        EXPECT_NEAR(equity.first, start + gain + c.change, 1e-9) << c.what;
        EXPECT_NEAR(equity.second, c.change, 1e-9) << c.what;
        c.record.bonusQty = 0;
    }
}

TEST_F(MarginInitialPositions, RefusedTables) {
    auto nullCell = [](int column) {
        return [column](std::vector<ConstantSP>& columns) { columns[column]->setNull(0); };
    };
    struct Case {
        const char* what;
        TableSP table;
        std::function<void(BacktestConfig&)> change;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"debt beyond the credit line", initialTable({{SYMBOL, 0, 0, 1000, 10000.0}}),
         [](BacktestConfig& c) { c.lineOfCredit = 10000; },
         PREFIX + "Bottom position exceeds the line of credit limit."},
        {"under the margin call line", initialTable({{SYMBOL, 0, 0, 1000, 10000.0}}),
         [](BacktestConfig& c) { c.cash = 100; },
         PREFIX + "maintenanceMargin is 1.009758, which is less than margin call line 1.300000 at 2023.01.03."},
        {"long concentration", initialTable({{SYMBOL, 1000, 10.0}}),
         [](BacktestConfig& c) {
             c.hasLongConcentration = true;
             c.longConcentration[0] = c.longConcentration[1] = c.longConcentration[2] = 0.05;
         },
         PREFIX + "Bottom position long position concentration exceeds the limit."},
        {"short concentration", initialTable({{SYMBOL, 0, 0, 0, 0, 1000, 10000.0}}),
         [](BacktestConfig& c) {
             c.hasShortConcentration = true;
             c.shortConcentration[0] = c.shortConcentration[1] = c.shortConcentration[2] = 0.05;
         },
         PREFIX + "Bottom position short position concentration exceeds the limit."},
        {"null close", initialTable({{SYMBOL, 1000, 10.0}}, nullCell(7)),
         nullptr, PREFIX + "Invalid initial position of symbol 600000.XSHG: closePrice is null."},
        {"zero close", initialTable({{SYMBOL, 1000, 10.0, 0, 0, 0, 0, 0.0}}), nullptr,
         PREFIX + "Invalid initial position of symbol 600000.XSHG: closePrice should be greater than zero."},
        {"null margin-buy value", initialTable({{SYMBOL, 0, 0, 100, 1000.0}}, nullCell(4)), nullptr,
         PREFIX + "Invalid initial position of symbol 600000.XSHG: marginBuyValue is null."},
        {"negative quantity", initialTable({{SYMBOL, 0, 0, 0, 0, -100, 1000.0}}), nullptr,
         PREFIX + "Invalid initial position of symbol 600000.XSHG: secuLendingPosition is negative."},
        // A negative amount would make a debt a credit or a cost a gain.
        {"negative average price", initialTable({{SYMBOL, 100, -10.0}}), nullptr,
         PREFIX + "Invalid initial position of symbol 600000.XSHG: marginSecuAvgPrice is negative."},
        {"negative margin-buy value", initialTable({{SYMBOL, 0, 0, 100, -1000.0}}), nullptr,
         PREFIX + "Invalid initial position of symbol 600000.XSHG: marginBuyValue is negative."},
        {"negative lending value", initialTable({{SYMBOL, 0, 0, 0, 0, 100, -1000.0}}), nullptr,
         PREFIX + "Invalid initial position of symbol 600000.XSHG: secuLendingSellValue is negative."},
    };
    for (const Case& c : cases) {
        // Given to the engine directly, as a table reaching it another way: the configuration refuses
        // the rows outside their columns' domains before (RefusedWhenConfigured), the engine again.
        BacktestConfig config = withInitial(initialTable({{SYMBOL, 100, 10.0}}), c.change);
        config.initialPosition = c.table;
        Engine engine = make(config);
        EXPECT_EQ(apply(*engine), c.expected) << c.what;
        // Taken once: a later date does not apply the table again.
        EXPECT_TRUE(engine->config.initialPosition.isNull()) << c.what;
    }
    // A position no reference row values is refused when the engine is built, before any date; a row
    // holding nothing opens no position and needs no reference row.
    BacktestConfig unknown = withInitial(initialTable({{SYMBOL, 100, 10.0}}));
    unknown.initialPosition = initialTable({{SYMBOL, 100, 10.0}, {UNKNOWN, 0, 0, 100, 1000.0}});
    EXPECT_EQ(outcome([&] { make(unknown); }),
              PREFIX + "Invalid credit initial positions: column [symbol] holds 600519.XSHG at row 1, should be a "
                       "symbol the credit reference holds a row of.");
    unknown.initialPosition = initialTable({{SYMBOL, 100, 10.0}, {UNKNOWN, 0}});
    EXPECT_EQ(apply(*make(unknown)), "ok");
    // A symbol given twice is refused when the table is configured, by the rule every engine's initial
    // positions follow, and by the same rule when the table reaches the engine another way.
    const TableSP twice = initialTable({{SYMBOL, 100, 10.0}, {OTHER, 100, 10.0}, {SYMBOL, 100, 10.0}});
    const std::string repeated =
        PREFIX + "Invalid initial position of symbol 600000.XSHG: the symbol appears twice (rows 0 and 2).";
    EXPECT_EQ(outcome([&] { withInitial(twice); }), repeated);
    BacktestConfig given = withInitial(initialTable({{SYMBOL, 100, 10.0}}));
    given.initialPosition = twice;
    EXPECT_EQ(apply(*make(given)), repeated);
    // A refused row applies none of the rows before it.
    BacktestConfig partly = withInitial(initialTable({{SYMBOL, 100, 10.0}}));
    partly.initialPosition = initialTable({{OTHER, 100, 10.0}, {SYMBOL, 100, 10.0}}, nullCell(7));
    Engine engine = make(partly);
    EXPECT_NE(apply(*engine), "ok");
    EXPECT_TRUE(engine->positionSymbols().empty());
}

TEST_F(MarginInitialPositions, RefusedWhenConfigured) {
    // Before any row runs, naming the table, the row and the value; a position the row does not hold
    // may leave its amounts empty.
    auto nullCell = [](int column) {
        return [column](std::vector<ConstantSP>& columns) { columns[column]->setNull(1); };
    };
    const std::string prefix = PREFIX + "Invalid credit initial positions: column ";
    struct Case {
        const char* what;
        TableSP table;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"null close", initialTable({{OTHER, 0}, {SYMBOL, 1000, 10.0}}, nullCell(7)),
         prefix + "[closePrice] holds null at row 1 (600000.XSHG), should be above 0 and at most 1e+15."},
        {"negative quantity", initialTable({{OTHER, 0}, {SYMBOL, 0, 0, 0, 0, -100, 1000.0}}),
         prefix + "[secuLendingPosition] holds -100 at row 1 (600000.XSHG), should be 0 or above and at most 1e+15."},
        {"negative amount", initialTable({{OTHER, 0}, {SYMBOL, 0, 0, 100, -1000.0}}),
         prefix + "[marginBuyValue] holds -1000 at row 1 (600000.XSHG), should be 0 or above and at most 1e+15."},
        {"empty symbol", initialTable({{OTHER, 0}, {"", 100, 10.0}}),
         prefix + "[symbol] holds null (an empty text) at row 1, should be a non-blank text."},
        {"empty amount of no position", initialTable({{OTHER, 0}, {SYMBOL, 100, 10.0}}, nullCell(4)), "ok"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome([&] { withInitial(c.table); }), c.expected) << c.what;
    }
}

TEST_F(MarginInitialPositions, WithoutInitialPositionsTheInitialCashIsTheBase) {
    BacktestConfig config = creditConfig(1);
    Engine engine = make(config);
    ASSERT_EQ(apply(*engine), "ok");
    EXPECT_FALSE(engine->bottomApplied);
    engine->updateInterestAndFee();
    EXPECT_DOUBLE_EQ(engine->bottomInterestAndFee, 0);
    EXPECT_DOUBLE_EQ(engine->initialCapital(), 100000);
    EXPECT_LT(engine->portfolios.dailyTable->getColumnIndex("bottomNetValue"), 0);
    // With them the daily row carries the shadow net value and the summary its two figures.
    Engine with = make(withInitial(initialTable({{SYMBOL, 1000, 10.0}})));
    EXPECT_EQ(with->portfolios.dailyTable->getColumnIndex("bottomNetValue"), 21);
    ASSERT_EQ(apply(*with), "ok");
    with->handleAfterTrade(heap(), false);
    EXPECT_DOUBLE_EQ(with->portfolios.dailyTable->getColumn("bottomNetValue")->getDouble(0), 1);
    ConstantSP summary = with->getReturnSummary(heap());
    ASSERT_EQ(summary->columns(), 19);
    EXPECT_EQ(static_cast<Table*>(summary.get())->getColumnName(17), "bottomRet");
}

}  // namespace
}  // namespace bttest
