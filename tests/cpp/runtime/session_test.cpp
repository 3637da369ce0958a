/*
 * Tests what a session keeps for itself and what it shares with the process: variables, functions,
 * the user and attachments are its own, while built-ins, plugin entries, operators and shared
 * objects come from common tables. Calls by name go through a look-up and then run on the
 * session's heap, with results sent to its output or the error text kept. The last test covers the
 * lock that several sessions can share to keep their calls from overlapping.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RuntimeTestValues.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/HalcyraLib.h"
#include "hcx/PluginRegistry.h"
#include "hcx/Session.h"
#include "hcx/SharedObjects.h"
#include "hcx/Void.h"

using namespace hcx;
using runtime_test::number;
using runtime_test::RecordingOutput;

namespace {

// An empty argument list gives 0, which the registered minimum of 0 allows.
ConstantSP sumArguments(Heap*, std::vector<ConstantSP>& arguments) {
    long long total = 0;
    for (const ConstantSP& a : arguments) total += a->getLong();
    return number(total);
}

ConstantSP failing(Heap*, std::vector<ConstantSP>&) { throw RuntimeException("deliberate failure"); }

// Answers the heap's session id, to show which heap a call ran on.
ConstantSP sessionIdOfHeap(Heap* heap, std::vector<ConstantSP>&) {
    // Goes through the heap without a null check, so it has to be called by way of a session.
    return number(heap->getSession()->getSessionId());
}

BuiltinRegistrar registerSum("runtimeTestSum", &sumArguments, 0, 16, false);
BuiltinRegistrar registerFailing("runtimeTestFailing", &failing, 0, 0, false);
BuiltinRegistrar registerSessionId("runtimeTestSessionId", &sessionIdOfHeap, 0, 0, false);

}  // namespace

TEST(Session, TwoSessionsKeepSeparateVariables) {
    SessionSP a = HalcyraLib::createSession();
    SessionSP b = HalcyraLib::createSession();
    EXPECT_NE(a->getSessionId(), b->getSessionId());
    a->setVariable("x", number(1));
    b->setVariable("x", number(2));
    EXPECT_EQ(a->getVariable("x")->getLong(), 1);
    EXPECT_EQ(b->getVariable("x")->getLong(), 2);
    a->setVariable("onlyA", number(3));
    EXPECT_TRUE(a->contains("onlyA"));
    EXPECT_FALSE(b->contains("onlyA"));
    // Reading an undefined name gives a null pointer and does not throw.
    EXPECT_TRUE(b->getVariable("onlyA").isNull());
}

TEST(Session, HeapRecordsItsSessionAndSelfReference) {
    SessionSP s = HalcyraLib::createSession();
    EXPECT_EQ(s->getHeap()->getSession(), s.get());
    // The self pointer is not filled in by createSession; it stays null until someone sets it.
    EXPECT_EQ(s->getSelf(), nullptr);
    s->setSelf(s.get());
    EXPECT_EQ(s->getSelf(), s.get());
}

TEST(Session, UploadThenRead) {
    SessionSP s = HalcyraLib::createSession();
    // Names and values are paired by position. Uploading an existing name replaces its value, and
    // two empty lists count as success.
    ASSERT_TRUE(s->upload({"a", "b"}, {number(10), number(20)}));
    EXPECT_EQ(s->getVariable("a")->getLong(), 10);
    EXPECT_EQ(s->getVariable("b")->getLong(), 20);
    ASSERT_TRUE(s->upload({"a"}, {number(11)}));
    EXPECT_EQ(s->getVariable("a")->getLong(), 11);
    EXPECT_TRUE(s->upload({}, {}));
}

TEST(Session, BadUploadChangesNothing) {
    SessionSP s = HalcyraLib::createSession();
    // In each case "p" comes with a good value and the fault lies elsewhere, so finding "p"
    // undefined shows that the input is checked before anything is stored. The session is reused,
    // which means a value left by one case would make the next one fail.
    struct Case {
        std::vector<std::string> names;
        std::vector<ConstantSP> values;
        const char* errorPart;
    } cases[] = {
        {{"p", "q"}, {number(1)}, "doesn't match"},
        {{"p", ""}, {number(1), number(2)}, "empty"},
        {{"p", "q"}, {number(1), ConstantSP()}, "[q]"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(s->upload(c.names, c.values));
        EXPECT_NE(s->getLastErrorMessage().find(c.errorPart), std::string::npos) << s->getLastErrorMessage();
        EXPECT_FALSE(s->contains("p"));
    }
}

TEST(Session, UndefineByObjectType) {
    SessionSP s = HalcyraLib::createSession();
    s->setVariable("v", number(1));
    // The kind to remove is taken from the stored value, so this also shows that its object type
    // matches what undefine expects for variables.
    EXPECT_TRUE(s->undefine("v", s->getVariable("v")->getObjectType(), 0));
    EXPECT_FALSE(s->contains("v"));
    // Removing a name that is already gone answers false instead of throwing.
    EXPECT_FALSE(s->undefine("v", UNDEF_VARIABLE, 0));

    s->defineFunction(Util::createSystemFunction("mySessionFn", &sumArguments, 0, 2, false));
    EXPECT_FALSE(s->getFunctionDef("mySessionFn").isNull());
    EXPECT_TRUE(s->undefine("mySessionFn", UNDEF_FUNCTION, 0));
    EXPECT_TRUE(s->getFunctionDef("mySessionFn").isNull());

    // The object is put into the process-wide table, not into the session, yet the session can
    // remove it there for everyone.
    SharedObjects::share("runtimeTestShared", number(5));
    EXPECT_TRUE(s->undefine("runtimeTestShared", UNDEF_SHARED, 0));
    EXPECT_TRUE(SharedObjects::find("runtimeTestShared").isNull());
    EXPECT_FALSE(s->undefine("runtimeTestShared", UNDEF_SHARED, 0));
}

TEST(Session, RunWritesTheResultToTheOutput) {
    SessionSP s = HalcyraLib::createSession();
    SmartPointer<RecordingOutput> out(new RecordingOutput());
    s->setOutput(out);
    EXPECT_EQ(s->getOutput().get(), out.get());
    std::vector<ConstantSP> args{number(1), number(2)};
    ASSERT_TRUE(s->run("runtimeTestSum", args));
    ASSERT_EQ(out->written.size(), 1u);
    EXPECT_EQ(out->written[0]->getLong(), 3);
    std::vector<ConstantSP> none;
    ASSERT_TRUE(s->run("runtimeTestSessionId", none));
    // The function reports the session of the heap it was given, so equal ids show that run passed
    // this session's own heap.
    EXPECT_EQ(out->written.back()->getLong(), s->getSessionId());
}

TEST(Session, FailedRunsKeepTheErrorText) {
    SessionSP s = HalcyraLib::createSession();
    SmartPointer<RecordingOutput> out(new RecordingOutput());
    s->setOutput(out);
    // Here run answers false and keeps the exception's text. The last case passes one argument to
    // a function that takes none and gets the count error, not "deliberate failure", so the count
    // is checked before the body runs.
    struct Case {
        std::string name;
        int argumentCount;
        std::string error;
    } cases[] = {
        {"runtimeTestNoSuchFunction", 0, "Can't recognize function: runtimeTestNoSuchFunction"},
        {"runtimeTestFailing", 0, "deliberate failure"},
        {"runtimeTestFailing", 1,
         "The function [runtimeTestFailing] expects 0 argument(s), but the actual number of arguments is: 1"},
    };
    for (const Case& c : cases) {
        std::vector<ConstantSP> args;
        for (int i = 0; i < c.argumentCount; ++i) args.push_back(number(i));
        EXPECT_FALSE(s->run(c.name, args));
        EXPECT_EQ(s->getLastErrorMessage(), c.error);
    }
    EXPECT_TRUE(out->written.empty());
}

TEST(Session, FunctionLookUpOrder) {
    SessionSP s = HalcyraLib::createSession();
    // Has the name of a built-in but a different body; the test compares pointers only and doesn't
    // call it.
    FunctionDefSP own = Util::createSystemFunction("runtimeTestSum", &failing, 0, 0, false);
    s->defineFunction(own);
    // A built-in wins over a session function of the same name.
    EXPECT_NE(s->getFunctionDef("runtimeTestSum").get(), own.get());
    EXPECT_EQ(s->getFunctionDef("runtimeTestSum").get(), FunctionRegistry::findBuiltin("runtimeTestSum").get());

    FunctionDefSP sessionOnly = Util::createSystemFunction("runtimeTestSessionOnly", &sumArguments, 0, 1, false);
    s->defineFunction(sessionOnly);
    EXPECT_EQ(s->getFunctionDef("runtimeTestSessionOnly").get(), sessionOnly.get());
    // Gives the same object as getFunctionDef, but as a raw pointer that doesn't own it.
    EXPECT_EQ(s->findFunctionDef("runtimeTestSessionOnly"), sessionOnly.get());
    EXPECT_TRUE(HalcyraLib::createSession()->getFunctionDef("runtimeTestSessionOnly").isNull());

    FunctionDefSP plugin = PluginRegistry::add("RuntimeTestPlugin", "entry", &sumArguments, 0, 2, false);
    EXPECT_EQ(s->getFunctionDef("RuntimeTestPlugin::entry").get(), plugin.get());
    EXPECT_EQ(Util::getFuncDefFromHeap(s->getHeap(), "RuntimeTestPlugin::entry").get(), plugin.get());
    EXPECT_EQ(Util::getFuncDefFromHeap(s->getHeap(), "runtimeTestSessionOnly").get(), sessionOnly.get());
    // Without a heap there is no session to ask, but the built-in table is still searched.
    EXPECT_EQ(Util::getFuncDefFromHeap(nullptr, "runtimeTestSum").get(),
              FunctionRegistry::findBuiltin("runtimeTestSum").get());
    // These must come back null from the three look-ups. "entry" exists only under its module, so
    // the unqualified name is unknown.
    for (const char* unknown : {"", "runtimeTestNoSuchFunction", "RuntimeTestPlugin::missing", "entry"}) {
        EXPECT_TRUE(s->getFunctionDef(unknown).isNull()) << unknown;
        EXPECT_EQ(s->findFunctionDef(unknown), nullptr) << unknown;
        EXPECT_TRUE(Util::getFuncDefFromHeap(s->getHeap(), unknown).isNull()) << unknown;
    }
}

TEST(Session, OperatorLookUp) {
    // The definition is called "add" but is registered under another key, and it is the key that
    // the look-up uses.
    FunctionDefSP plus = Util::createSystemFunction("add", &sumArguments, 2, 2, false);
    FunctionRegistry::registerOperator("runtimeTest+_2", plus);
    SessionSP s = HalcyraLib::createSession();
    EXPECT_EQ(s->getOperator("runtimeTest+_2").get(), plus.get());
    // Operators named like functions ("pow", "abs") fall back to the function table.
    EXPECT_EQ(s->getOperator("runtimeTestSum").get(), FunctionRegistry::findBuiltin("runtimeTestSum").get());
    EXPECT_TRUE(s->getOperator("runtimeTest?_2").isNull());
}

TEST(Session, UsersDefaultToAdminAndCanLogIn) {
    SessionSP s = HalcyraLib::createSession();
    ASSERT_FALSE(s->getUser().isNull());
    EXPECT_EQ(s->getUser()->getUserId(), "admin");
    EXPECT_TRUE(s->getUser()->isAdmin());

    UserManager::createUser("runtimeTestUser", "pw", false);
    EXPECT_THROW(UserManager::createUser("runtimeTestUser", "pw", false), RuntimeException);
    EXPECT_THROW(UserManager::createUser("", "pw", false), RuntimeException);
    EXPECT_THROW(s->login("runtimeTestUser", "wrong"), RuntimeException);
    EXPECT_THROW(s->login("runtimeTestNobody", "pw"), RuntimeException);
    // The two failed logins above leave the current user as it was.
    EXPECT_EQ(s->getUser()->getUserId(), "admin");
    s->login("runtimeTestUser", "pw");
    EXPECT_EQ(s->getUser()->getUserId(), "runtimeTestUser");
    EXPECT_FALSE(s->getUser()->isAdmin());
    // Logging in changes only the session it is called on; a new session still starts as admin.
    EXPECT_EQ(HalcyraLib::createSession()->getUser()->getUserId(), "admin");
}

TEST(Session, AttachmentsAreKeptByKeyAndRemovedByNull) {
    SessionSP session = HalcyraLib::createSession();
    EXPECT_TRUE(session->getAttachment("a").isNull());
    ObjectPtr<Object> first(number(1).get()), second(number(2).get());
    session->setAttachment("a", first);
    session->setAttachment("b", second);
    EXPECT_EQ(session->getAttachment("a").get(), first.get());
    session->setAttachment("a", second);
    EXPECT_EQ(session->getAttachment("a").get(), second.get());
    // Storing a null pointer removes the key. Other keys are untouched, and doing it for a key
    // that was never set is harmless.
    session->setAttachment("a", ObjectPtr<Object>());
    EXPECT_TRUE(session->getAttachment("a").isNull());
    EXPECT_EQ(session->getAttachment("b").get(), second.get());
    session->setAttachment("never", ObjectPtr<Object>());
    EXPECT_TRUE(session->getAttachment("never").isNull());
}

// While the shared lock is held elsewhere, a call by name and a run of a session with that lock
// wait; a session without it does not. (Scripts take the same guard: the OLTP suite runs them.)
TEST(Session, SessionsSharingAnExecutionLockRunOneAtATime) {
    // The mutex is recursive, so the thread that holds it could lock it again and get through.
    // That is why the actions below run on a thread of their own.
    Session::ExecutionLockSP lock(new std::recursive_mutex());
    SessionSP locked = HalcyraLib::createSession();
    locked->setExecutionLock(lock);
    SessionSP free = HalcyraLib::createSession();
    std::vector<std::function<void()>> actions{
        [&] {
            std::vector<ConstantSP> args{number(1)};
            HalcyraLib::execute(locked, "runtimeTestSum", args);
        },
        [&] {
            std::vector<ConstantSP> args{number(1)};
            locked->run("runtimeTestSum", args);
        },
    };
    for (const auto& action : actions) {
        // Taken before the worker starts; otherwise the action could finish before there is
        // anything to wait for.
        lock->lock();
        std::atomic<bool> done{false};
        std::thread worker([&] {
            action();
            done = true;
        });
        std::vector<ConstantSP> freeArgs{number(2)};
        // Runs on the thread that holds the lock and must finish while the worker is still
        // waiting.
        EXPECT_EQ(HalcyraLib::execute(free, "runtimeTestSum", freeArgs)->getLong(), 2);
        // Gives a worker that fails to wait the time to finish and be noticed. A worker that
        // starts late also leaves done false, so a slow machine can't make the check fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(done.load());
        // Must come before the join, since the worker can't finish while this thread holds the
        // lock.
        lock->unlock();
        worker.join();
        EXPECT_TRUE(done.load());
    }
}
