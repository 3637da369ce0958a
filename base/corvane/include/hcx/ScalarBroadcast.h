// A vector of n copies of one scalar: what a scalar's get(index vector) answers.
#pragma once

#include "hcx/Constant.h"

namespace hcx {

// A vector of the scalar's type with n elements, each the scalar's value. Every position of the
// index gets the value, whatever the index holds there.
ConstantSP broadcastScalar(const Constant& scalar, INDEX n);

}  // namespace hcx
