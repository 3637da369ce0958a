// Which width an elementwise operator computes in and which type its result has, from the types
// of its operands; refusals raise IncompatibleTypeException.
#pragma once

#include "ElementwiseCore.h"

namespace hcx {
namespace ops {

enum class Compute { I32, I64, F64, DEC, TEXT, BYTES16 };

enum class ArithOp { Add, Sub, Mul, Ratio, Divide, Mod, Power };

struct Plan {
    Compute compute = Compute::I32;
    int resultType = DT_INT;
    int resultScale = 0;
    ReadSpec a;
    ReadSpec b;
};

Plan planArithmetic(ArithOp op, const Constant& a, const Constant& b);
Plan planComparison(const Constant& a, const Constant& b);
// neg and abs: integers as INT or LONG, floating as DOUBLE, decimals keep their type.
Plan planUnaryNumeric(const Constant& a);

// Temporal families: 0 counts from the epoch (DATE ... NANOTIMESTAMP, DATEHOUR), 1 counts within
// a day (TIME, MINUTE, SECOND, NANOTIME), 2 MONTH; -1 for other types.
int temporalFamily(int type);
// True for the 32-bit types (INT and narrower, the 32-bit temporals).
bool isNarrowIntegral(int type);

// The largest scale of a decimal type: 9, 18 or 38.
int decimalMaxScale(int type);

}  // namespace ops
}  // namespace hcx
