// Strategy callers driven by a test owner standing in for the options and crypto engines: the
// callbacks each caller calls and skips, the argument forms, timers, indicators of both mechanisms,
// and the table conversions of the JIT caller.
#include <gtest/gtest.h>

#include "Callers/TableConversions.h"
#include "Callers/UserPolicy.h"
#include "IndicatorTestSupport.h"
#include "hcx/ArrayVector.h"
#include "hcx/Exceptions.h"
#include "hcx/JitClass.h"
#include "hcx/ScalarFactory.h"
#include "hcx/StreamEngineManager.h"
#include "hcx/Temporal.h"

using namespace bttest;
using Strings = std::vector<std::string>;

namespace {

// The owner's part of the protocol: one table prepared, then one bar group per timestamp.
struct TestOwner {
    // Both members are borrowed: the heap and the caller must outlive this struct, which the tests
    // build as a temporary for a single runBars call.
    Heap* heap;
    UserPolicy& policy;

    // The table is prepared once, then the caller gets one bar group per run of equal tradeTime
    // values. Only neighbouring rows are compared, so the table must have the rows of one time
    // next to each other; otherwise one time would be sent as several groups. Within a group the
    // trade time and the row selection are set before onBar, which works on that selection.
    void runBars(const TableSP& table) {
        policy.prepareTable(heap, table, false);
        ConstantSP times = table->getColumn("tradeTime");
        INDEX start = 0;
        while (start < table->rows()) {
            // The scan starts at the group's own first row, which equals itself, so a group has at
            // least one row and start moves forward on each pass. With two symbols a minute, start
            // 0 stops at end 2, and the selection made from (start, end - start) is rows 0 and 1.
            INDEX end = start;
            while (end < table->rows() && times->getLong(end) == times->getLong(start)) ++end;
            VectorSP rows = Util::createIndexVector(start, end - start);
            policy.setTradeTime(times->getLong(start));
            policy.selectRows(rows, nullptr, true, 0);
            policy.onBar(heap, nullptr, times->getLong(start));
            start = end;
        }
    }
};

// Makes a new dictionary on each call, so two callers do not write into one context. The three
// entries are given values of the types date and timestamp from the start, with zero as a
// placeholder until the caller sets the times.
DictionarySP strategyContext() {
    DictionarySP context = dictionary();
    context->set("tradeDate", new Date(0));
    context->set("tradeTime", new Timestamp(0));
    context->set("barTime", new Timestamp(0));
    return context;
}

}  // namespace

// One engine and one call log shared by the callbacks of a test. The log keeps growing across
// callers, so a test that compares it after a second scenario clears it first.
struct CallerFixture : IndicatorFixture {
    std::unique_ptr<TestAssetEngine> engine = std::make_unique<TestAssetEngine>(heap(), "caller", config(3));
    Strings calls;

    // Builds a callback that writes its call as text: the name, the number of arguments, then the
    // kind and size of each argument after the first. The first is the strategy context and is
    // only counted. A call with the context, a table of two rows and a void value becomes
    // "onBar(3,table2,void)". The callback holds a pointer to the fixture, so it must not be
    // called after the test ends.
    FunctionDefSP recorder(const std::string& name) {
        return new TestCallback(name, [this, name](std::vector<ConstantSP>& args) {
            std::string text = name + "(" + std::to_string(args.size());
            for (size_t i = 1; i < args.size(); ++i) {
                // The empty pointer has to be ruled out before the other tests, since they call
                // through it. An empty pointer reads "null" while a void value reads "void", so
                // the log tells the two apart.
                const ConstantSP& a = args[i];
                text += a.isNull() ? ",null" : a->isTable() ? ",table" + std::to_string(a->rows())
                                              : a->isDictionary() ? ",dict" + std::to_string(a->size())
                                              : a->isNothing() || a->getType() == DT_VOID ? ",void"
                                                                                            : "," + a->getString();
            }
            calls.push_back(text + ")");
        });
    }
    // The text must evaluate to a function definition, because the result of running it is cast to
    // one and handed out as a callback.
    FunctionDefSP script(const std::string& text) { return asType<FunctionDef>(HalcyraLib::execute(session, text)); }

