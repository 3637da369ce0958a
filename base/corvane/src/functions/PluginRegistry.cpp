/*
 * Keeps plugin functions in one process-wide table, keyed by the text getScript() gives for each
 * definition and guarded by a reader/writer lock. Adding checks both name parts, builds the
 * definition and only then publishes it under the exclusive lock. Finding takes the shared lock
 * and returns a null pointer for an unknown name.
 */
#include "hcx/PluginRegistry.h"

#include "SystemFunctionDef.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace hcx {

namespace {

struct PluginTable {
    std::shared_mutex mutex;
    std::unordered_map<std::string, FunctionDefSP> definitions;
};

// Never destroyed: look-ups may come from exit handlers and late static destructors.
PluginTable& table() {
    static PluginTable* instance = new PluginTable();
    return *instance;
}

// Without the ban on '::', module a::b with function c and module a with function b::c would both
// spell a::b::c.
void checkPart(const std::string& text, const char* role) {
    if (text.empty() || text.find("::") != std::string::npos) {
        throw IllegalArgumentException("PluginRegistry::add", "Invalid plugin " + std::string(role) + " [" + text +
                                                                  "]: it must be non-empty and contain no '::'.");
    }
}

}  // namespace

FunctionDefSP PluginRegistry::add(const std::string& module, const std::string& name, SysFunc entry,
                                  int minParamCount, int maxParamCount, bool isProcedure) {
    checkPart(module, "module name");
    checkPart(name, "function name");
    // Plugin entries are all kind 3; a procedure differs only in answering VOID.
    FunctionDefSP def = new SystemFunctionDef(SYSFUNC, name, entry, minParamCount, maxParamCount, false, !isProcedure);
    // Must come before the definition is keyed by getScript() and becomes visible to find.
    def->setModuleName(module);
    PluginTable& plugins = table();
    std::unique_lock<std::shared_mutex> lock(plugins.mutex);
    // A definition with the same key is replaced.
    plugins.definitions[def->getScript()] = def;
    return def;
}

FunctionDefSP PluginRegistry::find(const std::string& qualifiedName) {
    PluginTable& plugins = table();
    std::shared_lock<std::shared_mutex> lock(plugins.mutex);
    auto it = plugins.definitions.find(qualifiedName);
    return it == plugins.definitions.end() ? FunctionDefSP() : it->second;
}

}  // namespace hcx
