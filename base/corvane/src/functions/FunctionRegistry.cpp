/*
 * Keeps two process-wide maps from name to function definition, one for built-ins and one for
 * operators, each behind its own reader/writer lock. A definition is built or checked before the
 * lock is taken, so the exclusive lock covers little more than the map write. Look-ups share the
 * lock and answer an unknown name with a null FunctionDefSP instead of throwing, so callers must
 * test the result. The same name may stand in both maps without a clash.
 */
#include "hcx/FunctionRegistry.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace hcx {

namespace {

struct NamedDefinitions {
    std::shared_mutex mutex;
    std::unordered_map<std::string, FunctionDefSP> definitions;

    void put(const std::string& name, const FunctionDefSP& def) {
        std::unique_lock<std::shared_mutex> lock(mutex);
        // Replaces an earlier definition of the same name; callers that already looked up the old
        // one keep it through their own pointer.
        definitions[name] = def;
    }
    bool erase(const std::string& name) {
        std::unique_lock<std::shared_mutex> lock(mutex);
        return definitions.erase(name) > 0;
    }
    // The pointer is copied while the shared lock is held, so the caller's reference outlives a
    // later erase or replacement of the name.
    FunctionDefSP get(const std::string& name) {
        std::shared_lock<std::shared_mutex> lock(mutex);
        auto it = definitions.find(name);
        return it == definitions.end() ? FunctionDefSP() : it->second;
    }
};

// Made on first use, because built-in families register during static initialisation in any
// order; never destroyed, because look-ups may come from exit handlers.
NamedDefinitions& builtins() {
    static NamedDefinitions* table = new NamedDefinitions();
    return *table;
}

NamedDefinitions& operators() {
    static NamedDefinitions* table = new NamedDefinitions();
    return *table;
}

void requireDefinition(const std::string& name, const FunctionDefSP& def, const char* what) {
    if (name.empty()) throw IllegalArgumentException(what, std::string(what) + " needs a name.");
    if (def.isNull()) throw IllegalArgumentException(what, "Can't register a null definition under [" + name + "].");
}

}  // namespace

void FunctionRegistry::registerBuiltin(const FunctionDefSP& def) {
    // A null def has no name to read, so "?" stands in: it passes the empty-name check and lets
    // the null check report the real problem.
    requireDefinition(def.isNull() ? std::string("?") : def->getName(), def, "registerBuiltin");
    builtins().put(def->getName(), def);
}

FunctionDefSP FunctionRegistry::registerBuiltin(const std::string& name, SysFunc entry, int minParamCount,
                                                int maxParamCount, bool aggregation, unsigned char aggregationCount) {
    FunctionDefSP def = Util::createSystemFunction(name, entry, minParamCount, maxParamCount, aggregation);
    // Set before put, because other threads can find the definition as soon as it is in the map.
    // An empty name or a null entry was already refused by the SystemFunctionDef constructor.
    def->setAggregationCount(aggregationCount);
    builtins().put(name, def);
    return def;
}

FunctionDefSP FunctionRegistry::registerBuiltinProcedure(const std::string& name, SysFunc entry, int minParamCount,
                                                         int maxParamCount) {
    FunctionDefSP def = Util::createSystemProcedure(name, entry, minParamCount, maxParamCount);
    builtins().put(name, def);
    return def;
}

void FunctionRegistry::registerOperator(const std::string& operatorName, const FunctionDefSP& def) {
    requireDefinition(operatorName, def, "registerOperator");
    operators().put(operatorName, def);
}

bool FunctionRegistry::unregisterBuiltin(const std::string& name) { return builtins().erase(name); }

FunctionDefSP FunctionRegistry::findBuiltin(const std::string& name) { return builtins().get(name); }

FunctionDefSP FunctionRegistry::findOperator(const std::string& operatorName) { return operators().get(operatorName); }

}  // namespace hcx
