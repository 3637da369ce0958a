// Engine creation through the factory: its checks in their order, registration, dropping,
// stopping, limit prices and the plugin's description.
#include <gtest/gtest.h>

#include <cmath>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "SimulatorTestSupport.h"
#include "hcx/Temporal.h"

using namespace mestest;

namespace {

// Runs the plugin's exported functions against a fake engine family and checks their messages and
// what they leave registered. creationError() turns a refused creation into its text, and into
// "created" on success, so an unexpected success shows up as a failed comparison. fake(engine)
// then shows what reached the engine, such as its config, column indexes, limits and clear count.
// An engine can be found by handle through the plugin and by name through the stream engine
// manager, and the tests check both sides. The drop tests also cover calls that overlap with work
// inside the engine.
std::string creationError(std::vector<ConstantSP> args) {
    try {
        create(std::move(args));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "created";
}

// The arguments are a function, so each case builds its own objects when its turn comes and may
// alter them freely.
struct CreationCase {
    const char* name;
    std::function<std::vector<ConstantSP>()> args;
    const char* message;
};

}  // namespace

TEST(EngineCreation, RefusesInTheOrderOfItsChecks) {
    FakeFamily family;
    // A case with two faults shows which check runs first: a wrong name together with a wrong
    // exchange gives the name's message. The range cases sit just outside a bound or far beyond
    // it, such as a depth of 1025 against a maximum of 1024. The order-book ratio excludes 0,
    // while the matching ratio includes it.
    const std::vector<CreationCase> cases{
        {"too few arguments", [] { auto a = tickArgs("e", configDict({})); a.resize(7); return a; },
         "createMatchEngine needs name, exchange, config, dummyQuoteTable, quotationColMap, dummyUserOrderTable, "
         "userOrderColMap and orderDetailsOutput."},
        {"name not a string", [] { auto a = tickArgs("e", configDict({})); a[0] = new Int(3); return a; },
         "name must be a scalar string"},
        {"name is checked before the exchange", [] { auto a = tickArgs("e", configDict({})); a[0] = new Int(3); a[1] = new Int(1); return a; },
         "name must be a scalar string"},
        {"exchange not a string", [] { auto a = tickArgs("e", configDict({})); a[1] = longVector({1}); return a; },
         "exchange must be a scalar string"},
        {"config not a dictionary", [] { return tickArgs("e", new Int(1)); }, "config must be a dictionary"},
        // Values of another type are read one by one as numbers are: a text is no number, and a
        // value of another kind is named with its key.
        {"config with STRING values", [] {
             // The text "5" spells a number but is still refused because of its type.
             ConstantSP d = Util::createDictionary(DT_STRING, SymbolBaseSP(), DT_STRING, SymbolBaseSP(), true);
             d->set(new String("latency"), new String("5"));
             return tickArgs("e", d);
         }, "The config dictionary must be <STRING, double>"},
        {"config with DATE values", [] {
             // The date is made from the number 5, yet it is not read as one. This message also
             // names the key.
             ConstantSP d = Util::createDictionary(DT_STRING, SymbolBaseSP(), DT_DATE, SymbolBaseSP(), true);
             d->set(new String("latency"), new Date(5));
             return tickArgs("e", d);
         }, "The config dictionary must be <STRING, double>: the value of config latency is a DATE."},
        {"config with INT values out of a key's range", [] {
             // INT values pass the type check, so the complaint here is about the range: -5 lies
             // below -1, the lowest latency taken.
             ConstantSP d = Util::createDictionary(DT_STRING, SymbolBaseSP(), DT_INT, SymbolBaseSP(), true);
             d->set(new String("latency"), new Int(-5));
             return tickArgs("e", d);
         }, "The value of config latency is out of range: -5 given, a whole number from -1 to 2147483647 taken."},
        {"mutualTrigger for bars", [] { return tickArgs("e", configDict({{"dataType", 4}, {"mutualTrigger", 1}})); },
         "mutualTrigger only supports stock tick and stock snapshot."},
        {"mutualTrigger with latency -1", [] { return tickArgs("e", configDict({{"latency", -1}, {"mutualTrigger", 1}})); },
         "mutualTrigger cannot be set to true when latency is -1."},
        {"immediateOrderConfirmation 0 for futures", [] {
             // The key is refused for being present with this data type, although 0 turns the
             // setting off.
             return tickArgs("e", configDict({{"dataType", 6}, {"immediateOrderConfirmation", 0}}));
         }, "immediateOrderConfirmation only supports stock tick, stock snapshot, and XBond snapshot."},
        {"futures exchange", [] { return tickArgs("e", configDict({{"dataType", 7}})); },
         "exchange must be commodity, equity or universal for future data type"},
        {"latency for bars", [] { return tickArgs("e", configDict({{"dataType", 4}, {"latency", 5}})); },
         "latency only support tick, snapshot, x_bond, future snapshot, generic snapshot, crypto snapshot"},
        {"order details not a table", [] { auto a = tickArgs("e", configDict({})); a[7] = new Int(1); return a; },
         "orderDetailsOutput must be a table object."},
        {"bad output tables come before an unsupported data type", [] {
             // Two faults at once: the data type 2 is unsupported and the output is a number. The
             // answer names the output, so that check comes first.
             auto a = tickArgs("e", configDict({{"dataType", 2}})); a[7] = new Int(1); return a;
         }, "orderDetailsOutput must be a table object."},
        {"unsupported data type", [] { return tickArgs("e", configDict({{"dataType", 2}})); }, "unsupported data type 2"},
        {"unsupported data type 9", [] { return tickArgs("e", configDict({{"dataType", 9}})); }, "unsupported data type 9"},
        {"negative data type", [] { return tickArgs("e", configDict({{"dataType", -1}})); }, "unsupported data type -1"},
        {"depth out of range", [] { return tickArgs("e", configDict({{"depth", 1e12}})); },
         "The value of config depth is out of range: 1000000000000 given, a whole number from 0 to 1024 taken."},
        {"depth deeper than any book", [] { return tickArgs("e", configDict({{"depth", 1025}})); },
         "The value of config depth is out of range: 1025 given, a whole number from 0 to 1024 taken."},
        {"latency below -1", [] { return tickArgs("e", configDict({{"latency", -5}})); },
         "The value of config latency is out of range: -5 given, a whole number from -1 to 2147483647 taken."},
        {"infinite latency", [] { return tickArgs("e", configDict({{"latency", INFINITY}})); },
         "The value of config latency is out of range: null (NaN, None or an infinity) given, a whole number from -1 to 2147483647 taken."},
        {"null matching mode (NaN or None)", [] { return tickArgs("e", configDict({{"matchingMode", NAN}})); },
         "The value of config matchingMode is out of range: null (NaN, None or an infinity) given, a whole number "
         "from -2147483647 to 2147483647 taken."},
        {"null data type", [] { return tickArgs("e", configDict({{"dataType", NAN}})); },
         "The value of config dataType is out of range: null (NaN, None or an infinity) given, a whole number from "
         "-2147483647 to 2147483647 taken."},
        {"an order-book ratio of 0 fills nothing", [] { return tickArgs("e", configDict({{"orderBookMatchingRatio", 0}})); },
         "The value of config orderBookMatchingRatio is out of range: 0 given, a finite number above 0 and at most 1 "
         "taken."},
        {"a matching ratio above 1", [] { return tickArgs("e", configDict({{"matchingRatio", 1.5}})); },
         "The value of config matchingRatio is out of range: 1.5 given, a finite number from 0 to 1 taken."},
        {"a flag of 2", [] { return tickArgs("e", configDict({{"outputSeqNum", 2}})); },
         "The value of config outputSeqNum is out of range: 2 given, 0 or 1 taken."},
    };
    for (const CreationCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(creationError(c.args()), c.message);
    }
    {
        // Mode 2 is one of the crypto snapshot modes: it passes on to the column maps.
        FakeFamily crypto(13);
        // Just this one message is ruled out. Whatever else the call answers does not matter here.
        EXPECT_NE(creationError(tickArgs("e", configDict({{"dataType", 13}, {"matchingMode", 2}}),
                                         tableOfTypes(CRYPTO_ORDER_DETAILS_BASE_TYPES))),
                  "matchMode 2 is not supported for crypto snapshot");
    }
    // A refused creation must leave nothing in the plugin's list or under the name, or a corrected
    // second attempt would be told that the name exists.
    EXPECT_TRUE(MatchingEngineSimulatorPlugin::getInstance()->listEngines().empty());
    EXPECT_FALSE(StreamEngineManager::instance().find("e"));
}

TEST(EngineCreation, DataTypesWithoutTheirFamilyAreNotAvailable) {
    // Types 2 and 9 are left out because they are refused as unsupported, which is a different
    // message.
    for (int dataType : {0, 1, 3, 4, 5, 6, 7, 8, 13, 14, 15}) {
        bool built = false;
        for (const EngineFamily& row : engineFamilies()) built = built || row.dataType == dataType;
        // A type whose family is registered would get past this check, so it is skipped.
        if (built) continue;
        Config config;
        config.dataType = dataType;
        // The output table gets the layout that belongs to the data type, so that a wrong table is
        // not what gets reported.
        auto args = tickArgs("e", configDict({{"dataType", static_cast<double>(dataType)}}),
                             tableOfTypes(typesOf(orderDetailColumns(config, "XSHE", false))));
        // These types take just commodity, equity or universal as exchange. With the default one,
        // the exchange check would answer first.
        if (dataType >= 6 && dataType <= 8) args[1] = str("commodity");
        std::string message = creationError(args);
        // Just the common end of the message is searched for, as the text before it is not the
        // same for all data types.
        EXPECT_NE(message.find("(data type " + std::to_string(dataType) + ") are not available in this build."),
                  std::string::npos) << message;
    }
}

TEST(EngineCreation, RegistersUnderNameAndHandle) {
    FakeFamily family;
    ConstantSP engine = create(tickArgs("e1", configDict({})));
    ASSERT_TRUE(fake(engine));
    // Comparing the raw pointers shows that the name and the handle lead to the same object and
    // not to a copy.
    EXPECT_EQ(StreamEngineManager::instance().find("e1").get(), engine.get());
    EXPECT_EQ(MatchingEngineSimulatorPlugin::getInstance()->findEngine(engine).get(), engine.get());
    EXPECT_EQ(fake(engine)->getEngineType(), "MATCHING_ENGINE_TICK");
    EXPECT_EQ(fake(engine)->getTableType(), STREAMENGINE);

    // The clash is found before anything is registered: the list still has one engine afterwards.
    EXPECT_EQ(creationError(tickArgs("e1", configDict({}))), "name e1 already exists");
    EXPECT_EQ(MatchingEngineSimulatorPlugin::getInstance()->listEngines().size(), 1u);

    // Without registration by name, two engines may share a name.
    create(tickArgs("e1", configDict({{"registerByName", 0}})));
    create(tickArgs("e1", configDict({{"registerByName", 0}})));
    // The two unnamed registrations add to the first engine, 1 + 2 = 3, so the plugin lists
    // engines by handle even when names repeat.
    EXPECT_EQ(MatchingEngineSimulatorPlugin::getInstance()->listEngines().size(), 3u);
}

TEST(EngineCreation, ExchangeTestIsExactAndModeTwoIsRevertedInTheEngine) {
    FakeFamily family;
    ConstantSP engine = create({str("e"), str("xshg"), configDict({{"matchingMode", 2}}), tickQuoteDummy(), stringMap(),
                                userOrderDummy(), stringMap(), orderDetails()});
    // The lower-case name arrives as it was given; creation does not change it to upper case.
    EXPECT_EQ(fake(engine)->getExchange(), "xshg");
    // The fake engine changes nothing in its config, so 2 is what the creation passed on. Any
    // change of the mode is left to the engine itself.
    EXPECT_EQ(fake(engine)->getConfig().matchingMode, 2);
}

TEST(EngineCreation, ColumnMapsRenameRolesAndNameMissingColumns) {
    FakeFamily family;
    // The first column is called sym and not symbol, so this role can be found just through the
    // map. The other roles match columns of their own name.
    TableSP quotes = table({"sym", "timestamp", "sourceType", "orderType", "price", "qty", "buyNo", "sellNo", "direction", "seqNum"},
                           {DT_SYMBOL, DT_TIMESTAMP, DT_INT, DT_INT, DT_DOUBLE, DT_LONG, DT_LONG, DT_LONG, DT_INT, DT_LONG});
    std::vector<ConstantSP> args{str("e"), str("XSHE"), configDict({}), quotes, stringMap({{"symbol", "sym"}}),
                                 userOrderDummy(), stringMap(), orderDetails()};
    ConstantSP engine = create(args);
    const EngineArgument& arg = fake(engine)->getArgument();
    // The map leads symbol to column 0. symbolSource is neither mapped nor present and gets -1,
    // which is accepted for this role, while seqNum is found by its own name at position 9.
    EXPECT_EQ(arg.tickQuoteIndex.symbol, 0);
    EXPECT_EQ(arg.tickQuoteIndex.symbolSource, -1);
    EXPECT_EQ(arg.tickQuoteIndex.seqNum, 9);
    EXPECT_EQ(arg.userOrderIndex.orderId, 6);
    EXPECT_EQ(arg.quoteColumnNames.front(), "sym");

    // The name e is taken by now, so a new one is needed to get as far as the column check.
    args[0] = str("e2");
    args[4] = stringMap();
    EXPECT_EQ(creationError(args), "Can't find column symbol in tick quote table");
    // The values must be declared as STRING; a map of SYMBOL values is refused even though it is
    // empty.
    args[4] = Util::createDictionary(DT_STRING, SymbolBaseSP(), DT_SYMBOL, SymbolBaseSP(), true);
    EXPECT_EQ(creationError(args), "quotationColMap must be a dictionary with string key and string value.");

    // A role the map holds names a column, optional or not: dropped, the role would go unread.
    const struct {
        ConstantSP map;
        const char* error;
    } mapped[] = {
        {stringMap({{"symbol", "sym"}, {"symbolSource", "src"}}), "Can't find column src in tick quote table"},
        {stringMap({{"symbol", "sym"}, {"symbolSource", ""}}),
         "Can't find column for symbolSource in tick quote table: its column name is empty."},
        {stringMap({{"symbol", ""}}), "Can't find column for symbol in tick quote table: its column name is empty."},
    };
    for (const auto& c : mapped) {
        SCOPED_TRACE(c.error);
        args[4] = c.map;
        EXPECT_EQ(creationError(args), c.error);
    }
    // Two roles may share a column: both symbol and symbolSource end up at index 0.
    args[0] = str("e3");
    args[4] = stringMap({{"symbol", "sym"}, {"symbolSource", "sym"}});
    EXPECT_EQ(fake(create(args))->getArgument().tickQuoteIndex.symbolSource, 0);
}

TEST(EngineDrop, DropTwiceAndNonEngines) {
    FakeFamily family;
    // This reference keeps the object alive after the drop, so its clear count can still be read.
    ConstantSP engine = create(tickArgs("e1", configDict({})));
    std::vector<ConstantSP> args{engine};
    EXPECT_TRUE(dropMatchEngine(nullptr, args)->getBool());
    EXPECT_EQ(fake(engine)->cleared, 1);
    EXPECT_FALSE(StreamEngineManager::instance().find("e1"));
    // A dropped engine, a plain table and an engine's name are all refused with the same words.
    // Dropping goes by the handle of a registered engine, not by its name.
    for (ConstantSP notEngine : {engine, ConstantSP(orderDetails()), str("e1")}) {
        std::vector<ConstantSP> again{notEngine};
        try {
            dropMatchEngine(nullptr, again);
            // Reached just when the call does not throw. The exception is caught by hand because
            // its text is compared as well.
            ADD_FAILURE() << "dropped twice";
        } catch (const RuntimeException& e) {
            EXPECT_STREQ(e.what(), "must pass a engine to dropMatchEngine");
        }
    }
    std::vector<ConstantSP> none;
    EXPECT_THROW(dropMatchEngine(nullptr, none), RuntimeException);
    // The name is free again.
    EXPECT_NO_THROW(create(tickArgs("e1", configDict({}))));
}

TEST(EngineDrop, FromInsideAnEngineCallDoesNotDeadlock) {
    FakeFamily family;
    ConstantSP engine = create(tickArgs("e1", configDict({})));
    // The engine keeps the callback: it must not keep a reference to its own engine.
    Constant* self = engine.get();
    // Runs in the middle of insertMsg(), while the engine is still working on the orders, and
    // drops that same engine.
    fake(engine)->onUserOrder = [self] {
        std::vector<ConstantSP> args{ConstantSP(self)};
        dropMatchEngine(nullptr, args);
    };
    TableSP orders = userOrderDummy();
    // The message kind 2 hands the table to the engine as user orders, which is what sets off the
    // callback.
    std::vector<ConstantSP> insert{engine, ConstantSP(orders), new Int(2)};
    std::thread caller([&] { insertMsg(nullptr, insert); });
    // If the drop waited for something the running call holds, this join would not return, so a
    // deadlock shows up as a hanging test.
    caller.join();
    EXPECT_FALSE(MatchingEngineSimulatorPlugin::getInstance()->findEngine(engine));
    // The drop happens inside a call that is still running, yet the engine is cleared exactly
    // once.
    EXPECT_EQ(fake(engine)->cleared, 1);
}

TEST(EngineStop, SymbolStopsOneHandlerAndNoSymbolDrops) {
    FakeFamily family;
    ConstantSP engine = create(tickArgs("e1", configDict({})));
    std::vector<ConstantSP> one{engine, str("000002")};
    EXPECT_TRUE(stopMatchEngine(nullptr, one)->getBool());
    // Just the named symbol was stopped. The engine stays registered, as the check further down
    // confirms.
    EXPECT_EQ(fake(engine)->stopped, std::vector<std::string>{"000002"});
    // A symbol the engine never saw is refused, not answered as stopped.
    std::vector<ConstantSP> unknown{engine, str("000001")};
    EXPECT_THROW(stopMatchEngine(nullptr, unknown), RuntimeException);
    EXPECT_EQ(fake(engine)->stopped, std::vector<std::string>{"000002"});
    EXPECT_TRUE(MatchingEngineSimulatorPlugin::getInstance()->findEngine(engine));

    // Even a vector with a single symbol is refused, with an exception of another type than for an
    // unknown engine.
    VectorSP symbols = Util::createVector(DT_STRING, 0, 1);
    symbols->append(str("000001"));
    std::vector<ConstantSP> vector{engine, ConstantSP(symbols)};
    try {
        stopMatchEngine(nullptr, vector);
        ADD_FAILURE();
    } catch (const IllegalArgumentException& e) {
        EXPECT_STREQ(e.what(), "symbolList must be a scalar string");
    }
    // The refused call must not be taken for one without a symbol, since that would have dropped
    // the engine.
    EXPECT_TRUE(MatchingEngineSimulatorPlugin::getInstance()->findEngine(engine));

    // An empty placeholder counts as no symbol given, so this call drops the whole engine. The
    // handle is then unknown to a further stop.
    std::vector<ConstantSP> placeholder{engine, nothing()};
    EXPECT_TRUE(stopMatchEngine(nullptr, placeholder)->getBool());
    EXPECT_FALSE(MatchingEngineSimulatorPlugin::getInstance()->findEngine(engine));
    std::vector<ConstantSP> again{engine};
    try {
        stopMatchEngine(nullptr, again);
        ADD_FAILURE();
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "must pass a engine to stopMatchEngine");
    }
}

