// What a stock snapshot loop spends per quotation row in the sources and message dictionaries:
// binding and 1024-row chunk reads with the level cursors, and filling the interpreted messages of
// every timestamp (500 symbols, 10 levels a side) and handing over the wrapper dictionary.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "backtest/MsgDict.h"
#include "backtest/QuotationSources.h"
#include "hcx/ArrayVector.h"
#include "hcx/ContainerFactory.h"
#include "hcx/VectorFactory.h"

using namespace hcx;
using namespace hcx::BacktestPlugin;

namespace {

constexpr int SYMBOLS = 500;
constexpr int TIMESTAMPS = 200;
constexpr int ROWS = SYMBOLS * TIMESTAMPS;
constexpr int LEVELS = 10;

// Builds an array column from cumulative row ends and one flat value vector. Row 0 ends at 10, row
// 1 at 20, and row 2's level 3 sits at 2 * 10 + 3 = 23. Doubles run from 10.00 to 10.09 within a
// row, other types from 100 to 1000.
ConstantSP levels(DATA_TYPE type) {
    VectorSP index = Util::createVector(DT_INT, ROWS);
    VectorSP values = Util::createVector(type, ROWS * LEVELS);
    for (int r = 0; r < ROWS; ++r) {
        index->setInt(r, (r + 1) * LEVELS);
        for (int k = 0; k < LEVELS; ++k) {
            if (type == DT_DOUBLE) values->setDouble(r * LEVELS + k, 10.0 + k * 0.01);
            else values->setLong(r * LEVELS + k, 100 * (k + 1));
        }
    }
    return new FastArrayVector(index, values, true);
}

// Row r: symbol r % 500 at timestamp r / 500 (3 seconds apart).
struct Quotes {
    QuotationBuffer buffer;
    TableSP table;
    std::vector<std::string> symbols;

    Quotes() {
        SnapshotMode mode;
        // The data type 1 given here must agree with config.dataType in both benchmarks, since the
        // table's columns are made from this buffer's names and types.
        setStockQuotationBuffer(1, mode, buffer);
        char text[16];
        for (int s = 0; s < SYMBOLS; ++s) {
            std::snprintf(text, sizeof text, "%06d.XSHE", s);
            symbols.emplace_back(text);
        }
        std::vector<ConstantSP> columns;
        for (size_t c = 0; c < buffer.names.size(); ++c) {
            const int type = buffer.types[c];
            // Array columns carry their element type plus ARRAY_TYPE_BASE; subtracting the base
            // gives the type of the flat values.
            if (type >= ARRAY_TYPE_BASE) {
                columns.push_back(levels(static_cast<DATA_TYPE>(type - ARRAY_TYPE_BASE)));
                continue;
            }
            VectorSP v = Util::createVector(static_cast<DATA_TYPE>(type), ROWS);
            for (int r = 0; r < ROWS; ++r) {
                // Column 0 takes the symbol and column 2 the timestamp. Row 1234 is symbol 234 at
                // timestamp 2, which is 6000 ms after the first.
                if (type == DT_STRING) v->setString(r, c == 0 ? symbols[r % SYMBOLS] : "XSHE");
                else if (type == DT_DOUBLE) v->setDouble(r, 10.0 + (r % 97) * 0.01);
                else v->setLong(r, c == 2 ? 1704418200000LL + 3000LL * (r / SYMBOLS) : r % 1000);
            }
            columns.push_back(v);
        }
        table = Util::createTable(buffer.names, columns);
        buffer.checkQuotationValid(table, true, true);
    }
};

const Quotes& quotes() {
    static Quotes q;
    return q;
}

void chunkReadsAndCursors(benchmark::State& state) {
    Quotes q = quotes();
    BacktestConfig config;
    config.dataType = 1;
    SnapshotMode mode;
    for (auto _ : state) {
        // A new source per pass keeps binding inside the measured time.
        StockQuotationSource source;
        source.setDataSource(config, mode, q.table, q.buffer);
        double sum = 0;
        // setDataSource already leaves the first chunk loaded, and an empty chunk ends the pass.
        // 100,000 rows make 97 full chunks and a last one of 672.
        while (source.chunkEnd > source.chunkStart) {
            for (int p = 0; p < source.chunkEnd - source.chunkStart; ++p) {
                // The cursors take the table's row, while the cache is indexed from the chunk's
                // start: row 1030 is entry 6 of the second chunk.
                source.nextTo(source.chunkStart + p);
                sum += source.cache.lastPrice[p] + source.bidPriceIter.rowData()[0];
            }
            source.cacheDataFromSource(config, mode);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * ROWS);
}

void snapshotMessages(benchmark::State& state) {
    Quotes q = quotes();
    BacktestConfig config;
    config.dataType = 1;
    SnapshotMode mode;
    StockQuotationSource source;
    // Kept across timestamps and passes, unlike the source in the benchmark above, so its
    // construction is not timed.
    SnapshotMsgDict messages;
    for (auto _ : state) {
        source.setDataSource(config, mode, q.table, q.buffer);
        // Counts through the whole table and is not reset per chunk, because chunks and timestamps
        // do not line up: timestamp 2 covers rows 1000 to 1499 and crosses the chunk border at
        // 1024.
        int row = 0;
        while (source.chunkEnd > source.chunkStart) {
            for (; row < source.chunkEnd; ++row) {
                messages.prepareSlot(q.buffer, false, false);
                messages.appendStockMarginSnapshot1(source, q.symbols[row % SYMBOLS], row, row - source.chunkStart);
                // The symbol's last row closes the timestamp, so the wrapper is fetched at rows
                // 499, 999 and so on, 200 times a pass.
                if (row % SYMBOLS == SYMBOLS - 1) benchmark::DoNotOptimize(messages.getWrapperDict(true)->size());
            }
            source.cacheDataFromSource(config, mode);
        }
    }
    state.SetItemsProcessed(state.iterations() * ROWS);
}

}  // namespace

BENCHMARK(chunkReadsAndCursors)->Unit(benchmark::kMillisecond);
BENCHMARK(snapshotMessages)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
