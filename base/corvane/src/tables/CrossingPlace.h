// Where a value refused at a crossing sits, for the refusal's text.
#pragma once

#include <string>

#include "hcx/Types.h"

namespace hcx {

// " (column v, row 3)" in a table's column `name`; for the values given to a vector (an empty
// name) " (at index 3)", and nothing for one value alone.
inline std::string crossingPlace(const std::string& name, INDEX row, bool scalar) {
    if (!name.empty()) return " (column " + name + ", row " + std::to_string(row) + ")";
    return scalar ? std::string() : " (at index " + std::to_string(row) + ")";
}

}  // namespace hcx