    std::shared_ptr<UserPolicyInterpreter> interpreter(CallbackMap callbacks, bool msgAsTable = false,
                                                       DictionarySP context = strategyContext()) {
        // The flag lives in the engine's config, which the callers of one test share, so it is set
        // before the caller is built. Each call also replaces engine->userPolicy: the engine then
        // answers with the newest caller, while older ones stay usable through the pointer
        // returned here.
        engine->config.msgAsTable = msgAsTable;
        auto policy = std::make_shared<UserPolicyInterpreter>(engine.get());
        policy->setCallbacks(callbacks, context);
        engine->userPolicy = policy;
        return policy;
    }
    static CallbackMap all(FunctionDefSP onBar, FunctionDefSP onSnapshot = nullptr) {
        CallbackMap map;
        // Fills the kinds numbered 0 to 7 with null before the two quotation callbacks are put in.
        // The interpreting caller accepts a map with kinds missing, but the JIT caller looks them
        // up with a call that throws, so a kind added to the enum needs this bound raised too.
        for (int k = 0; k < 8; ++k) map[static_cast<UserCallbackType>(k)] = nullptr;
        map[UserCallbackType::onBar] = onBar;
        map[UserCallbackType::onSnapshot] = onSnapshot;
        return map;
    }
};

TEST_F(CallerFixture, AQuotationCallbackIsRequired) {
    CallbackMap none{{UserCallbackType::initialize, recorder("initialize")}};
    auto policy = std::make_shared<UserPolicyInterpreter>(engine.get());
    DictionarySP context = strategyContext();
    // The refusal comes after the context and the callbacks have been stored: the checks below
    // read the context back and run initialize on the same caller, although setCallbacks threw.
    EXPECT_EQ(outcome([&] { policy->setCallbacks(none, context); }),
              "setCallbacks: [PLUGIN::BACKTEST] onBar and onSnaphot are both null");
    EXPECT_EQ(policy->getContext().get(), context.get());
    engine->userPolicy = policy;
    EXPECT_EQ(engine->getContextDict().get(), context.get()) << "the engine answers with its caller's context";
    EXPECT_EQ(context->getMember("engine")->getLong(), engine->engineId);
    policy->initialize(heap());
    EXPECT_EQ(calls, Strings{"initialize(1)"});
}

TEST_F(CallerFixture, AbsentCallbacksAreSkippedAndArgumentsCutBackAfterAnError) {
    bool fail = true;
    // The call is logged before the throw, so the failing call appears in the log as well. The
    // flag is captured by reference, which lets the test turn the error off between two calls of
    // the same callback.
    FunctionDefSP onBar = new TestCallback("onBar", [&](std::vector<ConstantSP>& args) {
        calls.push_back("onBar(" + std::to_string(args.size()) + ")");
        if (fail) throw RuntimeException("strategy error");
    });
    // Only onBar is given: the kinds missing from the map and the null ones are skipped.
    auto policy = interpreter({{UserCallbackType::onBar, onBar}}, true);
    for (auto call : {&UserPolicy::initialize, &UserPolicy::beforeTrade, &UserPolicy::afterTrade}) {
        EXPECT_EQ(outcome([&] { (policy.get()->*call)(heap()); }), "ok");
    }
    EXPECT_EQ(outcome([&] { policy->onOrder(heap(), dictionary()); }), "ok");
    EXPECT_EQ(outcome([&] { policy->onTrade(heap(), dictionary()); }), "ok");
    EXPECT_EQ(outcome([&] { policy->finalize(heap()); }), "ok");

    TableSP table = bars(*engine, 0, 2);
    policy->prepareTable(heap(), table, false);
    policy->selectRows(Util::createIndexVector(0, 2), nullptr, true, 0);
    // The strategy's own error passes through onBar unchanged. The two arguments added for the
    // call must still be removed on that path: if they stayed, the next call would start from
    // three and reach the callback with five instead of three.
    EXPECT_EQ(outcome([&] { policy->onBar(heap(), nullptr, 0); }), "strategy error");
    EXPECT_EQ(policy->args.size(), 1u) << "cut back to the context";
    fail = false;
    policy->onBar(heap(), nullptr, 0);
    EXPECT_EQ(calls, (Strings{"onBar(3)", "onBar(3)"}));
}

