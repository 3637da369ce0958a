// The temporal crossing of a table column's door, for values placed their own way.
#pragma once

#include <functional>
#include <string>

#include "hcx/Constant.h"

namespace hcx {

// `value` (a scalar or a plain vector) moved to temporal type `to` as crossTemporalUnit moves it;
// a refused value is placed by `placeOf(its index)` (" (column v, row 3)"), called only then.
bool crossTemporalValues(int to, ConstantSP& value, const std::function<std::string(INDEX)>& placeOf, std::string& errMsg);

}  // namespace hcx
