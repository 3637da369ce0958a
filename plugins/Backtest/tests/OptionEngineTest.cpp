// The options engine up to its first quotation: construction and its refusals, the option
// reference data and their adjustments, the strategy caller with its JIT classes, the shared
// snapshot field list, the indicator columns and the tear-down.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "Callers/UserPolicy.h"
#include "ContractTestSupport.h"
#include "backtest/OptionBacktestEngine.h"
#include "Option/SnapshotFieldList.h"

namespace bttest {
namespace {

using Engine = std::unique_ptr<OptionBacktestEngine>;

// The engines here receive no quotations: a test builds one, runs initialize if it needs the
// strategy caller, and then reads the engine's own fields. The snapshot field list is shared
// between engines, so initialising one with snapshot bars changes what the following tests find
// there.
class OptionsEngine : public ContractFixture {
public:
    Engine make(const BacktestConfig& c, const TableSP& reference) {
        return std::make_unique<OptionBacktestEngine>(heap(), uniqueName("opt"), c, reference);
    }
    // Builds on a single option, OPA, with the reference helper's default values. The keys go
    // through the user config, while jit is set directly on the field.
    Engine make(std::vector<std::pair<std::string, ConstantSP>> keys = {}, bool jit = false) {
        BacktestConfig c = contractConfig(Strategy::option, 1, std::move(keys));
        c.jit = jit;
        return make(c, optionReference({{"OPA"}}));
    }

    // Installs the strategy; initialize subscribes every (kind, metrics) pair.
    static void initialize(Heap* heap, OptionBacktestEngine& engine,
                           std::vector<std::pair<std::string, DictionarySP>> subscriptions = {}) {
        // The callback runs later, from inside initializeEngine. It holds the engine by pointer,
        // so the engine must still be alive then, and its own copy of the subscriptions.
        OptionBacktestEngine* e = &engine;
        FunctionDefSP init = new TestCallback("initialize", [heap, e, subscriptions](std::vector<ConstantSP>&) {
            // Subscribing has to happen inside the callback, because subscribeIndicator refuses
            // calls made once initialize is over.
            for (const auto& [kind, metrics] : subscriptions) e->subscribeIndicator(heap, kind, metrics, "");
        });
        FunctionDefSP quote = new TestCallback("quote", [](std::vector<ConstantSP>&) {});
        FunctionDefSP none;
        // Only an engine with callbackForSnapshot set gets a function in the third slot; for the
        // others that slot stays empty.
        const bool snapshotBars = engine.snapshotMode.callbackForSnapshot != 0;
        engine.initializeEngine(heap, init, none, snapshotBars ? quote : none, quote, none, none, none, none, none,
                                nullptr);
    }