TEST_F(CallerFixture, DueTimersRunBeforeTheCallbackInEveryForm) {
    const int day = IND_DAY;
    // Replacing onTimeData with a fresh value also clears the record of timers that have already
    // fired, so a test can arm the same caller again and see the timer run once more on the same
    // day.
    auto arm = [&](UserPolicy& policy, bool dayMode) {
        policy.onTimeData = OnTimeData();
        policy.onTimeData.dayMode = dayMode;
        if (dayMode) {
            policy.onTimeData.dates.insert(day);
            policy.onTimeData.dayCallback = recorder("dayTimer");
        } else {
            // Bar and snapshot timers are stored per date with a time of day in milliseconds: 9 *
            // 3600000 + 1800000 is 34200000, which is 9:30 and matches nineThirty below.
            policy.onTimeData.timersByDate[day].push_back(OnTimeInfo{true, 9 * 3600000 + 1800000, recorder("timer")});
        }
    };
    const long long nineThirty = at(day, 9, 30);
    TableSP table = bars(*engine, 0, 3);  // 6 rows

    // Table form: the timer gets the callback's three arguments, once, before it.
    auto asTable = interpreter(all(recorder("onBar")), true);
    arm(*asTable, false);
    asTable->prepareTable(heap(), table, false);
    asTable->selectRows(Util::createIndexVector(0, 2), nullptr, true, 0);
    asTable->onBar(heap(), nullptr, 0);
    asTable->onBar(heap(), nullptr, nineThirty);
    asTable->onBar(heap(), nullptr, nineThirty);
    EXPECT_EQ(calls, (Strings{"onBar(3,table2,void)", "timer(3,table2,void)", "onBar(3,table2,void)",
                              "onBar(3,table2,void)"}))
        << "no timers at time 0; a timer fires once a day";

    // No container: dictionaries, the timer first.
    calls.clear();
    auto dicts = interpreter(all(recorder("onBar")));
    arm(*dicts, false);
    dicts->prepareTable(heap(), table, false);
    dicts->selectRows(Util::createIndexVector(0, 2), nullptr, true, 0);
    dicts->onBar(heap(), nullptr, nineThirty + 1);
    EXPECT_EQ(calls, (Strings{"onBar(3,dict2,void)"})) << "a bar timer fires at its exact time only";
    calls.clear();
    // Armed again so that the call at the exact time starts from a fresh timer, whatever the late
    // bar before it left behind.
    arm(*dicts, false);
    dicts->onBar(heap(), nullptr, nineThirty);
    EXPECT_EQ(calls, (Strings{"timer(3,dict2,void)", "onBar(3,dict2,void)"}));

    // Snapshot pieces: three messages, the timer before each piece.
    calls.clear();
    auto pieces = interpreter(all(nullptr, recorder("onSnapshot")));
    arm(*pieces, false);
    SnapshotMsgDict msgs;
    msgs.init({"symbol"}, {DT_STRING});
    for (const char* symbol : {"000001.XSHE", "600000.XSHG", "600036.XSHG"}) {
        // The container must grow before the write, because values[count] does not exist once
        // count equals capacity. The count goes up only after the row and its symbol are filled
        // in, so it covers finished messages only.
        if (msgs.count == msgs.capacity) msgs.expand();
        msgs.values[msgs.count][0]->setString(symbol);
        msgs.symbols[msgs.count] = symbol;
        ++msgs.count;
    }
    pieces->prepareTable(heap(), table, false);
    pieces->selectRows(Util::createIndexVector(0, 3), nullptr, false, 1);
    pieces->onSnapshot(heap(), &msgs, true, nineThirty + 1);
    EXPECT_EQ(calls, (Strings{"timer(3,dict1,void)", "onSnapshot(3,dict1,void)", "timer(3,dict1,void)",
                              "onSnapshot(3,dict1,void)", "timer(3,dict1,void)", "onSnapshot(3,dict1,void)"}));
    // The call uses up the messages and sets the count back to zero, so the container can be
    // filled again from its first row.
    EXPECT_EQ(msgs.count, 0);
    calls.clear();
    arm(*pieces, false);
    pieces->onSnapshot(heap(), &msgs, true, nineThirty);
    EXPECT_TRUE(calls.empty()) << "a snapshot timer needs a time after its own";

    // Day-frequency mode fires at every quotation of a listed date.
    calls.clear();
    // This caller still has the selection of rows 0 and 1 made earlier, and it still passes a
    // table although the later callers set msgAsTable to false in the shared config. The date
    // after the listed one gets only onBar, which is why the log ends with a call that has no
    // timer before it.
    arm(*asTable, true);
    asTable->onBar(heap(), nullptr, at(day, 15, 0));
    asTable->onBar(heap(), nullptr, at(day, 15, 0));
    asTable->onBar(heap(), nullptr, at(day + 1, 15, 0));
    EXPECT_EQ(calls, (Strings{"dayTimer(3,table2,void)", "onBar(3,table2,void)", "dayTimer(3,table2,void)",
                              "onBar(3,table2,void)", "onBar(3,table2,void)"}));
}

