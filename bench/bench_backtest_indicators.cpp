// Indicators in the quotation loop: the loop benchmark's day (3-second snapshots of 500 symbols,
// 100,000-row tables, quotes into the simulator engine, a no-op onSnapshot taking tables), with one
// snapshot indicator mavg(lastPrice, 20) handed to every group: computed by the stream engine, or
// in batches of one query per appended table; beside the same loop without an indicator. Items
// are quotes.
#include <benchmark/benchmark.h>

#include "BacktestLoopData.h"
#include "TestAssetEngine.h"
#include "hcx/HalcyraLib.h"
#include "hcx/MetaCode.h"
#include "hcx/Session.h"
#include "hcx/StringScalar.h"

using namespace hcx;
using namespace hcx::BacktestPlugin;

namespace {

using namespace benchdata;

enum class Road { none, stream, batch };

void indicatorLoop(benchmark::State& state, Road road) {
    const int tables = static_cast<int>(state.range(0));
    SessionSP session = HalcyraLib::createSession();
    Heap* heap = session->getHeap();
    BacktestConfig config = futuresSnapshotConfig(true);
    if (road == Road::batch) config.configDict->set(new String("enableIndicatorOptimize"), new Bool(true));
    std::vector<TableSP> day = dayTables(tables);
    std::vector<ConstantSP> text{new String("mavg(lastPrice, 20)")};
    ConstantSP metric = OperatorImp::parseExpression(heap, text);
    long long indicatorRows = 0;
    for (auto _ : state) {
        bttest::TestAssetEngine engine(heap, "benchIndicators", config, true);
        FunctionDefSP none;
        FunctionDefSP initialize = new bttest::TestCallback("initialize", [&](std::vector<ConstantSP>&) {
            if (road == Road::none) return;
            DictionarySP metrics = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr);
            metrics->set(new String("ma20"), metric);
            engine.subscribeIndicator(heap, "snapshot", metrics, "");
        });
        FunctionDefSP onSnapshot = new bttest::TestCallback("onSnapshot", [&](std::vector<ConstantSP>& args) {
            if (args[2]->isTable()) indicatorRows += args[2]->rows();
        });
        engine.initializeEngine(heap, initialize, none, none, onSnapshot, none, none, none, none, none, nullptr);
        engine.runInitialize(heap);
        for (const TableSP& table : day) engine.appendQuotationMsg(heap, table);
        engine.Uninitialize(heap);
        benchmark::DoNotOptimize(engine.lastPrices.size());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(tables) * ROWS);
    state.counters["indicatorRows"] = static_cast<double>(indicatorRows) / static_cast<double>(state.iterations());
}

// The batch computation alone: one query per table over the day's tables.
void batchComputationOnly(benchmark::State& state) {
    const int tables = static_cast<int>(state.range(0));
    SessionSP session = HalcyraLib::createSession();
    Heap* heap = session->getHeap();
    std::vector<TableSP> day = dayTables(tables);
    std::vector<ConstantSP> text{new String("mavg(lastPrice, 20)")};
    for (auto _ : state) {
        IndicatorComputation computation;
        computation.enabled = true;
        computation.metrics = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr);
        computation.metrics->set(new String("ma20"), OperatorImp::parseExpression(heap, text));
        for (const TableSP& table : day) batchComputeIndicatorHelper(heap, computation, table, 4);
        benchmark::DoNotOptimize(computation.result->rows());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(tables) * ROWS);
}

void noIndicator(benchmark::State& state) { indicatorLoop(state, Road::none); }
void streamIndicator(benchmark::State& state) { indicatorLoop(state, Road::stream); }
void batchIndicator(benchmark::State& state) { indicatorLoop(state, Road::batch); }

}  // namespace

// 24 tables are the whole day (4,800 timestamps, 2.4 M quotes).
BENCHMARK(noIndicator)->Arg(4)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(batchIndicator)->Arg(4)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(batchComputationOnly)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(streamIndicator)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
