// The engine base's simulator bridge (configuration, layouts, the trade table's callback) and its
// trading days (beforeTrade, the settlement's first step, triggered settlements, daily rows).
#include <gtest/gtest.h>

#include <cmath>

#include "BacktestTestValues.h"
#include "TestAssetEngine.h"
#include "backtest/BacktestConstants.h"
#include "hcx/HalcyraLib.h"
#include "hcx/JitClass.h"
#include "hcx/Session.h"
#include "mes/SimulatorPlugin.h"

using namespace bttest;

namespace {

// Runs a TestAssetEngine through its link to the order simulator and through the opening and
// settling of trading days. Tests start from this three-day configuration, 2023.01.03 to
// 2023.01.05, change the fields under test and then build an engine from it. The bridge tests read
// the simulator settings, table layouts and column maps the engine produces, and push one order
// through a live simulator. The day tests move currentTradeDate by hand and watch the state that
// decides whether a day is open or already settled. Engines that get a live simulator stop it at
// the end.
BacktestConfig baseConfig(Strategy group, int dataType) {
    BacktestConfig config;
    config.strategyGroup = group;
    config.dataType = dataType;
    config.startDate = 19360;
    config.endDate = 19362;
    config.cash = 1000000;
    config.depth = 10;
    config.matchingMode = 1;
    config.configDict = dictionary();
    return config;
}

// GoogleTest builds a new fixture for each test, so no session is shared between tests. The heap
// belongs to the session, so the pointer must not outlive the fixture.
struct BridgeFixture : testing::Test {
    SessionSP session = HalcyraLib::createSession();
    Heap* heap() { return session->getHeap(); }
};

// "key=value" of a key, "-" when absent.
std::string entry(const ConstantSP& dict, const std::string& key) {
    // A missing key may come back as a null pointer or as a Nothing value, and both read "-". The
    // pointer test has to come first, since the later ones dereference it. A key that is present
    // with a null value reads "null", so the two states stay apart.
    ConstantSP value = static_cast<Dictionary*>(dict.get())->getMember(key);
    if (value.isNull() || value->isNothing()) return "-";
    if (value->isNull()) return "null";
    std::ostringstream text;
    // Streaming a double drops trailing zeros, so integers, flags and ratios all print in short
    // form, such as 4, 1 or 0.2.
    text << value->getDouble();
    return text.str();
}

// Adds the number of arguments and not 1 per call, so a total of 1 proves both a single call and a
// single argument.
int beforeTradingCalls = 0;
ConstantSP countBeforeTrading(Heap*, std::vector<ConstantSP>& args) {
    beforeTradingCalls += static_cast<int>(args.size());
    return new Void();
}
// The compiled counterpart of countBeforeTrading: it adds the argument count it is given, so the
// two modes can be checked with the same numbers.
int jitBeforeTradingCalls = 0;
void jitBeforeTrading(char*, Heap*, char*, int count) { jitBeforeTradingCalls += count; }

}  // namespace