    // Joins value and type, as in "10:DOUBLE", so a right number stored under the wrong type fails
    // the comparison too.
    static std::string member(OptionBacktestEngine& engine, const std::string& symbol, const std::string& key) {
        ConstantSP contract = engine.securityReference->getMember(symbol);
        ConstantSP value = contract->getMember(key);
        return value->getString() + ":" + Util::getDataTypeString(value->getType());
    }
};

// Each case must fail inside the constructor with its exact text and leave no simulator engine
// behind under the name it used.
TEST_F(OptionsEngine, RefusedConstructionsLeaveNothingRegistered) {
    // The second flag of optionReference adds the adjustment columns. The ex-date is fixed at
    // JAN_3 + 2, so the cases differ only in the adjusted strike and multiplier.
    auto adjusted = [](double strike, double multiplier) {
        return optionReference({{"OPA", 1, 1, 100, 10, JAN_3 + 20, "", JAN_3 + 2, strike, multiplier}}, false, true);
    };
    // Overwrites the cell after the table is built, which lets a case plant a null, a NaN or a
    // huge number in one column and keep the rest valid.
    auto withValue = [](const char* column, double value) {
        TableSP reference = optionReference({{"OPA"}});
        reference->getColumn(std::string(column))->setDouble(0, value);
        return reference;
    };
    // The upper bound is inclusive, the lower one is not. adjMultiplier meets two checks: −1 is
    // stopped by the positive check with its own text, while 1e300 passes that one and is stopped
    // by the range.
    const std::string range = ", should be above 0 and at most 1e+15.";
    struct Case {
        const char* what;
        int dataType;
        bool dividends;
        TableSP reference;
        std::string expected;
    } cases[] = {
        {"a dividend table", 1, true, optionReference({{"OPA"}}),
         "[PLUGIN::BACKTEST] Invalid config: not support stockDividend in option backtest."},
        {"asset type 4", 1, false, optionReference({{"OPA", 4}}),
         "[PLUGIN::BACKTEST] Invalid security info: underlyingAssetType should be 1, 2 or 3."},
        {"option type 3", 1, false, optionReference({{"OPA", 1, 3}}),
         "[PLUGIN::BACKTEST] Invalid security info: option type should be 1(call) or 2(put)."},
        {"adjStrikePrice 0", 1, false, adjusted(0, 12), "[PLUGIN::BACKTEST] adjStrikePrice and adjMultiplier must be positive."},
        {"adjMultiplier -1", 1, false, adjusted(90, -1),
         "[PLUGIN::BACKTEST] adjStrikePrice and adjMultiplier must be positive."},
        {"adjMultiplier 1e300", 1, false, adjusted(90, 1e300),
         "[PLUGIN::BACKTEST] Invalid security info: adjMultiplier of OPA is 1e+300" + range},
        {"strikePrice 0", 1, false, withValue("strikePrice", 0),
         "[PLUGIN::BACKTEST] Invalid security info: strikePrice of OPA is 0" + range},
        {"multiplier NaN, kept as null", 1, false, withValue("multiplier", std::nan("")),
         "[PLUGIN::BACKTEST] Invalid security info: multiplier of OPA is null" + range},
        {"marginRatio null", 1, false, withValue("marginRatio", NULL_DOUBLE),
         "[PLUGIN::BACKTEST] Invalid security info: marginRatio of OPA is null" + range},
        {"tradeUnit 1e308", 1, false, withValue("tradeUnit", 1e308),
         "[PLUGIN::BACKTEST] Invalid security info: tradeUnit of OPA is 1e+308" + range},
        {"exDate without adjMultiplier", 1, false, without(adjusted(90, 12), "adjMultiplier"),
         "[PLUGIN::BACKTEST] Invalid security info: can't get column adjMultiplier."},
        {"snapshots with trades", 2, false, optionReference({{"OPA"}}),
         "[PLUGIN::BACKTEST] Invalid data type for futures or option engine."},
    };
    for (Case& c : cases) {
        BacktestConfig config = contractConfig(Strategy::option, c.dataType);
        // The table carries column names and types but is given no dividends: its presence alone
        // is refused.
        if (c.dividends) config.stockDividend = table(dividendTableNames, dividendTableTypes);
        const std::string name = uniqueName("refused");
        // The engine lives only inside the lambda. Should a construction succeed by mistake, the
        // outcome would read "ok" and the engine would be gone again before the registry is looked
        // at.
        EXPECT_EQ(outcome([&] { OptionBacktestEngine engine(heap(), name, config, c.reference); }), c.expected) << c.what;
        EXPECT_TRUE(simulatorEnginesOf(heap(), name).empty()) << c.what;
    }
}

TEST_F(OptionsEngine, ReferenceRowsBecomeOptionDictionaries) {
    // OPA and OPB share a last trading day but only OPA has an underlying code; OPC expires ten
    // days later. The flag after the rows adds the underlyingCode column.
    TableSP reference = optionReference({{"OPA", 2, 1, 100, 10, JAN_3 + 20, "IF"},
                                         {"OPB", 3, 2, 200, 5, JAN_3 + 20, ""},
                                         {"OPC", 1, 2, 300, 5, JAN_3 + 30, "510050"}},
                                        true);
    Engine engine = make(contractConfig(Strategy::option, 1), reference);
    ConstantSP keys = static_cast<Dictionary*>(engine->securityReference->getMember("OPA").get())->keys();
    EXPECT_EQ(engine->securityReference->size(), 3);
    EXPECT_EQ(member(*engine, "OPA", "underlyingAssetType"), "2:INT");
    EXPECT_EQ(member(*engine, "OPB", "type"), "2:INT");
    EXPECT_EQ(member(*engine, "OPC", "strikePrice"), "300:DOUBLE");
    EXPECT_EQ(member(*engine, "OPA", "lastTradingDay"), "2023.01.23:DATE");
    EXPECT_EQ(member(*engine, "OPA", "underlyingCode"), "IF:STRING");
    // Options without an underlying code have no last-trading-day entry.
    using Entries = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(engine->lastTradingDayUnderlyings.size(), 2u);
    // The map leads from a last trading day to its (symbol, underlying code) pairs. Day JAN_3 + 20
    // lists OPA alone, since the empty code of OPB keeps it out.
    EXPECT_EQ(engine->lastTradingDayUnderlyings[JAN_3 + 20], (Entries{{"OPA", "IF"}}));
    EXPECT_EQ(engine->lastTradingDayUnderlyings[JAN_3 + 30], (Entries{{"OPC", "510050"}}));

    Engine withoutCodes = make(contractConfig(Strategy::option, 1), optionReference({{"OPA"}}));
    EXPECT_TRUE(withoutCodes->lastTradingDayUnderlyings.empty());
    // Without the column the entry may be either absent or null; both count as having no code.
    EXPECT_TRUE(withoutCodes->securityReference->getMember("OPA")->getMember("underlyingCode")->isNothing() ||
                withoutCodes->securityReference->getMember("OPA")->getMember("underlyingCode")->isNull());

    std::unordered_map<std::string, Strategy> assets;
    // Fills the caller's map with one entry per option of the reference data, each pointing to the
    // option strategy.
    engine->setSymbolAssetMap(assets);
    EXPECT_EQ(assets.size(), 3u);
    EXPECT_EQ(assets["OPB"], Strategy::option);
}

TEST_F(OptionsEngine, AnAdjustmentAppliesOnceAtTheFirstDateOnOrAfterItsExDate) {
    TableSP reference = optionReference({{"OPA", 1, 1, 100, 10, JAN_3 + 20, "", JAN_3 + 4, 90, 12},
                                         {"OPB", 1, 1, 100, 10, JAN_3 + 20, "", NULL_INT, 80, 15}},
                                        false, true);
    Engine engine = make(contractConfig(Strategy::option, 1), reference);
    EXPECT_EQ(engine->pendingAdjustments.size(), 1u) << "a null exDate adjusts nothing";
    // Positions hold their own strike and multiplier besides those in the reference dictionary, so
    // an adjustment has to reach both. The pointers are shared with the engine's maps, which lets
    // the test watch the change.
    auto longSide = std::make_shared<OptionPosition>("OPA", engine->securityReference);
    auto shortSide = std::make_shared<OptionPosition>("OPA", engine->securityReference);
    engine->longPositions["OPA"] = longSide;
    engine->shortPositions["OPA"] = shortSide;

    // One day short of the ex-date JAN_3 + 4, so the multiplier stays at 10.
    engine->adjustOptionSecrRef(JAN_3 + 3);
    EXPECT_EQ(member(*engine, "OPA", "multiplier"), "10:DOUBLE");
    // The ex-date itself had no data: the next trading date takes it.
    engine->adjustOptionSecrRef(JAN_3 + 6);
    EXPECT_EQ(member(*engine, "OPA", "multiplier"), "12:DOUBLE");
    EXPECT_EQ(member(*engine, "OPA", "strikePrice"), "90:DOUBLE");
    EXPECT_EQ(longSide->multiplier, 12);
    EXPECT_EQ(shortSide->strikePrice, 90);
    EXPECT_TRUE(engine->pendingAdjustments.empty());
    EXPECT_EQ(member(*engine, "OPB", "multiplier"), "10:DOUBLE");

    // Applied once: a later date leaves values set since alone.
    engine->securityReference->getMember("OPA")->set(str("multiplier"), f64(11));
    // Applying the adjustment again would write 12 over the 11. It does not, because the entry
    // left pendingAdjustments when it was applied.
    engine->adjustOptionSecrRef(JAN_3 + 7);
    EXPECT_EQ(member(*engine, "OPA", "multiplier"), "11:DOUBLE");

    // An adjustment whose option is gone from the reference data stays pending.
    engine->pendingAdjustments["GONE"] = AdjustSecuRefInfo{JAN_3, 1, 1};
    // GONE has been due since JAN_3 but has no dictionary to change; adjustSecrRef raises an error
    // instead of skipping it.
    EXPECT_EQ(outcome([&] { engine->adjustSecrRef(JAN_3 + 8); }),
              "[PLUGIN::BACKTEST] Fail to update security reference data.");
    EXPECT_EQ(engine->pendingAdjustments.size(), 1u);
}

TEST_F(OptionsEngine, AdjustmentsGoInAscendingSymbolOrder) {
    // The first symbol in order whose entry is missing stops the walk: the ones before it are done.
    TableSP reference = optionReference({{"OPC", 1, 1, 100, 10, JAN_3 + 20, "", JAN_3, 90, 12},
                                         {"OPA", 1, 1, 100, 10, JAN_3 + 20, "", JAN_3, 90, 12}},
                                        false, true);
    Engine engine = make(contractConfig(Strategy::option, 1), reference);
    // The table lists OPC before OPA, and OPB is added last. Walking in table order would have
    // changed OPC before the failure; in symbol order OPA is done, OPB fails and OPC is not
    // reached.
    engine->pendingAdjustments["OPB"] = AdjustSecuRefInfo{JAN_3, 1, 1};
    EXPECT_EQ(outcome([&] { engine->adjustSecrRef(JAN_3); }), "[PLUGIN::BACKTEST] Fail to update security reference data.");
    // The failure rolls nothing back: OPA keeps its new multiplier of 12.
    EXPECT_EQ(member(*engine, "OPA", "multiplier"), "12:DOUBLE");
    EXPECT_EQ(member(*engine, "OPC", "multiplier"), "10:DOUBLE");
}

TEST_F(OptionsEngine, TheSnapshotFieldListFollowsTheLastEngineInitialised) {
    // This is the base length only if the engine initialised last, perhaps by an earlier test, had
    // no snapshot bars.
    const size_t initial = onSnapshotFields().names.size();
    Engine bars = make({{"callbackForSnapshot", i32(1)}, {"frequency", i32(60000)}});
    initialize(heap(), *bars);
    EXPECT_EQ(onSnapshotFields().names.size(), initial + 5);
    EXPECT_EQ(onSnapshotFields().names.back(), "volume");
    // Another mode that also builds bars: the five bar fields are already there and must not be
    // appended a second time, which would give initial + 10.
    Engine again = make({{"callbackForSnapshot", i32(2)}, {"frequency", i32(60000)}});
    initialize(heap(), *again);
    EXPECT_EQ(onSnapshotFields().names.size(), initial + 5) << "added once";
    // An engine without bars takes the five fields out again, even though both bar engines still
    // exist. It also restores the list for the tests that follow.
    Engine plain = make();
    initialize(heap(), *plain);
    EXPECT_EQ(onSnapshotFields().names.size(), initial);
}

TEST_F(OptionsEngine, EnginesInitialisedOnManyThreadsAtOnce) {
    const size_t initial = onSnapshotFields().names.size();
    auto run = [this](int mode) {
        // Each thread works in a session of its own, so the two share no heap and meet only in
        // process-wide state such as the field list.
        SessionSP own = HalcyraLib::createSession();
        for (int i = 0; i < 20; ++i) {
            std::vector<std::pair<std::string, ConstantSP>> keys;
            if (mode != 0) keys = {{"callbackForSnapshot", i32(mode)}, {"frequency", i32(60000)}};
            BacktestConfig c = contractConfig(Strategy::option, 1, keys);
            // The engine is local to the loop body: every round constructs, initialises,
            // uninitialises and destroys one, which gives the threads many chances to overlap.
            OptionBacktestEngine engine(own->getHeap(), uniqueName("thr"), c, optionReference({{"OPA"}}));
            initialize(own->getHeap(), engine);
            engine.Uninitialize(own->getHeap());
        }
    };
    std::thread first(run, 1);
    std::thread second(run, 0);
    first.join();
    second.join();
    const size_t length = onSnapshotFields().names.size();
    // Which thread initialises last is open, so both lengths are right. Any other length would
    // mean a list caught half changed or extended twice.
    EXPECT_TRUE(length == initial || length == initial + 5) << length;
    // With the threads joined, one more plain engine brings the list to a known state, whatever
    // the race left behind.
    Engine plain = make();
    initialize(heap(), *plain);
    EXPECT_EQ(onSnapshotFields().names.size(), initial);
}

TEST_F(OptionsEngine, TheStrategyCallerGetsTheContextAndTheJitClasses) {
    Engine interpreted = make();
    initialize(heap(), *interpreted);
    ASSERT_TRUE(interpreted->userPolicy != nullptr);
    // In interpreted mode the context is a dictionary, and the strategy finds its engine's id
    // under "engine".
    EXPECT_EQ(interpreted->getContextDict()->getMember("engine")->getLong(), interpreted->engineId);
    // The initialize callback has already returned here, so the subscription comes too late.
    EXPECT_EQ(outcome([&] { interpreted->subscribeIndicator(heap(), "snapshot", lastPriceMetric(), ""); }),
              "[PLUGIN::BACKTEST] Invoke subscribeIndicator should in initialize function.");

    // tradeDate is one of the keys the engine fills in itself, so a user context may not bring it
    // along.
    DictionarySP badContext = dictionary();
    badContext->set("tradeDate", i32(1));
    // Construction accepts the context; the refusal comes only when the strategy is initialised.
    Engine refused = make({{"context", badContext}}, true);
    EXPECT_EQ(outcome([&] { initialize(heap(), *refused); }),
              "[PLUGIN::BACKTEST] Invalid config: config context dictionary should't have these keys: tradeTime, "
              "tradeDate, barTime, engine.");

    Engine jit = make({}, true);
    // JIT mode is given functions defined in script here, not the TestCallback objects that the
    // initialize helper installs.
    FunctionDefSP init = asType<FunctionDef>(HalcyraLib::execute(session, "def (ctx) {}"));
    FunctionDefSP quote = asType<FunctionDef>(HalcyraLib::execute(session, "def (ctx, msg, ind) {}"));
    FunctionDefSP none;
    jit->initializeEngine(heap(), init, none, none, quote, none, none, none, none, none, nullptr);
    // Lists the attributes in index order, so the comparisons below check the order of the fields
    // as well as their names.
    auto names = [](const HalcyraClassSP& k) {
        std::vector<std::string> out;
        for (int i = 0; i < k->getAttributeCount(); ++i) out.push_back(k->getAttributeName(i));
        return out;
    };
    EXPECT_EQ(jit->positionClass->getName(), "OptionPosition");
    EXPECT_EQ(names(jit->positionClass), generalPositionNames);
    EXPECT_EQ(jit->portfolioClass->getName(), "OptionTotalPortfolios");
    EXPECT_EQ(names(jit->portfolioClass), optionPortfolioNames);
    EXPECT_EQ(jit->userOrderClass->getName(), "UserOrder");
    EXPECT_EQ(names(jit->userOrderClass), optionEngineUserOrderNames);
    // The cast tells the two callers apart: it yields null unless the engine installed the JIT
    // one, and the context instance is reachable only through that type.
    auto* policy = dynamic_cast<UserPolicyJIT*>(jit->userPolicy.get());
    ASSERT_NE(policy, nullptr);
    const auto& context = policy->contextInstance;
    HalcyraClass* cls = context->getHalcyraClass();
    // Attributes are found by index, and the value has to be read through the member that fits its
    // type: longVal for the engine id, intVal for the date.
    EXPECT_EQ(context->getAttribute(cls->getAttributeIndex("engine")).value.longVal, jit->engineId);
    // The trade date is in place before any quotation has arrived.
    EXPECT_EQ(context->getAttribute(cls->getAttributeIndex("tradeDate")).value.intVal, JAN_3);
}

TEST_F(OptionsEngine, IndicatorTablesAreCheckedAgainstTheQueuedSubscriptions) {
    Engine engine = make({{"callbackForSnapshot", i32(1)}, {"frequency", i32(60000)}});
    // The queue is filled by hand and the engine is not initialised, so the table check sees
    // exactly these two subscriptions.
    engine->indicatorInfo.subIndicatorArgs = {{"snapshot", "", lastPriceMetric()}, {"snapshot_kline", "", lastPriceMetric()}};
    RealTimeOutputTables wrong;
    // The metric dictionary has one entry, m, so the table needs symbol and m. The snapshot table
    // is left unset and raises no complaint.
    wrong.snapshotKlineIndicators = table({"symbol"}, {DT_STRING});
    EXPECT_EQ(outcome([&] { engine->setRealTimeOutputTable(heap(), wrong); }),
              "[PLUGIN::BACKTEST] wrong table structure for snapshot_ohlc: the table has 1 columns; expec"
              "ted the columns symbol STRING, m DOUBLE.");
    RealTimeOutputTables good;
    good.snapshotIndicators = table({"symbol", "m"}, {DT_STRING, DT_DOUBLE});
    good.klineIndicators = table({"symbol"}, {DT_STRING});  // no kline subscription: not checked
    EXPECT_EQ(outcome([&] { engine->setRealTimeOutputTable(heap(), good); }), "ok");
    // The engine keeps the very table it was handed, not a copy, so its rows reach the object the
    // caller holds.
    EXPECT_EQ(engine->realTimeOutputTables.snapshotIndicators.get(), good.snapshotIndicators.get());
}

TEST_F(OptionsEngine, IndicatorColumnsOfTheCaller) {
    Engine none = make();
    initialize(heap(), *none);
    // With no subscription the answer is still a table: a lone symbol column without rows.
    TableSP fallback = asType<Table>(none->genIndicatorColumns(heap(), ""));
    EXPECT_EQ(fallback->columns(), 1);
    EXPECT_EQ(fallback->getColumnName(0), "symbol");
    EXPECT_EQ(fallback->getColumnType(0), DT_SYMBOL);
    EXPECT_EQ(fallback->rows(), 0);

    Engine both = make({{"callbackForSnapshot", i32(1)}, {"frequency", i32(60000)}});
    DictionarySP barMetrics = dictionary();
    barMetrics->set(str("b1"), parsedMetric("mavg(lastPrice, 2)"));
    barMetrics->set(str("b2"), parsedMetric("mavg(lastPrice, 3)"));
    initialize(heap(), *both, {{"snapshot", lastPriceMetric()}, {"snapshot_kline", barMetrics}});
    // Works from the names and types of the quotation buffer. Afterwards the queue of
    // subscriptions is empty, each having been dealt with.
    both->initAgainToSubIndicator(heap(), table(both->quotationBuffer.names, both->quotationBuffer.types));
    EXPECT_TRUE(both->indicatorInfo.subIndicatorArgs.empty());
    // An empty kind is enough for an engine without subscriptions, but with two it does not say
    // which one is meant.
    EXPECT_EQ(outcome([&] { both->genIndicatorColumns(heap(), ""); }),
              "[PLUGIN::BACKTEST] must specify quote when subscribe more than 1 indicator");
    // One column for the symbol plus one per metric: 1 + 1 for the snapshots, 1 + 2 for the bars
    // with b1 and b2.
    EXPECT_EQ(asType<Table>(both->genIndicatorColumns(heap(), "snapshot"))->columns(), 2);
    EXPECT_EQ(asType<Table>(both->genIndicatorColumns(heap(), "snapshot_kline"))->columns(), 3);
    // The bars built from snapshots are no "kline" subscription: that kind answers the symbol alone.
    EXPECT_EQ(asType<Table>(both->genIndicatorColumns(heap(), "kline"))->columns(), 1);
    // Built while the engine exists, because the name is needed once more after the reset.
    const std::string snapshotEngine = both->engineName + "_reactiveState_snapshot";
    EXPECT_TRUE(streamEngineExists(snapshotEngine));
    // Uninitialize clears the simulator engines. The indicator's stream engine is a separate
    // registration, and its removal is checked only after the engine object itself is destroyed.
    EXPECT_TRUE(both->Uninitialize(heap())->getBool());
    EXPECT_TRUE(simulatorEnginesOf(heap(), both->engineName).empty());
    both.reset();
    EXPECT_FALSE(streamEngineExists(snapshotEngine)) << "the caller drops its indicators when released";
}

// What the options engine decides otherwise than the other engines, as its policy hooks answer.
TEST_F(OptionsEngine, TheOptionRulesAreTheEnginesPolicyHooks) {
    Engine engine = make();
    // Asking through the base class shows the answers that code knowing only BacktestEngine would
    // get.
    BacktestEngine& base = *engine;
    EXPECT_TRUE(base.optionOrderRules());
    EXPECT_FALSE(base.takesStopLossOrders());
    EXPECT_EQ(outcome([&] { base.checkAlgoOrder(5); }),
              "[PLUGIN::BACKTEST] Algorithm order type 5 is not one of the option engine's: 0, 8, 9.");
    EXPECT_FALSE(base.restartsSeqNumbersWithOpenOrders()) << "its day end restarts them after the expiry closes";
    EXPECT_FALSE(static_cast<AccountFrame&>(*engine).openOrdersAsJitInstances());
    EXPECT_TRUE(base.takesTimers());
}

}  // namespace
}  // namespace bttest
