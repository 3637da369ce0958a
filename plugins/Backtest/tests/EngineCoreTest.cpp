// The engine base: construction, configuration keys read after it, callback binding, run control,
// tear-down, positions, the simulator bridge and trading days.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "BacktestTestValues.h"
#include "TestAssetEngine.h"
#include "backtest/BacktestConstants.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/HalcyraLib.h"
#include "hcx/JitClass.h"
#include "hcx/MetaCode.h"
#include "hcx/Session.h"
#include "hcx/StreamEngineManager.h"
#include "mes/SimulatorPlugin.h"

using namespace bttest;

namespace {

// Drives the base engine through small subclasses: BareEngine keeps the base behaviour, while
// TestAssetEngine records which overridable steps the base calls. A test usually takes a
// configuration from baseConfig, builds an engine on the fixture's heap, runs one operation
// through outcome, and compares the resulting text ("ok" or the error message) and the engine's
// public state. Many tests are tables of cases with one loop that builds a fresh engine per row,
// so rows do not affect each other. The callback log, the function registry, the simulator plugin
// and the stream engine manager outlive a single test, so tests that touch them clear, restore or
// remove what they used.
constexpr int JAN_3_2023 = 19360;
// Dates are day counts from 1970-01-01, so multiplying by MS_PER_DAY gives midnight in
// milliseconds: 19360 × 86400000 = 1672704000000.
constexpr int JAN_5_2023 = 19362;
constexpr long long MS_PER_DAY = 86400000LL;

// Each call creates a new configDict, so keys set by one case do not reach another. The defaults,
// stock with data type 1, make a bound onSnapshot compulsory in initializeEngine unless the
// snapshot mode is changed.
BacktestConfig baseConfig(Strategy group = Strategy::stock, int dataType = 1) {
    BacktestConfig config;
    config.strategyGroup = group;
    config.dataType = dataType;
    config.startDate = JAN_3_2023;
    config.endDate = JAN_5_2023;
    config.cash = 1000000;
    config.depth = 10;
    config.matchingMode = 1;
    config.configDict = dictionary();
    return config;
}

// GoogleTest builds a new fixture for each test, so each test gets its own session. Engines are
// locals of the test body and are destroyed before the fixture's session, which keeps the heap
// they were given alive for as long as they exist.
struct EngineFixture : testing::Test {
    SessionSP session = HalcyraLib::createSession();
    Heap* heap() { return session->getHeap(); }
};

// Calls of C++ callbacks, by callback name.
std::vector<std::string>& callbackLog() {
    // The static lives for the whole process, so entries from earlier tests remain until a test
    // clears them.
    static std::vector<std::string> log;
    return log;
}
ConstantSP recordCall(Heap*, std::vector<ConstantSP>& args) {
    // An entry holds the argument count and not the callback's name. A test that binds several
    // callbacks must therefore tell them apart by the number of entries and their counts.
    callbackLog().push_back("called with " + std::to_string(args.size()));
    return new Void();
}
// Functions made here share recordCall and differ only in name, which is enough for tests that
// check which slot a function was stored in.
FunctionDefSP callback(const std::string& name) { return Util::createSystemFunction(name, &recordCall, 0, 3, false); }

std::string keysOf(const DictionarySP& dict) {
    ConstantSP keys = dict->keys();
    std::vector<std::string> names;
    for (INDEX i = 0; i < keys->size(); ++i) names.push_back(keys->getString(i));
    // Sorting makes the result independent of the dictionary's own key order, so it can be
    // compared with a fixed string.
    std::sort(names.begin(), names.end());
    std::string joined;
    // The comma goes in front of each name but the first, so an empty dictionary gives an empty
    // string.
    for (const std::string& n : names) joined += (joined.empty() ? "" : ",") + n;
    return joined;
}

// An engine that overrides nothing.
struct BareEngine : BacktestEngine {
    using BacktestEngine::BacktestEngine;
};

}  // namespace

