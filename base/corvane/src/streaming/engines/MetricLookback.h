// What a metric reads of a key's history: how many of the latest rows to give its value for the
// newest row, and which columns, so a reactive state engine keeps no more than its metrics read.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/MovingWindow.h"
#include "hcx/Table.h"

namespace hcx {
namespace streaming {

// The rows a metric reads back from the newest row (1: the row alone), or -1 when it reads the
// whole history (cumulative and aggregate functions, anything not known to be bounded).
int metricLookback(const ConstantSP& metric);
// Adds the names a metric reads (its identifiers other than the functions it calls); false when
// the metric is not a parsed expression of known shape, whose names are then unknown.
bool metricNames(const ConstantSP& metric, std::unordered_set<std::string>& names);

// The first function the metric calls that reads a later row than the one it is computed for
// (next, or move by a negative number of steps); "" when it calls none.
std::string laterRowReader(const ConstantSP& metric);
// The first function the code calls that reads other rows than each row's own (an aggregate, a
// cumulative, moving or order function such as prev or deltas) with an argument reading one of
// `columns`'s columns; "" when it calls none. Functions it does not know are not judged.
std::string otherRowsReader(const ConstantSP& code, const Table& columns);

// Why a call in the metric fails whatever the rows: a built-in given a number of arguments it never
// takes, or a moving function or ema whose window, written as a constant, it refuses (0, 1.5), in
// the function's own words; "" when there is none known.
std::string callFailingWithAnyRows(const ConstantSP& metric);

// A metric that is one function with a recurrence (cumsum, cumavg, cummax, cummin, cumcount, ema
// with a literal window, or a moving window mavg, msum, mmax, mmin, mstd, mcount with a literal
// width) of an argument that looks back a bounded number of rows: its value follows from a running
// state and the argument's values for the new rows.
enum class Cumulative { none, sum, avg, max, min, count, ema, moving };
struct CumulativeMetric {
    Cumulative kind = Cumulative::none;
    ConstantSP argument;  // CODE of the argument
    std::string argumentName;  // the argument when it is a name alone (a column, read without evaluating)
    int argumentLookback = 0;
    double alpha = 0;  // ema: the weight of the newest value, 2 / (window + 1)
    builtins::Moving moving = builtins::Moving::Avg;  // moving: the function and its width
    int window = 0;
    std::string column;  // nested in a larger metric: the history column its values fill
};
CumulativeMetric cumulativeMetric(const ConstantSP& metric);

// A metric with recurrences nested in it (any of the above, as in ema(x, 12) - ema(x, 26) or
// px - cummax(px)): the metric reading each recurrence's values from a column of its own
// ("running$<n>", numbered from `first`), and the recurrences in the order their columns are
// filled (inner before outer). No recurrences when the metric has none or is of a shape not known.
struct NestedRecurrences {
    ConstantSP outer;
    std::vector<CumulativeMetric> recurrences;
};
NestedRecurrences nestedRecurrences(const ConstantSP& metric, int first);

}  // namespace streaming
}  // namespace hcx
