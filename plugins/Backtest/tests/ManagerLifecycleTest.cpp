// The engine manager's registry and life cycle: the plugin description, handles and ids, locking,
// creation in both forms, stop and drop with their ownership rules, callback installation, and
// the faults of the registry mended: ids never reused, no engine destroyed locked, every tear-down
// step tried, no stop waiting inside an engine, no half-built engine visible, a safe exit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "ManagerProbe.h"
#include "hcx/Dictionary.h"

using namespace bttest;

namespace {

// The prefix names the locking step, not the entry that was called, so getConfig and other entries
// that lock an engine fail with this same text. stopBacktestEngine reports a bad first argument
// under its own prefix, which is why its test spells the message out.
const std::string INVALID = "lockBacktestEngine: [PLUGIN::BACKTEST] The first arg must be a valid backtest engine.";
// Carries no function prefix. It is what a thread gets when the engine it asks for is held by
// another thread, and also what a stop inside one engine's callback gets about another busy
// engine.
const std::string BUSY = "[PLUGIN::BACKTEST] Other threads is using this backtest engine.";

// Runs f on another thread; fails the test (and ends the process, which would hang otherwise)
// unless it returns within ten seconds.
std::string withinTenSeconds(std::function<std::string()> f) {
    // The task sits in a shared_ptr that the thread's lambda copies, so it stays alive for the
    // detached thread whatever this function does. f may refer to the caller's locals: the caller
    // goes on only after f has ended, or not at all.
    auto task = std::make_shared<std::packaged_task<std::string()>>(std::move(f));
    std::future<std::string> result = task->get_future();
    // Detached because nothing could be done with a stuck thread: joining it would block for good,
    // and destroying a joinable std::thread ends the process by terminate.
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "still waiting after ten seconds";
        // _Exit skips static destructors and exit handlers, which might block on a lock that the
        // stuck thread still holds. The failure has been recorded and printed before this point.
        std::_Exit(1);
    }
    // An exception thrown by f was stored by the packaged_task and is thrown again here, on the
    // calling thread.
    return result.get();
}

}  // namespace

using Manager = ManagerFixture;

// Order matters as well as content: the keys are read by position and the values by name, so a key
// moved to another place fails even when its value is right.
TEST_F(Manager, PluginInfoHasItsEightKeysInOrder) {
    // The argument is there to show that pluginInfo accepts one and answers as usual, unlike
    // getBacktestEngineList, which refuses arguments.
    ConstantSP info = call(&pluginInfo, {str("ignored")});
    ConstantSP keys = info->keys();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"pluginName", "Backtest"},   {"openSource", "false"},       {"repositoryUrl", ""}, {"pluginVersion", "3.00.4.3"},
        {"serverVersion", "3.00.3"}, {"architecture", "x86_64"}, {"platform", "Linux"}, {"feature", "JIT"}};
    // An assertion that stops the test, because the loop below indexes eight keys and eight
    // expected pairs.
    ASSERT_EQ(keys->size(), 8);
    for (INDEX i = 0; i < 8; ++i) {
        EXPECT_EQ(keys->getString(i), expected[i].first);
        EXPECT_EQ(info->getMember(expected[i].first)->getString(), expected[i].second);
    }
    // The loop compares text, and a STRING "false" would pass there. This line pins the value down
    // as a BOOL.
    EXPECT_EQ(info->getMember("openSource")->getType(), DT_BOOL);
    EXPECT_EQ(call(&endWaitAPI, {str("x"), i32(1)})->getType(), DT_VOID);
}

