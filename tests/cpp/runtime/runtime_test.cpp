/*
 * Drives the runtime through start, argument parsing, script execution and shutdown. The runtime,
 * its configuration, the log settings, the hooks and the script executor are process-wide, so the
 * fixture stops the runtime around each test and resets what a test may have changed. Argument
 * lists are built by a small helper that keeps the strings alive as long as the argv array is in
 * use. Finalization hooks are the exception: they survive a stop, so the test that adds a throwing
 * one replaces it before it ends.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "RuntimeTestValues.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Logger.h"
#include "hcx/RuntimeConfig.h"
#include "hcx/SharedObjects.h"

using namespace hcx;
using runtime_test::number;

namespace {

// Builds an argv without a program name, as the module does.
class Args {
public:
    // The strings are stored completely before their addresses are taken, because a growing vector
    // moves its strings and would leave earlier pointers dangling. The closing null is not counted
    // by argc. A copied Args would still point into the first object's strings, so use it where it
    // was built.
    Args(std::initializer_list<const char*> texts) {
        for (const char* t : texts) storage_.emplace_back(t);
        for (std::string& s : storage_) pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(storage_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> storage_;
    std::vector<char*> pointers_;
};

int hookCalls = 0;
void countingHook() { ++hookCalls; }
void throwingHook() { throw RuntimeException("hook failure"); }
void quietHook() {}

// Each test starts and ends with a stopped runtime.
class Runtime : public ::testing::Test {
protected:
    void SetUp() override { HalcyraLib::finalizeRuntime(); }
    void TearDown() override {
        HalcyraLib::finalizeRuntime();
        // The executor and the log level are reset here by hand so that a later test doesn't meet
        // the values of this one.
        HalcyraLib::setScriptExecutor(nullptr);
        log_inst.setLevel(1);
    }
};

std::string workingDirectory() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? buf : "";
}

}  // namespace

TEST_F(Runtime, StartStopAndStartAgain) {
    // Empty braces pick the list constructor, giving a count of 0 and an argv that holds only the
    // closing null.
    Args none{};
    EXPECT_FALSE(HalcyraLib::isRuntimeRunning());
    HalcyraLib::initializeRuntime(none.argc(), none.argv());
    EXPECT_TRUE(HalcyraLib::isRuntimeRunning());
    EXPECT_THROW(HalcyraLib::initializeRuntime(none.argc(), none.argv()), RuntimeException);
    HalcyraLib::finalizeRuntime();
    EXPECT_FALSE(HalcyraLib::isRuntimeRunning());
    HalcyraLib::finalizeRuntime();  // stopping a stopped runtime does nothing
    Args second{"-home", "/tmp"};
    HalcyraLib::initializeRuntime(second.argc(), second.argv());
    EXPECT_TRUE(HalcyraLib::isRuntimeRunning());
    EXPECT_EQ(Util::HOME_DIR, "/tmp");
}

TEST_F(Runtime, ArgumentsSetDirectoriesLevelAndConfiguration) {
    // The dash is dropped for the configuration key, so "-alias" is read back as "alias". A name
    // without special handling, such as "custom", is kept too.
    Args args{"-home", "/var/tmp/home", "-logLevel", "3", "-alias", "node7", "-custom", "x"};
    HalcyraLib::initializeRuntime(args.argc(), args.argv());
    EXPECT_EQ(Util::HOME_DIR, "/var/tmp/home");
    EXPECT_EQ(Util::WORKING_DIR, workingDirectory());
    char exe[PATH_MAX];
    // readlink returns a length and writes no terminator, so the path below is built from exactly
    // n characters.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string exePath(exe, static_cast<std::size_t>(n));
    EXPECT_EQ(Util::EXEC_DIR, exePath.substr(0, exePath.rfind('/')));
    EXPECT_EQ(log_inst.getLevel(), 3);
    EXPECT_EQ(RuntimeConfig::get("alias"), "node7");
    EXPECT_EQ(RuntimeConfig::get("custom"), "x");
    HalcyraLib::finalizeRuntime();
    // Stopping the runtime empties the configuration, so the next start does not inherit the
    // alias.
    EXPECT_FALSE(RuntimeConfig::contains("alias"));

    Args defaults{};
    HalcyraLib::initializeRuntime(defaults.argc(), defaults.argv());
    // Without "-home" the home directory falls back to the working directory, and the log level
    // returns to 1 although the run before had set 3.
    EXPECT_EQ(Util::HOME_DIR, Util::WORKING_DIR);
    EXPECT_EQ(log_inst.getLevel(), 1);
    EXPECT_EQ(RuntimeConfig::get("alias", "<local>"), "<local>");
}

TEST_F(Runtime, InvalidArgumentsLeaveTheRuntimeStopped) {
    // The error part is searched for within the message, so the texts only need to contain it.
    // Positions count from 0 over names and values alike: in {"-alias", bad bytes} the bad text is
    // at position 1. Levels 4 and -1 lie just outside the accepted ones, and a repeated name is
    // refused even when both values are valid.
    struct Case {
        std::initializer_list<const char*> texts;
        const char* errorPart;
    } cases[] = {
        {{"-home"}, "\"-home\" has no value"},
        {{"home", "/tmp"}, "Invalid runtime argument \"home\""},
        {{"-", "x"}, "Invalid runtime argument \"-\""},
        {{"-logLevel", "4"}, "-logLevel"},
        {{"-logLevel", "-1"}, "-logLevel"},
        {{"-logLevel", "1x"}, "-logLevel"},
        {{"-logLevel", ""}, "-logLevel"},
        {{"-home", ""}, "-home"},
        {{"-logLevel", "1", "-home", "/tmp", "-logLevel", "2"}, "\"-logLevel\" is given twice"},
        {{"-alias", "a", "extra"}, "Invalid runtime argument \"extra\""},
        {{"-alias", "a", "-extra"}, "\"-extra\" has no value"},
        {{"-alias", "\xff\xfe"}, "b'\\xff\\xfe' at position 1 is not UTF-8 text"},
        {{"-\xff", "1"}, "b'-\\xff' at position 0 is not UTF-8 text"},
    };
    for (const Case& c : cases) {
        Args args(c.texts);
        try {
            HalcyraLib::initializeRuntime(args.argc(), args.argv());
            ADD_FAILURE() << "accepted " << (c.texts.size() ? *c.texts.begin() : "");
        } catch (const RuntimeException& e) {
            EXPECT_NE(std::string(e.what()).find(c.errorPart), std::string::npos) << e.what();
        }
        // A refused start leaves nothing running, which also lets the next case start without a
        // stop in between.
        EXPECT_FALSE(HalcyraLib::isRuntimeRunning());
    }
    EXPECT_THROW(HalcyraLib::initializeRuntime(-1, nullptr), RuntimeException);
    EXPECT_THROW(HalcyraLib::initializeRuntime(2, nullptr), RuntimeException);
    // The array itself is there but its entries are null, so this reaches a different check than
    // the null argv above.
    char* holes[] = {nullptr, nullptr};
    EXPECT_THROW(HalcyraLib::initializeRuntime(2, holes), RuntimeException);
    EXPECT_FALSE(HalcyraLib::isRuntimeRunning());
}

TEST_F(Runtime, LogFileReceivesLines) {
    // The process id keeps test processes that run at the same time from sharing one log file.
    const std::string path = "/tmp/runtime_test_" + std::to_string(getpid()) + ".log";
    Args args{"-logFile", path.c_str()};
    HalcyraLib::initializeRuntime(args.argc(), args.argv());
    log_inst.print<severity_type::info>("runtime log line");
    // Flushing comes before the file is read back, so the check doesn't depend on when buffered
    // lines get written.
    Logger::flush();
    Logger::setLogFile("");
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(content.find("runtime log line"), std::string::npos);
    std::remove(path.c_str());

    HalcyraLib::finalizeRuntime();
    // The directory doesn't exist, so the log file can't be opened, and that fails the whole
    // start.
    Args unwritable{"-logFile", "/nonexistent-dir/x.log"};
    EXPECT_THROW(HalcyraLib::initializeRuntime(unwritable.argc(), unwritable.argv()), RuntimeException);
    EXPECT_FALSE(HalcyraLib::isRuntimeRunning());
}

TEST_F(Runtime, FinalizeRunsHooksAndClearsSharedObjects) {
    Args none{};
    HalcyraLib::addFinalizationHook("runtimeTest.throwing", &throwingHook);
    HalcyraLib::addFinalizationHook("runtimeTest.counting", &countingHook);
    HalcyraLib::addFinalizationHook("runtimeTest.counting", &countingHook);  // replaces, not adds
    // The counter is a global, so it is cleared here before the stops that are counted.
    hookCalls = 0;
    HalcyraLib::initializeRuntime(none.argc(), none.argv());
    SharedObjects::share("runtimeTestTable", number(1));
    EXPECT_THROW(SharedObjects::share("runtimeTestTable", number(2)), RuntimeException);
    EXPECT_EQ(SharedObjects::find("runtimeTestTable")->getLong(), 1);
    HalcyraLib::finalizeRuntime();
    EXPECT_EQ(hookCalls, 1);  // a failing hook does not stop the others
    EXPECT_TRUE(SharedObjects::find("runtimeTestTable").isNull());
    // With the runtime already stopped, the hooks are not run a second time, so the count stays at
    // 1.
    HalcyraLib::finalizeRuntime();
    EXPECT_EQ(hookCalls, 1);
    HalcyraLib::initializeRuntime(none.argc(), none.argv());
    SharedObjects::share("runtimeTestTable", number(3));  // the name is free again after a restart
    HalcyraLib::finalizeRuntime();
    EXPECT_EQ(hookCalls, 2);
    // Later stops, including the one in TearDown, would otherwise keep running the throwing hook.
    HalcyraLib::addFinalizationHook("runtimeTest.throwing", &quietHook);  // hooks outlive the test
    EXPECT_THROW(HalcyraLib::addFinalizationHook("", &countingHook), IllegalArgumentException);
    EXPECT_THROW(HalcyraLib::addFinalizationHook("x", nullptr), IllegalArgumentException);
    EXPECT_THROW(SharedObjects::share("", number(1)), IllegalArgumentException);
    EXPECT_THROW(SharedObjects::share("y", ConstantSP()), IllegalArgumentException);
}

namespace {
std::string lastScript;
// Stands in for a script language: it keeps the text and answers its length, so a test can tell
// what was handed over without a parser.
ConstantSP echoScriptLength(Session& session, const std::string& script) {
    lastScript = script;
    return number(static_cast<long long>(script.size()));
}

// Reads two arguments unchecked and depends on the 2 to 2 range given when it is defined.
ConstantSP addTwo(Heap*, std::vector<ConstantSP>& arguments) {
    return number(arguments[0]->getLong() + arguments[1]->getLong());
}
}  // namespace

TEST_F(Runtime, ExecuteScriptsThroughTheInstalledLanguage) {
    SessionSP session = HalcyraLib::createSession();  // before the runtime starts
    HalcyraLib::setScriptExecutor(nullptr);
    try {
        HalcyraLib::execute(session, "1 + 2");
        ADD_FAILURE();
    } catch (const RuntimeException& e) {
        EXPECT_NE(std::string(e.what()).find("Script language not available"), std::string::npos);
    }
    HalcyraLib::setScriptExecutor(&echoScriptLength);
    EXPECT_EQ(HalcyraLib::execute(session, "abc")->getLong(), 3);
    EXPECT_EQ(lastScript, "abc");
    // The result is 5, the length of "x + y", and not the sum 3, since the installed executor
    // doesn't evaluate anything.
    ConstantSP result = HalcyraLib::execute(session, "x + y", {{"x", number(1)}, {"y", number(2)}});
    EXPECT_EQ(result->getLong(), 5);
    EXPECT_EQ(session->getVariable("x")->getLong(), 1);  // the variables stay defined
    EXPECT_EQ(session->getVariable("y")->getLong(), 2);
    // A null value makes the call fail, and the name must not be left defined in the session
    // afterwards.
    EXPECT_THROW(HalcyraLib::execute(session, "z", {{"z", ConstantSP()}}), RuntimeException);
    EXPECT_FALSE(session->contains("z"));
    EXPECT_THROW(HalcyraLib::execute(SessionSP(), "1"), RuntimeException);
}

TEST_F(Runtime, ExecuteCallsByName) {
    SessionSP session = HalcyraLib::createSession();
    session->defineFunction(Util::createSystemFunction("runtimeTestAddTwo", &addTwo, 2, 2, false));
    std::vector<ConstantSP> args{number(1), number(2)};
    EXPECT_EQ(HalcyraLib::execute(session, "runtimeTestAddTwo", args)->getLong(), 3);
    try {
        HalcyraLib::execute(session, "runtimeTestNoSuchFunction", args);
        ADD_FAILURE();
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "Can't recognize function: runtimeTestNoSuchFunction");
    }
    std::vector<ConstantSP> one{number(1)};
    // The argument count error reaches the caller with its own type instead of being turned into a
    // general one.
    EXPECT_THROW(HalcyraLib::execute(session, "runtimeTestAddTwo", one), IllegalArgumentException);
}
