// Aggregates of a whole column by group id (sum, avg, count, min, max, first, last), one pass over
// the column instead of one call per group. Each gives, group by group, what the built-in of the
// same name gives on the group's rows, to the bit.
#pragma once

#include <string>

#include "hcx/script/SqlGroups.h"
#include "hcx/Constant.h"

namespace hcx {
namespace script {

// True when `function` has a grouped form here.
bool hasGroupedForm(const std::string& function);

// One value per group of `function` over `values` (a vector of one value per row), or null when
// the grouped form does not take values of that type (the caller then aggregates group by group).
ConstantSP groupedAggregate(const std::string& function, const ConstantSP& values, const GroupIds& groups);

}  // namespace script
}  // namespace hcx