// An engine can be locked by its resource handle or by the LONG inside that handle, and by nothing
// else tried here. Both forms must stop working once the engine is dropped.
TEST_F(Manager, HandleAndLongIdLockOneEngineNameAndStaleHandlesDoNot) {
    ConstantSP handle = create("e1");
    EXPECT_EQ(handle->getType(), DT_RESOURCE);
    EXPECT_EQ(handle->getString(), "e1");
    // The handle's LONG value is the engine's id, so this scalar stands for the same engine
    // without being a resource.
    ConstantSP id = i64(handle->getLong());
    // Both reach the same engine: the same context dictionary (queries answer copies, the context is
    // the engine's own).
    EXPECT_EQ(call(&getContextDict, {handle}).get(), call(&getContextDict, {id}).get());
    struct Case {
        const char* what;
        std::vector<ConstantSP> args;
    };
    // Engine e1 is alive during these cases, so its name is refused because a name is not a way to
    // lock an engine, not because the engine is absent. The INT id fails on its type, and the LONG
    // -5 has the right type but belongs to no engine.
    const std::vector<Case> refused = {
        {"the name", {str("e1")}},           {"no argument", {}},        {"an INT id", {i32(1)}},
        {"a LONG vector", {doubles({1.0})}}, {"NULL", {null()}},         {"an unknown id", {i64(-5)}},
    };
    // One text for all cases shows that the refusal comes from the locking step and that getConfig
    // adds nothing to it.
    for (const Case& c : refused) EXPECT_EQ(outcomeOf(&getConfig, c.args), INVALID) << c.what;

    // After a thousand create-drop cycles the first handle still names no engine: ids are never
    // reused, even when a new engine takes the dropped one's memory.
    call(&dropBacktestEngine, {handle});
    // Every round takes the same name, so a drop that left the name registered would make the next
    // creation throw and the test fail.
    for (int i = 0; i < 1000; ++i) call(&dropBacktestEngine, {create("cycle")});
    // The handle object itself is still alive here and still carries its old id. Holding it does
    // not keep the engine registered.
    EXPECT_EQ(outcomeOf(&getConfig, {handle}), INVALID);
    EXPECT_EQ(outcomeOf(&getConfig, {id}), INVALID);
}

// The list is a dictionary from engine name to handle. The test covers the argument check, the
// empty registry, and handles that work like the ones creation returned.
TEST_F(Manager, EngineListRefusesArgumentsAndGivesUsableHandles) {
    // An argument would be a caller's mistake the list cannot answer for; an empty placeholder is none.
    EXPECT_EQ(outcomeOf(&getBacktestEngineList, {str("any"), i32(3)}),
              "getBacktestEngineList: [PLUGIN::BACKTEST] getBacktestEngineList takes no arguments, not 2.");
    // A lone empty placeholder counts as no argument. The answer for an empty registry is a list
    // of size 0, not NULL and not an error.
    EXPECT_EQ(call(&getBacktestEngineList, {new Void()})->size(), 0);
    create("a");
    create("b");
    ConstantSP list = call(&getBacktestEngineList, {});
    ASSERT_EQ(list->size(), 2);
    for (const char* name : {"a", "b"}) {
        ConstantSP handle = list->getMember(name);
        EXPECT_EQ(handle->getString(), name);
        // Using the listed handle in a real call proves more than its name does: it must lock the
        // engine. create without a group makes a stock engine, hence the expected value.
        EXPECT_EQ(call(&getConfig, {handle})->getMember("strategyGroup")->getString(), "stock");
    }
}

// One engine is asked for its position three times: by the thread that runs its batch, by another
// thread during that batch, and after the batch. The first and last are answered, the middle one
// is refused.
TEST_F(Manager, AnotherThreadIsRefusedAtOnceWhileACallbackReEnters) {
    ConstantSP handle = create("busy");
    std::string fromCallback, fromOtherThread;
    // The hook runs inside appendQuotationMsg while the batch holds the engine. It refers to
    // locals of this test, so no batch may run on the engine after they are gone.
    probeOf(handle).onBatch = [&](Heap* h) {
        // This thread already holds the engine, so the lock must let it in again. A callback could
        // not query its own engine otherwise.
        fromCallback = call(h, &getPosition, {handle, str("A")})->getString();
        std::thread other([&] {
            // The other thread works through a session and heap of its own instead of sharing the
            // one the callback is using.
            SessionSP s = HalcyraLib::createSession();
            fromOtherThread = outcome([&] { call(s->getHeap(), &getPosition, {handle}); });
        });
        // Joining inside the callback makes a waiting lock show itself: if the other thread waited
        // for the engine, the batch could not end and the test would hang. It can finish only
        // because the refusal comes at once.
        other.join();
    };
    call(&appendQuotationMsg, {handle, refTable()});
    EXPECT_EQ(fromCallback, "position(A)");
    EXPECT_EQ(fromOtherThread, BUSY);
    // The refusal left no trace: once the batch is over the engine answers again.
    EXPECT_EQ(call(&getPosition, {handle})->getString(), "position()");
}

