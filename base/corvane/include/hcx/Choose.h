// Elementwise choice between two values by a condition, shared by `iif` and CaseWhen.
#pragma once

#include "hcx/Constant.h"

namespace hcx {
namespace builtins {

// For each element: a where the condition is true, b where it is false or null. Scalars broadcast;
// vectors must match the condition's length. Numbers meet at the wider type; other types must agree.
ConstantSP chooseElements(const ConstantSP& condition, const ConstantSP& a, const ConstantSP& b);

}  // namespace builtins
}  // namespace hcx