TEST_F(EngineFixture, WindowsFrequencyAndAccountOfANewEngine) {
    const struct {
        Strategy group;
        long long frequency;
        // The unit depends on the group. Stock, credit and bond windows are millisecond
        // timestamps, while futures and multi-asset windows stay plain day numbers. Stock ends at
        // 19362 × 86400000 + 55800000 = 1672932600000, which is 15:30 on the last day; bond ends
        // 72000000 ms after midnight, at 20:00.
        long long windowStart, windowEnd;
        // A frequency of zero or below is replaced by 1000 in the engine's copy, so both 0 and -5
        // become 1000, while 60000 is kept.
        long long frequencyCopy;
        bool unset;
    } cases[] = {
        {Strategy::stock, 0, 1672704000000LL, 1672932600000LL, 1000, true},
        {Strategy::securityCreditAccount, -5, 1672704000000LL, 1672932600000LL, 1000, true},
        {Strategy::bond, 60000, 1672704000000LL, JAN_5_2023 * MS_PER_DAY + 72000000LL, 60000, false},
        {Strategy::futures, 60000, JAN_3_2023, JAN_5_2023, 60000, false},
        {Strategy::multiAsset, 0, JAN_3_2023, JAN_5_2023, 1000, true},
    };
    for (const auto& c : cases) {
        BacktestConfig config = baseConfig(c.group, 3);
        config.frequency = c.frequency;
        TestAssetEngine engine(heap(), "e", config);
        SCOPED_TRACE(static_cast<int>(c.group));
        EXPECT_EQ(engine.windowStartTime, c.windowStart);
        EXPECT_EQ(engine.windowEndTime, c.windowEnd);
        EXPECT_EQ(engine.config.frequency, c.frequencyCopy);
        // combineQuotation marks that the caller gave no positive frequency. It has to be recorded
        // separately, because after the replacement by 1000 the frequency alone no longer shows
        // it.
        EXPECT_EQ(engine.config.combineQuotation, c.unset);
        EXPECT_EQ(config.frequency, c.frequency) << "the caller's configuration is unchanged";
        EXPECT_EQ(engine.accountInfo->initialCash, 1000000);
        EXPECT_EQ(engine.accountInfo->cash, 1000000);
        EXPECT_EQ(engine.getEnableCash()->getDouble(), 1000000);
        // The net value series starts with one entry of 1.0, the starting capital measured against
        // itself. ASSERT stops the test here if the entry is missing, before element 0 is read.
        ASSERT_EQ(engine.summary.netValues->size(), 1);
        EXPECT_EQ(engine.summary.netValues->getDouble(0), 1.0);
        ASSERT_EQ(engine.summary.benchmarkNetValues->size(), 1);
        EXPECT_FALSE(engine.summary.hasBenchmark);
        EXPECT_TRUE(engine.summary.benchmarkStartPrice == NULL_DOUBLE);
        // Column 2 of the status table holds the state text: "OK" for a new engine and "END" once
        // the run has ended.
        EXPECT_EQ(engine.status.getStatusTable()->getColumn(2)->getString(0), "OK");
    }
}

// The crypto account engine's form: a default-built engine completed by init, which takes the
// configuration as given.
TEST_F(EngineFixture, DefaultBuiltEngineCompletedByInit) {
    BareEngine bare;
    EXPECT_EQ(bare.config.strategyGroup, Strategy::cryptocurrency);
    // Before init the series exists but is empty; the opening 1.0 is added by init, not by the
    // default constructor.
    EXPECT_EQ(bare.summary.netValues->size(), 0);
    BacktestConfig config = baseConfig(Strategy::cryptocurrency, 1);
    // Zero is the telling value here: the ordinary constructor would turn it into 1000, whereas
    // init must leave it alone.
    config.frequency = 0;
    config.benchmark = "BTCUSDT";
    bare.init(heap(), "crypto", config);
    EXPECT_EQ(bare.engineName, "crypto");
    EXPECT_EQ(bare.callbackHeap, heap());
    EXPECT_EQ(bare.config.frequency, 0) << "no field adjusted";
    EXPECT_EQ(bare.config.cash, 1000000);
    ASSERT_EQ(bare.summary.netValues->size(), 1);
    EXPECT_EQ(bare.summary.netValues->getDouble(0), 1.0);
    ASSERT_EQ(bare.summary.benchmarkNetValues->size(), 1);
    EXPECT_TRUE(bare.summary.hasBenchmark);
    BareEngine other;
    // The second engine never goes through init and still has an id of its own, so uniqueness does
    // not depend on init.
    EXPECT_NE(other.engineId, bare.engineId);
}

