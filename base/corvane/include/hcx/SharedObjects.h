// Objects shared by name across all sessions (`share`). finalizeRuntime empties the registry.
#pragma once

#include <string>

#include "hcx/Constant.h"

namespace hcx {

class SharedObjects {
public:
    // RuntimeException when the name is taken; IllegalArgumentException for an empty name or null.
    static void share(const std::string& name, const ConstantSP& object);
    // False when nothing is shared under the name.
    static bool unshare(const std::string& name);
    // Null when nothing is shared under the name.
    static ConstantSP find(const std::string& name);
    static void clear();
};

}  // namespace hcx
