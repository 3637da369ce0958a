// Built-ins and plugin entries: a plain C entry behind the argument-count check.
#pragma once

#include <string>

#include "hcx/FunctionDef.h"

namespace hcx {

class SystemFunctionDef : public FunctionDef {
public:
    // A definition without a return value answers VOID whatever the entry returns.
    SystemFunctionDef(FUNCTIONDEF_TYPE type, const std::string& name, SysFunc entry, int minParamCount,
                      int maxParamCount, bool aggregation, bool hasReturnValue);

    ConstantSP call(Heap* heap, std::vector<ConstantSP>& arguments) override;
    using FunctionDef::call;

private:
    SysFunc entry_;
};

}  // namespace hcx
