// The table of built-in functions and operators, by name. Each family of built-ins registers itself
// from its own source file with a static BuiltinRegistrar.
#pragma once

#include <string>
#include <vector>

#include "hcx/FunctionDef.h"

namespace hcx {

class FunctionRegistry {
public:
    // A later registration of the same name replaces the earlier one.
    static void registerBuiltin(const FunctionDefSP& def);
    static FunctionDefSP registerBuiltin(const std::string& name, SysFunc entry, int minParamCount, int maxParamCount,
                                         bool aggregation, unsigned char aggregationCount = 0);
    static FunctionDefSP registerBuiltinProcedure(const std::string& name, SysFunc entry, int minParamCount,
                                                  int maxParamCount);
    // Operators are kept under their operator names ("+_2", "-_1", ...).
    static void registerOperator(const std::string& operatorName, const FunctionDefSP& def);

    // Removes a built-in (tests stand for an engine that lacks one); false when it was not there.
    static bool unregisterBuiltin(const std::string& name);
    // Null when the name is unknown.
    static FunctionDefSP findBuiltin(const std::string& name);
    static FunctionDefSP findOperator(const std::string& operatorName);
};

// `static BuiltinRegistrar reg("size", &sizeImpl, 1, 1, false);` in a built-in family's source file.
struct BuiltinRegistrar {
    BuiltinRegistrar(const std::string& name, SysFunc entry, int minParamCount, int maxParamCount, bool aggregation,
                     unsigned char aggregationCount = 0) {
        FunctionRegistry::registerBuiltin(name, entry, minParamCount, maxParamCount, aggregation, aggregationCount);
    }
};

struct BuiltinProcedureRegistrar {
    BuiltinProcedureRegistrar(const std::string& name, SysFunc entry, int minParamCount, int maxParamCount) {
        FunctionRegistry::registerBuiltinProcedure(name, entry, minParamCount, maxParamCount);
    }
};

}  // namespace hcx
