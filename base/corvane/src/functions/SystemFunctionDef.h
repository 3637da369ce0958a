// Built-ins and plugin entries: a plain C entry behind the argument-count check.
#pragma once

#include <atomic>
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

    // A native JIT implementation (a compiled entry) registered for this function; the interpreter
    // never calls it, JIT callers get it from getVelocoreJitFuncPtr. A null address is refused.
    void registerVelocoreImplementation(void* address) override;
    // The registered implementation; without one the base refuses.
    void* getVelocoreJitFuncPtr() override;

private:
    SysFunc entry_;
    std::atomic<void*> jitImplementation_{nullptr};
};

}  // namespace hcx