TEST_F(CallerFixture, IndicatorRowsMustMatchTheMessages) {
    auto policy = interpreter(all(recorder("onBar")), true);
    engine->config.enableIndicatorOptimize = true;
    engine->createIndicator(heap(), "kline", maAndSum(), nullptr, nullptr);
    EXPECT_EQ(outcome([&] { engine->createIndicator(heap(), "kline", maAndSum(), nullptr, nullptr); }),
              "[PLUGIN::BACKTEST] indicator kline is already subscribed");
    // Still 2 after the refused second subscription, so a duplicate is turned away before it is
    // counted.
    EXPECT_EQ(engine->status.numIndicators, 2);
    TableSP table = bars(*engine, 0, 2);
    policy->prepareTable(heap(), table, false);
    // Three indicator rows are selected for four message rows. The sizes are compared before the
    // strategy runs, and the arguments are cut back to the context on this error path too.
    VectorSP three = Util::createIndexVector(0, 3);
    policy->selectRows(Util::createIndexVector(0, 4), three, true, 0);
    EXPECT_EQ(outcome([&] { policy->onBar(heap(), nullptr, 0); }),
              "[PLUGIN::BACKTEST] Compute indicator failed. msg size: 4, indicator size 3");
    EXPECT_EQ(policy->args.size(), 1u);
}

TEST_F(CallerFixture, RealtimeTablesFollowTheBarIndicatorsKind) {
    auto policy = interpreter(all(recorder("onBar")));
    // The tables share one layout on purpose: only the identity of the object can show which of
    // them the caller took. The kind given to setIndicator decides it, with "kline" taking the
    // first table and "snapshot_kline" the second.
    TableSP layout = table({"symbol", "c"}, {DT_STRING, DT_DOUBLE});
    TableSP ohlc = table({"symbol", "c"}, {DT_STRING, DT_DOUBLE});
    TableSP snapshotOhlc = table({"symbol", "c"}, {DT_STRING, DT_DOUBLE});
    policy->setIndicator(nullptr, layout, IndicatorComputation(), 0, "n", nullptr, "kline");
    policy->setRealtimeIndicatorTable(heap(), nullptr, ohlc, snapshotOhlc);
    EXPECT_EQ(policy->barIndicator->realtimeTable.get(), ohlc.get());
    policy->setIndicator(nullptr, layout, IndicatorComputation(), 0, "n", nullptr, "snapshot_kline");
    policy->setRealtimeIndicatorTable(heap(), nullptr, ohlc, snapshotOhlc);
    EXPECT_EQ(policy->barIndicator->realtimeTable.get(), snapshotOhlc.get());
    // The table given is the one of the wrong columns, and the text says which the indicator writes.
    EXPECT_EQ(outcome([&] { policy->setRealtimeIndicatorTable(heap(), nullptr, nullptr, table({"s"}, {DT_STRING})); }),
              "[PLUGIN::BACKTEST] wrong table structure for snapshot_ohlc: the table has 1 columns; expec"
              "ted the columns symbol STRING, c DOUBLE.");

    // A batch-computed indicator holds no output table: a table is checked against its metrics.
    IndicatorComputation batch;
    // With no output table to compare with, the expected columns come from the metrics: symbol
    // first, then one column per metric, here c as DOUBLE. The column number in the error text
    // counts from 1, so the wrong name at index 1 is reported as column 2.
    batch.enabled = true;
    batch.metrics = metrics({{"c", "close"}});
    policy->setIndicator(nullptr, nullptr, batch, 0, "", nullptr, "kline");
    policy->setRealtimeIndicatorTable(heap(), nullptr, ohlc, nullptr);
    EXPECT_EQ(policy->barIndicator->realtimeTable.get(), ohlc.get());
    EXPECT_EQ(outcome([&] { policy->setRealtimeIndicatorTable(heap(), nullptr, table({"symbol", "zz"}, {DT_STRING, DT_DOUBLE}), nullptr); }),
              "[PLUGIN::BACKTEST] wrong table structure for ohlc: its column 2 is zz where c is written; expec"
              "ted the columns symbol STRING, c DOUBLE.");
}

