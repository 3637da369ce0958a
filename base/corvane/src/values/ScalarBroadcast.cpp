/*
 * Builds a vector of n copies of a scalar, keeping its type and the extra type parameter, which
 * for a decimal is the scale.
 */
#include "hcx/ScalarBroadcast.h"

#include "hcx/TypeNames.h"
#include "hcx/VectorFactory.h"

namespace hcx {

ConstantSP broadcastScalar(const Constant& scalar, INDEX n) {
    if (n < 0) throw RuntimeException("Scalar get: the index has a negative size.");
    Vector* vector = Util::createVector(scalar.getType(), n, 0, true, scalar.getExtraParamForType(), nullptr,
                                        nullptr, 0, false);
    if (vector == nullptr)
        throw RuntimeException("Can't create a vector of type " + Util::getDataTypeString(scalar.getType()) + ".");
    // Takes ownership before the fill, so the vector is released if the throw below is reached.
    ConstantSP result(vector);
    // An empty index skips the fill and gives an empty vector.
    if (n > 0 && !vector->fill(0, n, scalar.getValue()))
        throw RuntimeException("Can't fill a vector of type " + Util::getDataTypeString(scalar.getType()) + ".");
    return result;
}

}  // namespace hcx
