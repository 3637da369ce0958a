// sum: the block-wise sum of the non-null elements, registered as the aggregate built-in `sum`.
// Floating sums keep eight running partial sums (DoubleKernels), so the loop vectorises without
// reordering any one partial sum's additions.
#include "DoubleKernels.h"
#include "ElementwiseCore.h"
#include "TypePlan.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/Void.h"

namespace hcx {

namespace ops {
namespace {

// Reduces a whole operand to one value, choosing the accumulator by the operand's category. sumOf
// sends floating and integer data through accumulate, which reads it block by block and hands each
// block to a DoubleSum or an IntegerSum, while decimals take their own loop in decimalSum. Each
// path also counts the elements it added, and a count of zero makes the result null instead of 0.
// OperatorImp::sum and the built-in entry both end in sumOf.
constexpr int LANES = 8;

struct DoubleSum {
    double lanes[LANES] = {};
    long long count = 0;

    // The same lanes are passed for each block, so the partial sums carry over from one call to
    // the next and have to start at zero.
    void addBlock(const double* p, int n, bool checkNulls) { count += sumDoubleBlock(p, n, checkNulls, lanes); }
    double total() const {
        double s = 0;
        for (int j = 0; j < LANES; ++j) s += lanes[j];
        return s;
    }
};

template <class C>
struct IntegerSum {
    long long total = 0;
    long long count = 0;

    void addBlock(const C* __restrict p, int n, bool checkNulls) {
        if (!checkNulls) {
            unsigned long long s = 0;  // wraps instead of overflowing
            // The conversion is modulo 2^64, so a negative element still subtracts: 5 + (-1)
            // becomes 5 + 18446744073709551615, which wraps to 4.
            for (int i = 0; i < n; ++i) s += static_cast<unsigned long long>(p[i]);
            total = wrapAdd(total, static_cast<long long>(s));
            count += n;
            return;
        }
        const C null = nullOf<C>();
        unsigned long long s = 0;
        long long valid = 0;
        for (int i = 0; i < n; ++i) {
            const bool ok = p[i] != null;
            // A null adds 0 instead of being branched around: the elements 3, null, 4 leave s = 7
            // and valid = 2.
            s += ok ? static_cast<unsigned long long>(p[i]) : 0ULL;
            valid += ok;
        }
        total = wrapAdd(total, static_cast<long long>(s));
        count += valid;
    }
};

template <class C, class Acc>
void accumulate(const Constant& x, int scale, Acc& acc) {
    const INDEX n = x.size();
    // Asked once for the whole operand. On false, IntegerSum drops its null test, so a null left
    // unreported here would be summed as an ordinary number.
    const bool checkNulls = x.containsNull();
    C buf[BUF];
    for (INDEX start = 0; start < n; start += BUF) {
        const int m = static_cast<int>(std::min<INDEX>(BUF, n - start));
        acc.addBlock(readBlock<C>(x, start, m, buf, scale), m, checkNulls);
    }
}

ConstantSP decimalSum(const Constant& x) {
    const int scale = x.getExtraParamForType();
    const INDEX n = x.size();
    __int128 buf[BUF];
    __int128 total = 0;
    long long count = 0;
    for (INDEX start = 0; start < n; start += BUF) {
        const int m = static_cast<int>(std::min<INDEX>(BUF, n - start));
        const __int128* p = x.getDecimal128Const(start, m, scale, buf);
        for (int i = 0; i < m; ++i) {
            if (p[i] == NULL_DECIMAL128) continue;
            if (__builtin_add_overflow(total, p[i], &total))
                decimal_scaling::throwOverflow<__int128>("the result of sum", scale);
            ++count;
        }
    }
    if (count == 0) return makeScalarDecimal(x.getType(), scale, NULL_DECIMAL128);
    switch (x.getType()) {
        case DT_DECIMAL32:
            // The range is checked on the final total only: 2000000000 + 2000000000 - 2000000000
            // passes through 4000000000 in 128 bits and is still accepted. The type's lowest value
            // is refused along with anything below it.
            if (total > INT32_MAX || total <= INT32_MIN) decimal_scaling::throwOverflow<int>("the result of sum", scale);
            break;
        case DT_DECIMAL64:
            if (total > INT64_MAX || total <= INT64_MIN)
                decimal_scaling::throwOverflow<long long>("the result of sum", scale);
            break;
        default:
            break;
    }
    return makeScalarDecimal(x.getType(), scale, total);
}

ConstantSP sumOf(const ConstantSP& xp) {
    if (!xp) throw RuntimeException("sum got no argument.");
    const Constant& x = *xp;
    if (x.getType() == DT_VOID && x.isScalar()) return new Void(true, false);
    if (!isElementwiseForm(x) || x.getType() == DT_ANY || isArrayType(x.getType())) refuse(DT_DOUBLE, x);
    const int category = x.getCategory();
    if (category == FLOATING) {
        DoubleSum acc;
        accumulate<double>(x, -1, acc);
        return new Double(acc.count == 0 ? NULL_DOUBLE : acc.total());
    }
    if (category == LOGICAL || category == INTEGRAL) {
        IntegerSum<long long> acc;
        if (x.getType() == DT_LONG) {
            accumulate<long long>(x, -1, acc);
        } else {
            // Narrower integers are read and compared with the null as int, but the total is
            // already 64-bit: 2147483647 + 1 gives 2147483648.
            IntegerSum<int> narrow;
            accumulate<int>(x, -1, narrow);
            acc = IntegerSum<long long>{narrow.total, narrow.count};
        }
        return new Long(acc.count == 0 ? NULL_LONG : acc.total);
    }
    if (category == DENARY) return decimalSum(x);
    refuse(DT_DOUBLE, x);
}

}  // namespace
}  // namespace ops

ConstantSP OperatorImp::sum(Heap*, const ConstantSP& x, const ConstantSP&) { return ops::sumOf(x); }

namespace {

ConstantSP sumEntry(Heap* heap, std::vector<ConstantSP>& args) { return OperatorImp::sum(heap, args[0], Expression::void_); }

[[maybe_unused]] const bool registered = [] {
    FunctionRegistry::registerBuiltin("sum", &sumEntry, 1, 1, true, 1);
    return true;
}();

}  // namespace

}  // namespace hcx
