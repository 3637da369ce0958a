#include "hcx/TableJoiner.h"

#include "CodeObjects.h"
#include "hcx/Exceptions.h"

namespace hcx {

ConstantSP TableJoinerFactoryImp::construct(const std::string& name, FunctionDef* function,
                                            std::vector<ConstantSP>& args) const {
    if (function == nullptr) throw RuntimeException("Can't recognize function: " + name);
    // The definition belongs to the function tables; the joiner keeps it alive as long as it lives.
    return new script::CallCode(FunctionDefSP(function), args);
}

}  // namespace hcx
