// Drops racing lookups: while engines are created and dropped, eight threads lock them by id. A
// lookup either gets the engine, or is refused as unknown or busy; never a dropped engine, never a
// crash, and no engine is destroyed while locked.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ManagerProbe.h"

using namespace bttest;

TEST(ManagerRace, DropsRacingEightLookupThreads) {
    ProbeEngines probes;
    SessionSP session = HalcyraLib::createSession();
    BacktestManagerImpl& manager = *BacktestManagerImpl::getInstance();
    constexpr int ROUNDS = 100;
    std::atomic<long long> currentId{0};
    std::atomic<bool> done{false};
    std::atomic<long long> locked{0}, refused{0}, droppedSeen{0};
    std::vector<std::thread> lookups;
    for (int t = 0; t < 8; ++t) {
        lookups.emplace_back([&] {
            SessionSP own = HalcyraLib::createSession();
            while (!done.load()) {
                const long long id = currentId.load();
                if (id == 0) continue;
                try {
                    LockedEngine engine = manager.lockBacktestEngine(i64(id));
                    if (engine.entry()->dropped.load()) ++droppedSeen;
                    // Touch the engine while it is held.
                    if (engine->engineId != id) ++droppedSeen;
                    ++locked;
                } catch (const std::exception& e) {
                    const std::string text = e.what();
                    if (text != "[PLUGIN::BACKTEST] The first arg must be a valid backtest engine." &&
                        text != "[PLUGIN::BACKTEST] Other threads is using this backtest engine.") {
                        ADD_FAILURE() << text;
                    }
                    ++refused;
                }
            }
        });
    }
    for (int round = 0; round < ROUNDS; ++round) {
        std::vector<ConstantSP> args = ManagerFixture::positional("race", probeConfig());
        ConstantSP handle = createBacktestEngine(session->getHeap(), args);
        currentId.store(handle->getLong());
        std::this_thread::yield();
        // A drop refused because a lookup holds the engine right now is tried again.
        while (true) {
            std::vector<ConstantSP> drop{handle};
            try {
                dropBacktestEngine(session->getHeap(), drop);
                break;
            } catch (const RuntimeException& e) {
                ASSERT_EQ(std::string(e.what()), "[PLUGIN::BACKTEST] Other threads is using this backtest engine.");
            }
        }
    }
    done.store(true);
    for (std::thread& t : lookups) t.join();
    EXPECT_EQ(droppedSeen.load(), 0);
    EXPECT_GT(locked.load(), 0);
    std::vector<ConstantSP> none;
    EXPECT_EQ(getBacktestEngineList(session->getHeap(), none)->size(), 0);
}