// Covers the checks of the positional form one by one, and that a refused creation leaves the
// registry as it was.
TEST_F(Manager, CreationRefusalsAndNameReuse) {
    ConstantSP first = create("e1");
    EXPECT_EQ(outcome([&] { create("e1"); }),
              "createBacktestEngine: [PLUGIN::BACKTEST] Already have a engine with the same name e1.");
    call(&dropBacktestEngine, {first});
    // The second e1 stays registered for the rest of the test, which is why the checks below
    // expect exactly that one name.
    EXPECT_EQ(create("e1")->getString(), "e1");

    // Starts from eleven arguments that would be accepted and lets the caller spoil one or two of
    // them, so that the expected message can come from that change alone. The slots are 0 name, 1
    // config, 2 reference data, 3 initialize, 4 beforeTrading, 5 onBar, 6 onSnapshot, 7 onOrder, 8
    // onTrade, 9 afterTrading and 10 finalize.
    auto positionalWith = [](std::function<void(std::vector<ConstantSP>&)> change) {
        std::vector<ConstantSP> args = positional("e2", probeConfig());
        change(args);
        return args;
    };
    // This dictionary has the right value type and the wrong key type, and the next one the
    // reverse, so both halves of the <string, any> rule are tested separately.
    DictionarySP intKeys = dictionary(DT_INT, DT_ANY);
    DictionarySP stringValues = dictionary(DT_STRING, DT_STRING);
    struct Case {
        const char* what;
        std::vector<ConstantSP> args;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"name not a string", positionalWith([](auto& a) { a[0] = i32(1); }),
         "createBacktestEngine: [PLUGIN::BACKTEST] Name must be a string scalar."},
        {"empty name", positionalWith([](auto& a) { a[0] = str(""); }),
         "createBacktestEngine: [PLUGIN::BACKTEST] Name cannot be empty."},
        {"config not a dictionary", positionalWith([](auto& a) { a[1] = i32(1); }),
         "createBacktestEngine: [PLUGIN::BACKTEST] Config must be a dictionary."},
        {"config with INT keys", positionalWith([&](auto& a) { a[1] = intKeys; }),
         "createBacktestEngine: [PLUGIN::BACKTEST] Config must be a <string, any> dictionary."},
        {"config of STRING values", positionalWith([&](auto& a) { a[1] = stringValues; }),
         "createBacktestEngine: [PLUGIN::BACKTEST] Config must be a <string, any> dictionary."},
        {"configuration refused by its reader", positionalWith([](auto& a) { a[1] = probeConfig("nonsense"); }),
         "[PLUGIN::BACKTEST] Invalid config: can't recognize strategyGroup nonsense. The strategyGroup is one of: "
         "stock, futures, universal, option, securityCreditAccount, cryptocurrency, CFETSBond, XSHGBond, multiAsset."},
        {"futures without reference data (NULL is not passed on)",
         positionalWith([](auto& a) { a[1] = probeConfig("futures"); }),
         "createBacktestEngine: [PLUGIN::BACKTEST] Missings security reference data."},
        {"futures with reference data that is no table",
         positionalWith([](auto& a) {
             // Two changes are needed: a group that requires reference data, and then a value that
             // is no table. With the group alone the answer is the "Missings" text of the case
             // above.
             a[1] = probeConfig("futures");
             a[2] = i32(1);
         }),
         "createBacktestEngine: [PLUGIN::BACKTEST] Invalid security reference data, should be a table."},
        {"initialize with two parameters", positionalWith([](auto& a) { a[3] = callback("init", 2); }),
         "[PLUGIN::BACKTEST] The initialize param must be a function scalar with 1 parameter."},
        {"onOrder not a function", positionalWith([](auto& a) { a[7] = str("x"); }),
         "[PLUGIN::BACKTEST] The onOrder param must be a function scalar with 2 parameter."},
        {"onBar of a snapshot engine with two parameters, named as the dictionary form names it",
         positionalWith([](auto& a) { a[5] = callback("bar", 2); }),
         "[PLUGIN::BACKTEST] The onBar param must be a function scalar with 3 parameter."},
        {"finalize named finalized", positionalWith([](auto& a) { a[10] = str("x"); }),
         "[PLUGIN::BACKTEST] The finalized param must be a function scalar with 1 parameter."},
        {"ten arguments", positionalWith([](auto& a) { a.pop_back(); }),
         "createBacktestEngine: [PLUGIN::BACKTEST] createBacktestEngine needs at least 11 arguments: name, config, "
         "securityReference, initialize, beforeTrading, onBar, onSnapshot, onOrder, onTrade, afterTrading, finalize."},
    };
    for (const Case& c : cases) {
        // Apart from the two cases about the name, each case asks for the name e2. An e2 left
        // behind by one case would also turn up as a duplicate name in the following ones.
        EXPECT_EQ(outcomeOf(&createBacktestEngine, c.args), c.expected) << c.what;
        // A refused creation leaves no engine behind, also when the callbacks were refused.
        EXPECT_EQ(engineNames(), std::vector<std::string>{"e1"}) << c.what;
    }
    // A group whose engine class is not part of the build.
    probes.withhold(Strategy::option);
    // The reference table is passed so that missing reference data cannot be the reason for the
    // refusal.
    EXPECT_EQ(outcome([&] { create("o", "option", refTable()); }),
              "[PLUGIN::BACKTEST] OptionBacktestEngine is not available in this build.");
}

