// Factories of scalars by type code.
#pragma once

#include "hcx/Constant.h"

namespace hcx {
namespace Util {

// A scalar of the type holding zero or the empty value, not null (`extra` is the decimal scale);
// an empty pointer for a type that has no scalar (ANY, DICTIONARY, ...) or a scale out of range.
ConstantSP createConstant(int type, int extra = 0);
// The null scalar of the type (`scale` for decimals); an empty pointer when the type has none.
ConstantSP createNullConstant(int type, int scale = 0);
// A new BOOL (type 1) or CHAR (type 2) holding the value's low byte, not yet owned (reference count
// 0); null, with nothing allocated, for any other type.
Constant* createBoolOrCharScalar(int type, int value);

}  // namespace Util
}  // namespace hcx
