/*
 * Defines the void constant and its three shared instances, which differ only in their
 * explicit-null and default flags.
 */
#include "hcx/Void.h"

#include <cstring>

namespace hcx {

Void::Void(bool explicitNull, bool isDefault)
    : Constant(DF_SCALAR, DT_VOID, NOTHING, false), explicitNull_(explicitNull), default_(isDefault) {
    setNothing(!explicitNull);
}

bool Void::isNull(INDEX, int len, char* buf) const {
    if (len > 0) std::memset(buf, 1, len);
    return true;
}

// The answer is in the buffer, where 0 marks an element as not valid; the returned true doesn't
// mean valid.
bool Void::isValid(INDEX, int len, char* buf) const {
    if (len > 0) std::memset(buf, 0, len);
    return true;
}

ConstantSP Expression::void_(new Void(false, false));
ConstantSP Expression::null_(new Void(true, false));
ConstantSP Expression::default_(new Void(false, true));

}  // namespace hcx