// Shows what becomes of the reference argument: dropped for stock, required and passed on for
// futures, optional for multi-asset. The second half shows where the dictionary form words its
// refusals differently.
TEST_F(Manager, ReferenceDataByGroupAndForm) {
    TableSP reference = refTable();
    create("s", "stock", reference);
    EXPECT_TRUE(probes.lastReference.isNull()) << "the stock engine takes none";
    create("f", "futures", reference);
    // Compares pointers: the engine is given the caller's own table object, not a copy of it.
    EXPECT_EQ(probes.lastReference.get(), reference.get());
    DictionarySP multi = probeConfig("multiAsset");
    call(&createBacktestEngine, positional("m", multi));
    // The record still held the futures table before this creation, so a void value shows that the
    // multi-asset engine was handed an empty value and that creation went through.
    EXPECT_EQ(probes.lastReference->getType(), DT_VOID) << "multi-asset without reference data";

    DictionarySP callbacks = dictionary();
    // An explicit NULL in the fifth place counts as a given value that is no table. Leaving the
    // place out, as in the next call, counts as missing data. Both errors carry the prefix of
    // createBacktestEngine although createBacktester was called.
    EXPECT_EQ(outcomeOf(&createBacktester, {str("f2"), probeConfig("futures"), callbacks, null(), null()}),
              "createBacktestEngine: [PLUGIN::BACKTEST] Invalid security reference data, should be a table.");
    EXPECT_EQ(outcomeOf(&createBacktester, {str("f2"), probeConfig("futures"), callbacks}),
              "createBacktestEngine: [PLUGIN::BACKTEST] Missings security reference data.");
    EXPECT_EQ(outcomeOf(&createBacktester, {str("f2"), probeConfig(), i32(1)}),
              "createBacktester: [PLUGIN::BACKTEST] param eventCallbacks should be a dictionary with string as key "
              "type.");
    // The fourth argument is jit and must be a BOOL scalar, so an INT 1 is not taken for true. The
    // calls above that pass NULL there got past this check.
    EXPECT_EQ(outcomeOf(&createBacktester, {str("f2"), probeConfig(), callbacks, i32(1)}),
              "createBacktester: [PLUGIN::BACKTEST] param jit should be a bool scalar.");
    EXPECT_EQ(outcomeOf(&createBacktester, {str("f2"), probeConfig()}),
              "createBacktester: [PLUGIN::BACKTEST] createBacktester needs at least 3 arguments: name, config, "
              "eventCallbacks[, jit, securityReference].");
}

