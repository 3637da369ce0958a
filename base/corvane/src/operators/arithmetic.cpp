// The arithmetic operators: neg, abs, add, sub, multiply, ratio, divide, mod, power, and their
// built-in and operator names.
#include <cmath>

#include "ArithmeticKernels.h"
#include "OperandPrep.h"
#include "OperatorBuiltins.h"
#include "TextOps.h"
#include "TypePlan.h"
#include "hcx/Calendar.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/OperatorImp.h"
#include "hcx/TypeNames.h"
#include "hcx/Void.h"

namespace hcx {

namespace ops {
namespace {

// Computes the arithmetic operators element by element. Each binary operator calls arithmetic with
// its own kernel struct and ArithOp: the operands are prepared, a plan fixes the compute width and
// result type, a shape is derived, and runBinary applies the kernel function of that width.
// Integer-computed additions and subtractions with a temporal result leave that path for
// temporalShift, which has range rules of its own. neg and abs share unaryNumeric, told apart by a
// flag. The table at the end registers the script names during static initialisation.
constexpr __int128 DEC_NULL = NULL_DECIMAL128;

// Kernels an operator does not use are never reached: the plan never picks their width.
struct KernelBase {
    // arithmetic<Kernel> compiles every case of its switch, so a kernel needs all of i32, i64, f64
    // and dec, even those its plan never selects. A derived kernel replaces one by declaring the
    // same name; the choice is made at compile time, without virtual calls.
    static int i32(int, int) { return nullOf<int>(); }
    static long long i64(long long, long long) { return nullOf<long long>(); }
    static double f64(double, double) { return nullOf<double>(); }
    template <class R>
    static R dec(__int128, __int128, int) { return nullOf<R>(); }
};

struct AddKernel : KernelBase {
    static int i32(int a, int b) { return wrapAdd(a, b); }
    static long long i64(long long a, long long b) { return wrapAdd(a, b); }
    static double f64(double a, double b) { return a + b; }
    template <class R>
    static R dec(__int128 a, __int128 b, int scale) {
        // The null is tested on the 128-bit operands, but the answer is the null of the result
        // width R, so DEC_NULL itself must not be returned here.
        return a == DEC_NULL || b == DEC_NULL ? nullOf<R>() : decimalAdd<R>(a, b, scale);
    }
};

struct SubKernel : KernelBase {
    static int i32(int a, int b) { return wrapSub(a, b); }
    static long long i64(long long a, long long b) { return wrapSub(a, b); }
    static double f64(double a, double b) { return a - b; }
    template <class R>
    static R dec(__int128 a, __int128 b, int scale) {
        return a == DEC_NULL || b == DEC_NULL ? nullOf<R>() : decimalSub<R>(a, b, scale);
    }
};

struct MulKernel : KernelBase {
    static int i32(int a, int b) { return wrapMul(a, b); }
    static long long i64(long long a, long long b) { return wrapMul(a, b); }
    static double f64(double a, double b) { return a * b; }
    template <class R>
    static R dec(__int128 a, __int128 b, int scale) {
        return a == DEC_NULL || b == DEC_NULL ? nullOf<R>() : decimalMul<R>(a, b, scale);
    }
};

struct RatioKernel : KernelBase {
    // Only f64 is replaced. A plan that picked another width for ratio would fill the result with
    // nulls rather than fail.
    static double f64(double a, double b) { return plainDivide(a, b); }
};

struct DivideKernel : KernelBase {
    static int i32(int a, int b) { return floorDiv(a, b); }
    static long long i64(long long a, long long b) { return floorDiv(a, b); }
    static double f64(double a, double b) { return plainDivide(a, b); }
    template <class R>
    static R dec(__int128 a, __int128 b, int scale) {
        return a == DEC_NULL || b == DEC_NULL ? nullOf<R>() : decimalDivide<R>(a, b, scale);
    }
};

struct ModKernel : KernelBase {
    static int i32(int a, int b) { return floorMod(a, b); }
    static long long i64(long long a, long long b) { return floorMod(a, b); }
    static double f64(double a, double b) { return floorModDouble(a, b); }
    template <class R>
    static R dec(__int128 a, __int128 b, int scale) {
        return a == DEC_NULL || b == DEC_NULL ? nullOf<R>() : decimalMod<R>(a, b, scale);
    }
};

// Integers are raised in LONG whatever their width (the plan makes the result LONG).
struct PowerKernel : KernelBase {
    static long long i64(long long a, long long b) { return integerPower(a, b); }
    static double f64(double a, double b) { return std::pow(a, b); }
};

template <class Kernel>
ConstantSP decimalBinary(const Constant& a, const Constant& b, const Plan& p, const Shape& s) {
    // Both operands are read as __int128 whatever their own width; only the second template
    // argument, the stored type, follows the result type. The kernel gets the result scale through
    // the lambda's capture.
    const int scale = p.resultScale;
    switch (p.resultType) {
        case DT_DECIMAL32:
            return runBinary<__int128, int>(a, b, p.a, p.b, p.resultType, scale, s, [scale](__int128 x, __int128 y) {
                return Kernel::template dec<int>(x, y, scale);
            });
        case DT_DECIMAL64:
            return runBinary<__int128, long long>(a, b, p.a, p.b, p.resultType, scale, s,
                                                  [scale](__int128 x, __int128 y) {
                                                      return Kernel::template dec<long long>(x, y, scale);
                                                  });
        default:
            return runBinary<__int128, __int128>(a, b, p.a, p.b, p.resultType, scale, s,
                                                 [scale](__int128 x, __int128 y) {
                                                     return Kernel::template dec<__int128>(x, y, scale);
                                                 });
    }
}

// A date or moment moved past its type's range is the null, not a date that wrapped around
// (integers alone keep wrapping).
template <class T>
T shiftOrNull(bool add, T x, T y) {
    T r;
    // The builtin returns true on overflow and leaves the wrapped value in r, so r counts only
    // when it returns false. For int, 2147483640 + 5 gives 2147483645, while 2147483640 + 10 gives
    // the null.
    const bool overflow = add ? __builtin_add_overflow(x, y, &r) : __builtin_sub_overflow(x, y, &r);
    return overflow ? nullOf<T>() : r;
}

// A time of day moved by a count stays within its day (calendar::withinDay).
ConstantSP timeOfDayShift(bool add, const Constant& a, const Constant& b, const Plan& p, const Shape& s,
                          long long perDay) {
    auto shift = [add, perDay](long long x, long long y) {
        // Widened before the addition, since two 64-bit counts can add up to more than 64 bits:
        // 9223372036854775807 + 1 stays exact, and withinDay gets the true value instead of a
        // wrapped one.
        const __int128 moved = add ? static_cast<__int128>(x) + y : static_cast<__int128>(x) - y;
        return calendar::withinDay(moved, perDay);
    };
    if (isNarrowIntegral(p.resultType)) {
        return runBinary<long long, int>(a, b, p.a, p.b, p.resultType, 0, s,
                                         [shift](long long x, long long y) { return static_cast<int>(shift(x, y)); });
    }
    return runBinary<long long, long long>(a, b, p.a, p.b, p.resultType, 0, s, shift);
}

ConstantSP temporalShift(ArithOp op, const Constant& a, const Constant& b, const Plan& p, const Shape& s) {
    // arithmetic comes here for Add and Sub alone, so anything but Add means subtraction. Another
    // operator routed here would silently subtract.
    const bool add = op == ArithOp::Add;
    // A non-zero count per day marks a time of day, which is bounded by its day and not by its
    // storage type, so it has to be caught before the overflow-to-null paths below.
    if (const long long perDay = calendar::countsPerDay(p.resultType)) return timeOfDayShift(add, a, b, p, s, perDay);
    if (p.compute == Compute::I32)
        return runBinary<int, int>(a, b, p.a, p.b, p.resultType, 0, s, [add](int x, int y) { return shiftOrNull(add, x, y); });
    if (isNarrowIntegral(p.resultType)) {
        // Overflow is tested at 64 bits here: 2147483647 + 1 passes shiftOrNull as 2147483648, and
        // fitting that into an int is left to narrowToInt.
        return runBinary<long long, int>(a, b, p.a, p.b, p.resultType, 0, s, [add](long long x, long long y) {
            return narrowToInt(shiftOrNull(add, x, y));
        });
    }
    return runBinary<long long, long long>(a, b, p.a, p.b, p.resultType, 0, s,
                                           [add](long long x, long long y) { return shiftOrNull(add, x, y); });
}

template <class Kernel>
ConstantSP arithmetic(ArithOp op, const char* name, const ConstantSP& a0, const ConstantSP& b0) {
    BinaryOperands o = prepareBinary(a0, b0, name);
    if (o.bothVoid) return new Void(true, false);
    const Constant& a = *o.a;
    const Constant& b = *o.b;
    const Plan p = planArithmetic(op, a, b);
    const Shape s = binaryShape(a, b, name);
    // Has to come before the switch, whose integer kernels wrap on overflow and would turn a date
    // past its range into some other date. A temporal result planned in a width other than I32 or
    // I64 still goes on to the switch.
    if ((op == ArithOp::Add || op == ArithOp::Sub) && Util::getCategory(p.resultType) == TEMPORAL &&
        (p.compute == Compute::I32 || p.compute == Compute::I64))
        return temporalShift(op, a, b, p, s);
    switch (p.compute) {
        case Compute::TEXT:
            return concatTexts(a, b, s);
        case Compute::F64:
            return runBinary<double, double>(a, b, p.a, p.b, DT_DOUBLE, 0, s,
                                             [](double x, double y) { return Kernel::f64(x, y); });
        case Compute::I32:
            return runBinary<int, int>(a, b, p.a, p.b, p.resultType, 0, s,
                                       [](int x, int y) { return Kernel::i32(x, y); });
        case Compute::I64:
            // The plan may compute in 64 bits and store a narrower type: the kernel then runs at
            // full width and only its final value is narrowed.
            if (isNarrowIntegral(p.resultType)) {
                return runBinary<long long, int>(a, b, p.a, p.b, p.resultType, 0, s, [](long long x, long long y) {
                    return narrowToInt(Kernel::i64(x, y));
                });
            }
            return runBinary<long long, long long>(a, b, p.a, p.b, p.resultType, 0, s,
                                                   [](long long x, long long y) { return Kernel::i64(x, y); });
        case Compute::DEC:
            return decimalBinary<Kernel>(a, b, p, s);
        case Compute::BYTES16:
            break;
    }
    throw RuntimeException(std::string("The operator ") + name + " can't compute these operands.");
}

template <class R>
ConstantSP decimalUnary(const Constant& a, const Plan& p, const Shape& s, bool absolute) {
    return runUnary<__int128, R>(a, p.a, p.resultType, p.resultScale, s, [absolute](__int128 x) {
        // Tested before the arithmetic, because the 128-bit null put through the subtraction and
        // the cast to a narrower R need not come out as the null of R.
        if (x == DEC_NULL) return nullOf<R>();
        // One expression serves both operators: abs keeps 5 and turns -5 into 0 - (-5) = 5, while
        // neg passes absolute as false and so subtracts whatever the sign, giving -5 for 5.
        const __int128 r = absolute && x >= 0 ? x : wrapSub<__int128>(0, x);
        return static_cast<R>(r);
    });
}

ConstantSP unaryNumeric(const ConstantSP& a0, const char* name, bool absolute) {
    requirePresent(a0, name);
    const Constant& a = *a0;
    if (a.getType() == DT_VOID && a.isScalar()) return new Void(true, false);
    requireElementwise(a, a);
    const Plan p = planUnaryNumeric(a);
    const Shape s = unaryShape(a);
    switch (p.compute) {
        case Compute::F64:
            return runUnary<double, double>(a, p.a, DT_DOUBLE, 0, s,
                                            [absolute](double x) { return absolute ? std::fabs(x) : -x; });
        case Compute::I64:
            return runUnary<long long, long long>(a, p.a, DT_LONG, 0, s, [absolute](long long x) {
                // The lowest LONG has no positive counterpart: 0 - (-9223372036854775808) wraps
                // back to the same value, so both neg and abs return it unchanged.
                return absolute && x >= 0 ? x : wrapSub<long long>(0, x);
            });
        case Compute::DEC:
            if (p.resultType == DT_DECIMAL32) return decimalUnary<int>(a, p, s, absolute);
            if (p.resultType == DT_DECIMAL64) return decimalUnary<long long>(a, p, s, absolute);
            return decimalUnary<__int128>(a, p, s, absolute);
        default:
            return runUnary<int, int>(a, p.a, DT_INT, 0, s,
                                      [absolute](int x) { return absolute && x >= 0 ? x : wrapSub<int>(0, x); });
    }
}

}  // namespace
}  // namespace ops

namespace OperatorImp {

ConstantSP neg(Heap*, const ConstantSP& a, const ConstantSP&) { return ops::unaryNumeric(a, "neg", false); }
ConstantSP abs(Heap*, const ConstantSP& a, const ConstantSP&) { return ops::unaryNumeric(a, "abs", true); }

// The kernel and the ArithOp have to name the same operation, here and in the operators below: the
// ArithOp decides the plan and the temporal path, the kernel does the computing. A mismatched pair
// would compile, then plan one operation and compute another.
ConstantSP add(Heap*, const ConstantSP& a, const ConstantSP& b) {
    return ops::arithmetic<ops::AddKernel>(ops::ArithOp::Add, "add", a, b);
}
ConstantSP sub(Heap*, const ConstantSP& a, const ConstantSP& b) {
    return ops::arithmetic<ops::SubKernel>(ops::ArithOp::Sub, "sub", a, b);
}
ConstantSP multiply(Heap*, const ConstantSP& a, const ConstantSP& b) {
    return ops::arithmetic<ops::MulKernel>(ops::ArithOp::Mul, "multiply", a, b);
}
ConstantSP ratio(Heap*, const ConstantSP& a, const ConstantSP& b) {
    return ops::arithmetic<ops::RatioKernel>(ops::ArithOp::Ratio, "ratio", a, b);
}
ConstantSP divide(Heap*, const ConstantSP& a, const ConstantSP& b) {
    return ops::arithmetic<ops::DivideKernel>(ops::ArithOp::Divide, "divide", a, b);
}
ConstantSP mod(Heap*, const ConstantSP& a, const ConstantSP& b) {
    return ops::arithmetic<ops::ModKernel>(ops::ArithOp::Mod, "mod", a, b);
}
ConstantSP power(Heap*, const ConstantSP& a, const ConstantSP& b) {
    return ops::arithmetic<ops::PowerKernel>(ops::ArithOp::Power, "power", a, b);
}

}  // namespace OperatorImp

namespace {

using ops::binaryEntry;
using ops::unaryEntry;
using namespace OperatorImp;

// The digit after the underscore is the operand count, which keeps the two minus signs apart:
// "-_2" is sub and "-_1" is neg. Some built-in names are shorter than the functions behind them
// (mul, div, pow), while errors raised through arithmetic use the long ones, such as "multiply".
// The constant exists so that its initialiser runs the registration.
[[maybe_unused]] const bool registered = ops::registerOperatorBuiltins({
    {"add", "+_2", &binaryEntry<add>, 2},      {"sub", "-_2", &binaryEntry<sub>, 2},
    {"mul", "*_2", &binaryEntry<multiply>, 2}, {"div", "/_2", &binaryEntry<divide>, 2},
    {"ratio", "\\_2", &binaryEntry<ratio>, 2}, {"mod", "%_2", &binaryEntry<mod>, 2},
    {"pow", "pow", &binaryEntry<power>, 2},    {"neg", "-_1", &unaryEntry<neg>, 1},
    {"abs", "abs", &unaryEntry<abs>, 1},
});

}  // namespace

}  // namespace hcx
