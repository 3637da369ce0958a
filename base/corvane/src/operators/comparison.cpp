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

// x against y exactly (-1, 0, 1): a LONG past 2^53 and the double nearest it are not equal.
inline int exactOrder(long long x, double y) {
    if (y >= 9223372036854775808.0) return -1;
    if (y < -9223372036854775808.0) return 1;
    const double near = static_cast<double>(x);
    if (near != y) return near < y ? -1 : 1;
    // y is whole here: x is exact in a double below 2^53, and every double above it is whole.
    const long long whole = static_cast<long long>(y);
    return x < whole ? -1 : (x > whole ? 1 : 0);
}

// A LONG operand against a floating one, block by block: read as doubles, two LONGs past 2^53
// would tie with the same double.
ConstantSP compareLongWithDouble(const Constant& a, const Constant& b, const Shape& s, CmpOp op) {
    const bool longFirst = a.getType() == DT_LONG;
    const Constant& longs = longFirst ? a : b;
    const Constant& doubles = longFirst ? b : a;
    // Seen from the LONG's side: a > b is b < a.
    CmpOp seen = op;
    if (!longFirst) {
        if (op == CmpOp::LT) seen = CmpOp::GT;
        else if (op == CmpOp::LE) seen = CmpOp::GE;
        else if (op == CmpOp::GT) seen = CmpOp::LT;
        else if (op == CmpOp::GE) seen = CmpOp::LE;
    }
    const INDEX n = s.form == DF_SCALAR ? 1 : s.size;
    char* out = allocResult<char>(n);
    bool hasNull = false;
    try {
        BlockSource<long long> ra(longs, ReadSpec(), n);
        BlockSource<double> rb(doubles, ReadSpec(), n);
        for (INDEX start = 0; start < n; start += BUF) {
            const int m = static_cast<int>(std::min<INDEX>(BUF, n - start));
            const long long* x = ra.read(start, m);
            const double* y = rb.read(start, m);
            for (int i = 0; i < m; ++i) {
                const bool null = x[i] == nullOf<long long>() || y[i] == nullOf<double>();
                hasNull |= null;
                out[start + i] = null ? nullOf<char>() : compareOrdering(exactOrder(x[i], y[i]), seen);
            }
        }
    } catch (...) {
        myFree(out);
        throw;
    }
    return adoptBoolResult(out, n, hasNull, s);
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
        case Compute::F64:
            if ((a.getType() == DT_LONG && b.getCategory() == FLOATING) || (b.getType() == DT_LONG && a.getCategory() == FLOATING))
                return compareLongWithDouble(a, b, s, op);
            return compareIn<double>(a, b, p, s, op);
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
