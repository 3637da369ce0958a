// Calls by name on one engine session from several threads: each call gets its own result and the
// session's output is back afterwards. Run under ThreadSanitizer by scripts/test.sh.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "errors/BindExceptions.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Scalar.h"
#include "session/SessionCall.h"

namespace pybind_halcyra {
namespace {

// Thread t adds t and i in step i, so thread 3 at step 5 must get 8. A sum that belongs to another
// thread's call would mostly differ from the one expected here.
TEST(SessionCall, FourThreadsOnOneSessionEachGetTheirOwnResult) {
    hcx::SmartPointer<hcx::Session> session = hcx::HalcyraLib::createSession();
    const hcx::OutputSP output = session->getOutput();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                std::vector<hcx::ConstantSP> arguments{new hcx::Int(t), new hcx::Int(i)};
                // Mismatches are only counted in the threads. The check runs once on the main
                // thread, after the joins.
                if (callByName(*session, "add", arguments)->getInt() != t + i) ++wrong;
                // Scripts are mixed in at i = 0, 100 and so on up to 1900, 20 per thread, so they
                // meet the calls by name on the same session.
                if (i % 100 == 0) hcx::HalcyraLib::execute(session, "1 + 1");
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(session->getOutput().get(), output.get());
}

TEST(SessionCall, AFailedCallRaisesTheSessionErrorAndRestoresTheOutput) {
    hcx::SmartPointer<hcx::Session> session = hcx::HalcyraLib::createSession();
    const hcx::OutputSP output = session->getOutput();
    std::vector<hcx::ConstantSP> arguments;
    try {
        callByName(*session, "noSuchFunctionXyz", arguments);
        // ADD_FAILURE records the failure without leaving the test, so the output is still
        // compared below.
        ADD_FAILURE() << "the call ran";
    } catch (const BindDatabaseException& e) {
        EXPECT_EQ(std::string(e.what()), "Can't recognize function: noSuchFunctionXyz");
    }
    EXPECT_EQ(session->getOutput().get(), output.get());
}

}  // namespace
}  // namespace pybind_halcyra