TEST_F(CallerFixture, DroppingIndicatorsTriesEveryStreamEngine) {
    auto policy = interpreter(all(recorder("onBar")));
    engine->createIndicator(heap(), "snapshot", metrics({{"p", "close"}}), getEmptyQuotationSchema(bars(*engine, 0, 1)),
                            nullptr);
    // The stream engine's name is built from the test engine's name and the indicator kind, so it
    // can be looked up here to prove that it exists before the drop.
    ASSERT_FALSE(StreamEngineManager::instance().find("caller_reactiveState_snapshot").isNull());
    // A bar indicator whose engine the user dropped already comes first.
    policy->setIndicator(new String("gone"), table({"symbol"}, {DT_STRING}), IndicatorComputation(), 0,
                         "caller_goneAlready", nullptr, "kline");
    // The bar indicator's engine name is not registered, and dropping it must not keep the
    // snapshot indicator's engine from being dropped. Both indicators are cleared afterwards,
    // including the one whose engine was already gone.
    policy->dropIndicators(heap());
    EXPECT_TRUE(StreamEngineManager::instance().find("caller_reactiveState_snapshot").isNull());
    EXPECT_FALSE(policy->barIndicator);
    EXPECT_FALSE(policy->snapshotIndicator);

    // A batch-computed bar indicator stays; the stream snapshot indicator is dropped.
    IndicatorComputation batch;
    batch.enabled = true;
    policy->setIndicator(nullptr, nullptr, batch, 0, "", nullptr, "kline");
    // Subscribing to "snapshot" again works because the drop above gave up both the subscription
    // and the stream engine's name; a kind still subscribed would be refused.
    engine->createIndicator(heap(), "snapshot", metrics({{"p", "close"}}), getEmptyQuotationSchema(bars(*engine, 0, 1)),
                            nullptr);
    policy->dropIndicators(heap());
    EXPECT_TRUE(policy->barIndicator != nullptr);
    EXPECT_FALSE(policy->snapshotIndicator);
}

TEST_F(CallerFixture, InterpretedAndJitOnBarSeeTheSameIndicatorValues) {
    // Each bar appends two numbers to the context's out vector: ma3 of the first symbol, then vol5
    // of the second. Even positions are therefore averages and odd ones sums, and the seven times
    // in the table give 14 values.
    const std::string body = "def (ctx, msgs, ind) { append!(ctx.out, ind[\"000001.XSHE\"].ma3); append!(ctx.out, ind[\"600000.XSHG\"].vol5) }";
    for (const bool batch : {false, true}) {
        // A new engine for each pass keeps the jit flag set further down from leaking into the
        // next pass.
        engine = std::make_unique<TestAssetEngine>(heap(), batch ? "sameBatch" : "sameStream", config(3));
        engine->config.enableIndicatorOptimize = batch;
        TableSP table = bars(*engine, 0, 7);
        TableSP dummy = getEmptyQuotationSchema(table);

        DictionarySP interpretedContext = strategyContext();
        interpretedContext->set("out", Util::createVector(DT_DOUBLE, 0, 16));
        auto interpreted = interpreter(all(script(body)), false, interpretedContext);
        engine->createIndicator(heap(), "kline", maAndSum(), dummy, nullptr);
        TestOwner{heap(), *interpreted}.runBars(table);
        // The first caller has to be finalized before the second subscribes to the same kind on
        // the same engine, because finalizing drops the stream engine, whose name the JIT run
        // needs again.
        interpreted->finalize(heap());

        engine->config.jit = true;
        auto jit = std::make_shared<UserPolicyJIT>(engine.get());
        DictionarySP jitContext = dictionary();
        jitContext->set("out", Util::createVector(DT_DOUBLE, 0, 16));
        CallbackMap callbacks = all(script(body));
        jit->setCallbacks(callbacks, jitContext);
        engine->userPolicy = jit;
        engine->createIndicator(heap(), "kline", maAndSum(), dummy, nullptr);
        if (batch) EXPECT_FALSE(jit->barIndicator->jitClass.isNull()) << "built from the metrics' layout";
        TestOwner{heap(), *jit}.runBars(table);
        jit->finalize(heap());

        ConstantSP a = interpretedContext->getMember("out");
        // The JIT caller copies the context into an instance of its own, so the values are read
        // from contextInstance and not from the dictionary given to setCallbacks.
        ConstantSP b = jit->contextInstance->getMember("out");
        ASSERT_EQ(a->size(), 14) << batch;
        ASSERT_EQ(b->size(), 14) << batch;
        // Compared as text, so that a null on both sides counts as equal, which a comparison of
        // floating point numbers would not promise.
        for (INDEX i = 0; i < 14; ++i) EXPECT_EQ(a->getString(i), b->getString(i)) << batch << " " << i;
        // Position 13 is the second symbol's sum at the seventh bar: 30 + 40 + 50 + 60 + 70 = 250.
        // Position 12 is the first symbol's average at the same bar.
        EXPECT_EQ(a->getString(13), "250") << "B's volumes 30..70";
        EXPECT_EQ(a->getString(12), "15");
        EXPECT_TRUE(StreamEngineManager::instance().find("sameStream_reactiveState_kline").isNull());
    }
}

