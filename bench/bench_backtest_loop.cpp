// The quotation loop of the engine base, as a backtest runs it: 3-second snapshots of 500 symbols
// with 10 levels a side, appended in 100,000-row tables to the test asset engine, which feeds every
// quote to its simulator engine, keeps the latest prices, fills the message dictionaries (or hands
// the group as a table) and calls a no-op onSnapshot per timestamp. Items are quotes.
//
// The strategy's onSnapshot is a no-op script function, or a no-op Python callable handed to the
// engine the way the module hands Python functions over (the interpreter is embedded with the
// module's own sources; the loop runs without the interpreter lock, as module calls do, so every
// callback takes it).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "BacktestLoopData.h"
#include "TestAssetEngine.h"
#include "hcx/ArrayVector.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Session.h"
#include "hcx/VectorFactory.h"

#ifdef BENCH_WITH_PYTHON
#include <pybind11/embed.h>

#include "functions/PythonFunctionDef.h"

extern "C" PyObject* PyInit__corvanecpp();
namespace py = pybind11;
#endif

using namespace hcx;
using namespace hcx::BacktestPlugin;

namespace {

using namespace benchdata;

// Counts the calls of the strategy's callback and hands each on.
class CountingCallback : public FunctionDef {
public:
    CountingCallback(FunctionDefSP inner, long long& calls)
        : FunctionDef(SYSFUNC, "onSnapshot", 0, 3, true, false, false, false), inner_(std::move(inner)),
          calls_(calls) {}
    ConstantSP call(Heap* heap, std::vector<ConstantSP>& arguments) override {
        ++calls_;
        return inner_->call(heap, arguments);
    }

private:
    FunctionDefSP inner_;
    long long& calls_;
};

enum class Callback { script, python };

// Set once the module is imported into the embedded interpreter.
bool pythonReady = false;

FunctionDefSP noOpCallback(const SessionSP& session, Callback kind) {
    if (kind == Callback::script) {
        FunctionDefSP noop(HalcyraLib::execute(session, "def (context, msg, indicator) {}").getAs<FunctionDef>());
        return noop;
    }
#ifdef BENCH_WITH_PYTHON
    if (!pythonReady) return nullptr;
    py::gil_scoped_acquire gil;
    py::object noop = py::eval("lambda context, msg, indicator: None");
    std::vector<ParamSP> params;
    for (const char* name : {"context", "msg", "indicator"}) params.emplace_back(new Param(name, false, ConstantSP()));
    return new pybind_halcyra::PythonFunctionDef("onSnapshot", params, false, noop.ptr());
#else
    return nullptr;
#endif
}

void snapshotLoop(benchmark::State& state, Callback kind, bool msgAsTable) {
    const int tables = static_cast<int>(state.range(0));
    SessionSP session = HalcyraLib::createSession();
    FunctionDefSP strategy = noOpCallback(session, kind);
    if (strategy.isNull()) {
        state.SkipWithError("no Python callbacks: built without Python, or the module's imports failed");
        return;
    }
    BacktestConfig config = futuresSnapshotConfig(msgAsTable);
    std::vector<TableSP> day = dayTables(tables);
    long long onSnapshotCalls = 0;
    for (auto _ : state) {
        bttest::TestAssetEngine engine(session->getHeap(), "benchLoop", config, true);
        FunctionDefSP none;
        FunctionDefSP onSnapshot = new CountingCallback(strategy, onSnapshotCalls);
        engine.initializeEngine(session->getHeap(), none, none, none, onSnapshot, none, none, none, none, none,
                                nullptr);
        for (const TableSP& table : day) engine.appendQuotationMsg(session->getHeap(), table);
        benchmark::DoNotOptimize(engine.lastPrices.size());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(tables) * ROWS);
    state.counters["onSnapshot"] = static_cast<double>(onSnapshotCalls) / static_cast<double>(state.iterations());
}

void script_dicts(benchmark::State& state) { snapshotLoop(state, Callback::script, false); }
void script_tables(benchmark::State& state) { snapshotLoop(state, Callback::script, true); }
void python_dicts(benchmark::State& state) { snapshotLoop(state, Callback::python, false); }
void python_tables(benchmark::State& state) { snapshotLoop(state, Callback::python, true); }

}  // namespace

// 24 tables are the whole day (4,800 timestamps, 2.4 M quotes).
BENCHMARK(script_dicts)->Arg(4)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(script_tables)->Arg(4)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(python_dicts)->Arg(4)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(python_tables)->Arg(4)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
#ifdef BENCH_WITH_PYTHON
    PyImport_AppendInittab("_corvanecpp", &PyInit__corvanecpp);
    py::scoped_interpreter interpreter;
    try {
        // The module's Python-side caches, as its package sets them up.
        py::module_::import("_corvanecpp").attr("pyobjs_init")();
        pythonReady = true;
    } catch (const py::error_already_set& e) {
        std::fprintf(stderr, "Python callbacks skipped (set PYTHONPATH to the project's site-packages): %s\n",
                     e.what());
    }
    // The loop runs as a module call does: without the interpreter lock.
    py::gil_scoped_release withoutLock;
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
