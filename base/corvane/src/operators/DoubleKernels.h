// The DOUBLE block loops of the most used operators, compiled for the baseline and for AVX2 and
// picked once at load time, so the common case runs at memory speed on current machines.
#pragma once

namespace hcx {
namespace ops {

// out[i] = a[i] (op) b[i] over one block, with the null rules of mapBlock; true when a result is null.
typedef bool (*DoubleBlockFn)(const double* a, const double* b, double* out, int n, bool checkNulls);

bool addDoubleBlock(const double* a, const double* b, double* out, int n, bool checkNulls);
bool subDoubleBlock(const double* a, const double* b, double* out, int n, bool checkNulls);
bool mulDoubleBlock(const double* a, const double* b, double* out, int n, bool checkNulls);
bool divDoubleBlock(const double* a, const double* b, double* out, int n, bool checkNulls);

// Eight partial sums of the non-null values of p[0..n) added into lanes; returns the count of
// non-null values.
long long sumDoubleBlock(const double* p, int n, bool checkNulls, double* lanes);

}  // namespace ops
}  // namespace hcx
