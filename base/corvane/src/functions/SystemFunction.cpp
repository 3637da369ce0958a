/*
 * Implements functions backed by a plain C entry, and the two factories that make them as
 * functions or procedures. The constructor refuses an empty name and a null entry, so a call needs
 * no such test and goes straight from the argument count check to the entry. The JIT address is
 * kept apart from that entry in an atomic, so it can be registered while other threads ask for it.
 */
#include "SystemFunctionDef.h"

#include "hcx/Void.h"

namespace hcx {

namespace {
// Runs inside the base class initialiser, so an empty name is refused before FunctionDef is
// constructed.
const std::string& checkedName(const std::string& name) {
    if (name.empty()) throw IllegalArgumentException("createSystemFunction", "A system function needs a name.");
    return name;
}
}  // namespace

SystemFunctionDef::SystemFunctionDef(FUNCTIONDEF_TYPE type, const std::string& name, SysFunc entry, int minParamCount,
                                     int maxParamCount, bool aggregation, bool hasReturnValue)
    : FunctionDef(type, checkedName(name), minParamCount, maxParamCount, hasReturnValue, aggregation, false, false),
      entry_(entry) {
    if (entry_ == nullptr) throw IllegalArgumentException(name, "The system function [" + name + "] has no entry point.");
}

ConstantSP SystemFunctionDef::call(Heap* heap, std::vector<ConstantSP>& arguments) {
    checkArgumentCount(static_cast<int>(arguments.size()));
    ConstantSP result = entry_(heap, arguments);
    // The entry has already run at this point, so a procedure keeps its side effects and only its
    // result is dropped. A null result becomes VOID as well, so callers get no null pointer.
    if (!hasReturnValue() || result.isNull()) return new Void(false, false);
    return result;
}

void SystemFunctionDef::registerVelocoreImplementation(void* address) {
    if (address == nullptr) {
        throw IllegalArgumentException(getScript(), "The JIT implementation of " + getScript() + " can't be null.");
    }
    // Pairs with the acquire load in getVelocoreJitFuncPtr. Registering again replaces the earlier
    // address.
    jitImplementation_.store(address, std::memory_order_release);
}

void* SystemFunctionDef::getVelocoreJitFuncPtr() {
    void* address = jitImplementation_.load(std::memory_order_acquire);
    return address != nullptr ? address : FunctionDef::getVelocoreJitFuncPtr();
}

namespace Util {

FunctionDefSP createSystemFunction(const std::string& name, SysFunc entry, int minParamCount, int maxParamCount,
                                   bool aggregation) {
    return new SystemFunctionDef(SYSFUNC, name, entry, minParamCount, maxParamCount, aggregation, true);
}

FunctionDefSP createSystemProcedure(const std::string& name, SysFunc entry, int minParamCount, int maxParamCount) {
    return new SystemFunctionDef(SYSPROC, name, entry, minParamCount, maxParamCount, false, false);
}

}  // namespace Util
}  // namespace hcx
