/*
 * Chooses, from operand types alone, how an elementwise operator computes and what it returns. The
 * planners test categories in a fixed order, with texts and temporals settled before plain
 * numbers, and each later test relies on the earlier ones having returned or thrown. The resulting
 * Plan carries the compute width, the result type and scale, and for each operand the scale or
 * factor that brings it to a common unit. No element is read here.
 */
#include "TypePlan.h"

#include <algorithm>

#include "hcx/Calendar.h"
#include "hcx/TypeNames.h"

namespace hcx {
namespace ops {

namespace {

bool isIntegerLike(int category) { return category == LOGICAL || category == INTEGRAL; }
bool isNumber(int category) { return category == LOGICAL || category == INTEGRAL || category == FLOATING || category == DENARY; }

// The type a refusal says the operator expected beside `other`.
int expectedBeside(const Constant& other) {
    const int category = other.getCategory();
    return isNumber(category) || category == TEMPORAL || category == LITERAL ? other.getType() : DT_DOUBLE;
}

// An integer or other non-decimal counts as scale 0, so it can take part in the scale arithmetic
// below.
int decimalScaleOf(const Constant& c) { return isDecimalType(c.getType()) ? c.getExtraParamForType() : 0; }

Plan integerPlan(int ta, int tb) {
    Plan p;
    // Only LONG widens the computation; BOOL with CHAR, for example, still computes and returns
    // INT.
    if (ta == DT_LONG || tb == DT_LONG) {
        p.compute = Compute::I64;
        p.resultType = DT_LONG;
    } else {
        p.compute = Compute::I32;
        p.resultType = DT_INT;
    }
    return p;
}

Plan doublePlan() {
    Plan p;
    p.compute = Compute::F64;
    p.resultType = DT_DOUBLE;
    return p;
}

// temporal +/- integer: computed in the temporal's width unless the integer is LONG.
Plan temporalShiftPlan(int temporalType, int integerType) {
    Plan p;
    p.resultType = temporalType;
    // DATE + INT runs in I32 and DATE + LONG in I64, yet both return DATE. A 64-bit temporal takes
    // I64 whatever the integer is.
    p.compute = isNarrowIntegral(temporalType) && integerType != DT_LONG ? Compute::I32 : Compute::I64;
    return p;
}

// Expects at least one temporal operand, the other being temporal or a number. Each branch ends in
// a plan or a refusal. Addition takes the integer on either side, subtraction only on the right.
Plan temporalArithmetic(ArithOp op, const Constant& a, const Constant& b) {
    const int ta = a.getType(), tb = b.getType();
    const int ca = a.getCategory(), cb = b.getCategory();
    if (op == ArithOp::Add) {
        if (ca == TEMPORAL && isIntegerLike(cb)) return temporalShiftPlan(ta, tb);
        if (cb == TEMPORAL && isIntegerLike(ca)) return temporalShiftPlan(tb, ta);
        if (ca == TEMPORAL) refuseType(DT_INT, tb);
        refuseType(ta, tb);
    }
    if (op == ArithOp::Sub) {
        if (ca == TEMPORAL && isIntegerLike(cb)) return temporalShiftPlan(ta, tb);
        // The difference of two temporals is a plain LONG count in their shared unit, even for
        // 32-bit types. Different types are refused here, although planComparison can convert
        // between some of them.
        if (ca == TEMPORAL && cb == TEMPORAL && ta == tb) {
            Plan p;
            p.compute = Compute::I64;
            p.resultType = DT_LONG;
            return p;
        }
        refuseType(ta, tb);
    }
    // Other operators refuse temporals. For DATE * DATE the expected type would equal the refused
    // one, so the message names LONG instead.
    if (ca == TEMPORAL) refuseType(expectedBeside(b) == ta ? DT_LONG : expectedBeside(b), ta);
    refuseType(expectedBeside(a), tb);
}

Plan decimalArithmetic(ArithOp op, const Constant& a, const Constant& b) {
    const int ta = a.getType(), tb = b.getType();
    Plan p;
    p.compute = Compute::DEC;
    // Taking the maximum picks the wider decimal, which relies on the type constants rising with
    // width. An integer operand doesn't widen it: LONG + DECIMAL32 stays DECIMAL32.
    int type = DT_DECIMAL32;
    if (isDecimalType(ta)) type = std::max(type, ta);
    if (isDecimalType(tb)) type = std::max(type, tb);
    const int sa = decimalScaleOf(a), sb = decimalScaleOf(b);
    int scale;
    if (op == ArithOp::Mul) {
        // Raw integers multiply without rescaling because their scales add: 1.25 * 1.5 is 125 * 15
        // = 1875 at scale 3, or 1.875.
        scale = sa + sb;
        p.a.scale = sa;
        p.b.scale = sb;
        // Scales 5 and 6 in DECIMAL32 make 11, past its limit of 9, so the result goes straight to
        // DECIMAL128 without trying DECIMAL64. Scales 20 and 19 make 39, which no decimal holds,
        // and throw.
        if (scale > decimalMaxScale(type)) type = DT_DECIMAL128;
        if (scale > decimalMaxScale(DT_DECIMAL128))
            throw RuntimeException("The scale of the product, " + std::to_string(scale) +
                                   ", exceeds the largest decimal scale 38.");
    } else {
        // Raw integers can be added only at one scale: 1.5 + 2.25 becomes 150 + 225 = 375 at scale
        // 2, or 3.75.
        scale = std::max(sa, sb);
        p.a.scale = scale;
        p.b.scale = scale;
    }
    p.resultType = type;
    p.resultScale = scale;
    return p;
}

}  // namespace

// The planners pick I32 on this answer, so a type stored in 64 bits must stay out of the list;
// LONG, TIMESTAMP, NANOTIME and NANOTIMESTAMP fall to the default.
bool isNarrowIntegral(int type) {
    switch (type) {
        case DT_BOOL: case DT_CHAR: case DT_SHORT: case DT_INT: case DT_DATE: case DT_MONTH: case DT_TIME:
        case DT_MINUTE: case DT_SECOND: case DT_DATETIME: case DT_DATEHOUR:
            return true;
        default:
            return false;
    }
}

int decimalMaxScale(int type) { return type == DT_DECIMAL32 ? 9 : type == DT_DECIMAL64 ? 18 : 38; }

int temporalFamily(int type) {
    switch (type) {
        case DT_DATE: case DT_DATEHOUR: case DT_DATETIME: case DT_TIMESTAMP: case DT_NANOTIMESTAMP: return 0;
        case DT_TIME: case DT_MINUTE: case DT_SECOND: case DT_NANOTIME: return 1;
        case DT_MONTH: return 2;
        default: return -1;
    }
}

Plan planArithmetic(ArithOp op, const Constant& a, const Constant& b) {
    const int ta = a.getType(), tb = b.getType();
    const int ca = a.getCategory(), cb = b.getCategory();
    if (ca == LITERAL || cb == LITERAL) {
        // Addition is the only arithmetic texts take, and a BLOB on either side rules it out.
        if (op == ArithOp::Add && ca == LITERAL && cb == LITERAL && ta != DT_BLOB && tb != DT_BLOB) {
            Plan p;
            p.compute = Compute::TEXT;
            p.resultType = DT_STRING;
            return p;
        }
        if (ca == LITERAL && cb == LITERAL) refuseType(DT_DOUBLE, tb);
        refuseType(ta, tb);
    }
    if (ca == TEMPORAL || cb == TEMPORAL) {
        if ((ca == TEMPORAL || isNumber(ca)) && (cb == TEMPORAL || isNumber(cb))) return temporalArithmetic(op, a, b);
        refuseType(ca == TEMPORAL ? ta : expectedBeside(a), ca == TEMPORAL ? tb : ta);
    }
    if (!isNumber(ca)) refuseType(expectedBeside(b), ta);
    if (!isNumber(cb)) refuseType(expectedBeside(a), tb);
    // Tested before decimals, so DOUBLE with a decimal computes in DOUBLE. Ratio does so even for
    // two integers.
    if (ca == FLOATING || cb == FLOATING || op == ArithOp::Ratio) return doublePlan();
    if (ca == DENARY || cb == DENARY) return op == ArithOp::Power ? doublePlan() : decimalArithmetic(op, a, b);
    // A power of integers outgrows INT at small exponents (2 ** 31): it is computed and kept in LONG.
    if (op == ArithOp::Power) return integerPlan(DT_LONG, DT_LONG);
    return integerPlan(ta, tb);
}

Plan planComparison(const Constant& a, const Constant& b) {
    const int ta = a.getType(), tb = b.getType();
    const int ca = a.getCategory(), cb = b.getCategory();
    Plan p;
    p.resultType = DT_BOOL;
    if (ca == LITERAL || cb == LITERAL) {
        if (ca == LITERAL && cb == LITERAL) {
            p.compute = Compute::TEXT;
            return p;
        }
        refuseType(ta, tb);
    }
    if (ca == BINARY || cb == BINARY) {
        // Byte order has a meaning only within one type, so a UUID against an INT128 is refused.
        if (ta != tb) refuseType(ta, tb);
        p.compute = Compute::BYTES16;
        return p;
    }
    if (ca == TEMPORAL || cb == TEMPORAL) {
        if (ca == TEMPORAL && cb == TEMPORAL && ta != tb) {
            const int fa = temporalFamily(ta), fb = temporalFamily(tb);
            if (fa != fb || fa == 2) refuseType(ta, tb);
            // The coarser side is multiplied up to the finer unit, so no part of a moment is lost:
            // for MINUTE against SECOND, a.factor is 60 and b keeps its default. I64 leaves room
            // for the enlarged counts.
            const long long ua = calendar::nanosPerUnit(ta), ub = calendar::nanosPerUnit(tb);
            p.compute = Compute::I64;
            if (ua > ub) p.a.factor = ua / ub;
            else p.b.factor = ub / ua;
            return p;
        }
        const int other = ca == TEMPORAL ? cb : ca;
        if (other != TEMPORAL && !isIntegerLike(other)) refuseType(ta, tb);
        // An integer is compared with the temporal's raw count, without any unit conversion.
        p.compute = isNarrowIntegral(ta) && isNarrowIntegral(tb) ? Compute::I32 : Compute::I64;
        return p;
    }
    if (!isNumber(ca)) refuseType(expectedBeside(b), ta);
    if (!isNumber(cb)) refuseType(expectedBeside(a), tb);
    if (ca == FLOATING || cb == FLOATING) {
        p.compute = Compute::F64;
        return p;
    }
    if (ca == DENARY || cb == DENARY) {
        p.compute = Compute::DEC;
        // Both sides move to the larger scale, so 1.5 and 1.50 meet as 150 and compare equal. The
        // result is BOOL, so resultScale stays at its default.
        p.a.scale = p.b.scale = std::max(decimalScaleOf(a), decimalScaleOf(b));
        return p;
    }
    p.compute = ta == DT_LONG || tb == DT_LONG ? Compute::I64 : Compute::I32;
    return p;
}

Plan planUnaryNumeric(const Constant& a) {
    const int ta = a.getType(), ca = a.getCategory();
    if (ca == FLOATING) return doublePlan();
    if (ca == DENARY) {
        Plan p;
        p.compute = Compute::DEC;
        p.resultType = ta;
        p.resultScale = a.getExtraParamForType();
        p.a.scale = p.resultScale;
        return p;
    }
    // Passing the type twice reuses the binary rule: SHORT gives INT and LONG stays LONG.
    if (isIntegerLike(ca)) return integerPlan(ta, ta);
    refuseType(DT_DOUBLE, refusalType(a));
}

}  // namespace ops
}  // namespace hcx