TEST_F(EngineFixture, ContextKeysByCreationFormAndDistinctEngineIds) {
    BacktestConfig positional = baseConfig();
    positional.benchmark = "000300.XSHG";
    TestAssetEngine first(heap(), "first", positional);
    EXPECT_EQ(keysOf(first.context), "barTime,engine,tradeDate,tradeTime");
    EXPECT_EQ(first.context->getMember("tradeDate")->getInt(), JAN_3_2023);
    EXPECT_EQ(first.context->getMember("tradeDate")->getType(), DT_DATE);
    EXPECT_EQ(first.context->getMember("tradeTime")->getType(), DT_TIMESTAMP);
    // The context carries the engine's numeric id, not a handle to the engine object.
    EXPECT_EQ(first.context->getMember("engine")->getLong(), first.engineId);
    EXPECT_TRUE(first.summary.hasBenchmark);

    BacktestConfig asDict = baseConfig();
    // With this flag the user's own context dictionary is the starting point, and the engine adds
    // its four keys next to myKey.
    asDict.fromCreateBacktester = true;
    asDict.context = dictionary();
    asDict.context->set("myKey", i32(7));
    TestAssetEngine second(heap(), "second", asDict);
    EXPECT_EQ(keysOf(second.context), "barTime,engine,myKey,tradeDate,tradeTime");
    EXPECT_EQ(keysOf(asDict.context), "myKey") << "the engine works on its own copy";
    EXPECT_NE(second.engineId, first.engineId);
}

TEST_F(EngineFixture, AMissingEngineBuiltInFailsTheConstruction) {
    // The saved handle is what allows the function to be registered again after the test has
    // removed it from the shared registry.
    FunctionDefSP saved = FunctionRegistry::findBuiltin("appendMsg");
    ASSERT_FALSE(saved.isNull());
    ASSERT_TRUE(FunctionRegistry::unregisterBuiltin("appendMsg"));
    // outcome turns the constructor's exception into text, so control always reaches the line that
    // restores appendMsg. Letting the exception escape would leave later tests without the
    // built-in.
    std::string message = outcome([&] { TestAssetEngine engine(heap(), "e", baseConfig()); });
    FunctionRegistry::registerBuiltin(saved);
    EXPECT_EQ(message, "[PLUGIN::BACKTEST] Fail to get function appendMsg.");
}

TEST_F(EngineFixture, UnsupportedOperationsNameThemselvesAndDefaultsChangeNothing) {
    BareEngine engine(heap(), "e", baseConfig());
    int start = 0;
    const struct {
        std::function<void()> call;
        // The name expected in the message is the one the base reports, which can differ from the
        // method's: getPositionByJIT reports itself as getPositionJIT.
        const char* name;
    } cases[] = {
        {[&] { engine.getTodayPnl("", ""); }, "getTodayPnl"},
        {[&] { engine.getPositionByJIT(heap(), ""); }, "getPositionJIT"},
        {[&] { engine.updateSnapshotQuotation(heap(), start, 1, 0, false, false); }, "updateSnapshotQuotation"},
        {[&] { engine.getReturnSummary(heap()); }, "getReturnSummary"},
        {[&] { engine.computeTotalFee(GeneralOrderInfo()); }, "computeTotalFee"},
        {[&] { engine.getCoefficient("x", 1); }, "getCoefficient"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.call),
                  std::string("[PLUGIN::BACKTEST] Not implement function ") + c.name + " in current strategy.");
    }
    // These operations have harmless defaults instead of errors, so an asset engine need not
    // override them. The trade date still being 0 afterwards shows that they did not move the
    // engine's state.
    EXPECT_EQ(engine.computeNetValue(), 0.0);
    std::unordered_map<std::string, Strategy> assets{{"a", Strategy::stock}};
    engine.setSymbolAssetMap(assets);
    engine.adjustOptionSecrRef(JAN_3_2023);
    engine.computeMaxMarginRatio();
    EXPECT_EQ(engine.currentTradeDate, 0);
}

TEST_F(EngineFixture, AvailableCashThatIsNotFiniteIsTheDoubleNull) {
    TestAssetEngine engine(heap(), "e", baseConfig());
    // An infinite profit makes the sum infinite, and the result is then the null value rather than
    // infinity.
    engine.accountInfo->floatingProfit = INFINITY;
    EXPECT_TRUE(engine.getEnableCash()->isNull());
    // With finite figures the profit is added and both margins are taken off: 1000000 + 5 - 1 - 4
    // = 1000000.
    engine.accountInfo->floatingProfit = 5;
    engine.accountInfo->optionMargin = 1;
    engine.accountInfo->futuresMargin = 4;
    EXPECT_EQ(engine.getEnableCash()->getDouble(), 1000000);
}

