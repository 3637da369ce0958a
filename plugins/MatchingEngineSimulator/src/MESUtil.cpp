#include "mes/MESUtil.h"

#include "mes/ColumnTraits.h"
#include "mes/SimulatorLog.h"

namespace hcx {
namespace MatchingEnginePlugin {
namespace MESUtil {

const char* getConstHCXData(const ObjectPtr<Vector>& v, int start, int count, std::vector<char>& buffer) {
    return ColumnTraits<DT_CHAR>::read(*v, start, count, buffer.data());
}
const int* getConstHCXData(const ObjectPtr<Vector>& v, int start, int count, std::vector<int>& buffer) {
    return ColumnTraits<DT_INT>::read(*v, start, count, buffer.data());
}
const long long* getConstHCXData(const ObjectPtr<Vector>& v, int start, int count, std::vector<long long>& buffer) {
    return ColumnTraits<DT_LONG>::read(*v, start, count, buffer.data());
}
const float* getConstHCXData(const ObjectPtr<Vector>& v, int start, int count, std::vector<float>& buffer) {
    return ColumnTraits<DT_FLOAT>::read(*v, start, count, buffer.data());
}
const double* getConstHCXData(const ObjectPtr<Vector>& v, int start, int count, std::vector<double>& buffer) {
    return ColumnTraits<DT_DOUBLE>::read(*v, start, count, buffer.data());
}
HalcyraString* const* getConstHCXData(const ObjectPtr<Vector>& v, int start, int count,
                                      std::vector<HalcyraString*>& buffer) {
    return ColumnTraits<DT_STRING>::read(*v, start, count, buffer.data());
}

void iteratorError(const std::string& text) { throw RuntimeException(LOG_PREFIX + text); }

long long saturatingAdd(long long a, long long b) {
    long long sum;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? LLONG_MAX : LLONG_MIN + 1;
    return sum;
}

long long saturatingMultiply(long long a, long long b) {
    long long product;
    if (__builtin_mul_overflow(a, b, &product)) return ((a < 0) != (b < 0)) ? LLONG_MIN + 1 : LLONG_MAX;
    return product;
}

}  // namespace MESUtil
}  // namespace MatchingEnginePlugin
}  // namespace hcx
