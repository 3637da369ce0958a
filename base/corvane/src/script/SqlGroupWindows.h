// Moving windows (mavg, msum, mmax, mmin, mstd, mcount) of a whole column by group, for
// `context by`: one pass over the column with the groups one after another, each group's window
// running over its slice and writing into one result column. Each group gets what the built-in of
// the same name gives on the group's rows, to the bit.
#pragma once

#include <string>

#include "hcx/script/SqlGroups.h"
#include "hcx/Constant.h"

namespace hcx {
namespace script {

// True when `function` has a grouped window form here.
bool hasGroupedWindow(const std::string& function);

// `function` over `values` (one per row, the groups' rows one after another in group id order)
// with the window `window`, or null when the grouped form does not take these arguments (the
// caller then runs the query group by group, which reports what is wrong with them).
ConstantSP groupedWindow(const std::string& function, const ConstantSP& values, const ConstantSP& window,
                         const GroupIds& groups);

}  // namespace script
}  // namespace hcx