// Each row sets a few fields and lists what must reach the simulator. With no ratio given, stock
// data type 3 falls back to 0.2 and type 1 to 1. Bonds ignore both the 0.3 given here and the
// configured matching mode 1, and send ratio 1 and mode 2.
TEST_F(BridgeFixture, SimulatorConfigurationByGroupAndDataType) {
    // The two are handled differently: infinity is refused with an error, while NaN counts as not
    // given, so a futures row with NaN gets the default of 1.
    const double inf = INFINITY, nan = NAN;
    const struct {
        Strategy group;
        int dataType;
        double bookRatio, matchingRatio;
        int queuePosition, bondType;
        // expected: error text, or the entries "dataType matchingMode orderBookMatchingRatio matchingRatio tradeInLots"
        const char* expected;
    } cases[] = {
        {Strategy::stock, 3, NULL_DOUBLE, NULL_DOUBLE, 0, 0, "4 1 0.2 - -"},
        {Strategy::stock, 1, NULL_DOUBLE, NULL_DOUBLE, 0, 0, "1 1 1 - -"},
        {Strategy::stock, 2, 0, 0, 0, 0, "1 2 0 0 -"},  // a matching ratio of 0 is passed on, not dropped
        {Strategy::stock, 4, 0.5, 0.3, 0, 0, "5 1 0.5 0.3 -"},
        {Strategy::stock, 5, NULL_DOUBLE, nan, 0, 0, "0 1 1 - -"},
        {Strategy::securityCreditAccount, 1, NULL_DOUBLE, NULL_DOUBLE, 0, 0, "1 1 1 - -"},
        {Strategy::futures, 1, NULL_DOUBLE, NULL_DOUBLE, 1, 0, "6 1 1 - -"},
        {Strategy::option, 4, NULL_DOUBLE, NULL_DOUBLE, 0, 0, "8 1 0.2 - -"},
        {Strategy::bond, 1, 0.3, NULL_DOUBLE, 0, 0, "3 2 1 - 1"},
        {Strategy::bond, 1, 0.3, NULL_DOUBLE, 0, 1, "3 2 1 - -"},
        {Strategy::futures, 2, NULL_DOUBLE, NULL_DOUBLE, 0, 0,
         "[PLUGIN::BACKTEST] Invalid data type for futures or option engine."},
        {Strategy::stock, 3, NULL_DOUBLE, NULL_DOUBLE, 1, 0,
         "[PLUGIN::BACKTEST] Invalid config: not support the outputQueuePosition config in minute or day frequency "
         "mode."},
        {Strategy::futures, 3, NULL_DOUBLE, NULL_DOUBLE, 1, 0,
         "[PLUGIN::BACKTEST] Invalid config: not support the outputQueuePosition in minute or day frequency mode."},
        {Strategy::stock, 1, inf, NULL_DOUBLE, 0, 0,
         "[PLUGIN::BACKTEST] Invalid config: orderBookMatchingRatio must be a finite number."},
        {Strategy::futures, 1, nan, NULL_DOUBLE, 0, 0, "6 1 1 - -"},
    };
    for (const auto& c : cases) {
        BacktestConfig config = baseConfig(c.group, c.dataType);
        config.orderBookMatchingRatio = c.bookRatio;
        config.matchingRatio = c.matchingRatio;
        config.outputQueuePosition = c.queuePosition;
        config.bondType = static_cast<BOND_TYPE>(c.bondType);
        TestAssetEngine engine(heap(), "e", config);
        std::string result;
        // The engine is built outside the try, so only an error of simulatorConfig itself can
        // become the result of a case.
        try {
            ConstantSP dict = engine.simulatorConfig();
            // The order of these entries is the order of the words in the expected texts, and an
            // entry that was not set shows as "-".
            result = entry(dict, "dataType") + " " + entry(dict, "matchingMode") + " " +
                     entry(dict, "orderBookMatchingRatio") + " " + entry(dict, "matchingRatio") + " " +
                     entry(dict, "tradeInLots");
        } catch (const std::exception& e) {
            result = e.what();
        }
        EXPECT_EQ(result, c.expected) << static_cast<int>(c.group) << "/" << c.dataType;
    }
}

// Calls getMatchConfig directly with an infinite ratio, which simulatorConfig refuses for this
// strategy group; here it has to turn into a null entry.
TEST_F(BridgeFixture, ConfigurationEntriesAreNormalisedAndOptional) {
    BacktestConfig config = baseConfig(Strategy::stock, 3);
    config.latency = 5;
    // A frequency of 0 does not reach the simulator as it is: the output interval must read 1000.
    config.frequency = 0;
    config.outputOrderInfo = true;
    config.immediateOrderConfirmation = true;
    config.mutualTrigger = true;
    TestAssetEngine engine(heap(), "e", config);
    DictionarySP dict = engine.getMatchConfig(INFINITY, 4, 1, 0);
    EXPECT_TRUE(dict->getMember("orderBookMatchingRatio")->isNull()) << "a non-finite double is the null double";
    EXPECT_EQ(entry(dict, "latency"), "5");
    EXPECT_EQ(entry(dict, "depth"), "10");
    EXPECT_EQ(entry(dict, "outputInterval"), "1000");
    EXPECT_EQ(entry(dict, "outputRejectDetails"), "1");
    EXPECT_EQ(entry(dict, "mutualTrigger"), "1");
    // Written as 0 although the test never sets it, so this switch is present even when it is off.
    EXPECT_EQ(entry(dict, "detectionInList"), "0");
    EXPECT_EQ(entry(dict, "immediateOrderConfirmation"), "1");
    // The exact size catches an entry that is added or lost without a check of its own above.
    EXPECT_EQ(dict->size(), 14);
    BacktestConfig bond = baseConfig(Strategy::bond, 1);
    TestAssetEngine bondEngine(heap(), "e", bond);
    // Bonds use a fixed depth of 6 whatever the configuration says; baseConfig asks for 10.
    EXPECT_EQ(entry(bondEngine.getMatchConfig(1, 3, 2, 0), "depth"), "6");
}