// Follows callbacks from both creation forms to two places: what the engine is initialized with,
// read from the probe's first recorded call, and what getEventCallbacks gives back. The two differ
// where a callback was left out.
TEST_F(Manager, CallbackInstallationInBothForms) {
    // Positional: NULL onBar and onSnapshot are accepted; the stored dictionary names finalize
    // "finalized".
    std::vector<ConstantSP> args = positional("p", probeConfig());
    // Slots 5 and 6 are onBar and onSnapshot. The other callbacks keep the values that positional
    // supplies.
    args[5] = null();
    args[6] = null();
    ConstantSP positionalHandle = call(&createBacktestEngine, args);
    // The record lists initialize, beforeTrading, onBar, onSnapshot, onOrder, onTrade,
    // afterTrading and finalize in that order, then one more field that stays "-" in this test. A
    // "-" in the onBar or onSnapshot place means that the engine got no callback there.
    EXPECT_EQ(probeOf(positionalHandle).calls.front(), "initializeEngine(init,before,-,-,order,trade,after,final,-)");
    ConstantSP stored = call(&getEventCallbacks, {positionalHandle});
    ConstantSP keys = stored->keys();
    std::string joined;
    for (INDEX i = 0; i < keys->size(); ++i) joined += keys->getString(i) + " ";
    // The stored order is not the argument order: finalized comes before afterTrading. The two
    // NULL callbacks have no key at all, which leaves six of the eight.
    EXPECT_EQ(joined, "initialize beforeTrading onOrder onTrade finalized afterTrading ");

    // Positional None in every slot: the engine gets do-nothing callbacks for the ones it calls, and the
    // stored dictionary lists nothing.
    std::vector<ConstantSP> nothing = positional("n", probeConfig());
    // Slots 0 to 2 are name, config and reference data, so the loop clears the eight callbacks in
    // slots 3 to 10.
    for (size_t slot = 3; slot < nothing.size(); ++slot) nothing[slot] = null();
    ConstantSP nothingHandle = call(&createBacktestEngine, nothing);
    // Six callbacks are replaced by the do-nothing emptyJIT, while onBar and onSnapshot stay
    // unset. A substitute in those two would hide from the engine that the user gave none.
    EXPECT_EQ(probeOf(nothingHandle).calls.front(),
              "initializeEngine(emptyJIT,emptyJIT,-,-,emptyJIT,emptyJIT,emptyJIT,emptyJIT,-)");
    // The substitutes are not listed: the dictionary shows what the user supplied, and here that
    // is nothing.
    EXPECT_EQ(call(&getEventCallbacks, {nothingHandle})->size(), 0);

    // Dictionary: missing required callbacks do nothing; keys the manager does not read stay.
    DictionarySP callbacks = dictionary();
    // One key that the manager reads and, on the next line, one that it does not, to tell apart
    // what reaches the engine from what is merely kept.
    callbacks->set("onSnapshot", callback("snap", 3));
    callbacks->set("myKey", i32(7));
    ConstantSP dictHandle = call(&createBacktester, {str("d"), probeConfig(), callbacks});
    EXPECT_EQ(probeOf(dictHandle).calls.front(),
              "initializeEngine(emptyJIT,emptyJIT,-,snap,emptyJIT,emptyJIT,emptyJIT,emptyJIT,-)");
    EXPECT_EQ(call(&getEventCallbacks, {dictHandle})->getMember("myKey")->getInt(), 7);

    // Two parameters where three are required. The message is word for word that of the positional
    // form, so both forms must share the check or keep their texts equal.
    DictionarySP badBar = dictionary();
    badBar->set("onBar", callback("bar", 2));
    EXPECT_EQ(outcomeOf(&createBacktester, {str("d2"), probeConfig(), badBar}),
              "[PLUGIN::BACKTEST] The onBar param must be a function scalar with 3 parameter.");
    // The refused d2 is absent. The names are compared in alphabetical order although the engines
    // were created as p, n, d.
    EXPECT_EQ(engineNames(), (std::vector<std::string>{"d", "n", "p"}));

    // Only the creator reads the callbacks back; an administrator is no exception.
    ensureTestUsers();
    SessionSP u1 = sessionOf("u1");
    ConstantSP own = call(u1->getHeap(), &createBacktestEngine, positional("u1engine", probeConfig()));
    // All eight callbacks were supplied here, so the stored dictionary has eight entries, against
    // six for engine p above.
    EXPECT_EQ(call(u1->getHeap(), &getEventCallbacks, {own})->size(), 8);
    // The fixture's own heap belongs to another user than u1. Dropping is more lenient: there an
    // administrator may act on another user's engine.
    EXPECT_EQ(outcome([&] { call(heap(), &getEventCallbacks, {own}); }),
              "[PLUGIN::BACKTEST] Can't get event callbacks from a backtest engine created by another user.");
}

