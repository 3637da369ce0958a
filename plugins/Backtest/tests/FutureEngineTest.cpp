// The futures engine up to its first quotation: construction and its refusals, the contract
// reference data, the simulator engine, the JIT context and classes, the indicator subscriptions
// of a re-subscription run, and the tear-down.
#include <gtest/gtest.h>

#include <cmath>

#include "ContractTestSupport.h"
#include "backtest/FutureBacktestEngine.h"
#include "hcx/ScalarFactory.h"
#include "hcx/simulator/MatchEngine.h"

namespace bttest {
namespace {

using Engine = std::unique_ptr<FutureBacktestEngine>;

// Shared helpers for the tests below. They create the engine through uniqueName, run its
// initialize phase with callbacks that only subscribe, drive the second subscription run, and
// render a contract as text. Names of the simulator and stream engines are then derived from
// engineName.
class FuturesEngine : public ContractFixture {
public:
    // The engine name comes from uniqueName(stem), so a test that needs the name must read
    // engineName from the result rather than assume the stem.
    Engine make(const BacktestConfig& c, const TableSP& reference, const std::string& stem = "fut") {
        return std::make_unique<FutureBacktestEngine>(heap(), uniqueName(stem), c, reference);
    }
    // The default reference holds the single contract IF with the default values of
    // futuresReference. Later tests count on its multiplier being 10, so changing that default
    // breaks them.
    Engine make(int dataType = 1, std::vector<std::pair<std::string, ConstantSP>> keys = {}) {
        return make(contractConfig(Strategy::futures, dataType, std::move(keys)), futuresReference({{"IF"}}));
    }

    // The engine's initialize subscribes every (kind, metrics) pair; the quotation callbacks do nothing.
    void initialize(FutureBacktestEngine& engine, std::vector<std::pair<std::string, DictionarySP>> subscriptions) {
        // The callback keeps a bare pointer to the engine and must not run once the engine is
        // gone. The subscriptions are captured by value because the callback runs again in
        // resubscribe, after this function has returned.
        FutureBacktestEngine* e = &engine;
        FunctionDefSP init = new TestCallback("initialize", [this, e, subscriptions](std::vector<ConstantSP>&) {
            for (const auto& [kind, metrics] : subscriptions) e->subscribeIndicator(heap(), kind, metrics, "");
        });
        FunctionDefSP quote = new TestCallback("quote", [](std::vector<ConstantSP>&) {});
        FunctionDefSP none;
        // The data decides which quotation slots are filled. Bar data fills the bar slot alone,
        // and snapshots with callbackForSnapshot 0 fill the snapshot slot alone. Snapshots with a
        // nonzero callbackForSnapshot fill both, since such an engine also builds bars.
        const bool bars = engine.profile.quotation.isBar();
        const bool snapshotBars = !bars && engine.snapshotMode.callbackForSnapshot != 0;
        engine.initializeEngine(heap(), init, none, bars || snapshotBars ? quote : none, bars ? none : quote, none,
                                none, none, none, none, nullptr);
    }

    // Drives the re-subscription run of the first appended table.
    void resubscribe(FutureBacktestEngine& engine) {
        // The table takes its names and types from the engine's own quotation buffer, so its
        // layout follows the configured data type and no test has to spell it out. Call it after
        // initialize, which supplies the callback that this run repeats.
        engine.initAgainToSubIndicator(heap(), table(engine.quotationBuffer.names, engine.quotationBuffer.types));
    }

