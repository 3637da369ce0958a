/*
 * Turns sought numbers into the type of the elements they are compared with, so that they match by
 * numeric equality and not after rounding to a whole number. seekAsEquals tells which pairs of
 * categories need this, and numbersAsElements converts the values to DOUBLE or LONG, using
 * exactRescale for decimals. Values that no LONG can equal are marked in `unheld`, which the
 * caller must read along with the converted values.
 */
#include "hcx/NumbersAsEquals.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "hcx/DecimalMath.h"
#include "hcx/Scalar.h"
#include "hcx/VectorFactory.h"

namespace hcx {

// The rule is one-way: decimals sought among integral, floating or logical elements, and floating
// values among integral or logical ones. An integral x gives false whatever the elements are.
bool seekAsEquals(int xCategory, int elementType) {
    const int elements = Util::getCategory(elementType);
    return (xCategory == DENARY && (elements == INTEGRAL || elements == FLOATING || elements == LOGICAL)) ||
           (xCategory == FLOATING && (elements == INTEGRAL || elements == LOGICAL));
}

bool exactRescale(__int128 raw, int fromScale, int toScale, __int128& out) {
    // Going to a smaller scale works only if the dropped digits are zero: raw 250 at scale 2
    // becomes 25 at scale 1, but fails at scale 0 because 250 % 100 is 50. On failure `out` is not
    // written. Null markers get no special treatment, so callers test for null first.
    if (fromScale > toScale) {
        const __int128 extra = pow10Int128(fromScale - toScale);
        if (raw % extra != 0) return false;
        out = raw / extra;
        return true;
    }
    // Scaling up goes one factor of ten at a time, so an overflow is caught at the step where it
    // happens.
    for (int k = fromScale; k < toScale; ++k)
        if (__builtin_mul_overflow(raw, static_cast<__int128>(10), &raw)) return false;
    out = raw;
    return true;
}

ConstantSP numbersAsElements(const ConstantSP& x, bool toFloating, std::vector<char>& unheld) {
    const bool scalar = x->isScalar();
    const INDEX n = scalar ? 1 : x->size();
    unheld.assign(static_cast<std::size_t>(n), 0);
    const bool xDecimal = x->getCategory() == DENARY;
    const int scale = xDecimal ? x->getExtraParamForType() : 0;
    // For a scalar, `out` stays empty until the single pass of the loop has its value.
    ConstantSP out = scalar ? ConstantSP() : ConstantSP(Util::createVector(toFloating ? DT_DOUBLE : DT_LONG, n));
    constexpr int BLOCK = 1024;
    double reals[BLOCK];
    long long longs[BLOCK];
    __int128 raws[BLOCK];
    char nulls[BLOCK];
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        if (scalar) {
            nulls[0] = x->isNull() ? 1 : 0;
            // A decimal bound for LONG is read raw at its own scale, never through a double, which
            // could round away the digits that decide whether it is whole.
            if (toFloating || !xDecimal) reals[0] = x->getDouble();
            else if (!nulls[0]) raws[0] = x->getDecimal128(scale);
        } else {
            x->isNull(start, count, nulls);
            if (toFloating || !xDecimal) x->getDouble(start, count, reals);
            else x->getDecimal128(start, count, scale, raws);
        }
        if (!toFloating) {
            for (int k = 0; k < count; ++k) {
                // Both nulls and values without a LONG equal keep this marker; only `unheld` tells
                // them apart, being 0 for a null and 1 for the others.
                longs[k] = NULL_LONG;
                if (nulls[k]) continue;
                bool whole;
                if (xDecimal) {
                    __int128 w = 0;
                    // At scale 2, raw 300 gives 3, while raw 325 leaves a remainder and is unheld.
                    // The lower bound is strict because NULL_LONG itself would read as a null.
                    whole = exactRescale(raws[k], scale, 0, w) && w > static_cast<__int128>(NULL_LONG) &&
                            w <= static_cast<__int128>(std::numeric_limits<long long>::max());
                    if (whole) longs[k] = static_cast<long long>(w);
                } else {
                    // -2^63 is LONG's null marker: no element equals it.
                    whole = reals[k] == std::trunc(reals[k]) && reals[k] > -0x1p63 && reals[k] < 0x1p63;
                    // The cast is defined only inside the range just tested. The upper bound is
                    // exclusive because 2^63 is one past the largest LONG; NaN and infinities fail
                    // the test as well.
                    if (whole) longs[k] = static_cast<long long>(reals[k]);
                }
                unheld[static_cast<std::size_t>(start + k)] = whole ? 0 : 1;
            }
        }
        if (scalar) {
            if (nulls[0]) out = toFloating ? ConstantSP(new Double(NULL_DOUBLE)) : ConstantSP(new Long(NULL_LONG));
            else out = toFloating ? ConstantSP(new Double(reals[0])) : ConstantSP(new Long(longs[0]));
        } else if (toFloating) {
            out->setDouble(start, count, reals);
        } else {
            out->setLong(start, count, longs);
        }
    }
    return out;
}

}  // namespace hcx
