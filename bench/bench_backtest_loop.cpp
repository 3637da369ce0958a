// The quotation loop of the engine base, as a backtest runs it: 3-second snapshots of 500 symbols
// with 10 levels a side, appended in 100,000-row tables to the test asset engine, which feeds every
// quote to its simulator engine, keeps the latest prices, fills the message dictionaries (or hands
// the group as a table) and calls a no-op onSnapshot per timestamp. Items are quotes.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "TestAssetEngine.h"
#include "hcx/ArrayVector.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Session.h"
#include "hcx/VectorFactory.h"

using namespace hcx;
using namespace hcx::BacktestPlugin;

namespace {

constexpr int SYMBOLS = 500;
constexpr int TIMESTAMPS_PER_TABLE = 200;
constexpr int ROWS = SYMBOLS * TIMESTAMPS_PER_TABLE;
constexpr int LEVELS = 10;
constexpr int DAY = 19360;
constexpr long long OPEN = DAY * 86400000LL + 9 * 3600000LL + 30 * 60000LL;

ConstantSP levels(DATA_TYPE type, double base, double step) {
    VectorSP index = Util::createVector(DT_INT, ROWS);
    VectorSP values = Util::createVector(type, ROWS * LEVELS);
    for (int r = 0; r < ROWS; ++r) {
        index->setInt(r, (r + 1) * LEVELS);
        for (int k = 0; k < LEVELS; ++k) {
            if (type == DT_DOUBLE) {
                values->setDouble(r * LEVELS + k, base + k * step);
            } else {
                values->setLong(r * LEVELS + k, 100 * (k + 1));
            }
        }
    }
    return new FastArrayVector(index, values, true);
}

// Table t of the day: timestamps 200 t .. 200 t + 199, 3 seconds apart, every symbol at each.
TableSP quoteTable(const QuotationBuffer& buffer, const std::vector<std::string>& symbols, int t) {
    std::vector<ConstantSP> columns;
    for (size_t c = 0; c < buffer.names.size(); ++c) {
        const std::string& name = buffer.names[c];
        const int type = buffer.types[c];
        if (type >= ARRAY_TYPE_BASE) {
            const bool bid = name.rfind("bid", 0) == 0;
            columns.push_back(levels(static_cast<DATA_TYPE>(type - ARRAY_TYPE_BASE), bid ? 99.99 : 100.01,
                                     bid ? -0.01 : 0.01));
            continue;
        }
        VectorSP v = Util::createVector(static_cast<DATA_TYPE>(type), ROWS);
        for (int r = 0; r < ROWS; ++r) {
            const long long time = OPEN + 3000LL * (TIMESTAMPS_PER_TABLE * t + r / SYMBOLS);
            if (type == DT_STRING) {
                v->setString(r, name == "symbol" ? symbols[r % SYMBOLS] : "CFFEX");
            } else if (type == DT_TIMESTAMP) {
                v->setLong(r, time);
            } else if (type == DT_DATE) {
                v->setInt(r, DAY);
            } else if (type == DT_DOUBLE) {
                const double factor = name == "upLimitPrice" ? 1.1 : name == "downLimitPrice" ? 0.9 : 1.0;
                v->setDouble(r, (100.0 + (r % 7) * 0.01) * factor);
            } else {
                v->setLong(r, 1000);
            }
        }
        columns.push_back(v);
    }
    return Util::createTable(buffer.names, columns);
}

void snapshotLoop(benchmark::State& state, bool msgAsTable) {
    const int tables = static_cast<int>(state.range(0));
    SessionSP session = HalcyraLib::createSession();
    BacktestConfig config;
    config.strategyGroup = Strategy::futures;
    config.dataType = 1;
    config.startDate = DAY;
    config.endDate = DAY;
    config.cash = 1e8;
    config.depth = 10;
    config.matchingMode = 1;
    config.msgAsTable = msgAsTable;
    config.configDict = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr);
    std::vector<std::string> symbols;
    char text[16];
    for (int s = 0; s < SYMBOLS; ++s) {
        std::snprintf(text, sizeof text, "IF%04d", s);
        symbols.emplace_back(text);
    }
    QuotationBuffer buffer;
    SnapshotMode mode;
    setFutureQuotationBuffer(1, mode, buffer);
    std::vector<TableSP> day;
    for (int t = 0; t < tables; ++t) day.push_back(quoteTable(buffer, symbols, t));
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
