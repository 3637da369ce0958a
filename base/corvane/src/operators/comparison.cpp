// The comparison operators lt, le, equal, ne, gt, ge: BOOL results, null where an operand is null.
#include "OperandPrep.h"
#include "OperatorBuiltins.h"
#include "TextOps.h"
#include "TypePlan.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/Void.h"

namespace hcx {

namespace ops {
namespace {

// One loop per operator, so each is a plain compare the compiler can vectorise.
template <class C>
ConstantSP compareIn(const Constant& a, const Constant& b, const Plan& p, const Shape& s, CmpOp op) {
    switch (op) {
        case CmpOp::LT: return runBinary<C, char>(a, b, p.a, p.b, DT_BOOL, 0, s, [](C x, C y) { return static_cast<char>(x < y); });
        case CmpOp::LE: return runBinary<C, char>(a, b, p.a, p.b, DT_BOOL, 0, s, [](C x, C y) { return static_cast<char>(x <= y); });
        case CmpOp::EQ: return runBinary<C, char>(a, b, p.a, p.b, DT_BOOL, 0, s, [](C x, C y) { return static_cast<char>(x == y); });
        case CmpOp::NE: return runBinary<C, char>(a, b, p.a, p.b, DT_BOOL, 0, s, [](C x, C y) { return static_cast<char>(x != y); });
        case CmpOp::GT: return runBinary<C, char>(a, b, p.a, p.b, DT_BOOL, 0, s, [](C x, C y) { return static_cast<char>(x > y); });
        case CmpOp::GE: return runBinary<C, char>(a, b, p.a, p.b, DT_BOOL, 0, s, [](C x, C y) { return static_cast<char>(x >= y); });
    }
    throw RuntimeException("Unknown comparison.");
}

ConstantSP compare(const ConstantSP& a0, const ConstantSP& b0, CmpOp op, const char* name) {
    BinaryOperands o = prepareBinary(a0, b0, name);
    if (o.bothVoid) return new Bool(NULL_BOOL);
    const Constant& a = *o.a;
    const Constant& b = *o.b;
    const Plan p = planComparison(a, b);
    const Shape s = binaryShape(a, b, name);
    switch (p.compute) {
        case Compute::TEXT: return compareTexts(a, b, s, op);
        case Compute::BYTES16: return compareBytes16(a, b, s, op);
        case Compute::F64: return compareIn<double>(a, b, p, s, op);
        case Compute::I64: return compareIn<long long>(a, b, p, s, op);
        case Compute::DEC:
            try {
                return compareIn<__int128>(a, b, p, s, op);
            } catch (const RuntimeException&) {
                // A value too large for the common scale can't equal anything at it; doubles
                // still order it correctly.
                Plan asDouble = p;
                asDouble.a = asDouble.b = ReadSpec();
                return compareIn<double>(a, b, asDouble, s, op);
            }
        default: return compareIn<int>(a, b, p, s, op);
    }
}

}  // namespace
}  // namespace ops

namespace OperatorImp {

ConstantSP lt(Heap*, const ConstantSP& a, const ConstantSP& b) { return ops::compare(a, b, ops::CmpOp::LT, "lt"); }
ConstantSP le(Heap*, const ConstantSP& a, const ConstantSP& b) { return ops::compare(a, b, ops::CmpOp::LE, "le"); }
ConstantSP equal(Heap*, const ConstantSP& a, const ConstantSP& b) { return ops::compare(a, b, ops::CmpOp::EQ, "equal"); }
ConstantSP ne(Heap*, const ConstantSP& a, const ConstantSP& b) { return ops::compare(a, b, ops::CmpOp::NE, "ne"); }
ConstantSP gt(Heap*, const ConstantSP& a, const ConstantSP& b) { return ops::compare(a, b, ops::CmpOp::GT, "gt"); }
ConstantSP ge(Heap*, const ConstantSP& a, const ConstantSP& b) { return ops::compare(a, b, ops::CmpOp::GE, "ge"); }

}  // namespace OperatorImp

namespace {

using ops::binaryEntry;
using namespace OperatorImp;

[[maybe_unused]] const bool registered = ops::registerOperatorBuiltins({
    {"lt", "<_2", &binaryEntry<lt>, 2}, {"le", "<=_2", &binaryEntry<le>, 2}, {"eq", "==_2", &binaryEntry<equal>, 2},
    {"ne", "!=_2", &binaryEntry<ne>, 2}, {"gt", ">_2", &binaryEntry<gt>, 2}, {"ge", ">=_2", &binaryEntry<ge>, 2},
});

}  // namespace

}  // namespace hcx
