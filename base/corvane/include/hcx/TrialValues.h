// Made-up values for a trial computation over a row of a table's columns, run to learn what an
// expression gives (its type, or whether every row would fail it) before any real row is there.
#pragma once

#include "hcx/Constant.h"
#include "hcx/Types.h"

namespace hcx {

// Sets `row` of `column` to a plain value most expressions take: 1 for a number, a truth value or a
// time, "a" for a text. False, the row left as it is, for a column of any other kind (arrays too).
inline bool setPlainTrialValue(Constant& column, INDEX row) {
    switch (isArrayType(column.getType()) ? MIXED : column.getCategory()) {
        case LITERAL: column.setString(row, "a"); return true;
        case FLOATING:
        case DENARY: column.setDouble(row, 1.0); return true;
        case LOGICAL:
        case INTEGRAL:
        case TEMPORAL: column.setLong(row, 1); return true;
        default: return false;
    }
}

}  // namespace hcx
