/*
 * Computes one SQL aggregate for all groups at once, without splitting the column by group.
 * groupedAggregate picks a routine from the function name and the column's category and returns
 * one element per group, in group id order, or a null ConstantSP when no routine fits. Sums,
 * averages and counts accumulate into arrays indexed by groups.ids. The picking aggregates find
 * one row per group and fetch those rows from the column, which keeps its type.
 */
#include "SqlGroupAggregates.h"

#include <algorithm>

#include "hcx/script/ValueBuild.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace script {

namespace {

// Changing this changes the order in which doubles are added, and so the last bits of a grouped
// sum.
constexpr int LANES = 8;

bool integral(DATA_CATEGORY c) { return c == INTEGRAL || c == LOGICAL; }

// T must be the storage type of `type`, as the array is cast unchecked. `data` points into the
// returned vector, so it is usable only while that vector lives.
template <class T>
VectorSP typedVector(DATA_TYPE type, int groups, T*& data) {
    VectorSP v(Util::createVector(type, groups));
    data = static_cast<T*>(v->getDataArray());
    return v;
}

// Calls body(row, block) over the values read as C, a block at a time.
template <class C, class Body>
void forBlocks(const ConstantSP& values, Body body) {
    // Nulls reach body as NULL_DOUBLE or NULL_LONG, so each body has to test for them. The last
    // block may be shorter than BUF_SIZE, and a group's rows can span several blocks.
    INDEX n = values->size();
    C buf[Util::BUF_SIZE];
    for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
        int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
        const C* p;
        if constexpr (std::is_same_v<C, double>) p = values->getDoubleConst(s, len, buf);
        else p = values->getLongConst(s, len, buf);
        body(s, len, p);
    }
}

// The floating sum keeps eight partial sums per group, fed in the order the plain sum feeds its
// lanes (element k of a group to lane k % 8, the trailing k % 8 elements to lane 0), so each
// group's total is the plain sum's to the bit.
ConstantSP sumDoubles(const ConstantSP& values, const GroupIds& groups) {
    std::size_t g = static_cast<std::size_t>(groups.count());
    std::vector<double> lanes(g * LANES, 0.0);
    std::vector<INDEX> seen(g, 0), whole(g);
    std::vector<long long> valid(g, 0);
    // Rows of a group below this position fill the lanes in turn. With 19 rows it is 16: rows 0 to
    // 15 go round the lanes twice, and rows 16, 17 and 18 go to lane 0.
    for (std::size_t i = 0; i < g; ++i) whole[i] = groups.sizes[i] - groups.sizes[i] % LANES;
    forBlocks<double>(values, [&](INDEX s, int len, const double* p) {
        for (int k = 0; k < len; ++k) {
            std::size_t id = static_cast<std::size_t>(groups.ids[static_cast<std::size_t>(s + k)]);
            // The position advances on a null too, since sizes counts rows, not values; skipping
            // nulls here would shift later values to other lanes.
            INDEX at = seen[id]++;
            std::size_t lane = at < whole[id] ? static_cast<std::size_t>(at % LANES) : 0;
            bool ok = p[k] != NULL_DOUBLE;
            lanes[id * LANES + lane] += ok ? p[k] : 0.0;
            valid[id] += ok;
        }
    });
    double* out;
    VectorSP result = typedVector(DT_DOUBLE, static_cast<int>(g), out);
    bool nulls = false;
    for (std::size_t i = 0; i < g; ++i) {
        double total = 0;
        for (int j = 0; j < LANES; ++j) total += lanes[i * LANES + j];
        // A group with nothing but nulls sums to null, not 0.
        out[i] = valid[i] == 0 ? NULL_DOUBLE : total;
        nulls = nulls || valid[i] == 0;
    }
    result->setNullFlag(nulls);
    return result;
}

// Integer sums wrap as the plain sum does; the result is LONG.
ConstantSP sumIntegers(const ConstantSP& values, const GroupIds& groups) {
    std::size_t g = static_cast<std::size_t>(groups.count());
    // Unsigned totals make overflow wrap instead of being undefined: 9223372036854775807 + 2 comes
    // out as -9223372036854775807 once cast back.
    std::vector<unsigned long long> totals(g, 0);
    std::vector<long long> valid(g, 0);
    forBlocks<long long>(values, [&](INDEX s, int len, const long long* p) {
        for (int k = 0; k < len; ++k) {
            std::size_t id = static_cast<std::size_t>(groups.ids[static_cast<std::size_t>(s + k)]);
            bool ok = p[k] != NULL_LONG;
            totals[id] += ok ? static_cast<unsigned long long>(p[k]) : 0ULL;
            valid[id] += ok;
        }
    });
    long long* out;
    VectorSP result = typedVector(DT_LONG, static_cast<int>(g), out);
    bool nulls = false;
    for (std::size_t i = 0; i < g; ++i) {
        out[i] = valid[i] == 0 ? NULL_LONG : static_cast<long long>(totals[i]);
        nulls = nulls || valid[i] == 0;
    }
    result->setNullFlag(nulls);
    return result;
}

