// Script evaluation benchmarks: a scalar loop run by the interpreter, and sum(x * y) over two
// 10-million-element DOUBLE vectors (the vector work of a script). bench_script.py times the same
// work in CPython and NumPy.
#include <benchmark/benchmark.h>

#include "hcx/HalcyraLib.h"
#include "hcx/Session.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

namespace {

constexpr hcx::INDEX N = 10000000;

void BM_ScriptScalarLoop(benchmark::State& state) {
    hcx::SessionSP session = hcx::HalcyraLib::createSession();
    for (auto _ : state) {
        hcx::ConstantSP s = hcx::HalcyraLib::execute(session, "s = 0; for (i in 0:1000000) { s = s + i }; s");
        benchmark::DoNotOptimize(s.get());
    }
}

void BM_ScriptSumOfProducts(benchmark::State& state) {
    hcx::SessionSP session = hcx::HalcyraLib::createSession();
    hcx::VectorSP x(hcx::Util::createVector(hcx::DT_DOUBLE, N));
    hcx::VectorSP y(hcx::Util::createVector(hcx::DT_DOUBLE, N));
    auto* xs = static_cast<double*>(x->getDataArray());
    auto* ys = static_cast<double*>(y->getDataArray());
    for (hcx::INDEX i = 0; i < N; ++i) {
        xs[i] = (i % 1000) * 0.5;
        ys[i] = (i % 1000) * 0.25;
    }
    session->setVariable("x", x);
    session->setVariable("y", y);
    for (auto _ : state) {
        hcx::ConstantSP s = hcx::HalcyraLib::execute(session, "sum(x * y)");
        benchmark::DoNotOptimize(s.get());
    }
}

}  // namespace

BENCHMARK(BM_ScriptScalarLoop)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ScriptSumOfProducts)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_MAIN();