TEST(EngineLimits, SetLimitPriceChecksEngineFirstThenTable) {
    FakeFamily family;
    ConstantSP engine = create(tickArgs("e1", configDict({})));
    // Returns the exception's text, or "set" on success, so both outcomes can be compared in one
    // line.
    auto error = [](std::vector<ConstantSP> args) {
        try {
            setLimitPrice(nullptr, args);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("set");
    };
    // Both arguments are wrong here and the engine is named, so it is checked before the table.
    EXPECT_EQ(error({str("x"), stringMap()}), "must pass a engine to setLimitPrice");
    EXPECT_EQ(error({engine, stringMap()}), "data must be a table.");
    TableSP limits = table({"symbol", "up", "down"}, {DT_STRING, DT_DOUBLE, DT_DOUBLE}, 1);
    limits->getColumn(0)->setString(0, "000001");
    limits->getColumn(1)->setDouble(0, 11.0);
    limits->getColumn(2)->setDouble(0, 9.0);
    EXPECT_EQ(error({engine, ConstantSP(limits)}), "set");
    // The fake engine notes each call as symbol, upper and lower limit, so this also shows that
    // the two limits were not swapped.
    EXPECT_EQ(fake(engine)->limits, std::vector<std::string>{"000001:11.000000:9.000000"});

    // An up limit below its down limit refuses the whole table before anything is stored.
    TableSP crossed = table({"symbol", "up", "down"}, {DT_STRING, DT_DOUBLE, DT_DOUBLE}, 2);
    // The rows are for 000002 and 000003. The first has valid limits of 11 and 9, the second has 8
    // below 9.
    for (INDEX i = 0; i < 2; ++i) crossed->getColumn(0)->setString(i, "00000" + std::to_string(i + 2));
    crossed->getColumn(1)->setDouble(0, 11.0);
    crossed->getColumn(2)->setDouble(0, 9.0);
    crossed->getColumn(1)->setDouble(1, 8.0);
    crossed->getColumn(2)->setDouble(1, 9.0);
    EXPECT_EQ(error({engine, ConstantSP(crossed)}),
              "upLimitPrice must be not less than downLimitPrice: the limits of 000003, 8 and 9, leave no price between "
              "them.");
    // The count is still 1 from the earlier table, so the valid row of 000002 was not stored
    // either.
    EXPECT_EQ(fake(engine)->limits.size(), 1u);
    crossed->getColumn(1)->setNull(1);  // no up limit: nothing to compare
    EXPECT_EQ(error({engine, ConstantSP(crossed)}), "set");
    // With the comparison gone both rows are taken, 1 + 2 = 3, including the one without an upper
    // limit.
    EXPECT_EQ(fake(engine)->limits.size(), 3u);
}

TEST(PluginInfo, KeysInOrder) {
    std::vector<ConstantSP> args;
    ConstantSP info = pluginInfo(nullptr, args);
    ConstantSP keys = info->keys();
    const std::vector<std::string> expected{"pluginName", "repositoryUrl", "pluginVersion", "serverVersion",
                                            "architecture", "platform", "feature"};
    // Stops the test on a different size, because the loop below reads the keys by position.
    ASSERT_EQ(keys->size(), static_cast<INDEX>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(keys->getString(static_cast<INDEX>(i)), expected[i]);
    EXPECT_EQ(info->getMember(std::string("pluginName"))->getString(), "MatchingEngineSimulator");
    std::string version = info->getMember(std::string("pluginVersion"))->getString();
    std::string server = info->getMember(std::string("serverVersion"))->getString();
    // Three dots mean a version of four parts.
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 3);
    // Searching backwards from position 0 can match just at the start, so this is a prefix test:
    // the plugin's version is the server's with a further part after a dot.
    EXPECT_EQ(version.rfind(server + ".", 0), 0u);
}

TEST(PluginInfo, BaseManagerRefusesCreation) {
    SimulatorManager manager;
    std::vector<ConstantSP> args;
    try {
        // The base manager has no creation of its own and throws, whatever the arguments; here
        // there are none.
        manager.createMatchEngine(nullptr, args);
        ADD_FAILURE();
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "createMatchEngine method in SimulatorManager not supported.");
    }
    // Every manager object sees the one registry.
    EXPECT_EQ(manager.getRegistry().get(), MatchingEngineSimulatorPlugin::getInstance()->getRegistry().get());
}

