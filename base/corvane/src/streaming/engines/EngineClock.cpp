#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "ComputingEngine.h"
#include "hcx/Clock.h"
#include "hcx/StreamEngineClock.h"
#include "hcx/StreamEngineManager.h"

namespace hcx {
namespace StreamEngineClock {

namespace {

constexpr std::chrono::milliseconds kTick{10};

// An engine is its name and its address together: a later engine may get the address of a
// dropped one, or its name, but not both while the dropped one is still listed.
struct Watched {
    std::string name;
    const void* engine;
    bool operator==(const Watched& other) const { return engine == other.engine && name == other.name; }
};

struct State {
    std::mutex mutex;  // everything below; never held while an engine acts
    std::condition_variable wake;
    std::vector<Watched> watched;
    std::thread thread;
    bool stopping = false;
    std::mutex ticking;  // one tick at a time
};

// Never destroyed: engines may be created and dropped during static destruction.
State& state() {
    static State* instance = new State();
    return *instance;
}

std::atomic<long long (*)()> testClock{nullptr};

void run() {
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    while (!s.stopping) {
        s.wake.wait_for(lock, kTick, [&s] { return s.stopping; });
        if (s.stopping || testClock.load() != nullptr) continue;
        lock.unlock();
        tick();
        lock.lock();
    }
}

}  // namespace

long long now() {
    long long (*clock)() = testClock.load();
    return clock != nullptr ? clock() : Util::getEpochTime();
}

void setForTesting(long long (*clock)()) { testClock.store(clock); }

void tick() {
    State& s = state();
    std::lock_guard<std::mutex> one(s.ticking);
    std::vector<Watched> watched;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        watched = s.watched;
    }
    std::vector<Watched> gone;
    for (const Watched& w : watched) {
        // The registry's reference keeps the engine alive while it acts; a dropped one is forgotten.
        AbstractStreamEngineSP engine = StreamEngineManager::instance().find(w.name);
        auto* computing = dynamic_cast<streaming::ComputingEngine*>(engine.get());
        if (computing == nullptr || computing != w.engine) {
            gone.push_back(w);
            continue;
        }
        computing->clockPassed(now());
    }
    if (gone.empty()) return;
    std::lock_guard<std::mutex> lock(s.mutex);
    auto isGone = [&gone](const Watched& w) { return std::find(gone.begin(), gone.end(), w) != gone.end(); };
    s.watched.erase(std::remove_if(s.watched.begin(), s.watched.end(), isGone), s.watched.end());
}

void stop() {
    State& s = state();
    std::thread ending;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping = true;
        ending.swap(s.thread);
    }
    s.wake.notify_all();
    if (ending.joinable()) ending.join();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stopping = false;
    s.watched.clear();
}

void watch(const std::string& engineName, const void* engine) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const Watched added{engineName, engine};
    // A dropped engine not yet forgotten that had this name and address stands for this one now.
    if (std::find(s.watched.begin(), s.watched.end(), added) == s.watched.end()) s.watched.push_back(added);
    if (!s.thread.joinable()) s.thread = std::thread(run);
}

}  // namespace StreamEngineClock
}  // namespace hcx
