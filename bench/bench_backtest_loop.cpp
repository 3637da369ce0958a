// The quotation loop of the engine base, as a backtest runs it: 3-second snapshots of 500 symbols
// with 10 levels a side, appended in 100,000-row tables to the test asset engine, which feeds every
// quote to its simulator engine, keeps the latest prices, fills the message dictionaries (or hands
// the group as a table) and calls a no-op onSnapshot per timestamp. Items are quotes.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "BacktestLoopData.h"
#include "TestAssetEngine.h"
#include "hcx/ArrayVector.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Session.h"
#include "hcx/VectorFactory.h"

using namespace hcx;
using namespace hcx::BacktestPlugin;

namespace {

using namespace benchdata;

void snapshotLoop(benchmark::State& state, bool msgAsTable) {
    const int tables = static_cast<int>(state.range(0));
    SessionSP session = HalcyraLib::createSession();
    BacktestConfig config = futuresSnapshotConfig(msgAsTable);
    std::vector<TableSP> day = dayTables(tables);
    long long onSnapshotCalls = 0;
    for (auto _ : state) {
        bttest::TestAssetEngine engine(session->getHeap(), "benchLoop", config, true);
        FunctionDefSP none;
        FunctionDefSP onSnapshot =
            new bttest::TestCallback("onSnapshot", [&](std::vector<ConstantSP>&) { ++onSnapshotCalls; });
        engine.initializeEngine(session->getHeap(), none, none, none, onSnapshot, none, none, none, none, none,
                                nullptr);
        for (const TableSP& table : day) engine.appendQuotationMsg(session->getHeap(), table);
        benchmark::DoNotOptimize(engine.lastPrices.size());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(tables) * ROWS);
    state.counters["onSnapshot"] = static_cast<double>(onSnapshotCalls) / static_cast<double>(state.iterations());
}

void dictionaries(benchmark::State& state) { snapshotLoop(state, false); }
void tables(benchmark::State& state) { snapshotLoop(state, true); }

}  // namespace

// 24 tables are the whole day (4,800 timestamps, 2.4 M quotes).
BENCHMARK(dictionaries)->Arg(4)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(tables)->Arg(4)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