TEST_F(EngineFixture, ConfigurationKeysReadAfterConstruction) {
    const struct {
        int dataType;
        Strategy group;
        // The first pair's key also labels the row when its check fails, so the key under test
        // belongs first.
        std::vector<std::pair<std::string, ConstantSP>> keys;
        const char* expected;
    } cases[] = {
        {1, Strategy::stock, {{"callbackForSnapshot", i32(1)}},
         "[PLUGIN::BACKTEST] Must set frequency when callbackForSnapshot is not zero."},
        {1, Strategy::stock, {{"callbackForSnapshot", i32(3)}, {"frequency", i32(60000)}},
         "[PLUGIN::BACKTEST] Invalid callbackForSnapshot value, should be 0, 1, 2."},
        {1, Strategy::stock, {{"callbackForSnapshot", i32(0)}, {"frequency", i32(60000)}},
         "[PLUGIN::BACKTEST] Can not set frequency when callbackForSnapshot is zero."},
        {1, Strategy::securityCreditAccount, {{"callbackForSnapshot", i32(2)}, {"frequency", i32(60000)}},
         "[PLUGIN::BACKTEST] Bond and margin backtest don't support callbackForSnapshot value 1 and 2 yet."},
        {1, Strategy::stock, {{"callbackForSnapshot", i64(1)}, {"frequency", i32(60000)}},
         "[PLUGIN::BACKTEST] Invalid config: callbackForSnapshot should be an INT scalar."},
        {1, Strategy::stock, {{"callbackForSnapshot", i32(1)}, {"frequency", i64(60000)}}, "ok"},
        {2, Strategy::stock, {{"frequency", f64(6.0)}}, "[PLUGIN::BACKTEST] Invalid config: frequency must be an integer scalar."},
        {3, Strategy::stock, {{"callbackForSnapshot", i64(9)}, {"frequency", str("x")}}, "ok"},
        {0, Strategy::stock, {{"enableIndicatorOptimize", flag(true)}},
         "[PLUGIN::BACKTEST] Can't enable indicator optimize in data type 0."},
        {1, Strategy::stock, {{"enableIndicatorOptimize", i32(1)}},
         "[PLUGIN::BACKTEST] Invalid config: enableIndicatorOptimize should be a bool scalar."},
        {1, Strategy::stock, {{"enableIndicatorOptimize", flag(true)}, {"isBacktestMode", flag(false)}},
         "[PLUGIN::BACKTEST] Can't enable indicator optimize when isBacktestMode is false."},
    };
    for (const auto& c : cases) {
        // The two snapshot keys matter only for some data types. Type 1 demands an INT
        // callbackForSnapshot but takes a LONG frequency, whereas type 3 accepts even a text
        // frequency because it does not check these keys.
        BacktestConfig config = baseConfig(c.group, c.dataType);
        for (const auto& [key, value] : c.keys) config.configDict->set(key, value);
        EXPECT_EQ(outcome([&] { TestAssetEngine engine(heap(), "e", config); }), c.expected) << c.keys[0].first;
    }

    BacktestConfig mode3 = baseConfig();
    mode3.matchingMode = 3;
    TestAssetEngine engine(heap(), "e", mode3);
    EXPECT_TRUE(engine.isMatchingMode3);
    // Mode 3 is split in two: the flag remembers it, and the stored mode becomes 1. Code that
    // needs to know about mode 3 must read isMatchingMode3, not config.matchingMode.
    EXPECT_EQ(engine.config.matchingMode, 1);
    mode3.outputQueuePosition = 1;
    EXPECT_EQ(outcome([&] { TestAssetEngine refused(heap(), "e", mode3); }),
              "[PLUGIN::BACKTEST] Invalid config: config outputQueuePosition can't be true when matching mode is 3.");

    BacktestConfig window = baseConfig();
    window.configDict->set("dataRetentionWindow", str("ALL"));
    window.configDict->set("isBacktestMode", flag(true));
    TestAssetEngine retention(heap(), "e", window);
    // "ALL" is stored as the largest 32-bit signed integer, and it is kept as text.
    EXPECT_EQ(retention.indicatorInfo.retentionWindow, "2147483647");
    EXPECT_TRUE(retention.isBacktestMode);
    // The retention key is still in the dictionary, so this shows that a retention window alone is
    // accepted outside backtest mode.
    window.configDict->set("isBacktestMode", flag(false));
    TestAssetEngine simulated(heap(), "e", window);
    EXPECT_FALSE(simulated.isBacktestMode);
    // The optimisation the window acts under is what needs backtest mode.
    window.configDict->set("enableIndicatorOptimize", flag(true));
    EXPECT_EQ(outcome([&] { TestAssetEngine refused(heap(), "e", window); }),
              "[PLUGIN::BACKTEST] Can't enable indicator optimize when isBacktestMode is false.");
}

