// The backtest loop benchmarks' day of data: 3-second snapshots of 500 symbols with 10 levels a
// side, 200 timestamps (100,000 rows) per appended table, and the futures engine configuration
// they run under.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "backtest/BacktestConfig.h"
#include "backtest/QuotationBuffer.h"
#include "hcx/ArrayVector.h"
#include "hcx/ContainerFactory.h"
#include "hcx/VectorFactory.h"

namespace benchdata {

using namespace hcx;
using namespace hcx::BacktestPlugin;

inline constexpr int SYMBOLS = 500;
inline constexpr int TIMESTAMPS_PER_TABLE = 200;
// 500 symbols at 200 timestamps make 100,000 rows, and with LEVELS each array column holds
// 1,000,000 values.
inline constexpr int ROWS = SYMBOLS * TIMESTAMPS_PER_TABLE;
inline constexpr int LEVELS = 10;
inline constexpr int DAY = 19360;
// Milliseconds at 09:30 on DAY. The LL suffix matters: DAY times the milliseconds of a day is
// about 1.67e12, far beyond an int.
inline constexpr long long OPEN = DAY * 86400000LL + 9 * 3600000LL + 30 * 60000LL;

inline ConstantSP levels(DATA_TYPE type, double base, double step) {
    VectorSP index = Util::createVector(DT_INT, ROWS);
    VectorSP values = Util::createVector(type, ROWS * LEVELS);
    for (int r = 0; r < ROWS; ++r) {
        // The index holds each row's end position in values, not its start: row 0 ends at 10, row
        // 1 at 20.
        index->setInt(r, (r + 1) * LEVELS);
        for (int k = 0; k < LEVELS; ++k) {
            if (type == DT_DOUBLE) {
                values->setDouble(r * LEVELS + k, base + k * step);
            } else {
                // base and step apply to double columns only; other types get 100, 200 up to 1000
                // across the levels.
                values->setLong(r * LEVELS + k, 100 * (k + 1));
            }
        }
    }
    return new FastArrayVector(index, values, true);
}

// Table t of the day: timestamps 200 t .. 200 t + 199, 3 seconds apart, every symbol at each.
inline TableSP quoteTable(const QuotationBuffer& buffer, const std::vector<std::string>& symbols, int t) {
    std::vector<ConstantSP> columns;
    for (size_t c = 0; c < buffer.names.size(); ++c) {
        const std::string& name = buffer.names[c];
        const int type = buffer.types[c];
        if (type >= ARRAY_TYPE_BASE) {
            // Bid columns step down from 99.99 to 99.90 and the others step up from 100.01 to
            // 100.10, so the best price comes first on either side and the two never cross.
            const bool bid = name.rfind("bid", 0) == 0;
            columns.push_back(levels(static_cast<DATA_TYPE>(type - ARRAY_TYPE_BASE), bid ? 99.99 : 100.01,
                                     bid ? -0.01 : 0.01));
            continue;
        }
        VectorSP v = Util::createVector(static_cast<DATA_TYPE>(type), ROWS);
        for (int r = 0; r < ROWS; ++r) {
            // Rows are grouped by timestamp, 500 symbols to each. For t = 1 and r = 500 this is
            // 3000 * (200 + 1), or 603 seconds after OPEN, so successive tables continue without
            // gap or overlap.
            const long long time = OPEN + 3000LL * (TIMESTAMPS_PER_TABLE * t + r / SYMBOLS);
            if (type == DT_STRING) {
                v->setString(r, name == "symbol" ? symbols[r % SYMBOLS] : "CFFEX");
            } else if (type == DT_TIMESTAMP) {
                v->setLong(r, time);
            } else if (type == DT_DATE) {
                v->setInt(r, DAY);
            } else if (type == DT_DOUBLE) {
                const double factor = name == "upLimitPrice" ? 1.1 : name == "downLimitPrice" ? 0.9 : 1.0;
                // The price cycles through 100.00 to 100.06. Because 500 is not a multiple of 7, a
                // symbol's price moves between timestamps: symbol 0 has 100.00 at row 0 and 100.03
                // at row 500. The limit columns scale this by 1.1 and 0.9.
                v->setDouble(r, (100.0 + (r % 7) * 0.01) * factor);
            } else {
                v->setLong(r, 1000);
            }
        }
        columns.push_back(v);
    }
    return Util::createTable(buffer.names, columns);
}

inline std::vector<std::string> symbolNames() {
    std::vector<std::string> symbols;
    char text[16];
    for (int s = 0; s < SYMBOLS; ++s) {
        std::snprintf(text, sizeof text, "IF%04d", s);
        symbols.emplace_back(text);
    }
    return symbols;
}

inline BacktestConfig futuresSnapshotConfig(bool msgAsTable) {
    BacktestConfig config;
    config.strategyGroup = Strategy::futures;
    config.dataType = 1;
    // Both ends are the day that quoteTable stamps on its rows, and the depth below equals LEVELS;
    // they need to change together.
    config.startDate = DAY;
    config.endDate = DAY;
    config.cash = 1e8;
    config.depth = 10;
    config.matchingMode = 1;
    config.msgAsTable = msgAsTable;
    // Starts empty but not null, so a benchmark can add its own options with set.
    config.configDict = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr);
    return config;
}

// The day's tables, `tables` of them (24 make the whole day).
inline std::vector<TableSP> dayTables(int tables) {
    QuotationBuffer buffer;
    SnapshotMode mode;
    // quoteTable takes its column names and types from buffer, so this call has to come before the
    // tables are built.
    setFutureQuotationBuffer(1, mode, buffer);
    std::vector<std::string> symbols = symbolNames();
    std::vector<TableSP> day;
    for (int t = 0; t < tables; ++t) day.push_back(quoteTable(buffer, symbols, t));
    return day;
}

}  // namespace benchdata