TEST_F(CallerFixture, JitCallerRefusesWhatItCannotCall) {
    auto jit = std::make_shared<UserPolicyJIT>(engine.get());
    // A callable without a compiled entry, and one the engine refuses to compile.
    class NoEntry : public TestCallback {
    public:
        NoEntry() : TestCallback("noEntry", [](std::vector<ConstantSP>&) {}) {}
        void* getVelocoreJitFuncPtr() override { return nullptr; }
    };
    CallbackMap noEntry = all(new NoEntry());
    EXPECT_EQ(outcome([&] { jit->setCallbacks(noEntry, nullptr); }),
              "compile function onBar fail, reason: onBar does not have a JIT version");
    CallbackMap native = all(recorder("onBar"));
    EXPECT_EQ(outcome([&] { jit->setCallbacks(native, nullptr); }).rfind("compile function onBar fail, reason: ", 0), 0u);
    CallbackMap partial{{UserCallbackType::onBar, nullptr}};
    // The map lacks the other kinds, and the lookup's own exception comes through. Its text is
    // that of the GNU standard library, so this line depends on building with it.
    EXPECT_EQ(outcome([&] { jit->setCallbacks(partial, nullptr); }), "_Map_base::at");

    // Absent callbacks: nothing is called, nothing crashes; the context takes the dates.
    CallbackMap none = all(nullptr);
    // Unlike the interpreting caller, the JIT caller accepts a map in which both quotation
    // callbacks are null. With no context given it still builds an instance that has the date,
    // time and engine members read below.
    jit->setCallbacks(none, nullptr);
    jit->initialize(heap());
    jit->beforeTrade(heap());
    jit->onOrder(heap(), dictionary());
    jit->setTradeDate(IND_DAY);
    jit->setTradeTime(at(IND_DAY, 9, 30));
    EXPECT_EQ(jit->contextInstance->getMember("tradeDate")->getInt(), IND_DAY);
    EXPECT_EQ(jit->contextInstance->getMember("tradeTime")->getLong(), at(IND_DAY, 9, 30));
    EXPECT_EQ(jit->contextInstance->getMember("engine")->getLong(), engine->engineId);

    // Two bars of one symbol make one message entry: the indicator rows no longer match.
    engine->userPolicy = jit;
    engine->config.jit = true;
    engine->createIndicator(heap(), "kline", metrics({{"c", "close"}}), getEmptyQuotationSchema(bars(*engine, 0, 1)),
                            nullptr);
    TableSP table = bars(*engine, 0, 3);
    jit->prepareTable(heap(), table, false);
    // The vector starts empty and takes rows 0 and 2. The table has two symbols per minute, so
    // these are the same symbol one minute apart, and the messages, keyed by symbol, end up with a
    // single entry.
    VectorSP sameSymbol = Util::createIndexVector(0, 0);
    for (int r : {0, 2}) sameSymbol->appendInt(&r, 1);
    jit->selectRows(sameSymbol, nullptr, true, 0);
    EXPECT_EQ(outcome([&] { jit->onBar(heap(), nullptr, 0); }), "[PLUGIN::BACKTEST] Compute indicator failed.");

    // Five snapshots against four indicator rows.
    IndicatorComputation computed;
    computed.enabled = true;
    computed.metrics = metrics({{"c", "close"}});
    batchComputeIndicatorHelper(heap(), computed, table, 4);
    jit->setIndicator(nullptr, nullptr, computed, 1, "", nullptr, "snapshot");
    jit->selectRows(Util::createIndexVector(0, 5), Util::createIndexVector(0, 4), false, 1);
    EXPECT_EQ(outcome([&] { jit->onSnapshot(heap(), nullptr, false, 0); }),
              "[PLUGIN::BACKTEST] Compute indicator failed. msg size: 5, indicator size 4");
}