TEST_F(EngineFixture, CallbackBindingByDataType) {
    // A default-constructed handle is null and stands for a callback the user did not supply.
    FunctionDefSP onBar = callback("onBar"), onSnapshot = callback("onSnapshot"), none;
    const struct {
        int dataType;
        int snapshotMode;
        bool withTimer;
        bool tickSubscription;
        FunctionDefSP quote, snapshot;
        const char* expected;
        // For data type 4 and for snapshot mode 2, onSnapshot is supplied but not stored. Which
        // slots are filled depends on the data type and mode, not only on what was passed.
        const char* stored;  // "bar", "snapshot", "both", "placeholder"
    } cases[] = {
        {4, 0, false, false, onBar, onSnapshot, "ok", "bar"},
        {4, 0, true, false, none, onSnapshot, "ok", "placeholder"},
        {4, 0, false, false, none, onSnapshot,
         "[PLUGIN::BACKTEST] Must set onBar in minute or day mode when not set onTimer callback.", ""},
        {1, 0, false, false, onBar, onSnapshot, "ok", "snapshot"},
        {1, 0, false, false, onBar, none, "[PLUGIN::BACKTEST] Must set onSnapshot in snasphot mode 0.", ""},
        {1, 1, false, false, onBar, onSnapshot, "ok", "both"},
        {1, 1, false, false, none, onSnapshot, "[PLUGIN::BACKTEST] Must set onBar in snasphot mode 1.", ""},
        {1, 2, false, false, onBar, onSnapshot, "ok", "bar"},
        {1, 2, false, false, none, onSnapshot, "[PLUGIN::BACKTEST] Must set onBar in snasphot mode 2.", ""},
        {5, 0, false, false, onBar, onSnapshot,
         "[PLUGIN::BACKTEST] Invalid config: can't set onTick when enableSubscriptionToTickQuotes is false.", ""},
        {5, 0, false, true, none, onSnapshot,
         "[PLUGIN::BACKTEST] Invalid config: enableSubscriptionToTickQuotes is true but onTick is not set.", ""},
        {5, 0, false, false, none, none, "[PLUGIN::BACKTEST] Must set onSnapshot in tick data type.", ""},
    };
    for (const auto& c : cases) {
        BacktestConfig config = baseConfig(Strategy::stock, c.dataType);
        config.enableSubscriptionToTickQuotes = c.tickSubscription;
        TestAssetEngine engine(heap(), "e", config);
        // The mode is set directly on the engine, which bypasses the configuration keys and their
        // rule that modes 1 and 2 need a frequency.
        engine.snapshotMode.callbackForSnapshot = c.snapshotMode;
        // The timer has to be present before initializeEngine runs, since it is what allows onBar
        // to be missing. A placeholder is then stored, so the onBar slot is not null.
        if (c.withTimer) engine.timerTimes[36000] = callback("timer");
        std::string result = outcome([&] {
            engine.initializeEngine(heap(), none, none, c.quote, c.snapshot, none, none, none, none, none, nullptr);
        });
        SCOPED_TRACE(std::to_string(c.dataType) + "/" + std::to_string(c.snapshotMode));
        EXPECT_EQ(result, c.expected);
        if (result != "ok") {
            // The checks come before the storing, so a refused binding leaves both slots null even
            // when one of the two callbacks was acceptable.
            EXPECT_TRUE(engine.functions.onBar.isNull() && engine.functions.onSnapshot.isNull()) << "nothing stored";
            continue;
        }
        const std::string stored = c.stored;
        EXPECT_EQ(!engine.functions.onSnapshot.isNull(), stored == "snapshot" || stored == "both");
        // The placeholder counts as a stored onBar, so "snapshot" is the only successful outcome
        // with an empty bar slot.
        EXPECT_EQ(!engine.functions.onBar.isNull(), stored != "snapshot");
        if (stored == "placeholder") {
            EXPECT_TRUE(isPlaceholderCallback(engine.functions.onBar));
            EXPECT_EQ(engine.functions.onBar->getName(), "emptyJIT");
        }
    }
}

