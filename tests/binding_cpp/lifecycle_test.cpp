// Start and stop of the engine runtime as cv_init and cv_uninit drive it: the shut-down callbacks
// run once each, in the order they were added, only while the runtime runs and before it stops.
// Python can't add shut-down callbacks, so this is tested here, in an embedded interpreter.
//
// The type cache and the built-in function objects are replaced by recorders: what matters here is
// when cv_init and cv_uninit reach them.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>
#include <vector>

#include "converter/PyObjs.h"
#include "hcx/Exceptions.h"
#include "hcx/HalcyraLib.h"
#include "runtime/Lifecycle.h"
#include "runtime/RuntimeState.h"
#include "session/ContextStack.h"

namespace py = pybind11;

namespace {
std::vector<std::string> steps;
char cacheStandIn;
}  // namespace

namespace converter {
PyObjs* g_pyobjs = nullptr;
void throwPyObjsMissing() { throw hcx::RuntimeException("no type cache"); }
void createPyObjs() {
    steps.push_back("createPyObjs");
    g_pyobjs = reinterpret_cast<PyObjs*>(&cacheStandIn);
}
void freePyObjs() {
    steps.push_back("freePyObjs");
    g_pyobjs = nullptr;
}
}  // namespace converter

namespace pybind_halcyra {
void initBuiltinFunctions() { steps.push_back("initBuiltinFunctions"); }
void releaseBuiltinFunctionSignatures() { steps.push_back("releaseBuiltinFunctionSignatures"); }
}  // namespace pybind_halcyra

namespace {

using pybind_halcyra::ContextStack;
using pybind_halcyra::cvCheck;
using pybind_halcyra::cvInit;
using pybind_halcyra::cvUninit;
using pybind_halcyra::pyobjsInit;
using pybind_halcyra::shutdownCallbacks;

class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (cvCheck()) cvUninit();
        shutdownCallbacks.clear();
        steps.clear();
    }
    void TearDown() override {
        shutdownCallbacks.clear();
        if (cvCheck()) cvUninit();
    }

    // A callback that records its name and whether the runtime still runs.
    static std::function<void()> recording(const std::string& name) {
        return [name] { steps.push_back(name + (hcx::HalcyraLib::isRuntimeRunning() ? " (running)" : " (stopped)")); };
    }
};

TEST_F(LifecycleTest, CallbacksRunOnceEachInOrderBeforeTheRuntimeStops) {
    for (const char* name : {"first", "second", "third"}) shutdownCallbacks.push_back(recording(name));
    // The calling thread's default context is still there while the callbacks run.
    shutdownCallbacks.push_back([] { steps.push_back(ContextStack::depth() == 1 ? "default context" : "no context"); });
    pyobjsInit();
    cvInit({});
    ContextStack::init();
    steps.clear();

    cvUninit();
    EXPECT_FALSE(cvCheck());
    EXPECT_FALSE(hcx::HalcyraLib::isRuntimeRunning());
    // The callbacks, which may refuse, go before anything is released.
    const std::vector<std::string> expected{"first (running)", "second (running)", "third (running)",
                                            "default context", "freePyObjs",
                                            "releaseBuiltinFunctionSignatures"};
    EXPECT_EQ(steps, expected);
    // ... and let go of afterwards.
    EXPECT_EQ(ContextStack::depth(), 0u);

    // Stopped: a second cv_uninit frees what there is to free and runs no callback.
    steps.clear();
    cvUninit();
    EXPECT_EQ(steps, std::vector<std::string>{"releaseBuiltinFunctionSignatures"});
}

TEST_F(LifecycleTest, NoCallbackRunsWhenTheRuntimeNeverStarted) {
    shutdownCallbacks.push_back(recording("never"));
    pyobjsInit();
    cvUninit();
    EXPECT_EQ(steps, (std::vector<std::string>{"createPyObjs", "freePyObjs", "releaseBuiltinFunctionSignatures"}));
}

TEST_F(LifecycleTest, EveryRunOfTheRuntimeRunsTheCallbacksAgain) {
    shutdownCallbacks.push_back(recording("cb"));
    for (int run = 0; run < 3; ++run) {
        cvInit({});
        cvInit({});  // running: binds the built-ins again, starts nothing
        cvUninit();
    }
    const std::vector<std::string> oneRun{"initBuiltinFunctions", "initBuiltinFunctions", "cb (running)",
                                          "releaseBuiltinFunctionSignatures"};
    std::vector<std::string> expected;
    for (int run = 0; run < 3; ++run) expected.insert(expected.end(), oneRun.begin(), oneRun.end());
    EXPECT_EQ(steps, expected);
}

TEST_F(LifecycleTest, FailingCallbackStopsTheShutDownAndLeavesEverythingAsItWas) {
    shutdownCallbacks.push_back(recording("before"));
    shutdownCallbacks.push_back([] { throw hcx::RuntimeException("callback failed"); });
    shutdownCallbacks.push_back(recording("after"));
    pyobjsInit();
    cvInit({});
    steps.clear();
    try {
        cvUninit();
        FAIL() << "cv_uninit passed over a failing callback";
    } catch (const hcx::RuntimeException& e) {
        EXPECT_STREQ(e.what(), "callback failed");
    }
    EXPECT_TRUE(cvCheck());
    EXPECT_TRUE(hcx::HalcyraLib::isRuntimeRunning());
    EXPECT_EQ(steps, std::vector<std::string>{"before (running)"}) << "the refusal released nothing";

    // The mutex was let go: the runtime can still be stopped once the callback is gone.
    shutdownCallbacks.erase(shutdownCallbacks.begin() + 1);
    steps.clear();
    cvUninit();
    EXPECT_FALSE(cvCheck());
    EXPECT_EQ(steps, (std::vector<std::string>{"before (running)", "after (running)", "freePyObjs",
                                               "releaseBuiltinFunctionSignatures"}));
}

TEST_F(LifecycleTest, FailedStartLeavesTheRuntimeStoppedAndBindsNothing) {
    std::vector<std::string> bad{"-logLevel", "9"};
    EXPECT_THROW(cvInit(bad), hcx::RuntimeException);
    EXPECT_FALSE(cvCheck());
    EXPECT_FALSE(hcx::HalcyraLib::isRuntimeRunning());
    EXPECT_TRUE(steps.empty());
    cvInit({});
    EXPECT_TRUE(cvCheck());
}

}  // namespace