// Checking the column count together with the last column's name catches a column that is missing,
// added or moved to the end, without listing each layout in full.
TEST_F(BridgeFixture, LayoutsAndColumnMapsByGroup) {
    const struct {
        Strategy group;
        int dataType;
        int bondType;
        int quoteColumns;
        const char* lastQuoteColumn;
        const char* lastOrderColumn;
    } cases[] = {
        {Strategy::stock, 1, 0, 14, "lowPrice", "orderId"},
        {Strategy::stock, 2, 0, 16, "tradeQty", "orderId"},
        {Strategy::stock, 3, 0, 10, "downLimitPrice", "orderId"},
        {Strategy::stock, 5, 0, 11, "seqNum", "orderId"},
        {Strategy::futures, 1, 0, 12, "offerQty", "orderId"},
        {Strategy::futures, 2, 0, 14, "tradeQty", "orderId"},
        {Strategy::option, 3, 0, 10, "downLimitPrice", "orderId"},
        {Strategy::bond, 1, 0, 13, "yield", "channel"},
        {Strategy::bond, 1, 1, 15, "askParty", "channel"},
    };
    for (const auto& c : cases) {
        BacktestConfig config = baseConfig(c.group, c.dataType);
        config.bondType = static_cast<BOND_TYPE>(c.bondType);
        TestAssetEngine engine(heap(), "e", config);
        TableSP quotes = engine.getDummyQuotationTable();
        TableSP orders = engine.getDummyUserOrderTable();
        SCOPED_TRACE(std::to_string(static_cast<int>(c.group)) + "/" + std::to_string(c.dataType));
        // Has to stop the test on a mismatch, because the next lines index the last column by the
        // expected count.
        ASSERT_EQ(quotes->columns(), c.quoteColumns);
        EXPECT_EQ(quotes->rows(), 0);
        EXPECT_EQ(quotes->getColumnName(c.quoteColumns - 1), c.lastQuoteColumn);
        EXPECT_EQ(orders->getColumnName(orders->columns() - 1), c.lastOrderColumn);
        // The map leads from the simulator's column names to the engine's, which are the same
        // here, so looking up a name returns that name.
        DictionarySP map = engine.getQuotationColMap();
        EXPECT_EQ(map->size(), c.quoteColumns);
        EXPECT_EQ(map->getMember(c.lastQuoteColumn)->getString(), c.lastQuoteColumn);
        EXPECT_EQ(engine.getUserOrderColMap()->size(), orders->columns());
    }
    // The multi-asset group has no order layout of its own, so asking for the map or the table is
    // an error and not an empty result.
    TestAssetEngine crypto(heap(), "e", baseConfig(Strategy::multiAsset, 1));
    EXPECT_EQ(outcome([&] { crypto.getUserOrderColMap(); }),
              "[PLUGIN::BACKTEST] Invalid strategy group in getUserOrderColMap.");
    EXPECT_EQ(outcome([&] { crypto.getDummyUserOrderTable(); }),
              "[PLUGIN::BACKTEST] Invalid strategy group in getDummyUserOrderTable.");

    BacktestConfig xshgBond = baseConfig(Strategy::bond, 1);
    xshgBond.bondType = XSHG;
    TestAssetEngine bond(heap(), "e", xshgBond);
    // The callback does nothing because only the columns of the trade table are examined.
    TableSP trades = bond.createBacktestBasicTable([](std::vector<ConstantSP>&) {});
    EXPECT_EQ(trades->getColumnName(trades->columns() - 2), "yield");
    EXPECT_EQ(trades->getColumnName(trades->columns() - 1), "quoteParty");
}