TEST_F(EngineFixture, InitialPositionChecksByGroup) {
    const struct {
        Strategy group;
        long long qty;
        double price, lastPrice;
        // The bond row relies on this: its last price of 0 passes only because the check is
        // skipped, while the same 0 is refused for stock.
        bool skipLastPrice;
        const char* expected;
    } cases[] = {
        {Strategy::futures, -5, 10, 10, false, "ok"},
        {Strategy::stock, -5, 10, 10, false, "[PLUGIN::BACKTEST] OrderQty in initial position should greater than zero."},
        {Strategy::option, 0, 10, 10, false, "[PLUGIN::BACKTEST] OrderQty in initial position can't equal to zero."},
        {Strategy::bond, 5, 10, 0, true, "ok"},
        {Strategy::stock, 5, 10, 0, false, "[PLUGIN::BACKTEST] LastPrice in initial position should greater than zero."},
        {Strategy::stock, 5, 0, 10, false, "[PLUGIN::BACKTEST] OrderPrice in initial position should greater than zero."},
    };
    // The sign rule depends on the group: futures accept -5 as a short position, stock requires a
    // quantity above zero, and option refuses 0 with a message of its own.
    for (const auto& c : cases) {
        TestAssetEngine engine(heap(), "e", baseConfig(c.group, 3));
        EXPECT_EQ(outcome([&] { engine.checkSetPosition(c.qty, c.price, c.lastPrice, c.skipLastPrice); }), c.expected);
    }

    TestAssetEngine stock(heap(), "e", baseConfig());
    stock.setPosition("600000.XSHG", 100, 10.5, 11, "");
    // While resubscribing, setPosition returns without an error and without effect, which is why
    // 600001.XSHG is absent from the positions compared below.
    stock.indicatorInfo.resubscribing = true;
    stock.setPosition("600001.XSHG", 100, 10.5, 11, "");
    stock.indicatorInfo.resubscribing = false;
    // Once the first quotation has been seen, an initial position is an error rather than
    // something to ignore.
    stock.indicatorInfo.beforeFirstQuotation = false;
    EXPECT_EQ(outcome([&] { stock.setPosition("600002.XSHG", 100, 10.5, 11, ""); }),
              "[PLUGIN::BACKTEST] Invoke setPosition should before appendQuotationMsg.");
    EXPECT_EQ(stock.positions, std::vector<std::string>{"600000.XSHG:100@10.500000/11.000000"});

    TestAssetEngine credit(heap(), "e", baseConfig(Strategy::securityCreditAccount));
    EXPECT_EQ(outcome([&] { credit.setPosition("600000.XSHG", 100, 10.5, 11, ""); }),
              "[PLUGIN::BACKTEST] only support setPosition interface in stock, bond, futures, option and multi "
              "backtest.");
    TestAssetEngine futures(heap(), "e", baseConfig(Strategy::futures, 3));
    // The null table does not matter, because the group is refused before the table is used.
    EXPECT_EQ(outcome([&] { futures.setStockDividend(nullptr); }),
              "[PLUGIN::BACKTEST] only support setStockDividend interface in stock and margin.");
}

TEST_F(EngineFixture, InitialPositionTableAppliedOnce) {
    BacktestConfig config = baseConfig();
    TableSP positions = table({"symbol", "longPosition", "costPrice", "closePrice"}, {DT_STRING, DT_LONG, DT_DOUBLE, DT_DOUBLE}, 2);
    for (int row = 0; row < 2; ++row) {
        positions->getColumn(0)->setString(row, row == 0 ? "600000.XSHG" : "000001.XSHE");
        // The quantities 100 and 200 differ, so a mix-up of rows would show in the result.
        positions->getColumn(1)->setLong(row, 100 * (row + 1));
        positions->getColumn(2)->setDouble(row, 10);
        positions->getColumn(3)->setDouble(row, 11);
    }
    config.initialPosition = positions;
    TestAssetEngine engine(heap(), "e", config);
    engine.initBottomPositionHelper(heap());
    // The second call finds nothing to apply, because the first one clears config.initialPosition.
    // Without that, both positions would be entered twice.
    engine.initBottomPositionHelper(heap());
    EXPECT_EQ(engine.positions, (std::vector<std::string>{"600000.XSHG:100@10.000000/11.000000",
                                                          "000001.XSHE:200@10.000000/11.000000"}));
    EXPECT_TRUE(engine.config.initialPosition.isNull());
}

