// Plugin entry points, registered as "Module::name" system functions (kind 3) with their
// module name set, so that getScript() gives the qualified name.
#pragma once

#include <string>

#include "hcx/FunctionDef.h"

namespace hcx {

class PluginRegistry {
public:
    // Registering a name again replaces the earlier entry.
    static FunctionDefSP add(const std::string& module, const std::string& name, SysFunc entry, int minParamCount,
                             int maxParamCount, bool isProcedure);
    // By qualified name ("BacktestPlugin::getPosition"); null when unknown.
    static FunctionDefSP find(const std::string& qualifiedName);
};

}  // namespace hcx