// Takes a stop through its three situations: an idle engine, the engine's own callback, and a
// batch running on another thread. It answers with a one-row table, refuses, and waits, in that
// order.
TEST_F(Manager, StopIdleBusyAndFromACallback) {
    ConstantSP handle = create("s");
    ConstantSP status = call(&stopBacktestEngine, {handle});
    EXPECT_TRUE(status->isTable());
    EXPECT_EQ(status->rows(), 1);
    EXPECT_EQ(call(&getPosition, {handle})->getString(), "position()") << "usable after a stop";

    // From the engine's own callback.
    std::string fromCallback;
    // The error is caught inside the hook and kept as text, so the batch around it carries on and
    // the appendQuotationMsg below returns normally.
    probeOf(handle).onBatch = [&](Heap* h) { fromCallback = outcome([&] { call(h, &stopBacktestEngine, {handle}); }); };
    call(&appendQuotationMsg, {handle, refTable()});
    EXPECT_EQ(fromCallback, "[PLUGIN::BACKTEST] Engine has been stopped by itself on callback.");

    // From another thread while the batch runs: the stop asks, waits for the batch to end, and
    // returns; the batch saw the request.
    std::atomic<bool> inBatch{false}, sawRequest{false};
    // Replaces the hook that stopped the engine from inside, so the next batch runs this one
    // alone.
    probeOf(handle).onBatch = [&](Heap*) {
        // Set before the wait, so that the main thread asks for the stop only once the engine is
        // surely held. A stop asked earlier could find the engine idle and return without testing
        // anything.
        inBatch = true;
        // The engine base's loops poll the request at every timestamp; the probe waits for it.
        ProbeEngine& self = probeOf(handle);
        while (!self.status.stopRequested.load()) std::this_thread::yield();
        sawRequest = true;
    };
    std::thread batch([&] {
        SessionSP s = HalcyraLib::createSession();
        call(s->getHeap(), &appendQuotationMsg, {handle, refTable()});
    });
    while (!inBatch) std::this_thread::yield();
    // Other entries answer BUSY when another thread holds the engine, but a stop made outside any
    // engine waits and succeeds. The time limit is needed because the batch ends only on seeing
    // the request: if the stop did not set it, both sides would wait for ever.
    EXPECT_EQ(withinTenSeconds([&] { return outcome([&] { call(&stopBacktestEngine, {handle}); }); }), "ok");
    batch.join();
    EXPECT_TRUE(sawRequest);
    // Locks the engine directly, because the request flag is read from the engine object and not
    // through a plugin entry.
    LockedEngine after = BacktestManagerImpl::getInstance()->lockBacktestEngine(handle);
    // A request left set would be seen by the loops of the next batch, which would then stop
    // although nobody asked.
    EXPECT_FALSE(after->status.stopRequested.load()) << "cleared after the stop";
    // Given up by hand, so that the stop below runs while this thread holds no engine.
    after.release();
    // Engine s exists, but stop takes no names, and its message carries its own prefix instead of
    // the one from the locking step.
    EXPECT_EQ(outcomeOf(&stopBacktestEngine, {str("s")}),
              "stopBacktestEngine: [PLUGIN::BACKTEST] The first arg must be a valid backtest engine.");
}

// The creator and an administrator may drop an engine, any other user may not. Dropping accepts a
// name or a handle, whereas locking accepts a handle or a LONG id.
TEST_F(Manager, DropRulesByUser) {
    SessionSP u1 = sessionOf("u1"), u2 = sessionOf("u2"), admin = sessionOf("admin");
    call(u1->getHeap(), &createBacktestEngine, positional("mine", probeConfig()));
    call(u1->getHeap(), &createBacktestEngine, positional("mine2", probeConfig()));
    // The refused drop must leave the engine in place, since the administrator's drop on the next
    // line still has to find it.
    EXPECT_EQ(outcome([&] { call(u2->getHeap(), &dropBacktestEngine, {str("mine")}); }),
              "[PLUGIN::BACKTEST] Can't delete a backtest engine created by another user.");
    EXPECT_EQ(outcome([&] { call(admin->getHeap(), &dropBacktestEngine, {str("mine")}); }), "ok");
    EXPECT_EQ(outcome([&] { call(u1->getHeap(), &dropBacktestEngine, {str("mine2")}); }), "ok");

    EXPECT_EQ(outcomeOf(&dropBacktestEngine, {str("nothing")}),
              "[PLUGIN::BACKTEST] There is currently no engine named nothing.");
    // A LONG is refused by its type before any lookup, even though the same type works as an id
    // for the entries that lock an engine.
    EXPECT_EQ(outcomeOf(&dropBacktestEngine, {i64(1)}),
              "destroyBacktestEngine: [PLUGIN::BACKTEST] Must pass a resource or a string in destroyBacktestEngine.");
    EXPECT_EQ(outcomeOf(&dropBacktestEngine, {}),
              "destroyBacktestEngine: [PLUGIN::BACKTEST] Must pass a resource or a string in destroyBacktestEngine.");

    // Not while it runs a batch, from its own callback; the run goes on.
    ConstantSP handle = create("running");
    std::string fromCallback;
    // The thread holds the engine and its user created it, so neither the lock nor the ownership
    // rule stands in the way. The refusal comes from the running batch alone: a drop here would
    // destroy the engine whose code is on the stack.
    probeOf(handle).onBatch = [&](Heap* h) {
        fromCallback = outcome([&] { call(h, &dropBacktestEngine, {handle}); });
    };
    call(&appendQuotationMsg, {handle, refTable()});
    EXPECT_EQ(fromCallback, "[PLUGIN::BACKTEST] Can't dropBacktestEngine during appendQuotationMsg.");
    // The two engines of u1 were dropped above, so running is the one name left.
    EXPECT_EQ(engineNames(), std::vector<std::string>{"running"});
}

