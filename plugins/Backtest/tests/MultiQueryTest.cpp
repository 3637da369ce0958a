// The multi-asset engine's account queries and return summary: the forwarding queries name the
// operation of a missing account, trade details and daily positions of every account come in the
// order stock, futures, option with the account in their second column, and the summary is one
// strategy row with shared cash or one row per account with separate cash.
#include <gtest/gtest.h>

#include "MultiTestSupport.h"
#include "backtest/TableUtil.h"
#include "hcx/ScalarFactory.h"

namespace bttest {
namespace {

using Multi = std::unique_ptr<MultiBacktestEngine>;

// Fixture for tests that write straight into the accounts' tables and then query the engine, so no
// quotation or order has to run first.
class MultiQueries : public MultiFixture {
public:
    // The keys of `cash` decide which accounts exist: one key per account gives separate cash,
    // while a joined key such as "stock,futures" makes those accounts share one amount.
    Multi build(std::vector<std::pair<std::string, ConstantSP>> cash, bool withReference = true) {
        Multi engine = make(multiConfig(std::move(cash), 3, false),
                            withReference ? ConstantSP(combinedReference({{"IF", 1}, {"IO", 2}})) : nullptr);
        FunctionDefSP bar = new TestCallback("onBar", [](std::vector<ConstantSP>&) {});
        FunctionDefSP none;
        // The callback slots are positional. After the heap, beforeTrading is second, onBar third,
        // afterTrading seventh and finalize eighth, so here just an empty onBar is set.
        engine->initializeEngine(heap(), none, none, bar, none, none, none, none, none, none, nullptr);
        return engine;
    }
};

// One row of `layout` with the given texts and numbers by column name, every other cell null.
void appendRow(const TableSP& target, const std::vector<std::pair<std::string, std::string>>& texts,
               const std::vector<std::pair<std::string, double>>& numbers = {}) {
    std::vector<ConstantSP> row;
    // Each cell is a one-element column of the target's own type, built in the target's column
    // order, because the cells carry no names and can be matched by position alone.
    for (INDEX c = 0; c < target->columns(); ++c) {
        VectorSP cell = Util::createVector(target->getColumnType(static_cast<int>(c)), 1, 1);
        // Null is set first, so that a column named in neither list stays null. A name that
        // matches no column is dropped without an error, so a misspelt one shows up as a missing
        // value.
        cell->setNull(0);
        const std::string name = target->getColumnName(static_cast<int>(c));
        for (const auto& [key, text] : texts) {
            if (key == name) cell->setString(0, text);
        }
        // Numbers travel as doubles whatever the column's type; an orderId of 1 still reads back
        // as "1" in the tests below.
        for (const auto& [key, number] : numbers) {
            if (key == name) cell->setDouble(0, number);
        }
        row.push_back(cell);
    }
    appendTableCols(target, row);
}

// With just a futures account there are two kinds of failure: a known account that isn't there is
// reported with the operation, and a name that is no account at all is refused as a string.
TEST_F(MultiQueries, AMissingOrUnknownAccountIsNamedByItsOperation) {
    Multi futuresOnly = build({{"futures", f64(1e6)}});
    // The lambdas below hold this reference, so futuresOnly has to outlive the loop that runs
    // them.
    MultiBacktestEngine& e = *futuresOnly;
    struct Case {
        const char* name;
        std::function<void()> query;
        const char* expected;
    };
    // The text uses the operation's own name and the singular account, not the words of the call:
    // getAccountEnableCash("") reports getAvailableCash and stock, and "options" reports option.
    // For "bond" no operation is given, just the string as passed.
    const std::vector<Case> cases{
        {"cash of the default account", [&] { e.getAccountEnableCash(""); },
         "[PLUGIN::BACKTEST] getAvailableCash: the engine of strategy stock doesn't exist."},
        {"position", [&] { e.getAccountPosition(heap(), "", "stocks"); },
         "[PLUGIN::BACKTEST] getPosition: the engine of strategy stock doesn't exist."},
        {"latest price", [&] { e.getAccountLastestPrices("", "option"); },
         "[PLUGIN::BACKTEST] getLastPrice: the engine of strategy option doesn't exist."},
        {"open orders", [&] { e.getAccountOpenOrders(heap(), "", {}, "", false, ""); },
         "[PLUGIN::BACKTEST] getOpenOrders: the engine of strategy stock doesn't exist."},
        {"today's pnl", [&] { e.getTodayPnl("", "options"); },
         "[PLUGIN::BACKTEST] getTodayPnl: the engine of strategy option doesn't exist."},
        {"trade details", [&] { e.getAccountTradeDetails(heap(), "stock"); },
         "[PLUGIN::BACKTEST] getTradeDetails: the engine of strategy stock doesn't exist."},
        {"daily position", [&] { e.getAccountDailyPosition("", "options"); },
         "[PLUGIN::BACKTEST] getDailyPosition: the engine of strategy option doesn't exist."},
        {"return summary", [&] { e.getAccountReturnSummary(heap(), "stock"); },
         "[PLUGIN::BACKTEST] getReturnSummary: the engine of strategy stock doesn't exist."},
        {"unknown account: trade details", [&] { e.getAccountTradeDetails(heap(), "bond"); },
         "[PLUGIN::BACKTEST] Invalid account string bond."},
        {"unknown account: daily position", [&] { e.getAccountDailyPosition("", "bond"); },
         "[PLUGIN::BACKTEST] Invalid account string bond."},
        {"unknown account: cash", [&] { e.getAccountEnableCash("bond"); },
         "[PLUGIN::BACKTEST] Invalid account string bond."},
        {"unknown account: summary", [&] { e.getAccountReturnSummary(heap(), "bond"); },
         "[PLUGIN::BACKTEST] Invalid account string bond."},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c.query), c.expected) << c.name;
}

// The two amounts differ, so the value shows which account answered: "" must give the 1e6 of stock
// and not the 5e5 of futures.
TEST_F(MultiQueries, TheDefaultAccountIsTheStockAccount) {
    Multi engine = build({{"stock", f64(1e6)}, {"futures", f64(5e5)}});
    EXPECT_EQ(engine->getAccountEnableCash("")->getDouble(), 1e6);
    EXPECT_EQ(engine->getAccountEnableCash("futures")->getDouble(), 5e5);
}

TEST_F(MultiQueries, TradeDetailsOfEveryAccountCarryTheirAccountName) {
    Multi engine = build({{"stock", f64(1e6)}, {"futures", f64(1e6)}, {"option", f64(1e6)}});
    appendRow(engine->stockAccount->tradeDetails, {{"symbol", "S1"}}, {{"orderId", 1}});
    appendRow(engine->stockAccount->tradeDetails, {{"symbol", "S2"}}, {{"orderId", 2}});
    // This orderId repeats the 1 of the stock account, so the "1 2 1" below shows that rows are
    // joined end to end and not merged by id.
    appendRow(engine->futuresAccount->tradeDetails, {{"symbol", "IF"}}, {{"orderId", 1}});
    // An empty account means all accounts here, unlike in the cash query, where it means stock.
    TableSP all = asType<Table>(engine->getAccountTradeDetails(heap(), ""));
    EXPECT_EQ(all->getColumnName(1), "assetType");
    EXPECT_EQ(all->columns(), engine->tradeDetails->columns());
    EXPECT_EQ(columnText(all, "assetType"), "stock stock futures") << "the option account has no trades";
    EXPECT_EQ(columnText(all, "symbol"), "S1 S2 IF");
    EXPECT_EQ(columnText(all, "orderId"), "1 2 1");
    EXPECT_EQ(engine->tradeDetails->rows(), 0) << "the engine's own table is only copied";
    TableSP stocks = asType<Table>(engine->getAccountTradeDetails(heap(), "stocks"));
    EXPECT_EQ(columnText(stocks, "assetType"), "stocks stocks") << "a named account is written as given";
    // An account that exists but has no trades gives an empty table, where an absent account
    // raises the error tested above.
    EXPECT_EQ(asType<Table>(engine->getAccountTradeDetails(heap(), "option"))->rows(), 0);
}

TEST_F(MultiQueries, DailyPositionsHaveThirteenColumnsInAccountOrder) {
    Multi engine = build({{"stock", f64(1e6)}, {"futures", f64(1e6)}, {"option", f64(1e6)}});
    // The rows are written as option, futures, stock, the reverse of the expected result, so the
    // order checked below can't come from the order of writing.
    appendRow(engine->optionAccount->positionResult.dailyTable, {{"symbol", "IO"}}, {{"longPosition", 3}});
    appendRow(engine->futuresAccount->positionResult.dailyTable, {{"symbol", "IF"}}, {{"longPosition", 2}});
    appendRow(engine->stockAccount->positionResult.dailyTable, {{"symbol", "S1"}}, {{"longPosition", 1}});
    TableSP all = asType<Table>(engine->getAccountDailyPosition("", ""));
    const std::vector<std::string> names{"symbol", "assetType", "tradeDate", "lastDayLongPosition",
                                         "lastDayShortPosition", "longPosition", "longPositionAvgPrice",
                                         "shortPosition", "shortPositionAvgPrice", "todayBuyVolume",
                                         "todayBuyValue", "todaySellVolume", "todaySellValue"};
    // This one ends the test on failure, since the loop after it would otherwise ask for columns
    // that aren't there.
    ASSERT_EQ(all->columns(), static_cast<INDEX>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(all->getColumnName(static_cast<int>(i)), names[i]);
    EXPECT_EQ(columnText(all, "assetType"), "stock futures option");
    EXPECT_EQ(columnText(all, "symbol"), "S1 IF IO");
    EXPECT_EQ(columnText(all, "longPosition"), "1 2 3");
    // The first argument filters by symbol and the second by account. IO lies in the option
    // account, so one row is left, labelled with the string passed in.
    EXPECT_EQ(columnText(asType<Table>(engine->getAccountDailyPosition("IO", "options")), "assetType"), "options");
    // A symbol that no account holds gives zero rows and no error.
    EXPECT_EQ(asType<Table>(engine->getAccountDailyPosition("S9", ""))->rows(), 0);
}

TEST_F(MultiQueries, SeparateCashSummarisesEveryAccountAndZerosTheAbsentOnes) {
    Multi futuresOnly = build({{"futures", f64(1e6)}});
    TableSP rows = asType<Table>(futuresOnly->getAccountReturnSummary(heap(), ""));
    ASSERT_EQ(rows->columns(), 16);
    EXPECT_EQ(rows->getColumnName(0), "assetType");
    EXPECT_EQ(rows->getColumnName(15), "maxMarginRatio");
    // The account that exists comes first and the absent ones follow, so the order differs from
    // that of the trade details.
    EXPECT_EQ(columnText(rows, "assetType"), "futures stock option");
    // Column 0 is text and row 0 is the real futures account, so both loops start at 1 and check
    // the stock and option rows for zeros.
    for (INDEX c = 1; c < rows->columns(); ++c) {
        for (INDEX r = 1; r < 3; ++r) EXPECT_EQ(rows->getColumn(c)->getDouble(r), 0.0) << rows->getColumnName(c);
    }
    Multi optionOnly = build({{"option", f64(1e6)}});
    EXPECT_EQ(columnText(asType<Table>(optionOnly->getAccountReturnSummary(heap(), "options")), "assetType"), "options");
}

TEST_F(MultiQueries, SharedCashHasOneStrategySummaryEndingOnTheCurrentNetValue) {
    // One key naming two assets gives them a single 2e6, so a summary for stock alone is refused.
    Multi engine = build({{"stock,futures", f64(2e6)}});
    EXPECT_EQ(outcome([&] { engine->getAccountReturnSummary(heap(), "stock"); }),
              "[PLUGIN::BACKTEST] Can't specify asset type when share the same account.");
    // No quotation has opened a day here, so the trade date is set by hand before the day is
    // settled.
    engine->currentTradeDate = JAN_3;
    engine->handleAfterTrade(heap(), false);
    TableSP settled = asType<Table>(engine->getAccountReturnSummary(heap(), ""));
    ASSERT_EQ(settled->rows(), 1);
    EXPECT_EQ(columnText(settled, "assetType"), "strategy");
    // Nothing was traded, so the cash is still 2e6 and the return is 2e6 / 2e6 - 1 = 0.
    EXPECT_EQ(settled->getColumn(std::string("totalReturn"))->getDouble(0), 0.0);
    // The next day is open and the shared cash grew by a tenth.
    engine->summary.dayOpen = true;
    engine->accountInfo->cash += 2e5;
    // The settled day still stands at 0, so a change must come from the present cash: (2e6 + 2e5)
    // / 2e6 - 1 = 0.1. The tolerance allows for floating-point rounding.
    TableSP midDay = asType<Table>(engine->getAccountReturnSummary(heap(), ""));
    EXPECT_NEAR(midDay->getColumn(std::string("totalReturn"))->getDouble(0), 0.1, 1e-12);
}

}  // namespace
}  // namespace bttest
