/*
 * Slides fixed-length windows over series of numbers and gives a count, sum, average, extreme or
 * sample deviation for each row. Whole columns enter through movingWindow: integer sums and the
 * extremes of integers and decimals go through the exact path, the rest through doubles,
 * MovingWindow and movingResult. RunningMovingWindow takes one value per push, keeps its own
 * window, and can return to a marked state. Both double paths share WindowSums and windowValue,
 * and find extremes with a queue of candidate positions. Nulls take a row in the window but are
 * neither counted nor summed, and rows before the first full window are null.
 */
#include "hcx/MovingWindow.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "hcx/BuiltinSupport.h"
#include "hcx/FastVector.h"
#include "hcx/TypeNames.h"
#include "hcx/VectorFactory.h"
#include "hcx/script/Evaluator.h"

namespace hcx {
namespace builtins {

namespace {

// A running sum kept with the rounding error of every addition and removal (two-sum), so the
// window's sum stays within an ulp or so of a direct sum however many rows it has slid over.
struct CompensatedSum {
    // The error is kept apart and joined only in value(). With sum 1e16, adding 1 leaves sum at
    // 1e16 and puts 1 in error; removing 1e16 then gives 0 + 1 = 1, where a plain sum would give
    // 0.
    double sum = 0, error = 0;

    void add(double x) {
        double t = sum + x;
        // The subtraction below recovers what t lost only when it starts from the operand of
        // larger magnitude. Compiler options that let floating-point arithmetic be reordered would
        // reduce the correction to zero.
        double bigger = std::fabs(sum) >= std::fabs(x) ? sum : x;
        double smaller = bigger == sum ? x : sum;
        error += (bigger - t) + smaller;
        sum = t;
    }
    double value() const { return sum + error; }
};

// Sums of a window's values (and, for the deviation, squares), taken relative to a reference
// value near them so the variance does not cancel away; the reference is reset from the window
// itself every so often. Without squares the reference stays 0, where x - 0 and ±x are exact.
template <bool SQUARES>
struct WindowSums {
    // A value must be removed under the same reference it was added with, otherwise d differs and
    // the two no longer cancel. The callers keep count themselves; add() does not touch it.
    double reference = 0;
    CompensatedSum sum, squares;
    long long count = 0;

