// Aggregates: count, avg, max, min, imax, imin, std, var, skew, kurtosis, covar, first, last.
// Nulls are ignored; an input with no usable value gives null. Statistics as D20: std and var
// are sample statistics (null below 2 values), skew m3/m2^1.5, kurtosis m4/m2^2.
#include <cmath>

#include "hcx/BuiltinSupport.h"
#include "hcx/DecimalScaling.h"
#include "hcx/Scalar.h"
#include "hcx/ScalarFactory.h"
#include "hcx/TypeNames.h"

namespace hcx {
namespace builtins {

namespace {

// Script aggregates over one column, or a pair for covariance, each reducing its input to a
// scalar. An entry first checks its argument, then reads it in one of two ways: the statistics
// turn it into doubles and drop the nulls, while the extremes look for a position and fetch the
// element there, so the answer keeps the input's type. Maximum, minimum and their index forms
// share one search, and variance, deviation, skew and kurtosis share one pass of central sums. No
// state is kept between calls. The table at the end ties script names to entries.
bool isTextual(const ConstantSP& x) {
    DATA_CATEGORY c = x->getCategory();
    return c == LITERAL || c == BINARY;
}

// The untyped null passes before the category test, as it has no numeric category of its own. Any
// other non-numeric type is refused with the calling function's name in the message.
void requireNumeric(const char* function, const ConstantSP& x) {
    requireVectorOrScalar(function, x);
    if (x->getType() == DT_VOID) return;
    if (!isNumericCategory(x->getCategory())) {
        argumentError(function, "expects numbers, not " + Util::getDataTypeString(x->getType()) + ".");
    }
}

ConstantSP nullDouble() { return new Double(NULL_DOUBLE); }

// Non-null values as doubles.
std::vector<double> usable(const ConstantSP& x) {
    std::vector<double> all = readDoubles(x), out;
    out.reserve(all.size());
    for (double v : all) {
        if (!isNullDouble(v)) out.push_back(v);
    }
    return out;
}

// Containers are answered first, because they count rows or entries without looking at nulls; only
// vectors and scalars go through the null test. An untyped null scalar counts as 0.
ConstantSP countEntry(Heap*, std::vector<ConstantSP>& args) {
    const ConstantSP& x = args[0];
    if (x->isTable()) return new Int(x->rows());
    if (x->isDictionary() || x->isSet()) return new Int(x->size());
    requireVectorOrScalar("count", x);
    if (x->isScalar()) return new Int(x->getType() == DT_VOID || x->isNull() ? 0 : 1);
    INDEX n = x->size(), count = 0;
    char buf[Util::BUF_SIZE];
    for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
        // The last block may be short: with BUF_SIZE + 5 elements the second pass has len 5.
        int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
        // When the block test reports failure, buf isn't read and the same block is tested one
        // element at a time, so the count doesn't depend on which path ran.
        if (!x->isNull(s, len, buf)) {
            for (int k = 0; k < len; ++k) count += x->isNull(s + k) ? 0 : 1;
            continue;
        }
        for (int k = 0; k < len; ++k) count += buf[k] ? 0 : 1;
    }
    return new Int(count);
}

ConstantSP avgEntry(Heap*, std::vector<ConstantSP>& args) {
    requireNumeric("avg", args[0]);
    std::vector<double> v = usable(args[0]);
    // Without this test an all-null input would divide 0 by 0 and give NaN.
    if (v.empty()) return nullDouble();
    double sum = 0;
    for (double d : v) sum += d;
    return new Double(sum / static_cast<double>(v.size()));
}

// Index of the first extreme non-null decimal, compared exactly at the values' own scale: through a
// double, values whose unscaled digits pass 2^53 would tie and the first would win.
template <bool MAX>
INDEX extremeDecimalIndex(const ConstantSP& x) {
    if (x->isScalar()) return x->isNull() ? -1 : 0;
    const int scale = x->getExtraParamForType();
    constexpr __int128 null = decimal_scaling::nullRaw<__int128>();
    INDEX best = -1;
    __int128 bestValue = 0;
    __int128 buf[Util::BUF_SIZE];
    const INDEX n = x->size();
    for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
        const int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
        // Asking for the column's own scale keeps the digits as they are, with no rescaling that
        // could round or overflow. Values are read through the returned pointer, not from buf.
        const __int128* p = x->getDecimal128Const(s, len, scale, buf);
        for (int k = 0; k < len; ++k) {
            if (p[k] == null) continue;
            // The best < 0 test accepts the first non-null value whatever it is; bestValue's
            // starting 0 never competes, so an all-negative column still has a maximum. The strict
            // comparison leaves the earlier of two equal values in place.
            if (best < 0 || (MAX ? p[k] > bestValue : p[k] < bestValue)) {
                best = s + k;
                bestValue = p[k];
            }
        }
    }
    return best;
}

// Index of the first extreme non-null value, or -1.
template <bool MAX>
INDEX extremeIndex(const ConstantSP& x) {
    INDEX best = -1;
    if (isTextual(x)) {
        INDEX n = x->isScalar() ? 1 : x->size();
        std::string bestText;
        for (INDEX i = 0; i < n; ++i) {
            if (x->isNull(i)) continue;
            std::string s = x->getString(i);
            if (best < 0 || (MAX ? s > bestText : s < bestText)) {
                best = i;
                bestText = std::move(s);
            }
        }
        return best;
    }
    DATA_CATEGORY c = x->getCategory();
    if (c == DENARY) return extremeDecimalIndex<MAX>(x);
    if (c == FLOATING) {
        std::vector<double> v = readDoubles(x);
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (isNullDouble(v[i])) continue;
            if (best < 0 || (MAX ? v[i] > v[static_cast<std::size_t>(best)] : v[i] < v[static_cast<std::size_t>(best)])) {
                best = static_cast<INDEX>(i);
            }
        }
        return best;
    }
    std::vector<long long> v = readLongs(x);
    for (std::size_t i = 0; i < v.size(); ++i) {
        // The null marker is itself a long value, so it must be skipped or it would compete as a
        // number.
        if (v[i] == NULL_LONG) continue;
        if (best < 0 || (MAX ? v[i] > v[static_cast<std::size_t>(best)] : v[i] < v[static_cast<std::size_t>(best)])) {
            best = static_cast<INDEX>(i);
        }
    }
    return best;
}