TEST_F(CallerFixture, TableRowsAsJitInstances) {
    // getInstances from 3 with 2 rows on 10 instances leaves 5, the first three untouched.
    TableSP quotes = bars(*engine, 0, 3);
    std::vector<Field> fields;
    getFieldsFromTable(quotes, fields);
    Schema schema;
    schema.setFields(fields, "bar");
    schema.setTable(quotes);
    std::vector<JITInstanceSP> pool;
    for (int i = 0; i < 10; ++i) pool.emplace_back(new Velocore::JITHalcyraInstance(schema.getJitClass()));
    Velocore::JITHalcyraInstance* kept = pool[2].get();
    // Row 5 is put before row 0 to show that the pool follows the order of the row list and not
    // that of the table: pool[3] is the table's last row and pool[4] its first. The new size is
    // the start plus the number of rows, 3 + 2 = 5, so the surplus instances are removed.
    VectorSP rows = Util::createIndexVector(0, 0);
    for (int r : {5, 0}) rows->appendInt(&r, 1);
    getInstances(schema, pool, 3, rows);
    ASSERT_EQ(pool.size(), 5u);
    EXPECT_EQ(pool[2].get(), kept);
    EXPECT_EQ(pool[3]->getMember("symbol")->getString(), "600000.XSHG");
    EXPECT_EQ(pool[3]->getMember("close")->getDouble(), 18.0);
    EXPECT_EQ(pool[4]->getMember("tradeTime")->getLong(), at(IND_DAY, 9, 31));

    // Array rows of 10, 5 and 10 elements stay rows of 10, 5 and 10.
    VectorSP values = Util::createVector(DT_DOUBLE, 0, 25);
    VectorSP ends = Util::createVector(DT_INT, 0, 3);
    for (int i = 0; i < 25; ++i) {
        const double v = i;
        values->appendDouble(&v, 1);
    }
    // The index holds running ends, not lengths: 10, 15 and 25 cut the 25 values into rows of 10,
    // 5 and 10. The second row starts at value 10, which is the 10.0 checked at the end of this
    // block.
    for (int e : {10, 15, 25}) ends->appendInt(&e, 1);
    VectorSP symbols = Util::createVector(DT_STRING, 3);
    for (int i = 0; i < 3; ++i) symbols->setString(i, "S" + std::to_string(i));
    TableSP arrays = Util::createTable({"symbol", "levels"}, {symbols, ConstantSP(new FastArrayVector(ends, values, true))});
    std::vector<Field> arrayFields;
    getFieldsFromTable(arrays, arrayFields);
    EXPECT_EQ(arrayFields[1].type, DT_DOUBLE);
    EXPECT_EQ(arrayFields[1].form, DF_VECTOR);
    Schema arraySchema;
    arraySchema.setFields(arrayFields, "levels");
    arraySchema.setTable(arrays);
    std::vector<JITInstanceSP> arrayPool;
    // The pool starts empty here, so getInstances has to create the instances itself as well as
    // trim a pool that is too long.
    getInstances(arraySchema, arrayPool, 0, Util::createIndexVector(0, 3));
    EXPECT_EQ(arrayPool[0]->getMember("levels")->size(), 10);
    EXPECT_EQ(arrayPool[1]->getMember("levels")->size(), 5);
    EXPECT_EQ(arrayPool[2]->getMember("levels")->size(), 10);
    EXPECT_EQ(arrayPool[1]->getMember("levels")->getDouble(0), 10.0);

    // Single values as cells.
    EXPECT_EQ(toJitValue(new DateTime(7), false).type, Velocore::VT_COUNTER);
    // INT_MIN is the stored form of a null integer. With false as the second argument the result
    // is a null cell; with true it is not reported as null.
    EXPECT_TRUE(toJitValue(new Int(INT_MIN), false).isNull());
    EXPECT_FALSE(toJitValue(new Int(INT_MIN), true).isNull());

    // An indicator table naming a symbol twice: one entry, the later row.
    TableSP indicators = table({"symbol", "v", "tradeTime"}, {DT_STRING, DT_DOUBLE, DT_TIMESTAMP}, 3);
    // Rows 0 and 2 name the same symbol with values 0.5 and 2.5 and times 0 and 2000. The
    // conversion must leave one entry with both members from row 2, not a mix of the two rows.
    for (int r = 0; r < 3; ++r) {
        indicators->getColumn(0)->setString(r, r == 1 ? "600000.XSHG" : "000001.XSHE");
        indicators->getColumn(1)->setDouble(r, r + 0.5);
        indicators->getColumn(2)->setLong(r, 1000 * r);
    }
    std::vector<Field> indicatorFields;
    getFieldsFromTable(indicators, indicatorFields);
    DictionarySP byKey = convertEngineOutputTableToDictOfClass(indicators, createJitClass(indicatorFields, "kline"));
    EXPECT_EQ(byKey->size(), 2);
    EXPECT_EQ(byKey->getMember("000001.XSHE")->getMember("v")->getDouble(), 2.5);
    EXPECT_EQ(byKey->getMember("000001.XSHE")->getMember("tradeTime")->getLong(), 2000);
}

