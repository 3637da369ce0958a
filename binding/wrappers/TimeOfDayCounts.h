// A count given a time-of-day place (SECOND, MINUTE, TIME, NANOTIME) is a time of day only within the
// day: every door that gives such a place refuses one past it, as convert_scalar and from_list do.
#pragma once

#include "hcx/Constant.h"

namespace pybind_halcyra {

// Throws when `values` (a scalar or a vector converted for a place of `type`) holds a non-null count
// below 0 or past the day of `type`; does nothing for any other type or value.
void refuseCountsPastTheDay(const hcx::ConstantSP& values, int type);

// A time of day of `type` made from a count (Second(90000)): the count when it lies within the day,
// or its null marker; refused in the words above otherwise, rather than made a time past the day.
long long timeOfDayCount(long long count, long long nullMarker, int type);

}  // namespace pybind_halcyra