void requireOrdered(const char* function, const ConstantSP& x) {
    requireVectorOrScalar(function, x);
    DATA_CATEGORY c = x->getCategory();
    if (!(isNumericCategory(c) || c == LITERAL || c == NOTHING)) {
        argumentError(function, "can't order values of type " + Util::getDataTypeString(x->getType()) + ".");
    }
}

// The answer of an aggregate that finds no element: a null of the column's type (a decimal at its scale),
// as over elements, so that a computation over zero rows gives the type data gives.
ConstantSP emptyEntry(const ConstantSP& x) {
    // A SYMBOL column answers with a STRING null. Where no null constant can be made for the type,
    // the answer falls back to a DOUBLE null.
    ConstantSP null = Util::createNullConstant(x->getType() == DT_SYMBOL ? DT_STRING : x->getType(),
                                               x->getExtraParamForType());
    return null.isNull() ? nullDouble() : null;
}

template <bool MAX>
ConstantSP extremeEntry(Heap*, std::vector<ConstantSP>& args) {
    const ConstantSP& x = args[0];
    requireOrdered(MAX ? "max" : "min", x);
    // A scalar is its own extreme, so it is returned unchanged, a null one included.
    if (x->isScalar()) return x;
    INDEX i = extremeIndex<MAX>(x);
    if (i < 0) return emptyEntry(x);
    return x->get(i);
}

template <bool MAX>
ConstantSP extremeIndexEntry(Heap*, std::vector<ConstantSP>& args) {
    requireOrdered(MAX ? "imax" : "imin", args[0]);
    INDEX i = extremeIndex<MAX>(args[0]);
    return new Int(i < 0 ? NULL_INT : i);
}

// The fields m2, m3 and m4 are undivided sums of powers of the deviations; each caller picks its
// divisor, n - 1 for the sample variance or n for skew and kurtosis.
struct Moments {
    double n = 0, mean = 0, m2 = 0, m3 = 0, m4 = 0;  // central sums
};

// The mean needs a full pass before deviations can be taken. For {1, 2, 3, 4} the mean is 2.5 and
// m2 is 2.25 + 0.25 + 0.25 + 2.25 = 5, so varEntry answers 5 / 3, about 1.667. Nulls must already
// be removed, as they would enter the sums as numbers.
Moments momentsOf(const std::vector<double>& v) {
    Moments m;
    m.n = static_cast<double>(v.size());
    if (v.empty()) return m;
    for (double d : v) m.mean += d;
    m.mean /= m.n;
    for (double d : v) {
        double e = d - m.mean, e2 = e * e;
        m.m2 += e2;
        m.m3 += e2 * e;
        m.m4 += e2 * e2;
    }
    return m;
}

