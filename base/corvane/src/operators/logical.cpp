// Bitwise operators (bitAnd, bitOr, bitXor over integral and BOOL values) and the logical and, or
// and not. The logical ones read every number as a truth value (non-zero is true) and follow
// three-valued logic: false and null is false, true or null is true, otherwise a null operand
// gives null.
#include "OperandPrep.h"
#include "OperatorBuiltins.h"
#include "TypePlan.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/Void.h"

namespace hcx {

namespace ops {
namespace {

// The bitwise operators share one path and differ only in the kernel that this value picks.
enum class BitOp { AND, OR, XOR };

// Floating-point and decimal categories are left out, so bitwise refuses such an operand instead
// of truncating it.
bool isBitOperand(const Constant& c) {
    const int category = c.getCategory();
    return category == LOGICAL || category == INTEGRAL;
}

// Wider than isBitOperand: FLOATING and DENARY also pass, since only zero or non-zero matters to
// the logical operators.
bool isTruthOperand(const Constant& c) {
    const int category = c.getCategory();
    return category == LOGICAL || category == INTEGRAL || category == FLOATING || category == DENARY;
}

// C is the type both operands are read in and the type the kernel works in. For char and other
// narrow types C++ promotes x & y to int, hence the cast back to C.
template <class C>
ConstantSP bitwiseIn(const Constant& a, const Constant& b, int resultType, const Shape& s, BitOp op) {
    const ReadSpec plain;
    switch (op) {
        case BitOp::AND: return runBinary<C, C>(a, b, plain, plain, resultType, 0, s, [](C x, C y) { return static_cast<C>(x & y); });
        case BitOp::OR: return runBinary<C, C>(a, b, plain, plain, resultType, 0, s, [](C x, C y) { return static_cast<C>(x | y); });
        // XOR is handled as the default so that every path returns a value.
        default: return runBinary<C, C>(a, b, plain, plain, resultType, 0, s, [](C x, C y) { return static_cast<C>(x ^ y); });
    }
}

// The order matters: the void pair is settled first, then both operand types are checked, and only
// then are the shape and the computing type chosen. The name is passed on to the preparation and
// shape helpers.
ConstantSP bitwise(const ConstantSP& a0, const ConstantSP& b0, BitOp op, const char* name) {
    BinaryOperands o = prepareBinary(a0, b0, name);
    if (o.bothVoid) return new Void(true, false);
    const Constant& a = *o.a;
    const Constant& b = *o.b;
    if (!isBitOperand(a)) refuse(DT_INT, a);
    if (!isBitOperand(b)) refuse(DT_INT, b);
    const Shape s = binaryShape(a, b, name);
    // The widest operand decides the type. BOOL with BOOL stays BOOL, a LONG on either side makes
    // the result LONG, and every other pair, such as BOOL with INT, is computed as INT. In INT, 6
    // and 3 give 2 for AND, 7 for OR and 5 for XOR.
    if (a.getType() == DT_BOOL && b.getType() == DT_BOOL) return bitwiseIn<char>(a, b, DT_BOOL, s, op);
    if (a.getType() == DT_LONG || b.getType() == DT_LONG) return bitwiseIn<long long>(a, b, DT_LONG, s, op);
    return bitwiseIn<int>(a, b, DT_INT, s, op);
}

// Truth values are 1, 0 or NULL_BOOL.
inline char kleeneAnd(char x, char y) {
    // False is tested before null because it decides the result alone: 0 and null gives 0, while 1
    // and null gives null.
    if (x == 0 || y == 0) return 0;
    return (x == NULL_BOOL || y == NULL_BOOL) ? NULL_BOOL : 1;
}
inline char kleeneOr(char x, char y) {
    // The mirror case: 1 or null gives 1, while 0 or null gives null. The test is for exactly 1,
    // so the operands must already be reduced to truth values.
    if (x == 1 || y == 1) return 1;
    return (x == NULL_BOOL || y == NULL_BOOL) ? NULL_BOOL : 0;
}

// Unlike bitwise, the result is BOOL whatever the operand types are. Scalars are answered
// directly; other shapes are read block by block as truth values into a new buffer.
ConstantSP logical(const ConstantSP& a0, const ConstantSP& b0, bool isAnd, const char* name) {
    BinaryOperands o = prepareBinary(a0, b0, name);
    if (o.bothVoid) return new Bool(NULL_BOOL);
    const Constant& a = *o.a;
    const Constant& b = *o.b;
    if (!isTruthOperand(a)) refuse(DT_BOOL, a);
    if (!isTruthOperand(b)) refuse(DT_BOOL, b);
    const Shape s = binaryShape(a, b, name);
    char (*kernel)(char, char) = isAnd ? &kleeneAnd : &kleeneOr;
    if (s.form == DF_SCALAR) return new Bool(kernel(a.getBool(), b.getBool()));
    const INDEX n = s.size;
    // This function owns the buffer until adoptResult receives it, so an exception in between has
    // to free it.
    char* out = allocResult<char>(n);
    bool hasNull = false;
    try {
        const ReadSpec plain;
        BlockSource<char> ra(a, plain, n);
        BlockSource<char> rb(b, plain, n);
        // The last block may be shorter: with n equal to 2 * BUF + 5, the loop handles BUF, BUF
        // and then 5 elements.
        for (INDEX start = 0; start < n; start += BUF) {
            const int m = static_cast<int>(std::min<INDEX>(BUF, n - start));
            const char* pa = ra.read(start, m);
            const char* pb = rb.read(start, m);
            for (int i = 0; i < m; ++i) {
                const char r = kernel(pa[i], pb[i]);
                // The flag follows the results, not the operands: false and null gives 0 and
                // doesn't set it.
                hasNull |= r == NULL_BOOL;
                out[start + i] = r;
            }
        }
    } catch (...) {
        myFree(out);
        throw;
    }
    return adoptResult(out, n, DT_BOOL, 0, hasNull, s);
}

ConstantSP logicalNot(const ConstantSP& a0) {
    requirePresent(a0, "not");
    const Constant& a = *a0;
    // Answered before the operand test, and in line with what logical returns for two void
    // operands.
    if (a.getType() == DT_VOID && a.isScalar()) return new Bool(NULL_BOOL);
    // The check takes a pair, so the single operand stands for both sides.
    requireElementwise(a, a);
    if (!isTruthOperand(a)) refuse(DT_BOOL, a);
    return runUnary<char, char>(a, ReadSpec(), DT_BOOL, 0, unaryShape(a), [](char x) { return static_cast<char>(x == 0); });
}

}  // namespace
}  // namespace ops

namespace OperatorImp {

ConstantSP bitAnd(Heap*, const ConstantSP& a, const ConstantSP& b) { return ops::bitwise(a, b, ops::BitOp::AND, "bitAnd"); }
ConstantSP bitOr(Heap*, const ConstantSP& a, const ConstantSP& b) { return ops::bitwise(a, b, ops::BitOp::OR, "bitOr"); }
ConstantSP bitXor(Heap*, const ConstantSP& a, const ConstantSP& b) { return ops::bitwise(a, b, ops::BitOp::XOR, "bitXor"); }
ConstantSP logicalAnd(Heap*, const ConstantSP& a, const ConstantSP& b) { return ops::logical(a, b, true, "and"); }
ConstantSP logicalOr(Heap*, const ConstantSP& a, const ConstantSP& b) { return ops::logical(a, b, false, "or"); }
ConstantSP logicalNot(Heap*, const ConstantSP& a, const ConstantSP&) { return ops::logicalNot(a); }

}  // namespace OperatorImp

namespace {

using ops::binaryEntry;
using ops::unaryEntry;
using namespace OperatorImp;

// The value is never read; the initializer runs for its effect of registering the operators. Each
// entry ties a function name to an operator symbol whose suffix repeats the number of operands, as
// in "&&_2" and "!_1".
[[maybe_unused]] const bool registered = ops::registerOperatorBuiltins({
    {"bitAnd", "&_2", &binaryEntry<bitAnd>, 2}, {"bitOr", "|_2", &binaryEntry<bitOr>, 2},
    {"bitXor", "^_2", &binaryEntry<bitXor>, 2}, {"and", "&&_2", &binaryEntry<logicalAnd>, 2},
    {"or", "||_2", &binaryEntry<logicalOr>, 2}, {"not", "!_1", &unaryEntry<logicalNot>, 1},
});

}  // namespace

}  // namespace hcx
