/*
 * Builds the messages for the vector errors and throws each as a RuntimeException, so none of
 * these helpers returns to its caller.
 */
#include "VectorErrors.h"

#include <string>

#include "hcx/Exceptions.h"
#include "hcx/TypeNames.h"

namespace hcx {
namespace vectorerr {

// The bracket style marks size as excluded: index 5 in a vector of 5 reports "5 is not in [0, 5)".
void throwIndexOutOfRange(long long index, long long size) {
    throw RuntimeException("Index out of range: " + std::to_string(index) + " is not in [0, " +
                           std::to_string(size) + ")");
}

void throwRangeOutOfBounds(long long start, long long len, long long size) {
    throw RuntimeException("Range out of bounds: " + std::to_string(len) + " elements from " +
                           std::to_string(start) + " in a vector of " + std::to_string(size));
}

void throwUnsupported(const char* operation, int type) {
    throw RuntimeException(std::string(operation) + " method not supported for a " + Util::getDataTypeString(type) +
                           " vector");
}

void throwDecimalOverflow(const char* operation) {
    throw RuntimeException(std::string("Decimal math overflow in ") + operation);
}

void throwScaleOutOfRange(int type, int scale) {
    // Any type other than the two tested falls through to 38, so callers should pass decimal types
    // only.
    const int maxScale = type == DT_DECIMAL32 ? 9 : type == DT_DECIMAL64 ? 18 : 38;
    throw RuntimeException("Scale out of bound (valid range: [0, " + std::to_string(maxScale) +
                           "], but get: " + std::to_string(scale) + ")");
}

}  // namespace vectorerr
}  // namespace hcx