ConstantSP varEntry(Heap*, std::vector<ConstantSP>& args) {
    requireNumeric("var", args[0]);
    Moments m = momentsOf(usable(args[0]));
    if (m.n < 2) return nullDouble();
    return new Double(m.m2 / (m.n - 1));
}

ConstantSP stdEntry(Heap*, std::vector<ConstantSP>& args) {
    requireNumeric("std", args[0]);
    Moments m = momentsOf(usable(args[0]));
    if (m.n < 2) return nullDouble();
    return new Double(std::sqrt(m.m2 / (m.n - 1)));
}

ConstantSP skewEntry(Heap*, std::vector<ConstantSP>& args) {
    requireNumeric("skew", args[0]);
    Moments m = momentsOf(usable(args[0]));
    // A zero m2, from a single value or from equal ones, would make the divisor zero, so the
    // answer is null.
    if (m.n < 1 || m.m2 == 0) return nullDouble();
    double m2 = m.m2 / m.n, m3 = m.m3 / m.n;
    return new Double(m3 / std::pow(m2, 1.5));
}

ConstantSP kurtosisEntry(Heap*, std::vector<ConstantSP>& args) {
    requireNumeric("kurtosis", args[0]);
    Moments m = momentsOf(usable(args[0]));
    if (m.n < 1 || m.m2 == 0) return nullDouble();
    double m2 = m.m2 / m.n, m4 = m.m4 / m.n;
    // This is plain kurtosis, with no 3 subtracted: {1, 2, 3, 4} gives 2.5625 / 1.25^2 = 1.64.
    return new Double(m4 / (m2 * m2));
}

ConstantSP covarEntry(Heap*, std::vector<ConstantSP>& args) {
    requireNumeric("covar", args[0]);
    requireNumeric("covar", args[1]);
    std::vector<double> a = readDoubles(args[0]), b = readDoubles(args[1]);
    // Checked before nulls are dropped, since the loop below indexes b by a's length.
    if (a.size() != b.size()) argumentError("covar", "the two inputs differ in length.");
    std::vector<double> x, y;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A null on either side drops the whole pair, and the means are then taken over the
        // surviving pairs only. With {1, null, 3} and {2, 5, 6} the pairs are (1, 2) and (3, 6),
        // the means 2 and 4, and the result (2 + 2) / 1 = 4.
        if (isNullDouble(a[i]) || isNullDouble(b[i])) continue;
        x.push_back(a[i]);
        y.push_back(b[i]);
    }
    if (x.size() < 2) return nullDouble();
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= static_cast<double>(x.size());
    my /= static_cast<double>(y.size());
    double s = 0;
    for (std::size_t i = 0; i < x.size(); ++i) s += (x[i] - mx) * (y[i] - my);
    return new Double(s / static_cast<double>(x.size() - 1));
}

template <bool FIRST>
ConstantSP endEntry(Heap*, std::vector<ConstantSP>& args) {
    const ConstantSP& x = args[0];
    requireVectorOrScalar(FIRST ? "first" : "last", x);
    if (x->isScalar()) return x;
    if (x->size() == 0) return emptyEntry(x);
    return x->get(FIRST ? 0 : x->size() - 1);
}

// The template flag chosen here separates max from min and first from last. The covar row carries
// 2 where the others carry 1, matching the two arguments its entry reads.
const BuiltinRegistrar registrars[] = {
    {"count", &countEntry, 1, 1, true, 1},
    {"avg", &avgEntry, 1, 1, true, 1},
    {"max", &extremeEntry<true>, 1, 1, true, 1},
    {"min", &extremeEntry<false>, 1, 1, true, 1},
    {"imax", &extremeIndexEntry<true>, 1, 1, true, 1},
    {"imin", &extremeIndexEntry<false>, 1, 1, true, 1},
    {"std", &stdEntry, 1, 1, true, 1},
    {"var", &varEntry, 1, 1, true, 1},
    {"skew", &skewEntry, 1, 1, true, 1},
    {"kurtosis", &kurtosisEntry, 1, 1, true, 1},
    {"covar", &covarEntry, 2, 2, true, 2},
    {"first", &endEntry<true>, 1, 1, true, 1},
    {"last", &endEntry<false>, 1, 1, true, 1},
};

}  // namespace
}  // namespace builtins
}  // namespace hcx
