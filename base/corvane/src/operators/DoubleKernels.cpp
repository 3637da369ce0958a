/*
 * Adds one block of doubles into eight running partial sums that the caller carries from block to
 * block, so they must be set before the first block and added together after the last.
 */
#include "DoubleKernels.h"

#include "ElementwiseCore.h"

namespace hcx {
namespace ops {

HCX_BLOCK_CLONES
long long sumDoubleBlock(const double* __restrict p, int n, bool checkNulls, double* __restrict lanes) {
    constexpr int LANES = 8;
    double acc[LANES];
    for (int j = 0; j < LANES; ++j) acc[j] = lanes[j];
    int i = 0;
    // With n = 19, whole is 16: two rounds of eight, and the last three values all go to lane 0.
    const int whole = n - n % LANES;
    long long count = 0;
    if (!checkNulls) {
        for (; i < whole; i += LANES)
            for (int j = 0; j < LANES; ++j) acc[j] += p[i + j];
        for (; i < n; ++i) acc[0] += p[i];
        count = n;
    } else {
        const double null = nullOf<double>();
        long long valid[LANES] = {};
        for (; i < whole; i += LANES) {
            for (int j = 0; j < LANES; ++j) {
                const bool ok = p[i + j] != null;
                // A null adds 0.0 instead of being skipped, so the loop body needs no branch.
                acc[j] += ok ? p[i + j] : 0.0;
                valid[j] += ok;
            }
        }
        for (; i < n; ++i) {
            const bool ok = p[i] != null;
            acc[0] += ok ? p[i] : 0.0;
            valid[0] += ok;
        }
        for (int j = 0; j < LANES; ++j) count += valid[j];
    }
    for (int j = 0; j < LANES; ++j) lanes[j] = acc[j];
    return count;
}

}  // namespace ops
}  // namespace hcx