// With engines of u1, u2 and u1 again, a drop by u2 meets a foreign engine on either side of its
// own. It must not give up at the first refusal.
TEST_F(Manager, DropAllTriesEveryEngineThenReportsTheFirstRefusal) {
    SessionSP u1 = sessionOf("u1"), u2 = sessionOf("u2");
    call(u1->getHeap(), &createBacktestEngine, positional("first", probeConfig()));
    call(u2->getHeap(), &createBacktestEngine, positional("second", probeConfig()));
    call(u1->getHeap(), &createBacktestEngine, positional("third", probeConfig()));
    // Both refusals have the same text, so the message alone does not tell which one was reported.
    // The list on the next check shows how far the loop went.
    EXPECT_EQ(outcome([&] { dropAllBacktestEngines(u2->getHeap()); }),
              "[PLUGIN::BACKTEST] Can't delete a backtest engine created by another user.");
    EXPECT_EQ(engineNames(), (std::vector<std::string>{"first", "third"})) << "u2's own engine went";
    // A failed run must leave nothing locked or half done, or this second run by u1 could not
    // empty the registry.
    EXPECT_EQ(outcome([&] { dropAllBacktestEngines(u1->getHeap()); }), "ok") << "and it can run again";
    EXPECT_TRUE(engineNames().empty());
}

// An engine that another thread runs a batch on refuses the whole drop: no engine goes, and the
// batch finishes. Once it has, everything goes.
TEST_F(Manager, DropAllDropsNothingWhileAnotherThreadUsesAnEngine) {
    // This engine is free and could be dropped. It is here to show that it stays as well when
    // another engine is busy.
    create("idle");
    ConstantSP busy = create("busy");
    std::atomic<bool> inBatch{false}, release{false};
    // Holds the batch inside the engine until release is set, so the busy state lasts exactly as
    // long as the test needs it.
    probeOf(busy).onBatch = [&](Heap*) {
        inBatch = true;
        while (!release) std::this_thread::yield();
    };
    std::thread batch([&] {
        SessionSP s = HalcyraLib::createSession();
        call(s->getHeap(), &appendQuotationMsg, {busy, refTable()});
    });
    while (!inBatch) std::this_thread::yield();
    // The batch cannot end before release is set below, so a drop that waited for it would hang
    // here. It has to find the busy engine and refuse before it removes anything.
    EXPECT_EQ(outcome([&] { dropAllBacktestEngines(heap()); }), BUSY);
    EXPECT_EQ(engineNames(), (std::vector<std::string>{"busy", "idle"}));
    release = true;
    // Joining first guarantees that the batch has given up its lock before the second drop tries
    // to take it.
    batch.join();
    EXPECT_EQ(outcome([&] { dropAllBacktestEngines(heap()); }), "ok");
    EXPECT_TRUE(engineNames().empty());
}

// A failing tear-down step must not keep the engine registered or reach the caller as an error.
TEST_F(Manager, DropTriesEveryTearDownStepAndReturnsVoid) {
    // The hook applies to every engine created from here on, including the second one named
    // failing at the end.
    probes.onCreate = [](ProbeEngine& e) { e.failUninitialize = true; };
    ConstantSP handle = create("failing");
    EXPECT_EQ(call(&dropBacktestEngine, {handle})->getType(), DT_VOID);
    EXPECT_TRUE(engineNames().empty());
    // The name and the id are separate ways to an engine, so both are checked: the list above is
    // empty, and the old handle no longer locks anything.
    EXPECT_EQ(outcomeOf(&getConfig, {handle}), INVALID);
    EXPECT_EQ(create("failing")->getString(), "failing") << "the name is free again";
}

// Looks at the registry from a second thread at the moment when the new engine is registered but
// its callbacks are still being installed.
TEST_F(Manager, AnEngineIsNotReachableUntilItsCallbacksAreInstalled) {
    std::string duringInstallation;
    // The hooks nest: onCreate runs when the probe is built and plants onInstall, which runs
    // during create on the creating thread. It has to be set before create is called.
    probes.onCreate = [&](ProbeEngine& e) {
        e.onInstall = [&] {
            // A separate thread is needed because the creating thread would be let into an engine
            // that it already holds.
            std::thread other([&] {
                SessionSP s = HalcyraLib::createSession();
                ConstantSP list = call(s->getHeap(), &getBacktestEngineList, {});
                duringInstallation = outcome([&] { call(s->getHeap(), &getConfig, {list->getMember("half")}); });
            });
            // The join keeps the installation open until the other thread has its answer.
            other.join();
        };
    };
    create("half");
    // BUSY and not INVALID: the engine is already listed and its handle is genuine, but its lock
    // is held until the callbacks are in place.
    EXPECT_EQ(duringInstallation, BUSY);
}

