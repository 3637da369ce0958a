// Order-dependent vector functions: prev, next, move, deltas, ratios, the cumulative family
// (cumsum, cumavg, cummax, cummin, cumcount) and the moving family (mavg, msum, mmax, mmin, mstd,
// mcount), and ema. Elementwise ones propagate nulls (the first element of deltas/ratios is null);
// cumulative and moving ones skip nulls. A moving window of w rows gives null for its first w - 1
// positions.
#include <algorithm>
#include <cmath>

#include "hcx/script/ValueBuild.h"
#include "hcx/BuiltinSupport.h"
#include "hcx/MovingWindow.h"
#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/ScalarFactory.h"
#include "hcx/TypeNames.h"
#include "hcx/Void.h"

namespace hcx {
namespace builtins {

namespace {

// A VOID value passes although its category isn't checked, so an untyped null reaches the
// calculation instead of raising an error.
void requireNumbers(const char* function, const ConstantSP& x) {
    requireVectorOrScalar(function, x);
    if (x->getType() != DT_VOID && !isNumericCategory(x->getCategory())) {
        argumentError(function, "expects numbers, not " + Util::getDataTypeString(x->getType()) + ".");
    }
}

// Decides whether cumulative works in double. Decimals count as floating here, and so does VOID,
// which has no integer type of its own to give back to the caller.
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
        // Index -1 asks for a null. With n = 3, steps = 1 gives positions -1, 0, 1 (prev) and
        // steps = -1 gives 1, 2, -1 (next). A shift of n or more in either direction makes every
        // position -1.
        positions[static_cast<std::size_t>(i)] = (from < 0 || from >= n) ? -1 : static_cast<INDEX>(from);
    }
    ConstantSP result = x->get(script::indexVector(positions));
    // The result is handed out as a plain vector even when x has another non-scalar form.
    if (!x->isVector()) static_cast<Vector*>(result.get())->setForm(DF_VECTOR);
    return result;
}

// The null of a scalar's type (the scalar itself when the type has no null).
ConstantSP nullLike(const ConstantSP& x) {
    // The extra type parameter goes along so that the null belongs to exactly the same type as x.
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

// For a vector, move(x, 1) equals prev(x) and move(x, -1) equals next(x). The step count is
// checked before the scalar return, so a bad count is an error for a scalar too.
ConstantSP moveEntry(Heap*, std::vector<ConstantSP>& args) {
    requireVectorOrScalar("move", args[0]);
    long long steps = requireInteger("move", args[1], "the number of steps");
    if (args[0]->isScalar()) return args[0];
    return shifted(args[0], steps);
}

// Subtracts the vector shifted by one, so the null that shifted puts in front makes the first
// result null: [3, 5, 4] minus [null, 3, 5] gives [null, 2, -1]. A scalar has no predecessor and
// gives a DOUBLE null whatever its type.
ConstantSP deltasEntry(Heap* heap, std::vector<ConstantSP>& args) {
    requireNumbers("deltas", args[0]);
    if (args[0]->isScalar()) return new Double(NULL_DOUBLE);
    return OperatorImp::sub(heap, args[0], shifted(args[0], 1));
}

// Same scheme as deltas with division: [2, 4, 8] over [null, 2, 4] gives [null, 2, 2].
ConstantSP ratiosEntry(Heap* heap, std::vector<ConstantSP>& args) {
    requireNumbers("ratios", args[0]);
    if (args[0]->isScalar()) return new Double(NULL_DOUBLE);
    return OperatorImp::ratio(heap, args[0], shifted(args[0], 1));
}

// ---- cumulative ----

enum class Cum { Sum, Avg, Max, Min, Count };

// Takes one of four paths: counts, decimal extremes, doubles or 64-bit integers. A null adds
// nothing and repeats the running result, and rows before the first value stay null except in
// counts. For [null, 3, null, 5] the sums are [null, 3, 3, 8], the averages [null, 3, 3, 4] and
// the counts [0, 1, 1, 2].
template <Cum KIND>
ConstantSP cumulative(const char* function, const ConstantSP& x) {
    // Counting looks only at nullness, so it takes types that aren't numbers, which the other
    // kinds refuse.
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
                // When the block read returns false, buf can't be relied on and each element is
                // asked on its own.
                bool isNull = blocks ? buf[k] != 0 : x->isNull(s + k);
                if (!isNull) ++count;
                out[static_cast<std::size_t>(s + k)] = count;
            }
        }
        return makeTyped(DT_INT, out);
    }
    if ((KIND == Cum::Max || KIND == Cum::Min) && x->getCategory() == DENARY) {
        // Exact, in the decimal type: through doubles, digits past 2^53 would round.
        return cumulativeDecimalExtreme(KIND == Cum::Max ? Moving::Max : Moving::Min, x);
    }
    // Decimal extremes have already returned, so decimals arriving here are sums or averages, and
    // those are computed in double. An average needs double even for integers, since it may be
    // fractional.
    bool asDouble = floating(x) || KIND == Cum::Avg;
    if (asDouble) {
        std::vector<double> v = readDoubles(x), out(v.size(), NULL_DOUBLE);
        double acc = 0;
        // Tells "no value yet" apart from the starting 0 in acc. Without it, cummax of [-5, -3]
        // would stay at 0 instead of giving [-5, -3].
        long long seen = 0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (!isNullDouble(v[i])) {
                if (KIND == Cum::Sum || KIND == Cum::Avg) acc += v[i];
                else if (seen == 0 || (KIND == Cum::Max ? v[i] > acc : v[i] < acc)) acc = v[i];
                ++seen;
            }
            // The divisor is the number of non-null values so far, not the row number.
            if (seen > 0) out[i] = KIND == Cum::Avg ? acc / static_cast<double>(seen) : acc;
        }
        return makeDoubles(out);
    }
    // Integer nulls are recognised as NULL_LONG whatever the width of x's type, so values must be
    // read through readLongs before the loop compares them.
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

