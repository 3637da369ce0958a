// The checks every elementwise operator makes before it computes: operands present and of an
// elementwise form, and a VOID operand read as the null of the other operand's type.
#pragma once

#include "hcx/Constant.h"

namespace hcx {
namespace ops {

struct BinaryOperands {
    ConstantSP a;
    ConstantSP b;
    bool bothVoid = false;  // nothing to compute: the result is a null
};

BinaryOperands prepareBinary(const ConstantSP& a, const ConstantSP& b, const char* opName);
// RuntimeException naming the operator when the operand is missing.
void requirePresent(const ConstantSP& c, const char* opName);

}  // namespace ops
}  // namespace hcx
