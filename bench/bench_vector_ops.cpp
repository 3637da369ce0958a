// Vector arithmetic at full size: adding two 10-million-element DOUBLE vectors, and summing one.
// bench_vector_ops.py runs this binary and times NumPy on the same work.
#include <benchmark/benchmark.h>

#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"

namespace {

constexpr hcx::INDEX N = 10'000'000;

// The inputs are themselves operator results (as NumPy's are its own ufunc results), so both
// sides read memory laid out by their own allocator.
hcx::VectorSP makeDoubles(double scale) {
    hcx::VectorSP seed = hcx::Util::createVector(hcx::DT_DOUBLE, N);
    auto* data = static_cast<double*>(seed->getDataArray());
    for (hcx::INDEX i = 0; i < N; ++i) data[i] = static_cast<double>(i % 1000);
    hcx::ConstantSP scaled = hcx::OperatorImp::multiply(nullptr, seed, new hcx::Double(scale));
    return hcx::VectorSP(static_cast<hcx::Vector*>(scaled.get()));
}

void BM_AddDoubleVectors(benchmark::State& state) {
    hcx::VectorSP a = makeDoubles(0.5);
    hcx::VectorSP b = makeDoubles(0.25);
    for (auto _ : state) {
        hcx::ConstantSP r = hcx::OperatorImp::add(nullptr, a, b);
        benchmark::DoNotOptimize(r.get());
    }
    state.SetItemsProcessed(state.iterations() * N);
}

void BM_SumDoubleVector(benchmark::State& state) {
    hcx::VectorSP a = makeDoubles(0.5);
    for (auto _ : state) {
        hcx::ConstantSP r = hcx::OperatorImp::sum(nullptr, a, hcx::Expression::void_);
        benchmark::DoNotOptimize(r.get());
    }
    state.SetItemsProcessed(state.iterations() * N);
}

}  // namespace

BENCHMARK(BM_AddDoubleVectors)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SumDoubleVector)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_MAIN();
