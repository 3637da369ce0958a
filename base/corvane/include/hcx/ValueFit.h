// Which values a typed slot (a dictionary value, a table column) takes: numbers convert among
// themselves, texts among themselves, integers and temporals share their raw encoding; other
// types must match exactly. VOID is always taken, as a null.
#pragma once

#include "hcx/TypeNames.h"
#include "hcx/Types.h"

namespace hcx {

inline bool isNumericCategory(int category) {
    return category == LOGICAL || category == INTEGRAL || category == FLOATING || category == DENARY;
}

inline bool valueFitsType(int to, int from) {
    if (to == from || from == DT_VOID || to == DT_ANY) return true;
    int toCat = Util::getCategory(to), fromCat = Util::getCategory(from);
    if (isNumericCategory(toCat)) return isNumericCategory(fromCat) || (toCat == INTEGRAL && fromCat == TEMPORAL);
    if (toCat == TEMPORAL) return fromCat == INTEGRAL;
    if (toCat == LITERAL) return fromCat == LITERAL;
    return false;
}

}  // namespace hcx
