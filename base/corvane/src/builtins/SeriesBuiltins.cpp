// Order-dependent vector functions: prev, next, move, deltas, ratios, the cumulative family
// (cumsum, cumavg, cummax, cummin, cumcount) and the moving family (mavg, msum, mmax, mmin, mstd,
// mcount), and ema. Elementwise ones propagate nulls (the first element of deltas/ratios is null);
// cumulative and moving ones skip nulls. A moving window of w rows gives null for its first w - 1
// positions.
#include <algorithm>
#include <cmath>
#include <deque>

#include "../script/ValueBuild.h"
#include "BuiltinSupport.h"
#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/ScalarFactory.h"
#include "hcx/TypeNames.h"
#include "hcx/Void.h"

namespace hcx {
namespace builtins {

namespace {

void requireNumbers(const char* function, const ConstantSP& x) {
    requireVectorOrScalar(function, x);
    if (x->getType() != DT_VOID && !isNumericCategory(x->getCategory())) {
        argumentError(function, "expects numbers, not " + Util::getDataTypeString(x->getType()) + ".");
    }
}

bool floating(const ConstantSP& x) {
    DATA_CATEGORY c = x->getCategory();
    return c == FLOATING || c == DENARY || x->getType() == DT_VOID;
}

// x shifted by `steps` (positive: toward later positions), nulls where nothing comes in.
ConstantSP shifted(const ConstantSP& x, long long steps) {
    if (x->isScalar()) return steps == 0 ? x : ConstantSP(x->getType() == DT_VOID ? x : x->getInstance());
    INDEX n = x->size();
    std::vector<INDEX> positions(static_cast<std::size_t>(n));
    for (INDEX i = 0; i < n; ++i) {
        long long from = static_cast<long long>(i) - steps;
        positions[static_cast<std::size_t>(i)] = (from < 0 || from >= n) ? -1 : static_cast<INDEX>(from);
    }
    ConstantSP result = x->get(script::indexVector(positions));
    if (!x->isVector()) static_cast<Vector*>(result.get())->setForm(DF_VECTOR);
    return result;
}

// The null of a scalar's type (the scalar itself when the type has no null).
ConstantSP nullLike(const ConstantSP& x) {
    ConstantSP null = Util::createNullConstant(x->getType(), x->getExtraParamForType());
    return null.isNull() ? x : null;
}

ConstantSP prevEntry(Heap*, std::vector<ConstantSP>& args) {
    requireVectorOrScalar("prev", args[0]);
    if (args[0]->isScalar()) return nullLike(args[0]);
    return shifted(args[0], 1);
}

ConstantSP nextEntry(Heap*, std::vector<ConstantSP>& args) {
    requireVectorOrScalar("next", args[0]);
    if (args[0]->isScalar()) return nullLike(args[0]);
    return shifted(args[0], -1);
}

ConstantSP moveEntry(Heap*, std::vector<ConstantSP>& args) {
    requireVectorOrScalar("move", args[0]);
    long long steps = requireInteger("move", args[1], "the number of steps");
    if (args[0]->isScalar()) return args[0];
    return shifted(args[0], steps);
}

ConstantSP deltasEntry(Heap* heap, std::vector<ConstantSP>& args) {
    requireNumbers("deltas", args[0]);
    if (args[0]->isScalar()) return new Double(NULL_DOUBLE);
    return OperatorImp::sub(heap, args[0], shifted(args[0], 1));
}

ConstantSP ratiosEntry(Heap* heap, std::vector<ConstantSP>& args) {
    requireNumbers("ratios", args[0]);
    if (args[0]->isScalar()) return new Double(NULL_DOUBLE);
    return OperatorImp::ratio(heap, args[0], shifted(args[0], 1));
}

// ---- cumulative ----

enum class Cum { Sum, Avg, Max, Min, Count };

template <Cum KIND>
ConstantSP cumulative(const char* function, const ConstantSP& x) {
    if (KIND == Cum::Count) requireVectorOrScalar(function, x);
    else requireNumbers(function, x);
    if (KIND == Cum::Count) {
        INDEX n = x->isScalar() ? 1 : x->size();
        std::vector<long long> out(static_cast<std::size_t>(n));
        long long count = 0;
        char buf[Util::BUF_SIZE];
        for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
            int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
            bool blocks = x->isNull(s, len, buf);
            for (int k = 0; k < len; ++k) {
                bool isNull = blocks ? buf[k] != 0 : x->isNull(s + k);
                if (!isNull) ++count;
                out[static_cast<std::size_t>(s + k)] = count;
            }
        }
        return makeTyped(DT_INT, out);
    }
    bool asDouble = floating(x) || KIND == Cum::Avg;
    if (asDouble) {
        std::vector<double> v = readDoubles(x), out(v.size(), NULL_DOUBLE);
        double acc = 0;
        long long seen = 0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (!isNullDouble(v[i])) {
                if (KIND == Cum::Sum || KIND == Cum::Avg) acc += v[i];
                else if (seen == 0 || (KIND == Cum::Max ? v[i] > acc : v[i] < acc)) acc = v[i];
                ++seen;
            }
            if (seen > 0) out[i] = KIND == Cum::Avg ? acc / static_cast<double>(seen) : acc;
        }
        return makeDoubles(out);
    }
    std::vector<long long> v = readLongs(x), out(v.size(), NULL_LONG);
    long long acc = 0, seen = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != NULL_LONG) {
            if (KIND == Cum::Sum) acc += v[i];
            else if (seen == 0 || (KIND == Cum::Max ? v[i] > acc : v[i] < acc)) acc = v[i];
            ++seen;
        }
        if (seen > 0) out[i] = acc;
    }
    // Sums of integers are LONG; extremes keep the input's type.
    DATA_TYPE type = KIND == Cum::Sum ? DT_LONG : x->getType();
    return makeTyped(type, out, x->getExtraParamForType());
}

