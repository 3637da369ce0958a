// The moving-window family (mavg, msum, mmax, mmin, mstd, mcount) as running state over a series
// of doubles: one pass, nulls skipped, null for the first window - 1 positions. The built-ins run
// it over a whole vector, a `context by` query over each group's slice of one column, so both
// give the same values to the bit.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/DecimalScaling.h"
#include "hcx/UndoableDeque.h"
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
// The running windows below take back the values pushed since mark() with rollback(), in the time
// the pushes took (a stream engine's failed append), and commit() keeps them.
class RunningMovingWindow {
public:
    RunningMovingWindow(Moving kind, std::size_t window);
    RunningMovingWindow(RunningMovingWindow&&) noexcept;
    RunningMovingWindow& operator=(RunningMovingWindow&&) noexcept;
    ~RunningMovingWindow();

    double push(double x);

    void mark();
    void rollback();
    void commit();

private:
    struct Sums;
    double at(long long position) const { return ring_[static_cast<std::size_t>(position) % ring_.size()]; }

    Moving kind_;
    std::size_t window_;
    std::size_t recentre_;
    long long seen_ = 0;  // values pushed
    bool referenced_ = false;  // the deviation's reference is the first non-null value
    std::vector<double> ring_;  // the last window + 1 values by position
    UndoableDeque<long long> candidates_;  // positions that may be the window's extreme, oldest first
    std::unique_ptr<Sums> sums_;
    // The state at mark(): the ring's values each push since overwrote, in push order, and the rest.
    bool marked_ = false;
    std::vector<double> overwritten_;
    long long markedSeen_ = 0;
    bool markedReferenced_ = false;
    std::unique_ptr<Sums> markedSums_;
};

// mmax, mmin or msum over exact values (integers, times, or decimals' unscaled digits at one
// scale), fed one value at a time (nullValue() marks a null): exact in the values' type, where
// doubles would round values past 2^53. A sum wraps as LONG additions do, so taking a value out
// undoes putting it in exactly; sums are kept for LONGs only.
template <class T>
class RunningExact {
public:
    RunningExact(Moving kind, std::size_t window) : kind_(kind), window_(static_cast<long long>(window)) {}

    static constexpr T nullValue() {
        if constexpr (std::is_same_v<T, long long>) return NULL_LONG;
        else return decimal_scaling::nullRaw<T>();
    }

    void mark() {
        marked_ = {true, seen_, sum_, count_};
        values_.mark();
        candidates_.mark();
    }
    void rollback() {
        if (!marked_.on) return;
        marked_.on = false;
        seen_ = marked_.seen;
        sum_ = marked_.sum;
        count_ = marked_.count;
        values_.rollback();
        candidates_.rollback();
    }
    void commit() {
        marked_.on = false;
        values_.commit();
        candidates_.commit();
    }

    T push(T x) {
        const long long i = seen_++;
        if (kind_ == Moving::Sum) {
            values_.push_back(x);
            if (x != nullValue()) add(x, 1);
            if (static_cast<long long>(values_.size()) > window_) {
                if (values_.front() != nullValue()) add(values_.front(), -1);
                values_.pop_front();
            }
            return i + 1 < window_ || count_ == 0 ? nullValue() : sum_;
        }
        const bool max = kind_ == Moving::Max;
        if (x != nullValue()) {
            while (!candidates_.empty() && (max ? candidates_.back().second <= x : candidates_.back().second >= x)) candidates_.pop_back();
            candidates_.push_back({i, x});
        }
        while (!candidates_.empty() && candidates_.front().first <= i - window_) candidates_.pop_front();
        if (i + 1 < window_ || candidates_.empty()) return nullValue();
        return candidates_.front().second;
    }

private:
    void add(T x, int sign) {
        if constexpr (std::is_same_v<T, long long>) {
            const unsigned long long u = static_cast<unsigned long long>(x);
            sum_ = static_cast<long long>(sign > 0 ? static_cast<unsigned long long>(sum_) + u : static_cast<unsigned long long>(sum_) - u);
        }
        count_ += sign;
    }

    Moving kind_;
    long long window_;
    long long seen_ = 0;  // values pushed
    T sum_ = 0;
    long long count_ = 0;  // non-null values in the window (sums)
    UndoableDeque<T> values_;  // the window's values (sums)
    UndoableDeque<std::pair<long long, T>> candidates_;  // (position, value) that may be the extreme, oldest first
    struct Marked {
        bool on = false;
        long long seen = 0;
        T sum = 0;
        long long count = 0;
    } marked_;  // the counters at mark()
};

using RunningExtreme = RunningExact<long long>;

// The unscaled digits of decimals `x` (a scalar as one value) at its own scale, nulls as
// RunningExact<__int128>::nullValue(), read a block at a time.
std::vector<__int128> readDecimalRaws(const ConstantSP& x);

// A vector of the decimal type and scale of `like` holding the unscaled digits `raws`.
ConstantSP makeDecimals(const ConstantSP& like, const std::vector<__int128>& raws);

// cummax or cummin (`kind` Max or Min) of decimals, exact, in their own type.
ConstantSP cumulativeDecimalExtreme(Moving kind, const ConstantSP& x);

// The family's result vector from the doubles `run` wrote for the input `x`: counts as INT,
// extremes of non-floating input back in the input's type, DOUBLE otherwise. Takes `out` over.
ConstantSP movingResult(Moving kind, const ConstantSP& x, VectorSP out);

// The values of `x` (numbers of any type, a scalar as one value) through the window: group by
// group when `sizes` gives the lengths of groups lying one after another, else as one series.
ConstantSP movingWindow(Moving kind, const ConstantSP& x, std::size_t window,
                        const std::vector<INDEX>* sizes = nullptr);

}  // namespace builtins
}  // namespace hcx
