// Finding and locking an engine, as every backtest plugin call does first: the manager's lock-free
// registry (lookup, counted reference, non-blocking engine lock, release) beside a registry behind
// a std::shared_mutex and a std::unordered_map doing the same steps, from 1 and 8 threads, each
// thread on an engine of its own.
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "backtest/ManagerImpl.h"
#include "backtest/ManagerPlugin.h"
#include "hcx/ContainerFactory.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Scalar.h"
#include "hcx/Session.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"
#include "hcxplugin/BacktestEntries.h"

using namespace hcx;
using namespace hcx::BacktestPlugin;

namespace {

// This matches the largest thread count registered at the end. Taking the thread index modulo 8
// then gives each thread an engine of its own; with more threads than engines, two would share one
// and meet on its lock.
constexpr int ENGINES = 8;

// Its initializeEngine does nothing, so registering an engine runs no strategy setup and the
// callbacks are not called from there.
struct BareEngine : BacktestEngine {
    using BacktestEngine::BacktestEngine;
    void initializeEngine(Heap*, const FunctionDefSP&, const FunctionDefSP&, const FunctionDefSP&, const FunctionDefSP&,
                          const FunctionDefSP&, const FunctionDefSP&, const FunctionDefSP&, const FunctionDefSP&,
                          const FunctionDefSP&, const DictionarySP&) override {}
};

ConstantSP nothing(Heap*, std::vector<ConstantSP>&) { return new Void(); }

// The engines' LONG ids, registered through the plugin's own creation.
const std::vector<ConstantSP>& engineIds() {
    // A function-local static is initialized once even when eight threads arrive together: the
    // others wait until the ids are built. The vector is never deleted, so references to it stay
    // valid until the process ends.
    static std::vector<ConstantSP>* ids = [] {
        // The factory has to be in place before the first createBacktestEngine call below, which
        // is to build these bare engines.
        replaceEngineFactory(Strategy::stock, [](Heap* heap, const std::string& name, BacktestConfig& config,
                                                 const ConstantSP&) {
            return BacktestEngineSP(new BareEngine(heap, name, config));
        });
        // Static, so the heap handed to the engines outlives this lambda.
        static SessionSP session = HalcyraLib::createSession();
        auto* built = new std::vector<ConstantSP>();
        for (int i = 0; i < ENGINES; ++i) {
            DictionarySP config = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr);
            config->set("startDate", new Date(2024, 1, 2));
            config->set("endDate", new Date(2024, 1, 5));
            config->set("dataType", new Int(1));
            config->set("strategyGroup", new String("stock"));
            config->set("cash", new Double(1e6));
            std::vector<ConstantSP> args{new String("bench" + std::to_string(i)), config, new Void(true)};
            // Each callback is the same no-op with equal minimum and maximum argument counts. With
            // the name, the config and the Void in front, eight callbacks make 11 arguments.
            for (int params : {1, 1, 3, 3, 2, 2, 1, 1}) {
                args.push_back(Util::createSystemFunction("cb", &nothing, params, params, false));
            }
            built->push_back(new Long(createBacktestEngine(session->getHeap(), args)->getLong()));
        }
        return built;
    }();
    return *ids;
}

void BM_ManagerLockRelease(benchmark::State& state) {
    BacktestManagerImpl& manager = *BacktestManagerImpl::getInstance();
    const ConstantSP id = engineIds()[static_cast<std::size_t>(state.thread_index() % ENGINES)];
    for (auto _ : state) {
        // The lock is held by this local and given up when it leaves scope, so one iteration times
        // both taking and releasing it.
        LockedEngine engine = manager.lockBacktestEngine(id);
        benchmark::DoNotOptimize(engine.get());
    }
    state.SetItemsProcessed(state.iterations());
}

// The reference: a reader-writer lock around a hash map of shared engine pointers.
struct SharedMutexRegistry {
    struct Engine {
        std::recursive_mutex mutex;
    };
    // Guards the map, which is filled in the constructor and only read afterwards, so shared locks
    // are enough in the loop.
    std::shared_mutex mutex;
    std::unordered_map<long long, std::shared_ptr<Engine>> engines;
    SharedMutexRegistry() {
        for (const ConstantSP& id : engineIds()) engines.emplace(id->getLong(), std::make_shared<Engine>());
    }
};

void BM_SharedMutexRegistryLockRelease(benchmark::State& state) {
    static SharedMutexRegistry registry;
    const long long id = engineIds()[static_cast<std::size_t>(state.thread_index() % ENGINES)]->getLong();
    for (auto _ : state) {
        // Declared outside the locked block: the counted reference keeps the engine alive once the
        // registry lock is gone, and the engine's own lock is tried without holding the registry.
        std::shared_ptr<SharedMutexRegistry::Engine> engine;
        {
            std::shared_lock<std::shared_mutex> lock(registry.mutex);
            auto it = registry.engines.find(id);
            if (it == registry.engines.end()) state.SkipWithError("unknown id");
            engine = it->second;
        }
        if (!engine->mutex.try_lock()) state.SkipWithError("busy");
        benchmark::DoNotOptimize(engine.get());
        engine->mutex.unlock();
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Rates use wall time, since CPU time would not show how long threads wait for each other.
BENCHMARK(BM_ManagerLockRelease)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_SharedMutexRegistryLockRelease)->Threads(1)->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
