// Elementwise operators on texts (STRING, SYMBOL) and 16-byte values: concatenation and bytewise
// comparison.
#pragma once

#include "ElementwiseCore.h"

namespace hcx {
namespace ops {

enum class CmpOp { LT, LE, EQ, NE, GT, GE };

// Whether an ordering (below, at or above zero: x before, equal to or after y) meets the comparison.
inline char compareOrdering(int c, CmpOp op) {
    switch (op) {
        case CmpOp::LT: return c < 0;
        case CmpOp::LE: return c <= 0;
        case CmpOp::EQ: return c == 0;
        case CmpOp::NE: return c != 0;
        case CmpOp::GT: return c > 0;
        case CmpOp::GE: return c >= 0;
    }
    return NULL_BOOL;
}

// a + b as STRING. The empty text, which is also the null text, concatenates as empty.
ConstantSP concatTexts(const Constant& a, const Constant& b, const Shape& shape);
// BOOL results; null where either text is null (empty).
ConstantSP compareTexts(const Constant& a, const Constant& b, const Shape& shape, CmpOp op);
// UUID, IPADDR and INT128 values of one type, ordered by their bytes; the all-zero value is null.
ConstantSP compareBytes16(const Constant& a, const Constant& b, const Shape& shape, CmpOp op);

}  // namespace ops
}  // namespace hcx