// Sends an order with a type the simulator does not know and expects the rejection in the engine's
// tradeRows as soon as insertMsg returns. No wait is needed, since the trade table's callback runs
// within the insert.
TEST_F(BridgeFixture, SimulatorRowsReachTheEngineBeforeTheInsertReturns) {
    TestAssetEngine engine(heap(), "bridgeTrades", baseConfig(Strategy::futures, 3), true);
    auto& plugin = simulatorPlugin();
    ASSERT_FALSE(plugin.findEngine(engine.matchEngine).isNull());
    TableSP orders = engine.getDummyUserOrderTable();
    // The cells follow the order of the engine's user order table, and the timestamp is 09:30 on
    // 2023.01.03. The loop below reads one cell per column, so a column added to the layout needs
    // a cell here too.
    std::vector<ConstantSP> row{str("IF2301"), str("CFFEX"), new Timestamp(19360LL * 86400000LL + 34200000LL),
                                i32(1),          f64(4000), f64(0),
                                i64(10),         i32(1),    i32(0),
                                i64(1)};
    std::vector<ConstantSP> columns;
    for (INDEX i = 0; i < orders->columns(); ++i) {
        // Column types are taken from the engine's own layout, so the order keeps matching it if a
        // type changes. Each scalar becomes a vector of one row, as a table needs.
        VectorSP column = Util::createVector(orders->getColumnType(static_cast<int>(i)), 0, 1);
        column->append(row[i]);
        columns.emplace_back(column);
    }
    TableSP order = Util::createTable(std::vector<std::string>(simFuturesUserOrderNames), columns);
    std::vector<ConstantSP> insert{engine.matchEngine, order, i32(2)};
    plugin.insertMsg(heap(), insert);
    ASSERT_FALSE(engine.tradeRows.empty()) << "the refusal of an unknown order type came back through the trade table";
    // The 1 comes from the last cell of the order row, so the rejection is matched to the order
    // that caused it.
    EXPECT_EQ(engine.tradeRows[0][0]->getLong(0), 1) << "orderId";
    EXPECT_EQ(engine.tradeRows[0][9]->getInt(0), -1) << "rejected";
    std::vector<ConstantSP> stop{engine.matchEngine};
    plugin.stopMatchEngine2(heap(), stop);
}

// The same day is opened once with the script callback and once with the compiled one. In each
// mode exactly one of the two counters may move.
TEST_F(BridgeFixture, BeforeTradeOpensTheDayInEitherMode) {
    for (bool jit : {false, true}) {
        BacktestConfig config = baseConfig(Strategy::stock, 3);
        config.jit = jit;
        TestAssetEngine engine(heap(), "e", config);
        // The key is in seconds, so 36000 is 10:00 and is stored as 36000000 ms. The timer shares
        // the counting function, so running it while the day opens would push the count above the
        // expected value.
        engine.timerTimes[36000] = Util::createSystemFunction("timer", &countBeforeTrading, 0, 3, false);
        engine.functions.beforeTrading = Util::createSystemFunction("beforeTrading", &countBeforeTrading, 0, 3, false);
        engine.jitCallbacks.jitBeforeTrading = &jitBeforeTrading;
        // The counters are globals and would carry the first mode's calls into the second.
        beforeTradingCalls = jitBeforeTradingCalls = 0;
        engine.currentTradeDate = 19361;
        engine.beforeTrade(heap(), 19361, 0);
        EXPECT_EQ(engine.summary.dayOpen, !jit);
        EXPECT_EQ(beforeTradingCalls, jit ? 0 : 1) << "one argument: the context";
        EXPECT_EQ(jitBeforeTradingCalls, jit ? 1 : 0);
        ASSERT_EQ(engine.onTimeData.timersByDate[19361].size(), 1u);
        EXPECT_EQ(engine.onTimeData.timersByDate[19361][0].timeOfDay, 36000000);
        // False means that there is a day to settle. The call itself must not close the day, which
        // the next check confirms.
        EXPECT_FALSE(engine.prepareHandleAfterTrade(heap(), false));
        EXPECT_EQ(engine.summary.dayOpen, !jit) << "open to the return summary until afterTrading has run";
    }
    TestAssetEngine placeholder(heap(), "e", baseConfig(Strategy::stock, 3));
    // An empty JIT placeholder as the callback must still leave the day open when the engine runs
    // in script mode.
    placeholder.functions.beforeTrading = new JITEmptyFunctionDef("emptyJIT");
    placeholder.beforeTrade(heap(), 19361, 0);
    EXPECT_TRUE(placeholder.summary.dayOpen);
}

