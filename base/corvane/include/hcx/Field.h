// hcx::Field: one named, typed field of a record layout (a table schema or a JIT class).
#pragma once

#include <string>

#include "hcx/Types.h"

namespace hcx {

struct Field {
    std::string name;
    int type = DT_VOID;     // DATA_TYPE code
    int form = DF_SCALAR;   // DF_SCALAR, or DF_VECTOR for a value read from an array-vector column
};

}  // namespace hcx
