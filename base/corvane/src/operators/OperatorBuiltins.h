// Operators registered as built-ins by name, and under the operator names ("+_2", "-_1", ...) that
// the session's getOperator resolves.
#pragma once

#include <initializer_list>
#include <vector>

#include "hcx/FunctionRegistry.h"
#include "hcx/Void.h"

namespace hcx {
namespace ops {

using OperatorFn = ConstantSP (*)(Heap*, const ConstantSP&, const ConstantSP&);

template <OperatorFn OP>
ConstantSP binaryEntry(Heap* heap, std::vector<ConstantSP>& args) {
    return OP(heap, args[0], args[1]);
}

// One-operand operators take the void as their second operand.
template <OperatorFn OP>
ConstantSP unaryEntry(Heap* heap, std::vector<ConstantSP>& args) {
    return OP(heap, args[0], Expression::void_);
}

struct OperatorBuiltin {
    const char* name;
    const char* operatorName;
    SysFunc entry;
    int operands;
};

// For a static initialiser: `const bool registered = registerOperatorBuiltins({...});`
inline bool registerOperatorBuiltins(std::initializer_list<OperatorBuiltin> builtins) {
    for (const OperatorBuiltin& b : builtins) {
        FunctionDefSP def = FunctionRegistry::registerBuiltin(b.name, b.entry, b.operands, b.operands, false);
        FunctionRegistry::registerOperator(b.operatorName, def);
    }
    return true;
}

}  // namespace ops
}  // namespace hcx
