// The backtest's per-symbol selections over a quotation table of 1 M rows and 5,000 symbols: the
// last row of every symbol (filterTable) and the rows of one symbol (getSubTableFilterBySymbol).
// Row i holds symbol (i * 7919) % 5000 as "S0000".."S4999" and the value i; bench_backtest_filter.py
// builds the same table for its peer.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "backtest/TableUtil.h"
#include "hcx/ContainerFactory.h"
#include "hcx/VectorFactory.h"

using namespace hcx;

namespace {

constexpr int ROWS = 1000000;
constexpr int SYMBOLS = 5000;

TableSP quotes() {
    static TableSP table = [] {
        VectorSP symbols = Util::createVector(DT_STRING, 0, ROWS);
        VectorSP values = Util::createVector(DT_LONG, 0, ROWS);
        std::vector<std::string> names(SYMBOLS);
        char text[8];
        for (int s = 0; s < SYMBOLS; ++s) {
            std::snprintf(text, sizeof text, "S%04d", s);
            names[s] = text;
        }
        for (int i = 0; i < ROWS; ++i) {
            const std::string& name = names[(static_cast<long long>(i) * 7919) % SYMBOLS];
            long long v = i;
            symbols->appendString(&name, 1);
            values->appendLong(&v, 1);
        }
        return TableSP(Util::createTable({"symbol", "value"}, {symbols, values}));
    }();
    return table;
}

void lastRowPerSymbol(benchmark::State& state) {
    TableSP table = quotes();
    ConstantSP index;
    for (auto _ : state) {
        SubTableSP last = BacktestPlugin::filterTable(table, index, true);
        benchmark::DoNotOptimize(last->rows());
    }
}

void rowsOfOneSymbol(benchmark::State& state) {
    TableSP table = quotes();
    ConstantSP column = table->getColumn(0);
    for (auto _ : state) {
        SubTableSP rows = BacktestPlugin::getSubTableFilterBySymbol(table, column, "S1234");
        benchmark::DoNotOptimize(rows->rows());
    }
}

}  // namespace

BENCHMARK(lastRowPerSymbol)->Unit(benchmark::kMillisecond);
BENCHMARK(rowsOfOneSymbol)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
