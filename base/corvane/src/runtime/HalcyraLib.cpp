/*
 * Starts and stops the process-wide runtime and runs scripts and functions in sessions. Starting
 * parses the arguments, sets the log, the directories and the configuration, and marks the runtime
 * as running; stopping clears that mark, calls the finalisation hooks and empties the shared
 * stores. Script text goes to an executor that must be installed through setScriptExecutor first,
 * while functions are looked up by name and called directly. Both kinds of execution open a
 * Session::ExecutionScope, which takes the session's execution lock and reports the outcome to its
 * observer.
 */
#include "hcx/HalcyraLib.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <mutex>

#include "RuntimeArguments.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/Logger.h"
#include "hcx/PluginRegistry.h"
#include "hcx/RuntimeConfig.h"
#include "hcx/TableSnapshot.h"
#include "hcx/TextUtil.h"
#include "hcx/SharedObjects.h"
#include "hcx/Void.h"

namespace hcx {

namespace Util {
// These directories are written on each start and keep their values after a stop.
std::string HOME_DIR;
std::string WORKING_DIR;
std::string EXEC_DIR;
}  // namespace Util

namespace {

struct RuntimeState {
    std::recursive_mutex lifecycle;  // start and stop; a finalisation hook may ask again
    // Atomic so that isRuntimeRunning can read it without waiting for a start or stop in progress.
    std::atomic<bool> running{false};
    // Null until setScriptExecutor is called; running script text before that throws.
    std::atomic<ScriptExecutor> executor{nullptr};
    std::mutex hooksMutex;
    // In order of first registration, with at most one entry for each name.
    std::vector<std::pair<std::string, FinalizationHook>> hooks;
};

// Never destroyed: the module finalises a running runtime from an exit handler, which may run
// after static destructors.
RuntimeState& state() {
    static RuntimeState* instance = new RuntimeState();
    return *instance;
}

std::string currentDirectory() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string(".");
}

// Takes the directory part of the running executable's path: "/usr/bin/tool" gives "/usr/bin" and
// "/tool" gives "/". The working directory is used when the link can't be read.
std::string executableDirectory() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return currentDirectory();
    // readlink doesn't end the text with a NUL, so the string is built from the returned length.
    std::string path(buf, static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return currentDirectory();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

Session& requireSession(const SessionSP& session) {
    if (session.isNull()) throw RuntimeException("Can't execute in a null session.");
    return *session;
}

}  // namespace

// Arguments are parsed before any setting is touched, and the running flag is set last, so a start
// that throws leaves the runtime marked as stopped.
void HalcyraLib::initializeRuntime(int argc, char** argv) {
    RuntimeState& runtime = state();
    std::lock_guard<std::recursive_mutex> lock(runtime.lifecycle);
    if (runtime.running.load()) throw RuntimeException("The runtime is already running.");
    RuntimeArguments arguments = parseRuntimeArguments(argc, argv);
    // The log file is the one setting that can still fail; open it before changing anything else.
    if (!arguments.logFile.empty()) Logger::setLogFile(arguments.logFile);
    log_inst.setLevel(arguments.logLevel);
    Util::WORKING_DIR = currentDirectory();
    // Needs WORKING_DIR from the line above, which stands in when no home was given.
    Util::HOME_DIR = arguments.home.empty() ? Util::WORKING_DIR : arguments.home;
    Util::EXEC_DIR = executableDirectory();
    // Every pair is stored, including those already applied above, such as logLevel, and names the
    // runtime doesn't know.
    for (const auto& pair : arguments.pairs) RuntimeConfig::set(pair.first, pair.second);
    runtime.running.store(true);
}

// Does nothing when the runtime isn't running, so it may be called more than once.
void HalcyraLib::finalizeRuntime() {
    RuntimeState& runtime = state();
    std::lock_guard<std::recursive_mutex> lock(runtime.lifecycle);
    if (!runtime.running.load()) return;
    // Cleared before the hooks run: a hook that calls finalizeRuntime again passes the recursive
    // mutex, finds the flag false and returns instead of starting the hooks over.
    runtime.running.store(false);
    std::vector<std::pair<std::string, FinalizationHook>> hooks;
    {
        std::lock_guard<std::mutex> hooksLock(runtime.hooksMutex);
        // Hooks run from a copy, with hooksMutex free, because a hook that calls
        // addFinalizationHook would otherwise block on it. The registered list is kept and serves
        // the next stop too.
        hooks = runtime.hooks;
    }
    // Stopping must finish even when one subsystem fails to: report and go on.
    for (const auto& hook : hooks) {
        try {
            hook.second();
        } catch (const std::exception& e) {
            log_inst.print<severity_type::error>("Finalization of ", hook.first, " failed: ", e.what());
        } catch (...) {
            log_inst.print<severity_type::error>("Finalization of ", hook.first, " failed.");
        }
    }
    // Comes after the hooks, so they can still reach the shared objects.
    SharedObjects::clear();
    // A restarted runtime starts from its own arguments.
    RuntimeConfig::clear();
}

bool HalcyraLib::isRuntimeRunning() { return state().running.load(); }

SessionSP HalcyraLib::createSession() { return SessionSP(new Session()); }

ConstantSP HalcyraLib::execute(const SessionSP& session, const std::string& script) {
    Session& target = requireSession(session);
    // Loaded once, so the pointer tested is the pointer called even if another thread installs a
    // different executor.
    ScriptExecutor executor = state().executor.load();
    if (executor == nullptr) throw RuntimeException("Script language not available: can't run script text.");
    // A script given from outside (Python, a connection) while a statement runs on this thread, as
    // from a Python function it calls, is not part of that statement: it reads shared tables afresh.
    OutsideStatement outside;
    Session::ExecutionScope running(target);
    ConstantSP result;
    try {
        result = executor(target, script);
    } catch (...) {
        // Reports the failure before the exception moves on; the scope's destructor then finds it
        // already told and doesn't report twice.
        running.failed();
        throw;
    }
    running.succeeded();
    // Callers get a Void value rather than a null pointer when the script yields nothing.
    return result.isNull() ? ConstantSP(new Void(false, false)) : result;
}

// Defines the variables in the session first, then runs the script as the overload above does. A
// refused name or null value throws before the script starts, and accepted variables remain in the
// session afterwards.
ConstantSP HalcyraLib::execute(const SessionSP& session, const std::string& script,
                               const std::unordered_map<std::string, ConstantSP>& variables) {
    Session& target = requireSession(session);
    std::vector<std::string> names;
    std::vector<ConstantSP> values;
    names.reserve(variables.size());
    values.reserve(variables.size());
    for (const auto& entry : variables) {
        names.push_back(entry.first);
        values.push_back(entry.second);
    }
    if (!target.upload(names, values)) throw RuntimeException(target.getLastErrorMessage());
    return execute(session, script);
}

ConstantSP HalcyraLib::execute(const SessionSP& session, const std::string& functionName,
                               std::vector<ConstantSP>& arguments) {
    Session& target = requireSession(session);
    // Looked up before the scope opens, so an unknown name throws without taking the execution
    // lock or telling the observer.
    FunctionDefSP def = target.getFunctionDef(functionName);
    if (def.isNull()) throw RuntimeException("Can't recognize function: " + Util::nulShown(functionName));
    OutsideStatement outside;
    Session::ExecutionScope running(target);
    ConstantSP result = def->call(target.getHeap(), arguments);
    // Reached only when the call returns. If it throws, the scope's destructor reports the
    // failure, so no catch is needed here.
    running.succeeded();
    return result.isNull() ? ConstantSP(new Void(false, false)) : result;
}

void HalcyraLib::setScriptExecutor(ScriptExecutor executor) { state().executor.store(executor); }

// Registering a known name replaces its function but keeps its place: after "a", "b" and "a"
// again, the hook of "a" still runs first.
void HalcyraLib::addFinalizationHook(const std::string& name, FinalizationHook hook) {
    if (name.empty() || hook == nullptr) {
        throw IllegalArgumentException("addFinalizationHook", "A finalization hook needs a name and a function.");
    }
    RuntimeState& runtime = state();
    std::lock_guard<std::mutex> lock(runtime.hooksMutex);
    for (auto& entry : runtime.hooks) {
        if (entry.first == name) {
            entry.second = hook;
            return;
        }
    }
    runtime.hooks.emplace_back(name, hook);
}

namespace Util {

// With a session, the session's own functions are searched too. Without one, only built-ins and
// then plugins can answer.
FunctionDefSP getFuncDefFromHeap(Heap* heap, const std::string& name) {
    if (heap != nullptr && heap->getSession() != nullptr) return heap->getSession()->getFunctionDef(name);
    FunctionDefSP def = FunctionRegistry::findBuiltin(name);
    return def.isNull() ? PluginRegistry::find(name) : def;
}

}  // namespace Util
}  // namespace hcx
