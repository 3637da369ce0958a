// Quotation tables for the loop tests: one row per quote, every column filled from its symbol,
// time, trade date and price, in the engine's snapshot or bar schema.
#pragma once

#include <string>
#include <vector>

#include "hcx/ArrayVector.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/VectorFactory.h"

namespace bttest {

using namespace hcx;

// Converts in both directions: at() multiplies day numbers by it, and quotationTable divides a
// time by it to get the calendar date.
constexpr long long DAY_MS = 86400000LL;

struct Quote {
    std::string symbol;
    long long time;     // milliseconds since the epoch
    int tradeDate = 0;  // 0: the calendar date of `time`
    double price = 10.0;
};

// Milliseconds of day `day` at hh:mm:ss.mmm.
inline long long at(int day, int hh, int mm, int ss = 0, int ms = 0) {
    // The 60LL carries the clock part in long long as well. Example: at(1, 9, 30) is 86400000 + (9
    // * 60 + 30) * 60 * 1000 = 120600000.
    return day * DAY_MS + ((hh * 60LL + mm) * 60 + ss) * 1000 + ms;
}

// Makes an array column with exactly one value per row. The index vector holds the running end of
// each row in the flat data, so three rows give the ends 1, 2, 3.
inline ConstantSP arrayColumn(DATA_TYPE element, const std::vector<double>& rowValues) {
    std::vector<int> ends;
    VectorSP data = Util::createVector(element, 0, static_cast<INDEX>(rowValues.size()));
    for (size_t i = 0; i < rowValues.size(); ++i) {
        if (element == DT_DOUBLE) {
            data->appendDouble(&rowValues[i], 1);
        } else {
            // Other element types are written through long long, which drops the fraction: 9.99
            // would become 9.
            long long v = static_cast<long long>(rowValues[i]);
            data->appendLong(&v, 1);
        }
        ends.push_back(static_cast<int>(i + 1));
    }
    VectorSP index = Util::createVector(DT_INT, 0, static_cast<INDEX>(ends.size()));
    // An empty std::vector may return a null data(), so nothing is appended for a table without
    // rows.
    if (!ends.empty()) index->appendInt(ends.data(), static_cast<int>(ends.size()));
    return new FastArrayVector(index, data, true);
}

// Names and types run in parallel: types is indexed by the position in names and must be at least
// as long. An empty quotes list gives columns of no rows.
inline TableSP quotationTable(const std::vector<std::string>& names, const std::vector<DATA_TYPE>& types,
                              const std::vector<Quote>& quotes) {
    std::vector<ConstantSP> columns;
    for (size_t c = 0; c < names.size(); ++c) {
        const std::string& name = names[c];
        const int type = types[c];
        if (type >= ARRAY_TYPE_BASE) {
            // An array type is its element type plus ARRAY_TYPE_BASE, so subtracting the base
            // gives the type of the flat data.
            const DATA_TYPE element = static_cast<DATA_TYPE>(type - ARRAY_TYPE_BASE);
            std::vector<double> values;
            for (const Quote& q : quotes) {
                // One level per row: a price of 10.0 gives a bid of 9.99 and an offer of 10.01,
                // and array columns of other names hold 100.
                values.push_back(name == "bidPrice" ? q.price - 0.01 : name == "offerPrice" ? q.price + 0.01 : 100);
            }
            columns.push_back(arrayColumn(element, values));
            continue;
        }
        VectorSP column = Util::createVector(static_cast<DATA_TYPE>(type), 0, static_cast<INDEX>(quotes.size()));
        for (const Quote& q : quotes) {
            ConstantSP value;
            if (name == "symbol") {
                value = new String(q.symbol);
            } else if (type == DT_STRING || type == DT_SYMBOL) {
                value = new String(name == "symbolSource" ? "XSHG" : "");
            } else if (type == DT_TIMESTAMP) {
                value = new Timestamp(q.time);
            } else if (type == DT_DATE) {
                // The division drops the time of day: 120600000 / 86400000 is day 1.
                value = new Date(q.tradeDate != 0 ? q.tradeDate : static_cast<int>(q.time / DAY_MS));
            } else if (type == DT_DOUBLE) {
                // A price of 10.0 gives limits of about 11 and 9; double columns of other names
                // repeat the price itself.
                const double factor = name == "upLimitPrice" ? 1.1 : name == "downLimitPrice" ? 0.9 : 1.0;
                value = new Double(q.price * factor);
            } else if (type == DT_INT) {
                value = new Int(0);
            } else {
                // Types without a branch above are filled as long 100, which also serves as the
                // quantity.
                value = new Long(100);
            }
            column->append(value);
        }
        columns.emplace_back(column);
    }
    return Util::createTable(names, columns);
}

}  // namespace bttest