TEST(EngineDrop, ADropFromAnotherThreadDoesNotBlockTheEngineItWaitsFor) {
    FakeFamily family;
    ConstantSP engine = create(tickArgs("busy", configDict({})));
    // Signals that the engine call has begun. Without it the drop could finish first, and the two
    // calls would not overlap.
    std::promise<void> inside;
    std::atomic<bool> dropStarted{false};
    // While the engine works (holding its mutex) another thread drops it; the engine's own call
    // then creates an engine, which needs the plugin mutex the drop must not be holding.
    fake(engine)->onUserOrder = [&] {
        inside.set_value();
        while (!dropStarted.load()) std::this_thread::yield();
        // The flag is set just before the drop is called, so it does not show that the drop is
        // already waiting for the engine. The pause gives it time to get there; if it were too
        // short, the test would still pass but miss the overlap.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        create(tickArgs("created-inside", configDict({})));
    };
    TableSP orders = userOrderDummy();
    std::vector<ConstantSP> insert{engine, ConstantSP(orders), new Int(2)};
    auto worker = std::async(std::launch::async, [&] { insertMsg(nullptr, insert); });
    inside.get_future().wait();
    auto dropper = std::async(std::launch::async, [&] {
        // Releases the callback, which spins until this thread is running.
        dropStarted.store(true);
        std::vector<ConstantSP> args{engine};
        dropMatchEngine(nullptr, args);
    });
    // Both calls get a time limit, so that two threads waiting for each other are reported and do
    // not block the run.
    if (worker.wait_for(std::chrono::seconds(20)) != std::future_status::ready ||
        dropper.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "drop and engine call wait for each other";
        // The destructor of a future from std::async waits for its task, so leaving a deadlocked
        // test in the normal way would hang. Ending the process at once runs no destructors.
        std::_Exit(1);
    }
    // get() also rethrows an exception from the thread, so a failure inside either call is not
    // lost.
    worker.get();
    dropper.get();
    EXPECT_FALSE(MatchingEngineSimulatorPlugin::getInstance()->findEngine(engine));
    // The engine created from inside the call is registered, although the engine whose call made
    // it has been dropped.
    EXPECT_TRUE(StreamEngineManager::instance().find("created-inside"));
}