// The mean adds each group's non-null values one after another, as avg does.
ConstantSP averages(const ConstantSP& values, const GroupIds& groups) {
    std::size_t g = static_cast<std::size_t>(groups.count());
    // One running sum per group, without lanes, so its rounding can differ from that of
    // sumDoubles.
    std::vector<double> sums(g, 0.0);
    std::vector<long long> valid(g, 0);
    forBlocks<double>(values, [&](INDEX s, int len, const double* p) {
        for (int k = 0; k < len; ++k) {
            if (p[k] == NULL_DOUBLE) continue;
            std::size_t id = static_cast<std::size_t>(groups.ids[static_cast<std::size_t>(s + k)]);
            sums[id] += p[k];
            ++valid[id];
        }
    });
    double* out;
    VectorSP result = typedVector(DT_DOUBLE, static_cast<int>(g), out);
    bool nulls = false;
    for (std::size_t i = 0; i < g; ++i) {
        // The divisor counts non-null values only: 1, null, 4 gives 5 / 2 = 2.5.
        out[i] = valid[i] == 0 ? NULL_DOUBLE : sums[i] / static_cast<double>(valid[i]);
        nulls = nulls || valid[i] == 0;
    }
    result->setNullFlag(nulls);
    return result;
}

// Counts non-null values, so a group of nulls gets 0 and the result itself holds no null.
ConstantSP counts(const ConstantSP& values, const GroupIds& groups) {
    std::size_t g = static_cast<std::size_t>(groups.count());
    int* out;
    VectorSP result = typedVector(DT_INT, static_cast<int>(g), out);
    std::fill(out, out + g, 0);
    INDEX n = values->size();
    char buf[Util::BUF_SIZE];
    for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
        int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
        bool blocks = values->isNull(s, len, buf);
        for (int k = 0; k < len; ++k) {
            // When the block call returns false, buf is not used and each row is asked on its own.
            bool isNull = blocks ? buf[k] != 0 : values->isNull(s + k);
            if (!isNull) ++out[groups.ids[static_cast<std::size_t>(s + k)]];
        }
    }
    return result;
}

// Row of the first extreme non-null value of each group (-1 when none), as max and min pick it.
template <bool MAX, class C>
std::vector<INDEX> extremeRows(const ConstantSP& values, const GroupIds& groups) {
    std::vector<INDEX> best(static_cast<std::size_t>(groups.count()), -1);
    std::vector<C> bestValue(best.size());
    const C null = std::is_same_v<C, double> ? static_cast<C>(NULL_DOUBLE) : static_cast<C>(NULL_LONG);
    forBlocks<C>(values, [&](INDEX s, int len, const C* p) {
        for (int k = 0; k < len; ++k) {
            if (p[k] == null) continue;
            std::size_t id = static_cast<std::size_t>(groups.ids[static_cast<std::size_t>(s + k)]);
            // The row test comes first because bestValue starts at 0, which would otherwise beat a
            // group of negatives in max. Strict comparison keeps the earliest row on a tie: max
            // over 3, 7, 7 picks row 1.
            if (best[id] < 0 || (MAX ? p[k] > bestValue[id] : p[k] < bestValue[id])) {
                best[id] = s + k;
                bestValue[id] = p[k];
            }
        }
    });
    return best;
}

// Categories other than FLOATING are compared as long long, including temporal and logical ones.
// Fetching by row, not from the compared value, keeps a date a date.
template <bool MAX>
ConstantSP extremes(const ConstantSP& values, const GroupIds& groups) {
    DATA_CATEGORY c = values->getCategory();
    std::vector<INDEX> rows = c == FLOATING ? extremeRows<MAX, double>(values, groups)
                                            : extremeRows<MAX, long long>(values, groups);
    return values->get(indexVector(rows));
}

// Later rows overwrite earlier ones: ids 0, 1, 0 give rows 2 and 1. Nulls are not skipped, so the
// result can be null. Each group needs at least one row, or its entry stays at row 0.
ConstantSP lastRows(const ConstantSP& values, const GroupIds& groups) {
    std::vector<INDEX> last(static_cast<std::size_t>(groups.count()));
    for (std::size_t i = 0; i < groups.ids.size(); ++i) last[static_cast<std::size_t>(groups.ids[i])] = static_cast<INDEX>(i);
    return values->get(indexVector(last));
}

}  // namespace

// Judges by name alone; groupedAggregate can still return a null ConstantSP because of the
// column's type or size. Keep the two lists of names in step.
bool hasGroupedForm(const std::string& function) {
    return function == "sum" || function == "avg" || function == "count" || function == "min" || function == "max" ||
           function == "first" || function == "last";
}

ConstantSP groupedAggregate(const std::string& function, const ConstantSP& values, const GroupIds& groups) {
    // ids holds one entry per row, so a scalar or a vector of another length can't be matched to
    // groups.
    if (!values->isVector() || values->size() != static_cast<INDEX>(groups.ids.size())) return ConstantSP();
    DATA_TYPE type = values->getType();
    DATA_CATEGORY category = values->getCategory();
    bool numeric = category == FLOATING || integral(category);
    // Counting needs only a null test, so it comes before the numeric checks and takes texts too.
    if (function == "count") return type == DT_ANY ? ConstantSP() : counts(values, groups);
    if (function == "sum" && numeric) {
        return category == FLOATING ? sumDoubles(values, groups) : sumIntegers(values, groups);
    }
    if (function == "avg" && numeric) return averages(values, groups);
    // The picking aggregates keep the column's type; texts and decimals go group by group.
    bool pickable = numeric || category == TEMPORAL;
    if (function == "max" && pickable) return extremes<true>(values, groups);
    if (function == "min" && pickable) return extremes<false>(values, groups);
    // Taking a row by position compares nothing, so strings qualify here though not for max and
    // min.
    if (function == "first" && (pickable || type == DT_STRING)) return values->get(indexVector(groups.first));
    if (function == "last" && (pickable || type == DT_STRING)) return lastRows(values, groups);
    return ConstantSP();
}

}  // namespace script
}  // namespace hcx
