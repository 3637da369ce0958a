/*
 * Turns the engine's verdict on configuration keys into Python UserWarnings, with a spelling
 * suggestion for keys the engine does not declare. Start arguments, taken in pairs, and single
 * keys set later both end in warnUnread and differ only in its atStart flag. Everything here may
 * call Python, so the caller must hold the GIL.
 */
#include "runtime/RuntimeKeyWarnings.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "hcx/Exceptions.h"
#include "hcx/RuntimeKeys.h"
#include "hcx/TextUtil.h"

namespace py = pybind11;

namespace pybind_halcyra {

namespace {

void warn(const std::string& message) {
    // Nonzero means a warning filter turned the warning into an exception: the Python error is
    // already set and travels on from here.
    if (PyErr_WarnEx(PyExc_UserWarning, hcx::Util::nulShown(message).c_str(), 1) != 0) throw py::error_already_set();
}

// The declared key a misspelt one most likely meant, or "" when none is close.
std::string nearestKey(const std::string& key) {
    std::vector<std::string> known;
    for (const hcx::RuntimeKey& declared : hcx::runtimeKeys()) known.emplace_back(declared.key);
    py::list nearest = py::module_::import("difflib").attr("get_close_matches")(key, known, 1);
    return nearest.empty() ? std::string() : nearest[0].cast<std::string>();
}

void warnUnread(const std::string& key, bool atStart) {
    const std::string why = hcx::runtimeKeyUnread(key, atStart);
    if (why.empty()) return;
    std::string message = "runtime key '" + hcx::Util::namedByEnds(key) + "' " + why + " and is ignored";
    // A declared key is spelt correctly and merely not read at this point, so only an undeclared
    // one gets a suggestion.
    if (hcx::findRuntimeKey(key) == nullptr) {
        const std::string nearest = nearestKey(key);
        if (!nearest.empty()) message += "; the nearest known key is '" + nearest + "'";
    }
    warn(message + ".");
}

}  // namespace

void checkStartArguments(const std::vector<std::string>& args) {
    // All arguments pass this loop before the first warning, so a refused list warns of nothing.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].find('\0') != std::string::npos)
            throw hcx::RuntimeException("The runtime argument \"" + hcx::Util::nulShown(args[i]) + "\" at position " +
                                        std::to_string(i) + " holds a NUL character.");
        hcx::checkRuntimeArgumentText(i, args[i]);
    }
    // The malformed ones are left to the runtime's refusal.
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        // Keys stand at even positions: of "-a", "1", "-b" only "-a" is looked at, since "-b" has
        // no value after it.
        if (args[i].size() >= 2 && args[i][0] == '-') warnUnread(args[i].substr(1), true);
    }
}

void warnArgumentsOfRunningRuntime(const std::vector<std::string>& args) {
    if (args.empty()) return;
    warn("The runtime is already running: the arguments of this cv_init are ignored (cv_uninit() first to start it "
         "with others).");
}

void warnUnreadDynamicKey(const std::string& key) { warnUnread(key, false); }

}  // namespace pybind_halcyra