// The template argument picks the calculation at compile time; the string only names the function
// in error messages.
ConstantSP cumsumEntry(Heap*, std::vector<ConstantSP>& args) { return cumulative<Cum::Sum>("cumsum", args[0]); }
ConstantSP cumavgEntry(Heap*, std::vector<ConstantSP>& args) { return cumulative<Cum::Avg>("cumavg", args[0]); }
ConstantSP cummaxEntry(Heap*, std::vector<ConstantSP>& args) { return cumulative<Cum::Max>("cummax", args[0]); }
ConstantSP cumminEntry(Heap*, std::vector<ConstantSP>& args) { return cumulative<Cum::Min>("cummin", args[0]); }
ConstantSP cumcountEntry(Heap*, std::vector<ConstantSP>& args) { return cumulative<Cum::Count>("cumcount", args[0]); }

// ---- moving windows ----

long long windowOf(const char* function, const ConstantSP& w) {
    // The lower bound of 1 also matters to moving, which casts the window to an unsigned size: a
    // negative value would turn into a huge one.
    long long window = requireInteger(function, w, "the window");
    if (window < 1) argumentError(function, "the window must be a positive integer.");
    return window;
}

// Only checks the arguments; movingWindow does the calculation for each kind.
template <Moving KIND>
ConstantSP moving(const char* function, std::vector<ConstantSP>& args) {
    const ConstantSP& x = args[0];
    requireNumbers(function, x);
    long long w = windowOf(function, args[1]);
    return movingWindow(KIND, x, static_cast<std::size_t>(w));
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
    // The window is converted before 1 is added, so the largest integer can't overflow. A window
    // of 1 gives alpha = 1, which returns each non-null value itself; a window of 3 gives 0.5.
    double alpha = 2.0 / (static_cast<double>(w) + 1.0);
    std::vector<double> v = readDoubles(args[0]), out(v.size(), NULL_DOUBLE);
    bool started = false;
    double ema = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (!isNullDouble(v[i])) {
            // With a window of 3, [2, null, 4, 8] gives [2, 2, 3, 5.5]: the null repeats 2, then
            // 0.5 * 4 + 0.5 * 2 = 3 and 0.5 * 8 + 0.5 * 3 = 5.5.
            ema = started ? alpha * v[i] + (1 - alpha) * ema : v[i];
            started = true;
        }
        // Output starts at the first non-null value, with no w - 1 leading nulls as in the moving
        // family.
        if (started) out[i] = ema;
    }
    return makeDoubles(out);
}

// The entries index args without checking its size, so the argument counts in a row must match
// what its function reads: mavg uses args[1] and is listed with 2, 2.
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