    void add(double x, double sign) {
        if constexpr (!SQUARES) {
            sum.add(sign > 0 ? x : -x);
        } else {
            double d = x - reference;
            sum.add(sign * d);
            // Near 1e9 a raw square is about 1e18, far above 2^53 (about 9e15), beyond which
            // doubles skip integers; the difference d keeps squares small. The fma yields the
            // exact rounding error of d * d, which is added as a second term.
            double square = d * d;
            squares.add(sign * square);
            squares.add(sign * std::fma(d, d, -square));
        }
    }
};

// The window's value from its sums and its extreme (NULL_DOUBLE when it has none); counts as doubles.
template <bool SQUARES>
double windowValue(Moving kind, const WindowSums<SQUARES>& sums, double extreme) {
    const long long count = sums.count;
    switch (kind) {
        // A full window holding only nulls counts 0, whereas the other kinds give null for it.
        case Moving::Count: return static_cast<double>(count);
        case Moving::Sum: return count > 0 ? sums.sum.value() : NULL_DOUBLE;
        case Moving::Avg: return count > 0 ? sums.sum.value() / static_cast<double>(count) : NULL_DOUBLE;
        case Moving::Max:
        case Moving::Min: return extreme;
        case Moving::Std:
            if (SQUARES && count > 1) {
                double c = static_cast<double>(count);
                double s = sums.sum.value();
                // Sample variance; the reference drops out. For 1, 2, 3, 4 with reference 1 the
                // differences are 0, 1, 2, 3, so s = 6, squares = 14 and var = (14 - 36 / 4) / 3 =
                // 1.67. Fewer than two values give null, as c - 1 would be 0.
                double var = (sums.squares.value() - s * s / c) / (c - 1);
                // Rounding can leave a tiny negative variance when the values are nearly equal,
                // and its square root would be NaN.
                return std::sqrt(var < 0 ? 0 : var);
            }
            return NULL_DOUBLE;
    }
    return NULL_DOUBLE;
}

// Decimals and untyped nulls count as floating here, so callers that need decimals kept exact must
// test DENARY separately.
bool floating(const ConstantSP& x) {
    DATA_CATEGORY c = x->getCategory();
    return c == FLOATING || c == DENARY || x->getType() == DT_VOID;
}

}  // namespace

// Matches the exact, case-sensitive name. On false, kind is left as it was, so the caller must
// check the result before using it.
bool movingKindOf(const std::string& function, Moving& kind) {
    static const std::pair<const char*, Moving> names[] = {
        {"mavg", Moving::Avg}, {"msum", Moving::Sum}, {"mmax", Moving::Max},
        {"mmin", Moving::Min}, {"mstd", Moving::Std}, {"mcount", Moving::Count},
    };
    for (const auto& [name, k] : names) {
        if (function == name) {
            kind = k;
            return true;
        }
    }
    return false;
}

// Chooses the kind once per series, so the loop in slide() has its branches settled at compile
// time. Each call starts with fresh sums and an empty candidate queue; only the ring's storage
// carries over.
void MovingWindow::run(const double* values, std::size_t n, double* out) {
    switch (kind_) {
        case Moving::Avg: return slide<Moving::Avg>(values, n, out);
        case Moving::Sum: return slide<Moving::Sum>(values, n, out);
        case Moving::Max: return slide<Moving::Max>(values, n, out);
        case Moving::Min: return slide<Moving::Min>(values, n, out);
        case Moving::Std: return slide<Moving::Std>(values, n, out);
        case Moving::Count: return slide<Moving::Count>(values, n, out);
    }
}

// Each row adds its value first, then drops the row that left, then writes its result. With window
// 3, rows 0 and 1 are null, row 2 covers rows 0 to 2, and row 3 drops row 0.
template <Moving KIND>
void MovingWindow::slide(const double* v, std::size_t n, double* out) {
    constexpr bool EXTREME = KIND == Moving::Max || KIND == Moving::Min;
    constexpr bool SUMS = KIND == Moving::Avg || KIND == Moving::Sum || KIND == Moving::Std;
    constexpr bool STD = KIND == Moving::Std;
    const std::size_t window = window_;
    const std::size_t recentre = std::max<std::size_t>(window, 4096);
    WindowSums<STD> sums;
    if constexpr (STD) {
        // The first non-null value serves as the reference; a series of nulls keeps 0, which is
        // then never used.
        const double* first = std::find_if(v, v + n, [](double d) { return !isNullDouble(d); });
        if (first != v + n) sums.reference = *first;
    }
    // The extremes' candidates: a deque of positions in a ring. It holds at most window + 1 of
    // them (and never more than the series has), so the ring is sized once per series length.
    std::size_t mask = 0, head = 0, tail = 0;  // candidates at head..tail - 1 (mod the ring)
    if constexpr (EXTREME) {
        // The new row is queued before the old one leaves, hence the + 1. A power of two lets &
        // mask replace a modulo: window 5 needs 6 slots and gets 8. The mask follows room, not
        // candidates_.size(), which may be larger after an earlier series.
        std::size_t room = std::bit_ceil(std::min(window, n) + 1);
        if (candidates_.size() < room) candidates_.resize(room);
        mask = room - 1;
    }
    // Taken after the resize, which may move the storage.
    std::size_t* ring = candidates_.data();
    for (std::size_t i = 0; i < n; ++i) {
        const double x = v[i];
        if constexpr (STD) {
            if (i > 0 && i % recentre == 0 && !isNullDouble(x)) {
                // New reference: this value; the window's sums taken again from its rows.
                sums = WindowSums<STD>();
                sums.reference = x;
                for (std::size_t j = i >= window ? i - window + 1 : 0; j < i; ++j) {
                    if (!isNullDouble(v[j])) {
                        sums.add(v[j], 1.0);
                        ++sums.count;
                    }
                }
            }
        }
        if (!isNullDouble(x)) {
            if constexpr (SUMS) sums.add(x, 1.0);
            if constexpr (EXTREME) {
                // A candidate that the new value equals or beats can never be the extreme again,
                // since it also leaves the window sooner. What remains is ordered from best to
                // worst. For mmax with window 3 over 5, 3, 4, 2, the 4 removes the 3; at row 3 the
                // 5 expires and 4 is the maximum.
                while (head != tail && (KIND == Moving::Max ? v[ring[(tail - 1) & mask]] <= x
                                                            : v[ring[(tail - 1) & mask]] >= x)) {
                    --tail;
                }
                ring[tail++ & mask] = i;
            }
            ++sums.count;
        }
        if (i >= window) {
            std::size_t gone = i - window;
            if (!isNullDouble(v[gone])) {
                if constexpr (SUMS) sums.add(v[gone], -1.0);
                --sums.count;
            }
            // Positions rise from head to tail, so expired candidates are found only at the head.
            if constexpr (EXTREME) {
                while (head != tail && ring[head & mask] <= gone) ++head;
            }
        }
        // The row has already entered the sums and the queue; only its result is withheld.
        if (i + 1 < window) {
            out[i] = NULL_DOUBLE;
            continue;
        }
        // For kinds other than the extremes the queue stays empty, so the extreme passed is null
        // and goes unread.
        out[i] = windowValue(KIND, sums, head != tail ? v[ring[head & mask]] : NULL_DOUBLE);
        // An empty window starts the sums afresh, dropping what rounding left behind.
        if (sums.count == 0) sums = WindowSums<STD>{sums.reference, {}, {}, 0};
    }
}

// The sums of either kind: only the deviation keeps squares.
struct RunningMovingWindow::Sums {
    // Only one of the two is used by a given object: squared for the deviation, plain for the
    // other kinds, whose count it also holds.
    WindowSums<false> plain;
    WindowSums<true> squared;
};

// The ring has window + 1 slots because push() writes the new value before it reads the one that
// is leaving; with only window slots, the two would share a slot.
RunningMovingWindow::RunningMovingWindow(Moving kind, std::size_t window)
    : kind_(kind), window_(window), recentre_(std::max<std::size_t>(window, 4096)), ring_(window + 1, NULL_DOUBLE),
      sums_(new Sums()) {}
// Defaulted here, where Sums is complete, because destroying the owned Sums needs its full
// definition.
RunningMovingWindow::RunningMovingWindow(RunningMovingWindow&&) noexcept = default;
RunningMovingWindow& RunningMovingWindow::operator=(RunningMovingWindow&&) noexcept = default;
RunningMovingWindow::~RunningMovingWindow() = default;

// Saves the counters and sums by copy, but not the ring: push() notes each value it overwrites
// while a mark is set. The copy's storage is reused by later marks.
void RunningMovingWindow::mark() {
    marked_ = true;
    overwritten_.clear();
    markedSeen_ = seen_;
    markedReferenced_ = referenced_;
    if (markedSums_) *markedSums_ = *sums_;
    else markedSums_.reset(new Sums(*sums_));
    candidates_.mark();
}

// Undoes every push since mark() and ends the mark; without a mark it does nothing. With 4 slots
// and markedSeen_ 5, pushes 0 and 4 both wrote slot 1, so undoing push 0 last brings back the
// value from before the mark.
void RunningMovingWindow::rollback() {
    if (!marked_) return;
    // The ring's slots get their values back latest push first, so a slot written twice ends
    // with the value it held at the mark.
    for (std::size_t k = overwritten_.size(); k-- > 0;)
        ring_[static_cast<std::size_t>(markedSeen_ + static_cast<long long>(k)) % ring_.size()] = overwritten_[k];
    seen_ = markedSeen_;
    referenced_ = markedReferenced_;
    *sums_ = *markedSums_;
    candidates_.rollback();
    commit();
}

// Keeps the pushes made since the mark and drops the notes needed to undo them.
void RunningMovingWindow::commit() {
    marked_ = false;
    forgetNotes(overwritten_);
    candidates_.commit();
}

// The steps of slide() for one position, in the same order, so the results agree to the bit.
double RunningMovingWindow::push(double x) {
    const bool std = kind_ == Moving::Std, sums = kind_ == Moving::Avg || kind_ == Moving::Sum || std;
    const bool extreme = kind_ == Moving::Max || kind_ == Moving::Min;
    // Positions count from the first push and are not wrapped; only the ring index is taken modulo
    // its size. This keeps candidate positions comparable with gone.
    const long long i = seen_++;
    const long long window = static_cast<long long>(window_);
    double& slot = ring_[static_cast<std::size_t>(i) % ring_.size()];
    // The old value must be noted before the slot is written, in push order, as rollback() derives
    // each slot from the note's index.
    if (marked_) overwritten_.push_back(slot);
    slot = x;
    WindowSums<true>& sq = sums_->squared;
    WindowSums<false>& plain = sums_->plain;
    if (std && !isNullDouble(x)) {
        // A stream cannot look ahead for its first non-null value as slide() does, so the
        // reference is set when that value arrives. Nulls before it added nothing, so the sums are
        // the same.
        if (!referenced_) {
            sq.reference = x;
            referenced_ = true;
        } else if (i > 0 && i % static_cast<long long>(recentre_) == 0) {
            sq = WindowSums<true>();
            sq.reference = x;
            for (long long j = i >= window ? i - window + 1 : 0; j < i; ++j) {
                if (!isNullDouble(at(j))) {
                    sq.add(at(j), 1.0);
                    ++sq.count;
                }
            }
        }
    }
    // A reference to the count of whichever sums are in use, so the updates below reach the count
    // that windowValue reads.
    long long& count = std ? sq.count : plain.count;
    if (!isNullDouble(x)) {
        if (std) sq.add(x, 1.0);
        else if (sums) plain.add(x, 1.0);
        if (extreme) {
            while (!candidates_.empty() && (kind_ == Moving::Max ? at(candidates_.back()) <= x : at(candidates_.back()) >= x)) {
                candidates_.pop_back();
            }
            candidates_.push_back(i);
        }
        ++count;
    }
    if (i >= window) {
        const long long gone = i - window;
        // Position gone is exactly window pushes old and still in the ring, whose window + 1 slots
        // have yet to reuse it.
        if (!isNullDouble(at(gone))) {
            if (std) sq.add(at(gone), -1.0);
            else if (sums) plain.add(at(gone), -1.0);
            --count;
        }
        if (extreme) {
            while (!candidates_.empty() && candidates_.front() <= gone) candidates_.pop_front();
        }
    }
    if (i + 1 < window) return NULL_DOUBLE;
    const double best = candidates_.empty() ? NULL_DOUBLE : at(candidates_.front());
    // Taken before the reset below, which would otherwise clear the sums it reads.
    const double result = std ? windowValue(kind_, sq, best) : windowValue(kind_, plain, best);
    if (count == 0) {
        if (std) sq = WindowSums<true>{sq.reference, {}, {}, 0};
        else plain = WindowSums<false>{plain.reference, {}, {}, 0};
    }
    return result;
}

namespace {

// mmax/mmin of integers, times or decimals (msum of integers), series by series (one when `sizes`
// is null), exact: extremes in the values' type, sums as LONG.
template <class T>
std::vector<T> exactWindows(Moving kind, std::vector<T> values, std::size_t window, const std::vector<INDEX>* sizes) {
    // Checked before the length is narrowed to INDEX.
    script::checkVectorLength(static_cast<long long>(values.size()));
    const std::vector<INDEX> whole{static_cast<INDEX>(values.size())};
    std::size_t start = 0;
    for (INDEX size : sizes != nullptr ? *sizes : whole) {
        // A new object per series keeps windows from reaching across a boundary: sizes 2 and 3
        // cover rows 0 to 1 and 2 to 4. The sizes must not add up to more than the number of
        // values.
        RunningExact<T> running(kind, window);
        // Results replace the inputs in place, so the rows behind i no longer hold input values;
        // the running object must keep the window itself.
        for (std::size_t i = start; i < start + static_cast<std::size_t>(size); ++i) values[i] = running.push(values[i]);
        start += static_cast<std::size_t>(size);
    }
    return values;
}

ConstantSP exactMoving(Moving kind, const ConstantSP& x, std::size_t window, const std::vector<INDEX>* sizes) {
    // Only extremes arrive here for decimals, as movingWindow sends their sums through doubles. An
    // extreme is one of the inputs, so the column's type and scale still fit.
    if (x->getCategory() == DENARY) return makeDecimals(x, exactWindows(kind, readDecimalRaws(x), window, sizes));
    std::vector<long long> values = exactWindows(kind, readLongs(x), window, sizes);
    return kind == Moving::Sum ? makeTyped(DT_LONG, values) : makeTyped(x->getType(), values, x->getExtraParamForType());
}

}  // namespace

// Reads the unscaled integers at the column's own scale, so nothing is rounded: 1.25 at scale 2 is
// 125. A scalar is read as one value.
std::vector<__int128> readDecimalRaws(const ConstantSP& x) {
    const int scale = x->getExtraParamForType();
    const INDEX n = x->isScalar() ? 1 : x->size();
    std::vector<__int128> raws(static_cast<std::size_t>(n));
    for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
        const int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
        __int128* into = raws.data() + s;
        const __int128* block = x->getDecimal128Const(s, len, scale, into);
        // The call may return a pointer to other storage instead of filling the buffer it was
        // given, so the block is copied only in that case.
        if (block != into) std::copy(block, block + len, into);
    }
    return raws;
}

// The raws must already be at the scale of like, since they are stored without conversion. A block
// the vector refuses raises an exception, so no partly filled result is returned.
ConstantSP makeDecimals(const ConstantSP& like, const std::vector<__int128>& raws) {
    script::checkVectorLength(static_cast<long long>(raws.size()));
    const int scale = like->getExtraParamForType();
    VectorSP v(Util::createVector(like->getType(), static_cast<INDEX>(raws.size()), 0, true, scale));
    for (std::size_t s = 0; s < raws.size(); s += Util::BUF_SIZE) {
        const int len = static_cast<int>(std::min<std::size_t>(Util::BUF_SIZE, raws.size() - s));
        if (!v->setDecimal128(static_cast<INDEX>(s), len, scale, raws.data() + s)) {
            throw RuntimeException("Can't fill a vector of type " + Util::getDataTypeString(like->getType()) + ".");
        }
    }
    return v;
}

ConstantSP cumulativeDecimalExtreme(Moving kind, const ConstantSP& x) {
    std::vector<__int128> raws = readDecimalRaws(x);
    constexpr __int128 null = RunningExact<__int128>::nullValue();
    __int128 best = null;
    for (__int128& r : raws) {
        // Null is an ordinary __int128 value, so it is ruled out before any comparison. Leading
        // nulls stay null and later ones repeat the best so far: for the maximum, null, 3, null,
        // 5, 2 becomes null, 3, 3, 5, 5.
        if (r != null && (best == null || (kind == Moving::Max ? r > best : r < best))) best = r;
        r = best;
    }
    return makeDecimals(x, raws);
}

// Expects out to be a DOUBLE vector with contiguous storage. From movingWindow only counts take
// the converting branch, as integer extremes have already gone to exactMoving.
ConstantSP movingResult(Moving kind, const ConstantSP& x, VectorSP out) {
    const INDEX n = out->size();
    const double* values = static_cast<const double*>(out->getDataArray());
    if (kind == Moving::Count || ((kind == Moving::Max || kind == Moving::Min) && !floating(x))) {
        std::vector<long long> raw(static_cast<std::size_t>(n));
        for (INDEX i = 0; i < n; ++i) {
            double d = values[i];
            raw[static_cast<std::size_t>(i)] =
                isNullDouble(d) ? NULL_LONG : kind == Moving::Count ? static_cast<long long>(d) : std::llround(d);
        }
        return makeTyped(kind == Moving::Count ? DT_INT : x->getType(), raw,
                         kind == Moving::Count ? 0 : x->getExtraParamForType());
    }
    // The results were written straight through the data pointer, so the vector has to be told
    // whether it contains nulls.
    out->setNullFlag(std::find(values, values + n, NULL_DOUBLE) != values + n);
    return out;
}

ConstantSP movingWindow(Moving kind, const ConstantSP& x, std::size_t window, const std::vector<INDEX>* sizes) {
    const bool extreme = kind == Moving::Max || kind == Moving::Min;
    const bool integers = !floating(x);
    // Doubles hold every integer only up to 2^53, so 9007199254740993 would come back as
    // 9007199254740992. Averages and deviations are fractional anyway and stay on the double path.
    if ((extreme && (integers || x->getCategory() == DENARY)) || (kind == Moving::Sum && integers)) {
        return exactMoving(kind, x, window, sizes);
    }
    // A DOUBLE column is read where it lies; any other numbers are read as doubles once.
    std::vector<double> converted;
    const double* values = nullptr;
    std::size_t n = 0;
    if (const auto* doubles = dynamic_cast<const FastVector<double>*>(x.get()); doubles != nullptr && x->size() > 0) {
        n = static_cast<std::size_t>(x->size());
        values = doubles->getDoubleConst(0, static_cast<int>(n), nullptr);  // its own storage, borrowed or not
    }
    // Also taken by empty columns. The converted vector must outlive the loop below, because
    // values points into it.
    if (values == nullptr) {
        converted = readDoubles(x);
        values = converted.data();
        n = converted.size();
    }
    script::checkVectorLength(static_cast<long long>(n));
    VectorSP out(Util::createVector(DT_DOUBLE, static_cast<INDEX>(n)));
    double* results = static_cast<double*>(out->getDataArray());
    // One slider serves all series so that its candidate ring is reused; each run() starts its
    // window afresh.
    MovingWindow slider(kind, window);
    if (sizes == nullptr) {
        slider.run(values, n, results);
    } else {
        std::size_t start = 0;
        for (INDEX size : *sizes) {
            slider.run(values + start, static_cast<std::size_t>(size), results + start);
            start += static_cast<std::size_t>(size);
        }
    }
    return movingResult(kind, x, out);
}

}  // namespace builtins
}  // namespace hcx