ConstantSP cumsumEntry(Heap*, std::vector<ConstantSP>& args) { return cumulative<Cum::Sum>("cumsum", args[0]); }
ConstantSP cumavgEntry(Heap*, std::vector<ConstantSP>& args) { return cumulative<Cum::Avg>("cumavg", args[0]); }
ConstantSP cummaxEntry(Heap*, std::vector<ConstantSP>& args) { return cumulative<Cum::Max>("cummax", args[0]); }
ConstantSP cumminEntry(Heap*, std::vector<ConstantSP>& args) { return cumulative<Cum::Min>("cummin", args[0]); }
ConstantSP cumcountEntry(Heap*, std::vector<ConstantSP>& args) { return cumulative<Cum::Count>("cumcount", args[0]); }

// ---- moving windows ----

enum class Moving { Avg, Sum, Max, Min, Std, Count };

long long windowOf(const char* function, const ConstantSP& w) {
    long long window = requireInteger(function, w, "the window");
    if (window < 1) argumentError(function, "the window must be a positive integer.");
    return window;
}

// A running sum kept with the rounding error of every addition and removal (two-sum), so the
// window's sum stays within an ulp or so of a direct sum however many rows it has slid over.
struct CompensatedSum {
    double sum = 0, error = 0;

    void add(double x) {
        double t = sum + x;
        double bigger = std::fabs(sum) >= std::fabs(x) ? sum : x;
        double smaller = bigger == sum ? x : sum;
        error += (bigger - t) + smaller;
        sum = t;
    }
    double value() const { return sum + error; }
};

// Sums of a window's values and squares, taken relative to a reference value near them so the
// variance does not cancel away; the reference is reset from the window itself every so often.
struct WindowSums {
    double reference = 0;
    CompensatedSum sum, squares;
    long long count = 0;

    void add(double x, double sign) {
        double d = x - reference;
        sum.add(sign * d);
        double square = d * d;
        squares.add(sign * square);
        squares.add(sign * std::fma(d, d, -square));
    }
};