// True tells the caller to skip the settlement. Before any trading day is set this holds for both
// values of the flag, and setting currentTradeDate alone is enough to change the answer.
TEST_F(BridgeFixture, NothingIsSettledBeforeATradingDayOpens) {
    TestAssetEngine engine(heap(), "no_day", baseConfig(Strategy::stock, 3));
    EXPECT_TRUE(engine.prepareHandleAfterTrade(heap(), false));
    EXPECT_TRUE(engine.prepareHandleAfterTrade(heap(), true));
    engine.currentTradeDate = 19361;
    EXPECT_FALSE(engine.prepareHandleAfterTrade(heap(), false));
}

// Walks through the refusals first and then the one accepted trigger. The calls list shows whether
// handleAfterTrade was reached, so a refused trigger must leave it unchanged.
TEST_F(BridgeFixture, ATriggeredDayIsSettledOnce) {
    BacktestConfig config = baseConfig(Strategy::futures, 3);
    TestAssetEngine engine(heap(), "triggered", config, true);
    // Backtest mode is checked on its own here; the next step switches it off so that the refusal
    // during order handling can be seen.
    EXPECT_EQ(outcome([&] { engine.triggerDailySettlement(heap()); }),
              "[PLUGIN::BACKTEST] Not support to invoke triggerDailySettlement when isBacktestMode is true.");
    engine.isBacktestMode = false;
    engine.handlingTrade = true;
    EXPECT_EQ(outcome([&] { engine.triggerDailySettlement(heap()); }),
              "[PLUGIN::BACKTEST] Not support to invoke triggerDailySettlement when handling trade orders.");
    EXPECT_TRUE(engine.calls.empty());
    engine.handlingTrade = false;
    engine.currentTradeDate = 19361;
    engine.triggerDailySettlement(heap());
    // The settled date is remembered, and it is what the second trigger for 19361, which is
    // 2023.01.04, is refused by.
    EXPECT_EQ(engine.triggeredTradeDate, 19361);
    EXPECT_EQ(engine.calls, std::vector<std::string>{"handleAfterTrade(true)"});
    EXPECT_EQ(outcome([&] { engine.triggerDailySettlement(heap()); }),
              "[PLUGIN::BACKTEST] The trading day 2023.01.04 is settled already: triggerDailySettlement settles a "
              "day once, after its quotations.");
    EXPECT_FALSE(engine.openDaySettlement(false)) << "the day change leaves the triggered day as it is";
    // The next day is the day change's to settle unless the strategy settles it first, and once
    // marked, a trigger from inside its settlement is refused.
    engine.currentTradeDate = 19362;
    // The first call claims day 19362 and returns true; the second finds it claimed and returns
    // false. A trigger for that day is then refused as well, whichever side claimed it.
    EXPECT_TRUE(engine.openDaySettlement(false));
    EXPECT_FALSE(engine.openDaySettlement(false));
    EXPECT_EQ(outcome([&] { engine.triggerDailySettlement(heap()); }),
              "[PLUGIN::BACKTEST] The trading day 2023.01.05 is settled already: triggerDailySettlement settles a "
              "day once, after its quotations.");
    // Still one entry: claiming 19362 does not itself run handleAfterTrade, and the refused
    // trigger did not reach it.
    EXPECT_EQ(engine.calls, std::vector<std::string>{"handleAfterTrade(true)"});
    std::vector<ConstantSP> stop{engine.matchEngine};
    simulatorPlugin().stopMatchEngine2(heap(), stop);
}

