// The moving-window family (mavg, msum, mmax, mmin, mstd, mcount) as running state over a series
// of doubles: one pass, nulls skipped, null for the first window - 1 positions. The built-ins run
// it over a whole vector, a `context by` query over each group's slice of one column, so both
// give the same values to the bit.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/Vector.h"

namespace hcx {
namespace builtins {

enum class Moving { Avg, Sum, Max, Min, Std, Count };

// The member of the family called `function`; false for any other name.
bool movingKindOf(const std::string& function, Moving& kind);

// Runs one kind of window over series after series, reusing its scratch space.
class MovingWindow {
public:
    MovingWindow(Moving kind, std::size_t window) : kind_(kind), window_(window) {}

    // out[i] for each of the n values (nulls as NULL_DOUBLE); counts come as doubles.
    void run(const double* values, std::size_t n, double* out);

private:
    template <Moving KIND>
    void slide(const double* v, std::size_t n, double* out);

    Moving kind_;
    std::size_t window_;
    std::vector<std::size_t> candidates_;  // ring of the positions that may be the window's extreme
};

// The same window fed one value at a time, as a stream engine keeps it per key: push(x) gives what
// run() gives at x's position in the series of the values pushed, to the bit, keeping only the
// last window + 1 values.
class RunningMovingWindow {
public:
    RunningMovingWindow(Moving kind, std::size_t window);
    RunningMovingWindow(RunningMovingWindow&&) noexcept;
    // A copy to go on from, the original kept as it was (a state restored after a failed step).
    RunningMovingWindow(const RunningMovingWindow& other);
    RunningMovingWindow& operator=(RunningMovingWindow&&) noexcept;
    ~RunningMovingWindow();

    double push(double x);

private:
    struct Sums;
    double at(long long position) const { return ring_[static_cast<std::size_t>(position) % ring_.size()]; }

    Moving kind_;
    std::size_t window_;
    std::size_t recentre_;
    long long seen_ = 0;  // values pushed
    bool referenced_ = false;  // the deviation's reference is the first non-null value
    std::vector<double> ring_;  // the last window + 1 values by position
    std::deque<long long> candidates_;  // positions that may be the window's extreme, oldest first
    std::unique_ptr<Sums> sums_;
};

// mmax or mmin over integers or times, fed one value at a time (NULL_LONG: null): the window's
// extreme exact in the values' type, where doubles would round values past 2^53.
class RunningExtreme {
public:
    RunningExtreme(Moving kind, std::size_t window) : max_(kind == Moving::Max), window_(static_cast<long long>(window)) {}

    long long push(long long x);

private:
    bool max_;
    long long window_;
    long long seen_ = 0;  // values pushed
    std::deque<std::pair<long long, long long>> candidates_;  // (position, value) that may be the extreme, oldest first
};

// The family's result vector from the doubles `run` wrote for the input `x`: counts as INT,
// extremes of non-floating input back in the input's type, DOUBLE otherwise. Takes `out` over.
ConstantSP movingResult(Moving kind, const ConstantSP& x, VectorSP out);

// The values of `x` (numbers of any type, a scalar as one value) through the window: group by
// group when `sizes` gives the lengths of groups lying one after another, else as one series.
ConstantSP movingWindow(Moving kind, const ConstantSP& x, std::size_t window,
                        const std::vector<INDEX>* sizes = nullptr);

}  // namespace builtins
}  // namespace hcx