template <Moving KIND>
ConstantSP moving(const char* function, std::vector<ConstantSP>& args) {
    const ConstantSP& x = args[0];
    requireNumbers(function, x);
    long long w = windowOf(function, args[1]);
    std::vector<double> v = readDoubles(x);
    std::size_t n = v.size();
    std::vector<double> out(n, NULL_DOUBLE);
    const std::size_t window = static_cast<std::size_t>(w);
    const std::size_t recentre = std::max<std::size_t>(window, 4096);
    WindowSums sums;
    if (KIND == Moving::Std) {
        auto first = std::find_if(v.begin(), v.end(), [](double d) { return !isNullDouble(d); });
        if (first != v.end()) sums.reference = *first;
    }
    std::deque<std::size_t> extremes;  // positions of window candidates, for max/min
    for (std::size_t i = 0; i < n; ++i) {
        if (KIND == Moving::Std && i > 0 && i % recentre == 0 && !isNullDouble(v[i])) {
            // New reference: this value; the window's sums taken again from its rows.
            sums = WindowSums();
            sums.reference = v[i];
            for (std::size_t j = i >= window ? i - window + 1 : 0; j < i; ++j) {
                if (!isNullDouble(v[j])) {
                    sums.add(v[j], 1.0);
                    ++sums.count;
                }
            }
        }
        if (!isNullDouble(v[i])) {
            sums.add(v[i], 1.0);
            ++sums.count;
            if (KIND == Moving::Max || KIND == Moving::Min) {
                while (!extremes.empty() &&
                       (KIND == Moving::Max ? v[extremes.back()] <= v[i] : v[extremes.back()] >= v[i])) {
                    extremes.pop_back();
                }
                extremes.push_back(i);
            }
        }
        if (i >= window) {
            std::size_t gone = i - window;
            if (!isNullDouble(v[gone])) {
                sums.add(v[gone], -1.0);
                --sums.count;
            }
            while (!extremes.empty() && extremes.front() <= gone) extremes.pop_front();
        }
        if (i + 1 < window) continue;
        long long count = sums.count;
        switch (KIND) {
            case Moving::Count: out[i] = static_cast<double>(count); break;
            case Moving::Sum: if (count > 0) out[i] = sums.sum.value(); break;
            case Moving::Avg: if (count > 0) out[i] = sums.sum.value() / static_cast<double>(count); break;
            case Moving::Max:
            case Moving::Min: if (!extremes.empty()) out[i] = v[extremes.front()]; break;
            case Moving::Std:
                if (count > 1) {
                    double c = static_cast<double>(count);
                    double s = sums.sum.value();
                    double var = (sums.squares.value() - s * s / c) / (c - 1);
                    out[i] = std::sqrt(var < 0 ? 0 : var);
                }
                break;
        }
        // An empty window starts the sums afresh, dropping what rounding left behind.
        if (count == 0) sums = WindowSums{sums.reference, {}, {}, 0};
    }
    if (KIND == Moving::Count) {
        std::vector<long long> counts(n);
        for (std::size_t i = 0; i < n; ++i) counts[i] = isNullDouble(out[i]) ? NULL_LONG : static_cast<long long>(out[i]);
        return makeTyped(DT_INT, counts);
    }
    if ((KIND == Moving::Max || KIND == Moving::Min) && !floating(x)) {
        std::vector<long long> raw(n);
        for (std::size_t i = 0; i < n; ++i) raw[i] = isNullDouble(out[i]) ? NULL_LONG : std::llround(out[i]);
        return makeTyped(x->getType(), raw, x->getExtraParamForType());
    }
    return makeDoubles(out);
}

ConstantSP mavgEntry(Heap*, std::vector<ConstantSP>& args) { return moving<Moving::Avg>("mavg", args); }
ConstantSP msumEntry(Heap*, std::vector<ConstantSP>& args) { return moving<Moving::Sum>("msum", args); }
ConstantSP mmaxEntry(Heap*, std::vector<ConstantSP>& args) { return moving<Moving::Max>("mmax", args); }
ConstantSP mminEntry(Heap*, std::vector<ConstantSP>& args) { return moving<Moving::Min>("mmin", args); }
ConstantSP mstdEntry(Heap*, std::vector<ConstantSP>& args) { return moving<Moving::Std>("mstd", args); }
ConstantSP mcountEntry(Heap*, std::vector<ConstantSP>& args) { return moving<Moving::Count>("mcount", args); }

// Exponential moving average with alpha = 2 / (window + 1), seeded by the first non-null value.
ConstantSP emaEntry(Heap*, std::vector<ConstantSP>& args) {
    requireNumbers("ema", args[0]);
    long long w = windowOf("ema", args[1]);
    double alpha = 2.0 / (static_cast<double>(w) + 1.0);
    std::vector<double> v = readDoubles(args[0]), out(v.size(), NULL_DOUBLE);
    bool started = false;
    double ema = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (!isNullDouble(v[i])) {
            ema = started ? alpha * v[i] + (1 - alpha) * ema : v[i];
            started = true;
        }
        if (started) out[i] = ema;
    }
    return makeDoubles(out);
}

const BuiltinRegistrar registrars[] = {
    {"prev", &prevEntry, 1, 1, false},       {"next", &nextEntry, 1, 1, false},
    {"move", &moveEntry, 2, 2, false},       {"deltas", &deltasEntry, 1, 1, false},
    {"ratios", &ratiosEntry, 1, 1, false},   {"cumsum", &cumsumEntry, 1, 1, false},
    {"cumavg", &cumavgEntry, 1, 1, false},   {"cummax", &cummaxEntry, 1, 1, false},
    {"cummin", &cumminEntry, 1, 1, false},   {"cumcount", &cumcountEntry, 1, 1, false},
    {"mavg", &mavgEntry, 2, 2, false},       {"msum", &msumEntry, 2, 2, false},
    {"mmax", &mmaxEntry, 2, 2, false},       {"mmin", &mminEntry, 2, 2, false},
    {"mstd", &mstdEntry, 2, 2, false},       {"mcount", &mcountEntry, 2, 2, false},
    {"ema", &emaEntry, 2, 2, false},
};

}  // namespace
}  // namespace builtins
}  // namespace hcx