TEST_F(Manager, AStopFromInsideAnEngineNeverWaitsForAnother) {
    // Two batches, each of whose callbacks stops the other engine: waiting would never end.
    ConstantSP a = create("a"), b = create("b");
    // A counter used as two meeting points. At 2 both batches are inside their engines, and at 4
    // both stops have been answered. Without the second one, the first batch could end early and
    // the other stop would find an idle engine and succeed.
    std::atomic<int> inside{0};
    std::string stopOfB, stopOfA;
    probeOf(a).onBatch = [&](Heap* h) {
        ++inside;
        while (inside < 2) std::this_thread::yield();
        // This thread holds a and asks for b, while the other holds b and asks for a. The stop has
        // to refuse instead of waiting, since each batch would be waiting for the other.
        stopOfB = outcome([&] { call(h, &stopBacktestEngine, {b}); });
        ++inside;
        while (inside < 4) std::this_thread::yield();
    };
    probeOf(b).onBatch = [&](Heap* h) {
        ++inside;
        while (inside < 2) std::this_thread::yield();
        stopOfA = outcome([&] { call(h, &stopBacktestEngine, {a}); });
        ++inside;
        while (inside < 4) std::this_thread::yield();
    };
    // Captures the engine by value, because the returned function runs on another thread. It
    // returns a string only to fit withinTenSeconds.
    auto run = [&](ConstantSP engine) {
        return [engine] {
            SessionSP s = HalcyraLib::createSession();
            call(s->getHeap(), &appendQuotationMsg, {engine, refTable()});
            return std::string("ok");
        };
    };
    // Each batch gets its own time limit, so if the two stops did wait for each other the process
    // would end with a failure instead of hanging.
    std::thread first([&] { withinTenSeconds(run(a)); });
    std::thread second([&] { withinTenSeconds(run(b)); });
    first.join();
    second.join();
    EXPECT_EQ(stopOfA, BUSY);
    EXPECT_EQ(stopOfB, BUSY);

    // A stop waiting for an engine holds no lock a callback of that engine needs: the callback
    // creates and drops an engine meanwhile, and the stop returns once the batch is over.
    std::atomic<bool> batchStarted{false}, stopAsked{false};
    std::string created;
    // From here on the engine a has a new hook. The stop that follows comes from outside any
    // engine, so this time it does wait.
    probeOf(a).onBatch = [&](Heap* h) {
        batchStarted = true;
        while (!stopAsked) std::this_thread::yield();
        // The sleep makes it likely, not certain, that the stop is waiting. If the stop came late
        // it would find the batch finished and still return ok, so slow timing makes the test
        // prove less but does not make it fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the stop waits by now
        // Creating and dropping c needs the registry. If the waiting stop held the registry's
        // lock, this callback would block, the batch would not end, and the stop would wait for
        // ever.
        created = outcome([&] {
            ConstantSP c = call(h, &createBacktestEngine, positional("c", probeConfig()));
            call(h, &dropBacktestEngine, {c});
        });
    };
    std::thread batch([&] { withinTenSeconds(run(a)); });
    while (!batchStarted) std::this_thread::yield();
    // A helper thread sets the flag because the main thread is about to block in the stop. Its
    // delay of 5 ms gives that call time to begin first.
    std::thread asker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stopAsked = true;
    });
    std::string stopped = withinTenSeconds([&] { return outcome([&] { call(&stopBacktestEngine, {a}); }); });
    asker.join();
    batch.join();
    EXPECT_EQ(stopped, "ok");
    EXPECT_EQ(created, "ok");
}

// A plain TEST without the fixture: the engine must be created in the child process, and nothing
// in the parent should clean it up.
TEST(ManagerExit, AProcessExitsCleanlyWithEnginesStillRegistered) {
    // In this style googletest starts the test program anew for the child instead of only forking,
    // which matters in a process where earlier tests have used threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::exit does not destroy the block's local objects, but it does run static destructors, so
    // the engine left is still registered when those run. A crash or another exit code fails the
    // test, and the empty pattern accepts whatever is printed to stderr.
    EXPECT_EXIT(
        {
            ProbeEngines probes;
            SessionSP session = HalcyraLib::createSession();
            std::vector<ConstantSP> args = ManagerFixture::positional("left", probeConfig());
            createBacktestEngine(session->getHeap(), args);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}
