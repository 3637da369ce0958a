// A small script function called through its compiled JIT entry (argument cells converted to
// constants, the interpreter call, the result kept) against the same call made directly with
// engine constants (made per call, as a caller holding plain numbers must, or made once and
// reused). Run them in one go; the ratio of the CPU times is the bridge's overhead.
#include <benchmark/benchmark.h>

#include "hcx/HalcyraLib.h"
#include "hcx/JitBridge.h"
#include "hcx/Scalar.h"
#include "hcx/Session.h"

namespace {

const char* const kFunction = "def (price, qty) { return price * qty + 1 }";

hcx::FunctionDefSP makeFunction(const hcx::SessionSP& session) {
    hcx::ConstantSP value = hcx::HalcyraLib::execute(session, kFunction);
    return hcx::FunctionDefSP(value.getAs<hcx::FunctionDef>());
}

void BM_DirectCall(benchmark::State& state) {
    hcx::SessionSP session = hcx::HalcyraLib::createSession();
    hcx::FunctionDefSP def = makeFunction(session);
    long long qty = 0;
    for (auto _ : state) {
        // The caller's side of a direct call: its arguments as engine constants.
        std::vector<hcx::ConstantSP> args{new hcx::Double(10.5), new hcx::Long(++qty)};
        hcx::ConstantSP result = def->call(session->getHeap(), args);
        benchmark::DoNotOptimize(result.get());
    }
}

// The strictest reference: the same constants passed again and again, nothing made per call.
void BM_DirectCallReusedArguments(benchmark::State& state) {
    hcx::SessionSP session = hcx::HalcyraLib::createSession();
    hcx::FunctionDefSP def = makeFunction(session);
    std::vector<hcx::ConstantSP> args{new hcx::Double(10.5), new hcx::Long(7)};
    for (auto _ : state) {
        hcx::ConstantSP result = def->call(session->getHeap(), args);
        benchmark::DoNotOptimize(result.get());
    }
}

void BM_BridgedCall(benchmark::State& state) {
    hcx::SessionSP session = hcx::HalcyraLib::createSession();
    hcx::FunctionDefSP def = makeFunction(session);
    auto entry = reinterpret_cast<hcx::JitEntry>(def->getVelocoreJitFuncPtr());
    hcx::Velocore::VelocoreValue args[2];
    args[0].type = hcx::Velocore::VT_DOUBLE;
    args[0].value.doubleVal = 10.5;
    args[1].type = hcx::Velocore::VT_LONG;
    hcx::Velocore::VelocoreValue result;
    for (auto _ : state) {
        ++args[1].value.longVal;
        entry(reinterpret_cast<char*>(&result), session->getHeap(), reinterpret_cast<char*>(args), 2);
        benchmark::DoNotOptimize(result.value.object);
    }
}

}  // namespace

BENCHMARK(BM_DirectCall)->MinTime(1.0);
BENCHMARK(BM_DirectCallReusedArguments)->MinTime(1.0);
BENCHMARK(BM_BridgedCall)->MinTime(1.0);
BENCHMARK_MAIN();
