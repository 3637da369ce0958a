/*
 * Gives typed read access to ranges of a vector, raises errors under the plugin's log prefix, and
 * does 64-bit arithmetic that stops at the limits instead of wrapping.
 */
#include "mes/MESUtil.h"

#include "hcx/TypeTraits.h"
#include "mes/SimulatorLog.h"

namespace hcx {
namespace MatchingEnginePlugin {
namespace MESUtil {

// Only the buffer's address is passed on, so in each of these overloads it must already hold at
// least count elements. Callers should read through the returned pointer, not the buffer.
const char* getConstHCXData(const ObjectPtr<Vector>& v, int start, int count, std::vector<char>& buffer) {
    return TypeTraits<DT_CHAR>::read(*v, start, count, buffer.data());
}
const int* getConstHCXData(const ObjectPtr<Vector>& v, int start, int count, std::vector<int>& buffer) {
    return TypeTraits<DT_INT>::read(*v, start, count, buffer.data());
}
const long long* getConstHCXData(const ObjectPtr<Vector>& v, int start, int count, std::vector<long long>& buffer) {
    return TypeTraits<DT_LONG>::read(*v, start, count, buffer.data());
}
const float* getConstHCXData(const ObjectPtr<Vector>& v, int start, int count, std::vector<float>& buffer) {
    return TypeTraits<DT_FLOAT>::read(*v, start, count, buffer.data());
}
const double* getConstHCXData(const ObjectPtr<Vector>& v, int start, int count, std::vector<double>& buffer) {
    return TypeTraits<DT_DOUBLE>::read(*v, start, count, buffer.data());
}
HalcyraString* const* getConstHCXData(const ObjectPtr<Vector>& v, int start, int count,
                                      std::vector<HalcyraString*>& buffer) {
    return TypeTraits<DT_STRING>::read(*v, start, count, buffer.data());
}

void iteratorError(const std::string& text) { throw RuntimeException(LOG_PREFIX + text); }

// A sum too low stops at LLONG_MIN + 1, one above the smallest value.
long long saturatingAdd(long long a, long long b) {
    long long sum;
    // A sum can overflow only when both operands have the same sign, so the sign of b alone tells
    // the direction: LLONG_MAX + 1 gives LLONG_MAX.
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? LLONG_MAX : LLONG_MIN + 1;
    return sum;
}

long long saturatingMultiply(long long a, long long b) {
    long long product;
    // An overflowing product has no zero factor, so differing signs mean it was negative.
    if (__builtin_mul_overflow(a, b, &product)) return ((a < 0) != (b < 0)) ? LLONG_MIN + 1 : LLONG_MAX;
    return product;
}

}  // namespace MESUtil
}  // namespace MatchingEnginePlugin
}  // namespace hcx
