// Elementwise operators on texts (STRING, SYMBOL): concatenation and bytewise comparison.
#pragma once

#include "ElementwiseCore.h"

namespace hcx {
namespace ops {

enum class CmpOp { LT, LE, EQ, NE, GT, GE };

// a + b as STRING. The empty text, which is also the null text, concatenates as empty.
ConstantSP concatTexts(const Constant& a, const Constant& b, const Shape& shape);
// BOOL results; null where either text is null (empty).
ConstantSP compareTexts(const Constant& a, const Constant& b, const Shape& shape, CmpOp op);

}  // namespace ops
}  // namespace hcx