TEST_F(EngineFixture, MarginClockFiresOncePerMinuteBoundary) {
    TestAssetEngine engine(heap(), "e", baseConfig(Strategy::futures, 1));
    const long long day = JAN_3_2023 * MS_PER_DAY;
    // 9 × 3600 + 30 × 60 = 34200 seconds, so this is 34200500 ms after midnight, half a second
    // past 09:30.
    const long long at0930_500 = day + (9 * 3600 + 30 * 60) * 1000LL + 500;
    const long long at0931 = day + (9 * 3600 + 31 * 60) * 1000LL;
    const struct {
        long long time;
        // The number is a running total, not the calls made by this step. The first time seen only
        // sets the boundary to the next full minute, 09:31. The check fires when a time is
        // strictly later than the boundary, so 09:31:00.000 does nothing and 09:31:00.001 fires
        // once and moves the boundary to 09:32.
        size_t calls;
        long long boundary;
    } steps[] = {
        {at0930_500, 0, at0931},       {at0930_500 + 30000, 0, at0931}, {at0931, 0, at0931},
        {at0931 + 1, 1, at0931 + 60000}, {at0931 + 2, 1, at0931 + 60000},
    };
    for (const auto& s : steps) {
        engine.computeMaxMarginRatioOnFrequency(s.time);
        EXPECT_EQ(engine.calls.size(), s.calls) << s.time;
        EXPECT_EQ(engine.nextMarginCheckTime, s.boundary) << s.time;
    }
}

TEST_F(EngineFixture, EndMarkerEndsTheRunEvenWhenSettlementFails) {
    BareEngine engine(heap(), "e", baseConfig());
    EXPECT_EQ(outcome([&] { engine.appendEndMarker(heap()); }),
              "[PLUGIN::BACKTEST] Not implement function handleAfterTrade in current strategy.");
    // The state is END although settlement threw. Otherwise a failed settlement would leave the
    // engine looking as if it were still running.
    EXPECT_EQ(engine.status.getStatusTable()->getColumn(2)->getString(0), "END");

    callbackLog().clear();
    TestAssetEngine finished(heap(), "e", baseConfig());
    FunctionDefSP none;
    // onSnapshot is bound only because data type 1 in snapshot mode 0 is refused without it;
    // finalize is the callback under test.
    finished.initializeEngine(heap(), none, none, none, callback("onSnapshot"), none, none, none, callback("finalize"),
                              none, nullptr);
    finished.appendEndMarker(heap());
    EXPECT_EQ(finished.calls, std::vector<std::string>{"handleAfterTrade(false)"});
    // One entry in the log means finalize ran exactly once, with one argument, and that the end
    // marker did not trigger onSnapshot.
    EXPECT_EQ(callbackLog(), std::vector<std::string>{"called with 1"});
    // Ending an engine that has already ended is allowed, and the new message is recorded.
    finished.setEnd(true, "boom");
    EXPECT_EQ(finished.status.getLastErrMsg(), "boom");
}

TEST_F(EngineFixture, StopRequestFromAnotherThreadEndsTheNextRowInBothModes) {
    for (bool jit : {false, true}) {
        BacktestConfig config = baseConfig();
        config.jit = jit;
        TestAssetEngine engine(heap(), "e", config);
        ConstantSP slot = engine.context->getMember("tradeTime");
        engine.setTradeTime(1000, slot);
        std::thread stopper([&] { engine.requestStop(); });
        // Joining first guarantees that the request is complete and visible before the next row,
        // so the result does not depend on thread timing.
        stopper.join();
        EXPECT_EQ(outcome([&] { engine.setTradeTime(2000, slot); }),
                  "[PLUGIN::BACKTEST] Engine has been stopped by other thread.");
        EXPECT_EQ(engine.status.snapshotTimestamp, 2000) << "recorded before the check, in both modes";
        // With jit on, the context slot is not written and keeps its initial 0; otherwise it
        // follows the row's time. Code that needs the time in both modes must read
        // status.snapshotTimestamp.
        EXPECT_EQ(slot->getLong(), jit ? 0 : 2000);
        // The request stays in force until it is cleared, after which rows are accepted again.
        engine.clearStopRequest();
        EXPECT_EQ(outcome([&] { engine.setTradeTime(3000, slot); }), "ok");
    }
}

