// The engine runtime: start and stop, sessions, and running scripts or calls by name in a session.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "hcx/Session.h"

namespace hcx {

// Runs script text in a session. Installed by the script language.
typedef ConstantSP (*ScriptExecutor)(Session& session, const std::string& script);
// Called by finalizeRuntime so later subsystems can release what they hold.
typedef void (*FinalizationHook)();

class HalcyraLib {
public:
    // argv holds `-key value` pairs: -home, -logFile, -logLevel (0 to 3), -alias; other keys are
    // kept as configuration values. argv[0] is the first key: there is no program name. The runtime
    // stays stopped when the arguments are invalid (RuntimeException).
    static void initializeRuntime(int argc, char** argv);
    // Runs the finalisation hooks, then empties the shared-object registry and the configuration
    // values; a stopped runtime is left alone. The runtime can be started again afterwards.
    static void finalizeRuntime();
    static bool isRuntimeRunning();

    // Works whether or not the runtime runs.
    static SessionSP createSession();

    // Script text; RuntimeException when no script language is installed.
    static ConstantSP execute(const SessionSP& session, const std::string& script);
    // Defines the variables in the session first; they stay defined.
    static ConstantSP execute(const SessionSP& session, const std::string& script,
                              const std::unordered_map<std::string, ConstantSP>& variables);
    // A call by name; RuntimeException "Can't recognize function: " + name when unknown.
    static ConstantSP execute(const SessionSP& session, const std::string& functionName,
                              std::vector<ConstantSP>& arguments);

    static void setScriptExecutor(ScriptExecutor executor);
    // A hook registered again under the same name replaces the earlier one. Hooks stay registered
    // across restarts and run in registration order.
    static void addFinalizationHook(const std::string& name, FinalizationHook hook);
};

namespace Util {
extern std::string HOME_DIR;     // -home, or the working directory
extern std::string WORKING_DIR;  // the working directory at start
extern std::string EXEC_DIR;     // the directory of the running executable

// As Session::getFunctionDef of the heap's session (built-ins and plugin entries when the heap has
// no session); null when unknown.
FunctionDefSP getFuncDefFromHeap(Heap* heap, const std::string& name);
}  // namespace Util

}  // namespace hcx