TEST_F(CallerFixture, IndicatorColumnsOfEveryNumberTypeReachDoubleAttributesAsTheirValues) {
    // A batch-computed indicator column keeps the type its expression gives (msum of volumes is
    // LONG, a decimal stays a decimal) while the class built from the metrics holds DOUBLE.
    ConstantSP decimal = Util::createNullConstant(DT_DECIMAL64, 2);
    // The constant is created with a scale of 2, which holds 12.34 without rounding.
    decimal->setDouble(12.34);
    struct Case {
        ConstantSP value;  // row 0; row 1 is null
        std::string text;
    };
    // The values are chosen to survive the step to DOUBLE exactly, so the text can be compared:
    // 9007199254740992 is 2 to the power 53, up to which a double holds each whole number, and 1.5
    // and -2.25 are exact in binary.
    const std::vector<Case> cases = {
        {new Short(-12), "-12"}, {new Int(42), "42"}, {new Long(9007199254740992LL), "9007199254740992"},
        {new Float(1.5f), "1.5"}, {new Double(-2.25), "-2.25"}, {decimal, "12.34"},
    };
    for (const Case& c : cases) {
        const DATA_TYPE type = c.value->getType();
        VectorSP symbols = Util::createVector(DT_STRING, 2);
        symbols->setString(0, "A");
        symbols->setString(1, "B");
        // The extra parameter carries the decimal's scale into the column, so the column has the
        // same type and scale as the value written into it.
        VectorSP values = Util::createVector(type, 2, 0, true, c.value->getExtraParamForType());
        values->set(0, c.value);
        values->setNull(1);
        TableSP rows = Util::createTable({"symbol", "v"}, {symbols, values});
        DictionarySP byKey = convertEngineOutputTableToDictOfClass(
            rows, createJitClass({{"symbol", DT_STRING, DF_SCALAR}, {"v", DT_DOUBLE, DF_SCALAR}}, "kline"));
        ConstantSP a = byKey->getMember("A")->getMember("v");
        ConstantSP b = byKey->getMember("B")->getMember("v");
        EXPECT_EQ(a->getType(), DT_DOUBLE) << Util::getDataTypeString(type);
        EXPECT_EQ(a->getString(), c.text) << Util::getDataTypeString(type);
        // A null must be translated and not just cast: an integer null is stored as the smallest
        // number of its type, and a plain cast would turn it into a large negative double.
        EXPECT_TRUE(b->isNull()) << Util::getDataTypeString(type) << " " << b->getString();
    }
}