TEST_F(EngineFixture, UninitializeSkipsMissingHandlesAndTriesEveryStep) {
    auto& plugin = simulatorPlugin();
    // A stock engine over snapshots without its simulator engine, indicator engines already gone.
    TestAssetEngine stock(heap(), "e", baseConfig());
    // One record names an engine that does not exist and another has an empty name. Neither may
    // stop the tear-down or turn its result into false.
    stock.indicatorInfo.records[0].name = "noSuchIndicatorEngine";
    stock.indicatorInfo.records[2].name = "";
    EXPECT_TRUE(stock.Uninitialize(heap())->getBool());

    // Tick data: both exchange engines are stopped; one already stopped is ignored.
    TestAssetEngine a(heap(), "uninitA", baseConfig(Strategy::futures, 1), true);
    TestAssetEngine b(heap(), "uninitB", baseConfig(Strategy::futures, 1), true);
    BacktestConfig tick = baseConfig(Strategy::stock, 5);
    TestAssetEngine owner(heap(), "owner", tick);
    // The owner borrows the simulator engines of two futures engines to stand in for its two
    // exchange engines.
    owner.stockEngine.xshgEngine = a.matchEngine;
    owner.stockEngine.xsheEngine = b.matchEngine;
    std::vector<ConstantSP> stopFirst{a.matchEngine};
    // Stopping the first one beforehand makes the owner meet an engine that is already gone; the
    // second must still be stopped after it.
    plugin.stopMatchEngine2(heap(), stopFirst);
    EXPECT_TRUE(owner.Uninitialize(heap())->getBool());
    EXPECT_TRUE(plugin.findEngine(a.matchEngine).isNull());
    EXPECT_TRUE(plugin.findEngine(b.matchEngine).isNull());

    // The base leaves the single engine of other groups to their own overrides.
    TestAssetEngine futures(heap(), "uninitC", baseConfig(Strategy::futures, 1), true);
    EXPECT_TRUE(futures.Uninitialize(heap())->getBool());
    EXPECT_FALSE(plugin.findEngine(futures.matchEngine).isNull());
    // The base left this engine running, so the test stops it itself to keep it out of the
    // plugin's state for later tests.
    std::vector<ConstantSP> cleanup{futures.matchEngine};
    plugin.stopMatchEngine2(heap(), cleanup);
}

TEST_F(EngineFixture, UninitializeDropsEveryIndicatorEngineButTransactions) {
    // Creates a real reactive state engine under the given name through the built-in function, so
    // that tear-down has registered engines to drop. The metric passes px through unchanged, keyed
    // by sym.
    auto reactive = [&](const std::string& name) {
        FunctionDefSP create = FunctionRegistry::findBuiltin("createReactiveStateEngine");
        std::vector<ConstantSP> parse{str("px")};
        TableSP dummyTable = table({"sym", "px"}, {DT_SYMBOL, DT_DOUBLE});
        TableSP output = table({"sym", "px"}, {DT_SYMBOL, DT_DOUBLE});
        std::vector<ConstantSP> args{str(name), OperatorImp::parseExpression(nullptr, parse), dummyTable, output,
                                     str("sym")};
        create->call(heap(), args);
    };
    reactive("btIndicatorSnapshot");
    reactive("btIndicatorKline");
    reactive("btIndicatorTransaction");
    TestAssetEngine engine(heap(), "e", baseConfig());
    engine.indicatorInfo.records[0].name = "btIndicatorSnapshot";
    // The missing engine sits between two existing ones on purpose: if the loop stopped at the
    // first failure, btIndicatorKline would survive.
    engine.indicatorInfo.records[1].name = "droppedByTheUser";
    engine.indicatorInfo.records[2].name = "btIndicatorKline";
    // Record 6 is the transaction slot, which tear-down leaves in place.
    engine.indicatorInfo.records[6].name = "btIndicatorTransaction";
    EXPECT_TRUE(engine.Uninitialize(heap())->getBool());
    auto& registry = StreamEngineManager::instance();
    EXPECT_TRUE(registry.find("btIndicatorSnapshot").isNull());
    EXPECT_TRUE(registry.find("btIndicatorKline").isNull()) << "the drop goes on after an engine already gone";
    EXPECT_FALSE(registry.find("btIndicatorTransaction").isNull());
    EXPECT_TRUE(engine.Uninitialize(heap())->getBool()) << "a second tear-down finds nothing left";
    // The manager is a single shared instance, so the surviving engine is removed by hand;
    // otherwise its name would stay taken for the rest of the process.
    registry.remove("btIndicatorTransaction");
}