    // Renders a contract as value:TYPE pairs in the fixed key order below, so one string
    // comparison covers both the values and their types. A multiplier of 300 held as a double
    // gives "300:DOUBLE" at the front.
    static std::string contractValues(FutureBacktestEngine& engine, const std::string& symbol) {
        ConstantSP contract = engine.securityReference->getMember(symbol);
        // A symbol that was never loaded yields "none", which lets tests assert that a refused or
        // skipped row left nothing behind.
        if (contract.isNull() || !contract->isDictionary()) return "none";
        std::string text;
        for (const char* key : {"multiplier", "marginRatio", "tradeUnit", "priceUnit", "priceTick", "commission",
                                "deliveryCommissionMode"}) {
            ConstantSP value = contract->getMember(key);
            // The type is written for a null as well, so a missing price tick reads "null:DOUBLE"
            // and a null of another type would fail the comparison.
            text += (text.empty() ? "" : " ") + std::string(value->isNull() ? "null" : value->getString()) + ":" +
                    Util::getDataTypeString(value->getType());
        }
        return text;
    }
};

TEST_F(FuturesEngine, ReferenceRowsBecomeContractDictionaries) {
    // The two IF rows differ in each value given here, so the result shows which row was kept:
    // 300, 0.15, 2e-04 and mode 2 come from the third row, and nothing remains of 10 and 0.1. The
    // symbol column is a SYMBOL here, yet lookup by plain string still works.
    TableSP reference = futuresReference({{"IF", 10, 0.1}, {"IC", 200, 0.12}, {"IF", 300, 0.15, 0.0002, 2}}, DT_SYMBOL);
    // Row 1 is IC, so the null tick has to appear in that contract and not in IF, whose tick stays
    // 0.2.
    reference->getColumn(std::string("priceTick"))->setDouble(1, std::nan(""));
    Engine engine = make(contractConfig(Strategy::futures, 1), reference);
    // Three rows with two distinct symbols leave two entries.
    EXPECT_EQ(engine->securityReference->size(), 2);
    // The last row of a symbol wins; a NaN cell is the DOUBLE null.
    EXPECT_EQ(contractValues(*engine, "IF"),
              "300:DOUBLE 0.15:DOUBLE 1:DOUBLE 1:DOUBLE 0.2:DOUBLE 2e-04:DOUBLE 2:INT");
    EXPECT_EQ(contractValues(*engine, "IC"),
              "200:DOUBLE 0.12:DOUBLE 1:DOUBLE 1:DOUBLE null:DOUBLE 1e-04:DOUBLE 1:INT");
}

TEST_F(FuturesEngine, LoadingAgainAddsAndReplacesAndHeldPositionsTakeItAtOnce) {
    Engine engine = make();
    // The position is built from the engine's reference and also stored in longPositions, so the
    // later update can reach it. The local shared pointer lets the test watch that same object.
    auto position = std::make_shared<FuturePosition>("IF", engine->securityReference);
    engine->longPositions["IF"] = position;
    EXPECT_EQ(position->multiplier, 10);

    // A table without commission changes nothing, not even the change flag.
    EXPECT_EQ(outcome([&] { engine->setSecurityReferenceData(without(futuresReference({{"IF", 99}}), "commission")); }),
              "[PLUGIN::BACKTEST] Invalid security info: can't get column commission.");
    // Nine characters are exactly "10:DOUBLE", the multiplier with its type. The refused table
    // carried 99, so seeing 10 proves that nothing was written before the missing column was
    // noticed.
    EXPECT_EQ(contractValues(*engine, "IF").substr(0, 9), "10:DOUBLE");
    EXPECT_FALSE(engine->securityReferencePending);

    // IF is already known and gets replaced, while IH is new and gets added. The count therefore
    // goes from one to two, not three.
    engine->setSecurityReferenceData(futuresReference({{"IF", 20}, {"IH", 300}}));
    EXPECT_TRUE(engine->securityReferencePending);
    EXPECT_EQ(engine->securityReference->size(), 2);
    EXPECT_EQ(contractValues(*engine, "IH").substr(0, 10), "300:DOUBLE");
    EXPECT_EQ(position->multiplier, 20) << "a held position takes the new terms at the call, as a new one does";
    EXPECT_EQ(FuturePosition("IF", engine->securityReference).multiplier, 20);
    // Moving to the next day and running the dated reference step must leave the multiplier at 20,
    // because the new terms were already applied at the call.
    engine->updateAllDates(JAN_3 + 1);
    engine->updateAllDatesSecurityReferenceData(JAN_3 + 1);
    EXPECT_EQ(position->multiplier, 20);
}

TEST_F(FuturesEngine, MultiAssetTablesAreReadByColumnNameAndAssetType) {
    BacktestConfig c = contractConfig(Strategy::futures, 1);
    // The flag must be in the config before construction. The engine is still created from a plain
    // futures table and receives the multi-asset layout through setSecurityReferenceData.
    c.isMultiAssetSubEngine = true;
    Engine engine = make(c, futuresReference({{"IF"}}));
    TableSP multi = table(multiOptionReferenceNames, multiOptionReferenceTypes, 2);
    multi->getColumn(0)->setString(0, "RB");
    multi->getColumn(0)->setString(1, "600000.XSHG");
    multi->getColumn(1)->setInt(0, 1);  // a futures row; the second is a stock row (assetType 0)
    // Columns 4 to 9 each hold their own index, so the expected text "4 5 6 7 8 9" shows which
    // source column ended up in which contract field. A swapped mapping would show as swapped
    // numbers.
    for (int i = 4; i < 10; ++i) multi->getColumn(i)->setDouble(0, i);
    multi->getColumn(10)->setInt(0, 2);
    // The stock row's values are not read: they need not be usable.
    multi->getColumn(4)->setDouble(1, NULL_DOUBLE);
    engine->setSecurityReferenceData(multi);
    EXPECT_EQ(contractValues(*engine, "RB"), "4:DOUBLE 5:DOUBLE 6:DOUBLE 7:DOUBLE 8:DOUBLE 9:DOUBLE 2:INT");
    EXPECT_EQ(contractValues(*engine, "600000.XSHG"), "none") << "a stock row is no futures contract";
    // In the multi-asset table column 1 is assetType, whereas in the extracted table it is
    // multiplier. The extraction thus yields the plain futures layout and not a copy of the input.
    EXPECT_EQ(extractFuturesRef(multi)->getColumnName(1), "multiplier");
    // Columns are found by name, in any order: a layout of other names is refused naming the one missing.
    std::vector<std::string> renamed;
    // The types stay as they were and only the names become c0, c1 and so on, so the refusal can
    // come from nothing but the lookup by name.
    for (size_t i = 0; i < multiOptionReferenceNames.size(); ++i) renamed.push_back("c" + std::to_string(i));
    EXPECT_EQ(outcome([&] { engine->setSecurityReferenceData(table(renamed, multiOptionReferenceTypes, 1)); }),
              "[PLUGIN::BACKTEST] Invalid security info: can't get column symbol.");
    // A code outside 0 to 4 is refused as when the engine is created.
    multi->getColumn(1)->setInt(1, 7);
    // The error names both the row number and the symbol. Row 0 still has its valid code 1, so the
    // check has to go through all rows and not stop at the first.
    EXPECT_EQ(outcome([&] { engine->setSecurityReferenceData(multi); }),
              "[PLUGIN::BACKTEST] Invalid contract type, should be 0, 1, 2, 3, 4. At row 1 (600000.XSHG) of the "
              "multi-asset reference, assetType holds 7.");
    // As a futures row it is held to the futures columns' domains, named as the user's table has it.
    multi->getColumn(1)->setInt(1, 1);
    // This row has two unusable values by now, mode 0 and a null multiplier. The mode is reported
    // first, so the column domains are checked before the money ranges.
    EXPECT_EQ(outcome([&] { engine->setSecurityReferenceData(multi); }),
              "[PLUGIN::BACKTEST] Invalid multi-asset reference: column [deliveryCommissionMode] holds 0 at row 1 "
              "(600000.XSHG), should be 1 or 2.");
    // With the mode made valid, the same row gets past the first check and the null multiplier set
    // earlier comes to light.
    multi->getColumn(10)->setInt(1, 1);
    EXPECT_EQ(outcome([&] { engine->setSecurityReferenceData(multi); }),
              "[PLUGIN::BACKTEST] Invalid security info: multiplier of 600000.XSHG is null, should be above 0 and at "
              "most 1e+15.");
}

// Accepted values lie above 0 and up to 1e15 inclusive. The cases cover zero, a negative, a value
// far above the limit, one barely above it, and the inputs that end up as null.
TEST_F(FuturesEngine, ReferenceValuesThatMultiplyMoneyMustBeInRange) {
    // The shown field is the value as the error prints it. It is kept as separate text because a
    // NaN or an infinity is reported as null and not as the number given.
    struct Case {
        const char* column;
        double value;
        const char* shown;
    } cases[] = {{"multiplier", 0, "0"},
                 {"marginRatio", -0.1, "-0.1"},
                 {"tradeUnit", 1e308, "1e+308"},
                 {"tradeUnit", 1.0000001e15, "1.0000001e+15"},
                 {"marginRatio", NULL_DOUBLE, "null"},
                 // The engine keeps a NaN or an infinity given for a DOUBLE as its null.
                 {"tradeUnit", std::nan(""), "null"},
                 {"multiplier", INFINITY, "null"}};
    for (const Case& c : cases) {
        // IF comes first and is valid, IC second and broken. This order lets the update below show
        // that a good row ahead of a bad one is not applied either.
        TableSP reference = futuresReference({{"IF"}, {"IC"}});
        reference->getColumn(std::string(c.column))->setDouble(1, c.value);
        const std::string expected = "[PLUGIN::BACKTEST] Invalid security info: " + std::string(c.column) + " of IC is " +
                                     c.shown + ", should be above 0 and at most 1e+15.";
        const std::string name = uniqueName("range");
        const BacktestConfig config = contractConfig(Strategy::futures, 1);
        // Construction is expected to throw, so the name is chosen beforehand: there is no engine
        // object afterwards from which to read it.
        EXPECT_EQ(outcome([&] { FutureBacktestEngine engine(heap(), name, config, reference); }), expected) << c.shown;
        // The simulator engine is registered under a name derived from the engine's. An empty list
        // means that the failed constructor left none behind.
        EXPECT_TRUE(simulatorEnginesOf(heap(), name).empty()) << c.shown;
        // A refused update takes no row, the sound ones before the bad one included.
        Engine engine = make();
        // The same table goes through the update path of a working engine and must give the
        // identical text, so constructor and update are held to one rule.
        EXPECT_EQ(outcome([&] { engine->setSecurityReferenceData(reference); }), expected) << c.shown;
        EXPECT_EQ(contractValues(*engine, "IC"), "none") << c.shown;
    }
    // The bounds themselves are taken, and commission, priceUnit and priceTick are not range-checked.
    TableSP edges = futuresReference({{"IF", 1e15, 1e-9, -0.5}});
    // Together with the row above, this puts two fields at exactly 1e15. A strict "below" in the
    // upper check would make this case fail, as would a lower bound larger than 1e-9.
    edges->getColumn(std::string("tradeUnit"))->setDouble(0, 1e15);
    edges->getColumn(std::string("priceTick"))->setDouble(0, 0);
    // The engine is a temporary and is destroyed at the end of the statement, so the outcome
    // covers its release as well as its construction.
    EXPECT_EQ(outcome([&] { make(contractConfig(Strategy::futures, 1), edges); }), "ok");
}

TEST_F(FuturesEngine, SymbolsAreReportedAsTheirGroup) {
    Engine engine = make(contractConfig(Strategy::futures, 1), futuresReference({{"IF"}, {"IC"}}));
    // The map starts with IF under a wrong group and with X, which this engine does not hold. The
    // call must overwrite the first, add IC, and leave X alone, giving three entries.
    std::unordered_map<std::string, Strategy> assets{{"IF", Strategy::stock}, {"X", Strategy::option}};
    engine->setSymbolAssetMap(assets);
    EXPECT_EQ(assets.size(), 3u);
    EXPECT_EQ(assets["IF"], Strategy::futures);
    EXPECT_EQ(assets["IC"], Strategy::futures);
    EXPECT_EQ(assets["X"], Strategy::option);
}

// Each futures type is paired with a different data type, so the exchange setting is exercised for
// snapshots and for bars.
TEST_F(FuturesEngine, TheSimulatorEngineIsOnTheConfiguredExchange) {
    struct Case {
        std::string futuresType;
        int dataType;
    } cases[] = {{"commodity", 1}, {"equity", 3}, {"universal", 4}};
    for (const Case& c : cases) {
        BacktestConfig config = contractConfig(Strategy::futures, c.dataType);
        config.futuresType = c.futuresType;
        Engine engine = make(config, futuresReference({{"IF"}}));
        // Comparing the whole list checks the derived name and also that exactly one simulator
        // engine exists for this engine.
        EXPECT_EQ(simulatorEnginesOf(heap(), engine->engineName), std::vector<std::string>{engine->engineName + "_backtest"});
        // The engine holds the simulator through a more general type, so the cast is needed to ask
        // for the exchange. The assertion stops the test before a null result is dereferenced. The
        // pointer must not be used after the reset below.
        auto* simulator = dynamic_cast<MatchingEnginePlugin::MatchEngine*>(engine->matchEngine.get());
        ASSERT_NE(simulator, nullptr);
        EXPECT_EQ(simulator->getExchange(), c.futuresType);
        // The name is copied first because the lookup after the reset can no longer read it from
        // the engine.
        const std::string name = engine->engineName;
        engine.reset();
        EXPECT_TRUE(simulatorEnginesOf(heap(), name).empty()) << "a released engine stops its simulator engine";
    }
}

TEST_F(FuturesEngine, RefusedConstructionsLeaveNothingRegistered) {
    TableSP dividends = table(dividendTableNames, dividendTableTypes);
    // The change function edits the finished config just before construction, for settings that
    // are not passed through keys. It may be empty, which the loop tests before calling it.
    struct Case {
        const char* what;
        int dataType;
        std::vector<std::pair<std::string, ConstantSP>> keys;
        std::function<void(BacktestConfig&)> change;
        TableSP reference;
        std::string expected;
    } cases[] = {
        {"snapshots with trades", 2, {}, {}, futuresReference({{"IF"}}),
         "[PLUGIN::BACKTEST] Invalid data type for futures or option engine."},
        {"ticks", 5, {}, [](BacktestConfig& c) { c.frequency = 1000; }, futuresReference({{"IF"}}),
         "[PLUGIN::BACKTEST] Invalid data type for futures or option engine."},
        {"bars with queue positions", 3, {}, [](BacktestConfig& c) { c.outputQueuePosition = 1; },
         futuresReference({{"IF"}}),
         "[PLUGIN::BACKTEST] Invalid config: not support the outputQueuePosition in minute or day frequency mode."},
        {"a dividend table", 1, {}, [&](BacktestConfig& c) { c.stockDividend = dividends; }, futuresReference({{"IF"}}),
         "[PLUGIN::BACKTEST] Invalid config: not support stockDividend in futures goods backtest engine."},
        {"a reference without commission", 1, {}, {}, without(futuresReference({{"IF"}}), "commission"),
         "[PLUGIN::BACKTEST] Invalid security info: can't get column commission."},
        {"a reference with a CHAR multiplier", 1, {}, {},
         [] {
             // Only the type of column 1, the multiplier, is altered, in a copy of the shared type
             // list. Names and column count stay valid, so the refusal must come from the type
             // check.
             std::vector<DATA_TYPE> types = futuresReferenceTypes;
             types[1] = DT_CHAR;
             return table(futuresReferenceNames, types, 1);
         }(),
         "[PLUGIN::BACKTEST] Invalid security info: invalid type of column multiplier, should be DOUBLE type."},
    };
    for (Case& c : cases) {
        BacktestConfig config = contractConfig(Strategy::futures, c.dataType, c.keys);
        if (c.change) c.change(config);
        const std::string name = uniqueName("refused");
        EXPECT_EQ(outcome([&] { FutureBacktestEngine engine(heap(), name, config, c.reference); }), c.expected) << c.what;
        // Besides the error text, each case checks that no simulator engine stays registered,
        // whichever check refused the config.
        EXPECT_TRUE(simulatorEnginesOf(heap(), name).empty()) << c.what;
    }
}

TEST_F(FuturesEngine, RealTimeTablesAreCheckedByRole) {
    Engine engine = make();
    // Only the position role is filled, with a single column. The error is expected to name that
    // role and to list the complete layout it needs.
    RealTimeOutputTables wrongPosition;
    wrongPosition.position = table({"symbol"}, {DT_STRING});
    EXPECT_EQ(outcome([&] { engine->setRealTimeOutputTable(heap(), wrongPosition); }),
              "[PLUGIN::BACKTEST] wrong table structure for position: the table has 1 columns; expected t"
              "he columns symbol STRING, lastDayLongPosition LONG, lastDayShortPosition LONG, longPositio"
              "n LONG, longPositionAvgPrice DOUBLE, shortPosition LONG, shortPositionAvgPrice DOUBLE, tod"
              "ayBuyVolume LONG, todayBuyValue DOUBLE, todaySellVolume LONG, todaySellValue DOUBLE.");

    BacktestConfig c = contractConfig(Strategy::futures, 1);
    c.isMultiAssetSubEngine = true;
    Engine sub = make(c, futuresReference({{"IF"}}));
    // The accepted layout is derived from the engine's own daily table, so this test keeps working
    // when columns are added there. A sub-engine's table has an extra account column directly
    // after the first.
    const TableSP& daily = sub->positionResult.dailyTable;
    std::vector<std::string> names{daily->getColumnName(0), "account"};
    std::vector<DATA_TYPE> types{daily->getColumnType(0), DT_LONG};
    // The loop starts at 1 because column 0 was already placed ahead of the account column.
    for (int i = 1; i < daily->columns(); ++i) {
        names.push_back(daily->getColumnName(i));
        types.push_back(daily->getColumnType(i));
    }
    RealTimeOutputTables longAccount;
    longAccount.dailyPosition = table(names, types);
    EXPECT_EQ(outcome([&] { sub->setRealTimeOutputTable(heap(), longAccount); }),
              "[PLUGIN::BACKTEST] the first column must be STRING for futures.dailyPosition");
    // Only the type of the account column changes between the two tables. That one step from LONG
    // to STRING turns the refusal into an acceptance.
    types[1] = DT_STRING;
    RealTimeOutputTables good;
    good.dailyPosition = table(names, types);
    EXPECT_EQ(outcome([&] { sub->setRealTimeOutputTable(heap(), good); }), "ok");
    // Comparing addresses shows that the engine keeps the caller's table itself, so rows it writes
    // will be visible to the caller.
    EXPECT_EQ(sub->realTimeOutputTables.dailyPosition.get(), good.dailyPosition.get());
}

TEST_F(FuturesEngine, SubscriptionsEndWithInitialize) {
    Engine engine = make();
    initialize(*engine, {{"snapshot", lastPriceMetric()}});
    // The identical call was accepted inside the callback a moment ago, so the refusal depends on
    // the phase and not on the arguments.
    EXPECT_EQ(outcome([&] { engine->subscribeIndicator(heap(), "snapshot", lastPriceMetric(), ""); }),
              "[PLUGIN::BACKTEST] Invoke subscribeIndicator should in initialize function.");
}

TEST_F(FuturesEngine, AKlineSubscriptionMakesItsStreamEngineAndTearDownDropsIt) {
    Engine engine = make(3);
    initialize(*engine, {{"kline", lastPriceMetric("close")}});
    resubscribe(*engine);
    // Stream engines are named after the engine, the word reactiveState and the subscribed kind.
    // The tests look them up by this exact text.
    const std::string kline = engine->engineName + "_reactiveState_kline";
    EXPECT_TRUE(streamEngineExists(kline));
    // The recorded arguments are consumed by the run. Leftover entries would mean that a
    // subscription had not been carried out.
    EXPECT_TRUE(engine->indicatorInfo.subIndicatorArgs.empty());
    // The simulator engine dropped first by someone else is no error, the indicators still go.
    std::vector<ConstantSP> drop{engine->matchEngine};
    // This stops the simulator engine behind the engine's back. The tear-down must then cope with
    // a simulator that is no longer there and still go on to the indicators.
    simulatorPlugin().stopMatchEngine2(heap(), drop);
    EXPECT_TRUE(engine->Uninitialize(heap())->getBool());
    EXPECT_FALSE(streamEngineExists(kline));
    EXPECT_TRUE(simulatorEnginesOf(heap(), engine->engineName).empty());
    // A stream engine the user dropped already is no error either.
    EXPECT_TRUE(engine->Uninitialize(heap())->getBool());
}

TEST_F(FuturesEngine, ABatchSubscriptionIsConsumedAndTheOnesBehindItStillRun) {
    // The optimize key sends the snapshot subscription to batch computation. The other two keys, a
    // snapshot callback mode of 1 and a bar length, are what permits the snapshot_kline kind.
    Engine engine = make(1, {{"enableIndicatorOptimize", flag(true)},
                             {"callbackForSnapshot", i32(1)},
                             {"frequency", i32(60000)}});
    initialize(*engine, {{"snapshot", lastPriceMetric()}, {"snapshot_kline", lastPriceMetric()}});
    resubscribe(*engine);
    EXPECT_TRUE(engine->indicatorInfo.subIndicatorArgs.empty());
    // The two subscriptions take different routes. The snapshot one ends as an enabled computation
    // with no stream engine, and the snapshot_kline one behind it still gets a stream engine.
    EXPECT_TRUE(engine->indicatorInfo.record(IndicatorKind::snapshot).computation.enabled);
    const std::string snapshotKline = engine->engineName + "_reactiveState_snapshot_kline";
    EXPECT_TRUE(streamEngineExists(snapshotKline));
    EXPECT_FALSE(streamEngineExists(engine->engineName + "_reactiveState_snapshot"));
    engine->Uninitialize(heap());
    EXPECT_FALSE(streamEngineExists(snapshotKline));
}

TEST_F(FuturesEngine, JitSubscriptionsMakeTheirClassAndInstancesOnce) {
    BacktestConfig c = contractConfig(Strategy::futures, 1,
                                      {{"enableIndicatorOptimize", flag(true)},
                                       {"callbackForSnapshot", i32(1)},
                                       {"frequency", i32(60000)}});
    c.jit = true;
    Engine engine = make(c, futuresReference({{"IF"}}));
    // The arguments are written straight into the list and the implementation is called directly,
    // so this test needs no compiled initialize callback.
    engine->indicatorInfo.subIndicatorArgs = {{"snapshot", "", lastPriceMetric()},
                                              {"snapshot_kline", "", lastPriceMetric()}};
    TableSP quotes = table(engine->quotationBuffer.names, engine->quotationBuffer.types);
    engine->subscribeIndicatorImpl(heap(), quotes);
    EXPECT_TRUE(engine->indicatorInfo.subIndicatorArgs.empty());
    // The snapshot bars' indicators have a pool of their own: onBar takes them beside onSnapshot's.
    for (auto [cls, pool] : {std::pair{&engine->jitField.indicatorClass, &engine->jitField.indicatorInstances},
                             std::pair{&engine->jitField.snapshotBarIndicatorClass,
                                       &engine->jitField.snapshotBarIndicatorInstances}}) {
        // An assertion and not an expectation, because back() on an empty pool below would be
        // undefined. With two subscriptions, a shared pool would hold 1024.
        ASSERT_EQ(pool->size(), 512u) << "512 per subscription, each made once";
        EXPECT_EQ((*cls)->getName(), "FutureOnBarIndicator");
        EXPECT_EQ((*cls)->getAttributeCount(), 2);
        const JITInstanceSP& instance = pool->back();
        // Ties each pool to the class of the same pair. Both classes carry the same name, so only
        // the address can tell whether an instance belongs to the right one.
        EXPECT_EQ(instance->getHalcyraClass(), cls->get());
        EXPECT_TRUE(instance->getAttribute(1).isNull()) << "every attribute starts null";
    }
    EXPECT_NE(engine->jitField.indicatorClass.get(), engine->jitField.snapshotBarIndicatorClass.get());
    engine->Uninitialize(heap());
}

TEST_F(FuturesEngine, JitContextAndClasses) {
    BacktestConfig c = contractConfig(Strategy::futures, 1);
    c.jit = true;
    DictionarySP userContext = dictionary();
    // The key engine is one of four names the context reserves, so a user dictionary that contains
    // it has to be refused.
    userContext->set("engine", i64(1));
    c.configDict->set("context", userContext);
    const std::string refused = uniqueName("jit");
    EXPECT_EQ(outcome([&] { FutureBacktestEngine engine(heap(), refused, c, futuresReference({{"IF"}})); }),
              "[PLUGIN::BACKTEST] Invalid config: config context dictionary should't have these keys: tradeTime, "
              "tradeDate, barTime, engine.");
    EXPECT_TRUE(simulatorEnginesOf(heap(), refused).empty());

    userContext = dictionary();
    userContext->set("window", i32(5));
    userContext->set("seen", str(""));
    // The config is reused with a fresh dictionary, so the only difference from the refused
    // construction is the set of context keys.
    c.configDict->set("context", userContext);
    Engine engine = make(c, futuresReference({{"IF"}}));
    const JITInstanceSP& context = engine->commonContext.contextInstance;
    HalcyraClass* cls = context->getHalcyraClass();
    EXPECT_EQ(cls->getName(), "futureContext");
    std::vector<std::string> fields;
    for (int i = 0; i < cls->getAttributeCount(); ++i) fields.push_back(cls->getAttributeName(i));
    // The four built-in fields come first and the user's keys follow in the order they were set.
    // The index reads below rely on this: 1 is tradeDate, 2 is barTime and 3 is engine.
    EXPECT_EQ(fields, (std::vector<std::string>{"tradeTime", "tradeDate", "barTime", "engine", "window", "seen"}));
    EXPECT_EQ(context->getAttribute(1).value.intVal, JAN_3);
    EXPECT_EQ(context->getAttribute(2).value.longVal, 0);
    EXPECT_EQ(context->getAttribute(3).value.longVal, engine->engineId) << "the id, not an address";

    // The compiled initialize reads the start date, bar time 0 and the engine's id.
    FunctionDefSP init = asType<FunctionDef>(HalcyraLib::execute(
        session, "def (ctx) { ctx.seen = string(ctx.tradeDate) + \"/\" + string(ctx.barTime) + \"/\" + string(ctx.engine) }"));
    // The quotation callback takes three arguments, context, message and indicators, while
    // initialize takes the context alone.
    FunctionDefSP quote = asType<FunctionDef>(HalcyraLib::execute(session, "def (ctx, msg, ind) {}"));
    FunctionDefSP none;
    engine->initializeEngine(heap(), init, none, none, quote, none, none, none, none, none, nullptr);
    EXPECT_EQ(context->getMember("seen")->getString(),
              "2023.01.03/1970.01.01T00:00:00.000/" + std::to_string(engine->engineId));

    // Lists attribute names in index order, so the comparisons below fix the position of each
    // attribute as well as its presence.
    auto names = [](const HalcyraClassSP& k) {
        std::vector<std::string> out;
        for (int i = 0; i < k->getAttributeCount(); ++i) out.push_back(k->getAttributeName(i));
        return out;
    };
    EXPECT_EQ(engine->jitField.positionClass->getName(), "FuturePosition");
    EXPECT_EQ(names(engine->jitField.positionClass), generalPositionNames);
    EXPECT_EQ(engine->jitField.portfolioClass->getName(), "MarginlPortfolios");
    EXPECT_EQ(names(engine->jitField.portfolioClass)[1], "margin");
    EXPECT_EQ(names(engine->jitField.portfolioClass).size(), 13u);
    EXPECT_EQ(engine->openOrderDefaultClass->getName(), "openOrderDefault");
    EXPECT_EQ(engine->openOrderQueueClass->getName(), "openOrderOPQ");
    EXPECT_EQ(names(engine->openOrderDefaultClass),
              (std::vector<std::string>{"orderId", "timestamp", "symbol", "price", "totalQty", "openQty", "direction",
                                        "label"}));
}

TEST_F(FuturesEngine, EngineValuesBecomeJitCells) {
    using Velocore::VelocoreValue;
    ConstantSP month = Util::createConstant(DT_MONTH);
    month->setInt(24277);
    VelocoreValue monthCell = AccountEngine::constantToVelocoreValue(month);
    EXPECT_EQ(monthCell.type, Velocore::VT_COUNTER);
    // A month is carried as a reference to the original constant, so the cell must point at that
    // same object. The date below is stored inline as an integer instead.
    EXPECT_EQ(monthCell.value.object, month.get());
    VelocoreValue dateCell = AccountEngine::constantToVelocoreValue(date(2023, 1, 3));
    EXPECT_EQ(dateCell.type, Velocore::VT_DATE);
    EXPECT_EQ(dateCell.value.intVal, JAN_3);
    VelocoreValue shortCell = AccountEngine::constantToVelocoreValue(Util::createNullConstant(DT_SHORT));
    EXPECT_EQ(shortCell.type, Velocore::VT_SHORT);
    EXPECT_TRUE(shortCell.isNull());
    // The null of a SHORT is the smallest value, -32768. Cast to unsigned it reads 0x8000, which
    // checks the stored bits and not just what isNull answers.
    EXPECT_EQ(static_cast<unsigned short>(shortCell.value.shortVal), 0x8000);
    VelocoreValue vectorCell = AccountEngine::constantToVelocoreValue(doubles({1, 2}));
    EXPECT_EQ(vectorCell.type, Velocore::VT_COUNTER);
}

TEST_F(FuturesEngine, AnEmptyOrderListGivesNoIds) {
    Engine engine = make();
    // An order table without rows is a valid request and gives back an empty result, not an error.
    EXPECT_EQ(engine->submitUserOrder(heap(), "", futuresOrders({}), 0, "")->size(), 0);
}

// What the futures engine decides otherwise than the other engines, as its policy hooks answer.
TEST_F(FuturesEngine, TheFuturesRulesAreTheEnginesPolicyHooks) {
    Engine engine = make();
    // Most hooks are asked through a reference to the base class. An answer specific to futures
    // then appears only if the derived class really overrides the hook and does not merely declare
    // a similar function.
    BacktestEngine& base = *engine;
    EXPECT_TRUE(base.checksMarginEveryMinuteOfBarModes());
    EXPECT_FALSE(static_cast<AccountFrame&>(*engine).labelsEmptyQueueOrders());
    EXPECT_TRUE(base.takesStopLossOrders());
    EXPECT_FALSE(base.optionOrderRules());
    EXPECT_TRUE(base.restartsSeqNumbersWithOpenOrders());
}

}  // namespace
}  // namespace bttest
