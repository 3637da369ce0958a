// The DOUBLE sum loop, compiled for the baseline and for AVX2 and picked once at load time.
#pragma once

namespace hcx {
namespace ops {

// Eight partial sums of the non-null values of p[0..n) added into lanes; returns the count of
// non-null values.
long long sumDoubleBlock(const double* p, int n, bool checkNulls, double* lanes);

}  // namespace ops
}  // namespace hcx
