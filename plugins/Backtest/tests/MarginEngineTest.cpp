// The credit engine's construction: what it refuses, the margin reference data and the date sets
// built from it, the XSHG weekday calendar, its simulator engine and its snapshot intake.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "MarginTestSupport.h"
#include "mes/SimulatorPlugin.h"

namespace bttest {
namespace {

using Engine = std::unique_ptr<MarginTradingEngine>;

// The registered simulator engines named `name`.
bool hasSimulator(Heap* heap, const std::string& name) {
    // With no arguments the plugin returns its whole engine list, keyed by engine name. A name
    // that is not registered comes back as a Nothing value rather than an error, so the test is
    // isNothing() and not a caught exception.
    std::vector<ConstantSP> none;
    ConstantSP all = MatchingEnginePlugin::getEngineList(heap, none);
    return !static_cast<Dictionary*>(all.get())->getMember(name)->isNothing();
}

// Builds credit engines from a configuration and a reference table. Each engine gets a fresh name,
// so engines built in one loop, or still alive side by side in a test, do not share a registered
// name.
class MarginEngine : public StockFixture {
protected:
    Engine make(const BacktestConfig& config, const ConstantSP& reference) {
        return std::make_unique<MarginTradingEngine>(heap(), uniqueName("mgn"), config, reference);
    }
    // Only the constructor is under test here: the engine is a temporary that is destroyed as soon
    // as it is built. The result is "ok" when nothing is thrown, otherwise the full error text, so
    // callers compare the exact wording.
    std::string failure(const BacktestConfig& config, const ConstantSP& reference) {
        return outcome([&] { make(config, reference); });
    }
};

// Some cases carry two faults at once, such as a bad dataType together with a missing column or an
// empty reference. The expected text then shows which check runs first, so reordering the
// constructor's checks breaks these cases even though the engine is still refused.
TEST_F(MarginEngine, ConstructionChecks) {
    const std::vector<RefRow> rows{{"600000.XSHG", JAN_3}};
    // Starts from the valid data type 1 configuration each time and works on its own copy, so a
    // case differs from a good one only by its change and no change leaks into the next case.
    auto withConfig = [](const std::function<void(BacktestConfig&)>& change) {
        BacktestConfig c = creditConfig(1);
        change(c);
        return c;
    };
    struct Case {
        const char* what;
        BacktestConfig config;
        ConstantSP reference;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"reordered columns and an extra one", creditConfig(1),
         referenceTable(rows,
                        [](auto& names, auto& columns) {
                            // Names and data are swapped together, so every name still heads its
                            // own values. The case passes only if the engine finds columns by name
                            // and not by position, and ignores names it does not know.
                            std::swap(names[0], names[9]);
                            std::swap(columns[0], columns[9]);
                            names.push_back("note");
                            // getValue() gives the extra column a vector of its own, with the same
                            // number of rows as the others, instead of a second handle on column
                            // 2.
                            columns.push_back(columns[2]->getValue());
                        }),
         "ok"},
        {"no eligibleForLending", creditConfig(1),
         referenceTable(rows,
                        [](auto& names, auto& columns) {
                            // eligibleForLending is the last of the ten columns (index 9). Its
                            // name and its data must both go, or the table would have more names
                            // than columns.
                            names.pop_back();
                            columns.pop_back();
                        }),
         "[PLUGIN::BACKTEST] Invalid security info: can't get column eligibleForLending."},
        {"a null marginable", creditConfig(1),
         referenceTable(rows, [](auto&, auto& columns) { columns[4]->setNull(0); }),
         "[PLUGIN::BACKTEST] Invalid security info: marginable of 600000.XSHG is null, should be true or false."},
        {"dataType 2", creditConfig(2), referenceTable(rows),
         "[PLUGIN::BACKTEST] Invalid dataType for margin engine, only support 1, 3, 4."},
        // The data type decides before the stock engine under it builds its simulator engine, and
        // before the reference columns are read.
        {"dataType 0", creditConfig(0), referenceTable(rows),
         "[PLUGIN::BACKTEST] Invalid dataType for margin engine, only support 1, 3, 4."},
        {"dataType 6 without a reference", creditConfig(6), ConstantSP(),
         "[PLUGIN::BACKTEST] Invalid dataType for margin engine, only support 1, 3, 4."},
        {"dataType 5 and no eligibleForLending",
         withConfig([](BacktestConfig& c) {
             // A second fault is planted in the reference below, so the dataType message proves
             // that the type is checked before the columns.
             c.dataType = 5;
             c.frequency = 1000;
         }),
         referenceTable(rows,
                        [](auto& names, auto& columns) {
                            names.pop_back();
                            columns.pop_back();
                        }),
         "[PLUGIN::BACKTEST] Invalid dataType for margin engine, only support 1, 3, 4."},
        {"outputQueuePosition before the reference", withConfig([](BacktestConfig& c) { c.outputQueuePosition = 1; }),
         ConstantSP(), "[PLUGIN::BACKTEST] Invalid config: not support outputQueuePosition in margin backtest."},
        {"outputQueuePosition", withConfig([](BacktestConfig& c) { c.outputQueuePosition = 1; }), referenceTable(rows),
         "[PLUGIN::BACKTEST] Invalid config: not support outputQueuePosition in margin backtest."},
        {"JIT mode", withConfig([](BacktestConfig& c) { c.jit = true; }), referenceTable(rows), "ok"},
        {"callbackForSnapshot 1",
         withConfig([](BacktestConfig& c) {
             // The dictionary must be assigned before the two keys are set, because they are
             // written through c.configDict.
             c.configDict = dictionary();
             c.configDict->set("callbackForSnapshot", i32(1));
             c.configDict->set("frequency", i32(60000));
         }),
         referenceTable(rows),
         "[PLUGIN::BACKTEST] Bond and margin backtest don't support callbackForSnapshot value 1 and 2 yet."},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(c.config, c.reference), c.expected) << c.what;
}

TEST_F(MarginEngine, RatiosAndFlagsOutOfRangeAreRefusedWhenRead) {
    // 0 (not taken as collateral, no credit) is taken; a missing ratio (the engine keeps a NaN or
    // an infinity as null), a negative or huge one, or a missing flag is not: every position of the
    // symbol would need it on that date.
    struct Case {
        // Position in the reference table: 4 marginable, 5 conversionRatio, 6 tradingMargin, 7
        // lendingMargin, 8 eligibleForMarginTrading, 9 eligibleForLending. Changing the column
        // order of referenceTable would make these cases edit the wrong cell.
        int column;
        double value;  // a BOOL column's cell is set null whatever the value
        std::string expected;
    };
    const std::string range = ", should be 0 or above and at most 1e+15.";
    // The symbol is fixed in the text because the loop below always spoils row 1, which is
    // 600001.XSHG.
    const std::string flag = " of 600001.XSHG is null, should be true or false.";
    const std::string invalid = "[PLUGIN::BACKTEST] Invalid security info: ";
    // conversionRatio has two wordings. A number outside 0 to 1 is reported with this prefix, its
    // value and its row; a null or NaN one falls under the "Invalid security info" prefix like the
    // other columns.
    const std::string share = "[PLUGIN::BACKTEST] Invalid credit reference: column [conversionRatio] holds ";
    const std::vector<Case> cases = {
        {5, 0, "ok"},
        {6, NULL_DOUBLE, invalid + "tradingMargin of 600001.XSHG is null" + range},
        // a share of the stock's value
        {5, -0.1, share + "-0.1 at row 1 (600001.XSHG), should be from 0 to 1."},
        {5, 1.5, share + "1.5 at row 1 (600001.XSHG), should be from 0 to 1."},
        {5, 1, "ok"},
        {6, INFINITY, invalid + "tradingMargin of 600001.XSHG is null" + range},
        {7, std::nan(""), invalid + "lendingMargin of 600001.XSHG is null" + range},
        {5, std::nan(""), invalid + "conversionRatio of 600001.XSHG is null, should be from 0 to 1."},
        {6, -1e-9, invalid + "tradingMargin of 600001.XSHG is -1e-09" + range},
        {7, 1e300, invalid + "lendingMargin of 600001.XSHG is 1e+300" + range},
        {4, 0, invalid + "marginable" + flag},
        {8, 0, invalid + "eligibleForMarginTrading" + flag},
        {9, 0, invalid + "eligibleForLending" + flag},
    };
    // Every case is tried on both ways in, the constructor and an update of an engine already
    // built, and both must give the same text.
    for (const Case& c : cases) {
        const TableSP reference = referenceTable({{"600000.XSHG", JAN_3}, {"600001.XSHG", JAN_3}}, [&](auto&, auto& columns) {
            // The column's type picks the edit: a flag can only be spoiled by a null, while a
            // ratio takes c.value, where NULL_DOUBLE, NaN and infinity all end up reported as
            // null.
            if (columns[c.column]->getType() == DT_BOOL) {
                columns[c.column]->setNull(1);
            } else {
                columns[c.column]->setDouble(1, c.value);
            }
        });
        EXPECT_EQ(failure(creditConfig(1), reference), c.expected) << c.column << " " << c.value;
        // An update is refused whole: not even the sound row before the bad one is taken.
        Engine engine = make(creditConfig(1), referenceTable({{"600002.XSHG", JAN_3}}));
        const std::string update = outcome([&] { engine->setSecurityReferenceData(reference); });
        EXPECT_EQ(update, c.expected) << c.column << " " << c.value;
        // 600000.XSHG is the sound row 0 of the update and was not in the table the engine was
        // built with. It must be missing after a refused update and present after an accepted one,
        // so the comparison flips with the expected text.
        EXPECT_EQ(engine->marginTradingInfo->getMember("600000.XSHG")->isNothing(), c.expected != "ok");
    }
}

TEST_F(MarginEngine, ReferenceRowsAndDateSets) {
    // Two rows of one symbol and date in one table would leave the outcome to their order.
    EXPECT_EQ(failure(creditConfig(1), referenceTable({{"600000.XSHG", JAN_3, true, true, true, 0.7},
                                                       {"600001.XSHG", JAN_3 + 1, true, false, true},
                                                       {"600000.XSHG", JAN_3, false, true, false, 0.6}})),
              "[PLUGIN::BACKTEST] Invalid security info: rows 0 and 2 are both of 600000.XSHG on 2023.01.03: a "
              "table holds one row per symbol and trading day.");
    // A row's flags alone decide the date sets.
    Engine engine = make(creditConfig(1), referenceTable({{"600000.XSHG", JAN_3, false, true, false, 0.6},
                                                          {"600001.XSHG", JAN_3 + 1, true, false, true}}));
    // marginTradingInfo is nested: symbol, then the date as an Int key, then the row's values by
    // column name.
    ConstantSP day = engine->marginTradingInfo->getMember("600000.XSHG")->getMember(ConstantSP(new Int(JAN_3)));
    EXPECT_DOUBLE_EQ(day->getMember("conversionRatio")->getDouble(), 0.6);
    // The three flags of a RefRow stand in the order marginable, margin trading, lending. This row
    // holds false, true, false, so only the second set may hold its date.
    EXPECT_FALSE(MarginTradingEngine::marked(engine->marginableDates, "600000.XSHG", JAN_3));
    EXPECT_TRUE(MarginTradingEngine::marked(engine->marginTradingDates, "600000.XSHG", JAN_3));
    EXPECT_FALSE(MarginTradingEngine::marked(engine->secuLendingDates, "600000.XSHG", JAN_3));
    EXPECT_FALSE(MarginTradingEngine::marked(engine->marginTradingDates, "600001.XSHG", JAN_3 + 1));
    EXPECT_TRUE(MarginTradingEngine::marked(engine->secuLendingDates, "600001.XSHG", JAN_3 + 1));

    // Rows added during a run replace the row of their symbol and date whole: a flag set false is
    // withdrawn, one set true granted. A table holding two rows of one date is refused whole.
    const std::string twice = outcome([&] {
        // This first row is valid on its own and would withdraw lending from 600001.XSHG. That the
        // lending mark is still there after the refusal shows that no row is applied before the
        // whole table has been checked.
        engine->setSecurityReferenceData(referenceTable({{"600001.XSHG", JAN_3 + 1, false, true, false, 0.5},
                                                         {"600002.XSHG", JAN_3, true, true, true},
                                                         {"600002.XSHG", JAN_3, false, false, false}}));
    });
    EXPECT_EQ(twice, "[PLUGIN::BACKTEST] Invalid security info: rows 1 and 2 are both of 600002.XSHG on 2023.01.03: "
                     "a table holds one row per symbol and trading day.");
    EXPECT_TRUE(MarginTradingEngine::marked(engine->secuLendingDates, "600001.XSHG", JAN_3 + 1));
    engine->setSecurityReferenceData(referenceTable({{"600001.XSHG", JAN_3 + 1, false, true, false, 0.5},
                                                     {"600002.XSHG", JAN_3, true, true, true}}));
    // The one-row-per-date rule holds within a table only. A later table may name 600002.XSHG on
    // JAN_3 again, and its row wins.
    engine->setSecurityReferenceData(referenceTable({{"600002.XSHG", JAN_3, false, false, false}}));
    day = engine->marginTradingInfo->getMember("600001.XSHG")->getMember(ConstantSP(new Int(JAN_3 + 1)));
    EXPECT_DOUBLE_EQ(day->getMember("conversionRatio")->getDouble(), 0.5);
    EXPECT_FALSE(MarginTradingEngine::marked(engine->secuLendingDates, "600001.XSHG", JAN_3 + 1));
    EXPECT_FALSE(MarginTradingEngine::marked(engine->marginableDates, "600001.XSHG", JAN_3 + 1));
    EXPECT_TRUE(MarginTradingEngine::marked(engine->marginTradingDates, "600001.XSHG", JAN_3 + 1));
    // The previous table had put this date in all three sets, so each set must drop it, not just
    // skip adding it.
    for (const SymbolDates* set : {&engine->marginableDates, &engine->marginTradingDates, &engine->secuLendingDates}) {
        EXPECT_FALSE(MarginTradingEngine::marked(*set, "600002.XSHG", JAN_3));
    }
    // Withdrawing the flags does not delete the row: it stays in marginTradingInfo with marginable
    // false.
    EXPECT_FALSE(engine->marginTradingInfo->getMember("600002.XSHG")->getMember(ConstantSP(new Int(JAN_3)))
                     ->getMember("marginable")->getBool());
}

TEST_F(MarginEngine, WeekdayCalendarAndSimulator) {
    // The name is kept because the simulator engine is registered under it with "_backtest"
    // appended.
    const std::string name = uniqueName("cal");
    {
        // The engine lives on the stack of this inner block, so its destructor has run by the
        // closing brace and the last check sees the registry after it is gone.
        MarginTradingEngine engine(heap(), name, creditConfig(3), referenceTable({{"600000.XSHG", JAN_3}}));
        // An assertion that stops the test, since the loop below reads through tradeDays.
        ASSERT_FALSE(engine.tradeDays.isNull());
        std::vector<int> days;
        for (INDEX i = 0; i < engine.tradeDays->size(); ++i) days.push_back(engine.tradeDays->getInt(i));
        // 2023.01.03 (Tuesday) to 2023.01.09: the weekend is left out.
        EXPECT_EQ(days, (std::vector<int>{JAN_3, JAN_3 + 1, JAN_3 + 2, JAN_3 + 3, JAN_3 + 6}));
        EXPECT_TRUE(hasSimulator(heap(), name + "_backtest"));
    }
    EXPECT_FALSE(hasSimulator(heap(), name + "_backtest"));
}

TEST_F(MarginEngine, SnapshotsReachTheStrategy) {
    auto engine = withLoggers(make(creditConfig(1), referenceTable({{"600000.XSHG", JAN_3}})));
    // The batch is two snapshots a minute apart, followed by the end marker. The log must hold
    // exactly two entries, so the marker itself may not reach onSnapshot.
    engine->appendQuotationMsg(
        heap(), withEndMarker(snapshotTable({{"600000.XSHG", jan3(9, 30)}, {"600000.XSHG", jan3(9, 31), 10.5}})));
    EXPECT_EQ(log, (std::vector<std::string>{"onSnapshot 1", "onSnapshot 1"}));
    // The last price follows the later snapshot, whose row gives 10.5.
    EXPECT_DOUBLE_EQ(engine->lastPrices.at("600000.XSHG"), 10.5);
}

TEST_F(MarginEngine, AnOrderBeforeTheFirstQuotationIsJudgedOnTheFirstTradingDay) {
    // Sent from initialize: no day is open yet, the first one of the calendar (JAN_3) decides.
    struct Case {
        const char* what;
        std::vector<RefRow> rows;
        int direction;
        bool rejected;
    };
    // In the two rejected cases the JAN_3 row lacks the needed flag while the next day's row has
    // it. An engine that accepted a symbol eligible on any date would let these orders through.
    const std::vector<Case> cases = {
        {"margin buy, eligible on the first day", {{"600000.XSHG", JAN_3}}, 3, false},
        {"collateral buy, marginable on the first day", {{"600000.XSHG", JAN_3}}, 1, false},
        {"margin buy, eligible only on the second day",
         {{"600000.XSHG", JAN_3, true, false}, {"600000.XSHG", JAN_3 + 1}}, 3, true},
        {"collateral buy, marginable only on the second day",
         {{"600000.XSHG", JAN_3, false}, {"600000.XSHG", JAN_3 + 1}}, 1, true},
    };
    for (const Case& c : cases) {
        auto engine = withLoggers(make(creditConfig(1), referenceTable(c.rows)));
        // The log belongs to the fixture and is shared by all the engines of this loop, so the
        // rejection line of one case would otherwise be counted in the next.
        log.clear();
        engine->submitUserOrder(heap(), "", basicOrders({{"600000.XSHG", 5, 10.0, 100, c.direction}}), 0, "");
        // No quotation has arrived to match against, so an accepted order is still open and logs
        // nothing, while a rejected one leaves no open order and logs a line with status -1.
        EXPECT_EQ(engine->openOrders.size(), c.rejected ? 0u : 1u) << c.what;
        EXPECT_EQ(log, c.rejected ? std::vector<std::string>{"order 1 -1 0"} : std::vector<std::string>{}) << c.what;
    }
}

TEST_F(MarginEngine, DirectionsOutsideOneToEightFailTheWholeSubmission) {
    auto engine = withLoggers(make(creditConfig(1), referenceTable({{"600000.XSHG", JAN_3}})));
    log.clear();
    // Refused with the other rows' checks, before any order of the submission is numbered or handled.
    EXPECT_EQ(outcome([&] {
                  // The first row has a valid direction but asks for 1e12 shares at 10, far beyond
                  // the account's cash. If rows were handled one by one it would be rejected and
                  // logged before the 9 in row 1 was seen.
                  engine->submitUserOrder(heap(), "",
                                          basicOrders({{"600000.XSHG", 5, 10.0, 1000000000000LL, 1},
                                                       {"600000.XSHG", 5, 10.0, 100, 9}}),
                                          0, "");
              }),
              "[PLUGIN::BACKTEST] Invalid order direction 9, the range should be from 1 to 8. At row 1 (600000.XSHG).");
    EXPECT_EQ(log, std::vector<std::string>{});
    // The id counter is still at its start, so the failed submission used up no order number.
    EXPECT_EQ(engine->nextOrderId, 1);
    // A direction of the range is a rejection the strategy hears of, not an error.
    engine->submitUserOrder(heap(), "", basicOrders({{"600000.XSHG", 5, 10.0, 100, 2}}), 0, "");
    // Must stop the test when the log is empty, because back() on an empty vector is undefined.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().substr(0, 6), "order ");
    // The spaces on both sides make -1 match as a whole field, the rejection status, and not as
    // part of another number.
    EXPECT_NE(log.back().find(" -1 "), std::string::npos) << log.back();
    // Algorithm orders are not taken by the credit account.
    EXPECT_EQ(outcome([&] {
                  // The algorithm type is the argument after the table, 5 here and 0 in the other
                  // submissions; the 5 inside the row is a different field. Unlike a rejected
                  // order, this one throws.
                  engine->submitUserOrder(heap(), "", basicOrders({{"600000.XSHG", 5, 10.0, 100, 1}}), 5, "");
              }),
              "[PLUGIN::BACKTEST] Algorithm order type 5 is not one of the securityCreditAccount engine's: 0.");
}

}  // namespace
}  // namespace bttest
