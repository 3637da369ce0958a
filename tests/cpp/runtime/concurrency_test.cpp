/*
 * Runs sessions on eight worker threads while one writer thread keeps replacing entries in the
 * process-wide function, plugin and shared-object tables. Workers check the results of their own
 * runs and count mismatches in an atomic, which must be zero after the joins. What the racing
 * look-ups return is ignored, because an entry may or may not be there at that moment.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "RuntimeTestValues.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/HalcyraLib.h"
#include "hcx/PluginRegistry.h"
#include "hcx/SharedObjects.h"

using namespace hcx;
using runtime_test::number;

namespace {
ConstantSP identity(Heap*, std::vector<ConstantSP>& arguments) { return arguments[0]; }
}  // namespace

// Sessions on many threads while the process-wide tables change underneath them.
TEST(RuntimeConcurrency, SessionsAndRegistriesFromManyThreads) {
    FunctionRegistry::registerBuiltin("runtimeTestIdentity", &identity, 1, 1, false);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i) {
            FunctionRegistry::registerBuiltin("runtimeTestChurn", &identity, 1, 1, false);
            PluginRegistry::add("RuntimeTestChurn", "f" + std::to_string(i % 8), &identity, 1, 1, false);
            const std::string name = "runtimeTestChurn" + std::to_string(i % 4);
            try {
                // A taken name throws and the handler frees it, so suffix 0 is shared in round 0,
                // removed in round 4 and shared again in round 8.
                SharedObjects::share(name, number(i));
            } catch (const RuntimeException&) {
                SharedObjects::unshare(name);
            }
        }
    });
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                SessionSP s = HalcyraLib::createSession();
                // Since i stays below 300, threads use separate ranges (thread 2 has 2000 to
                // 2299), so a value leaking between sessions would show.
                s->setVariable("v", number(t * 1000 + i));
                std::vector<ConstantSP> args{s->getVariable("v")};
                auto out = SmartPointer<runtime_test::RecordingOutput>(new runtime_test::RecordingOutput());
                s->setOutput(out);
                if (!s->run("runtimeTestIdentity", args) || out->written.size() != 1 ||
                    out->written[0]->getLong() != t * 1000 + i) {
                    ++failures;
                }
                s->getFunctionDef("RuntimeTestChurn::f" + std::to_string(i % 8));
                SharedObjects::find("runtimeTestChurn" + std::to_string(i % 4));
            }
        });
    }
    // The workers are joined before the stop flag is set, so the writer keeps changing the tables
    // for as long as they run.
    for (std::thread& w : workers) w.join();
    stop.store(true);
    writer.join();
    EXPECT_EQ(failures.load(), 0);
    for (int i = 0; i < 4; ++i) SharedObjects::unshare("runtimeTestChurn" + std::to_string(i));
}
