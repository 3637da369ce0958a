/*
 * Readies the two operands of a binary operator: both must be present, each non-void one is
 * checked against the other, and a lone VOID scalar becomes a null of its partner's type.
 */
#include "OperandPrep.h"

#include "ElementwiseCore.h"
#include "hcx/ScalarFactory.h"

namespace hcx {
namespace ops {

void requirePresent(const ConstantSP& c, const char* opName) {
    if (!c) throw RuntimeException(std::string("The operator ") + opName + " got no operand.");
}

namespace {

bool isVoidScalar(const ConstantSP& c) { return c->getType() == DT_VOID && c->isScalar(); }

// The null scalar standing for a VOID beside `other`.
ConstantSP nullBeside(const ConstantSP& other) {
    ConstantSP n = Util::createNullConstant(other->getType(), other->getExtraParamForType());
    if (!n) refuse(DT_DOUBLE, *other);
    return n;
}

}  // namespace

BinaryOperands prepareBinary(const ConstantSP& a, const ConstantSP& b, const char* opName) {
    requirePresent(a, opName);
    requirePresent(b, opName);
    BinaryOperands ops{a, b, false};
    const bool voidA = isVoidScalar(a), voidB = isVoidScalar(b);
    // Neither side has a type to lend the other, so this pair returns before the form checks with
    // its operands unchanged.
    if (voidA && voidB) {
        ops.bothVoid = true;
        return ops;
    }
    if (!voidA) requireElementwise(*a, *b);
    if (!voidB) requireElementwise(*b, *a);
    // A VOID beside an INT vector becomes a single INT null scalar, not a vector.
    if (voidA) ops.a = nullBeside(b);
    if (voidB) ops.b = nullBeside(a);
    return ops;
}

}  // namespace ops
}  // namespace hcx