// The minimum is 5 and applies only when the switch is on: 4.99 is raised to 5, 7.5 stays, and
// with the switch off 1.0 stays as well.
TEST_F(BridgeFixture, MinimumFeePerTransaction) {
    const struct {
        bool enabled;
        double fee, expected;
    } cases[] = {{true, 4.99, 5.0}, {true, 5.0, 5.0}, {true, 7.5, 7.5}, {false, 1.0, 1.0}};
    for (const auto& c : cases) {
        BacktestConfig config = baseConfig(Strategy::stock, 3);
        config.enableMinimumPerTransactionFee = c.enabled;
        TestAssetEngine engine(heap(), "e", config);
        // setMinimumFee changes its argument in place, so it needs a copy that can be written.
        double fee = c.fee;
        engine.setMinimumFee(fee);
        EXPECT_EQ(fee, c.expected);
    }
}

TEST_F(BridgeFixture, DailyPortfolioRowsReachTheResultAndRealTimeTables) {
    const std::vector<std::string> names{"tradeDate", "floatingPnl", "realizedPnl", "totalPnl", "cash",
                                         "totalMarketValue", "totalEquity", "netValue", "totalReturn", "ratio",
                                         "pnl", "totalFee", "frozenFunds"};
    std::vector<DATA_TYPE> types(names.size(), DT_DOUBLE);
    types[0] = DT_DATE;
    // Each number equals its own column index, so a value that turns up elsewhere shows where it
    // came from: cash is column 4 and holds 4.0.
    auto row = [&] {
        std::vector<ConstantSP> values{new Date(19361)};
        for (size_t i = 1; i < names.size(); ++i) values.push_back(f64(static_cast<double>(i)));
        return values;
    };

    TestAssetEngine single(heap(), "e", baseConfig(Strategy::stock, 3));
    single.portfolios.dailyTable = table(names, types);
    single.realTimeOutputTables.dailyTotalPortfolios = table(names, types);
    std::vector<ConstantSP> values = row();
    single.computeDailyPortfolios(values);
    // One call must add the row to both tables, the stored result and the real-time output.
    EXPECT_EQ(single.getDailyTotalPortfolios(heap(), "")->rows(), 1);
    EXPECT_EQ(single.realTimeOutputTables.dailyTotalPortfolios->rows(), 1);

    BacktestConfig account = baseConfig(Strategy::stock, 3);
    // As part of a multi-asset account the engine writes to a wider real-time table that has
    // assetType, margin and marginRatio as well, with the shared columns in other places.
    account.isMultiAssetSubEngine = true;
    TestAssetEngine sub(heap(), "e", account);
    sub.portfolios.dailyTable = table(names, types);
    std::vector<std::string> multiNames{"tradeDate", "assetType", "margin", "floatingPnl", "realizedPnl", "totalPnl",
                                        "cash", "totalMarketValue", "totalEquity", "marginRatio", "pnl", "netValue",
                                        "totalReturn", "ratio", "totalFee", "frozenFunds"};
    std::vector<DATA_TYPE> multiTypes(multiNames.size(), DT_DOUBLE);
    multiTypes[0] = DT_DATE;
    multiTypes[1] = DT_STRING;
    sub.realTimeOutputTables.dailyTotalPortfolios = table(multiNames, multiTypes);
    values = row();
    sub.computeDailyPortfolios(values);
    TableSP realTime = sub.realTimeOutputTables.dailyTotalPortfolios;
    ASSERT_EQ(realTime->rows(), 1);
    // The row passed in has no asset type, so the engine adds the name of its own group.
    EXPECT_EQ(realTime->getColumn(1)->getString(0), "stock");
    EXPECT_TRUE(realTime->getColumn(2)->isNull(0)) << "margin: another asset's column";
    // Cash is column 4 in the source and column 6 in the target. A copy by position would have put
    // 6.0 here, the value of totalEquity.
    EXPECT_EQ(realTime->getColumn(6)->getDouble(0), 4.0) << "cash by name";
}
