#include "plugins/ConfigWarnings.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "converter/TypeModelSupport.h"
#include "hcx/TextUtil.h"
#include "hcxplugin/IgnoredConfigKeys.h"
#include "runtime/PythonGate.h"

namespace pybind_halcyra {

namespace py = pybind11;

int& engineCallDepth() {
    static thread_local int depth = 0;
    return depth;
}

namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The known key nearest by difflib's ratio, however far: a key of its own is likelier a typo than a
// new key. Letter case is no part of a typo's distance ("COMMISSION" is nearest "commission").
std::string nearestKnownKey(const py::object& closeMatches, const std::string& key,
                            const std::vector<std::string>& knownKeys) {
    std::vector<std::string> lowerKnown;
    lowerKnown.reserve(knownKeys.size());
    for (const std::string& known : knownKeys) lowerKnown.push_back(lowered(known));
    py::list nearest = closeMatches(lowered(key), lowerKnown, 1, 0.0);
    if (nearest.empty()) return {};
    const auto at = std::find(lowerKnown.begin(), lowerKnown.end(), nearest[0].cast<std::string>());
    return knownKeys[static_cast<size_t>(at - lowerKnown.begin())];
}

// Shown whole: a name holding a NUL (a column "multiplier\0x") would end the C text there and
// leave the name of another column, so the NUL is written as \x00, as a NUL key's refusal shows it.
void warn(const std::string& message) {
    if (PyErr_WarnEx(PyExc_UserWarning, hcx::Util::nulShown(message).c_str(), 1) != 0) throw py::error_already_set();
}

}  // namespace

namespace {

// The engine shows the keys kept so far before it commits: from within a Python caller's call,
// taking the interpreter lock, so that a warning turned into an error stops the call there. Other
// calls (an engine's own thread) keep them for whoever takes them.
void showKeptKeysOfThisCall() {
    if (engineCallDepth() < 1) return;
    withPython([] { warnIgnoredConfigKeys(); });
}

[[maybe_unused]] const bool keptKeysShownByTheEngine = (hcxplugin::showKeptKeysNowHook() = &showKeptKeysOfThisCall, true);

// A key of any length named by its ends, so a warning stays readable.
std::string subjectOf(const hcxplugin::IgnoredConfigKey& entry) {
    return entry.subject.empty() ? "config key '" + hcx::Util::namedByEnds(entry.key) + "'" : entry.subject;
}

}  // namespace

void forgetIgnoredConfigKeys() { hcxplugin::takeIgnoredConfigKeys(); }

void warnIgnoredConfigKeys() {
    const std::vector<hcxplugin::IgnoredConfigKey> ignored = hcxplugin::takeIgnoredConfigKeys();
    if (ignored.empty()) return;
    py::object closeMatches = py::module_::import("difflib").attr("get_close_matches");
    for (const hcxplugin::IgnoredConfigKey& entry : ignored) {
        if (!entry.warning.empty()) {
            warn(entry.warning);
            continue;
        }
        if (!entry.engine.empty()) {
            warn(subjectOf(entry) + " is not read by the " + entry.engine + " and is ignored.");
            continue;
        }
        if (!entry.reason.empty()) {
            warn("config key '" + hcx::Util::namedByEnds(entry.key) + "' is ignored: " + entry.reason + ".");
            continue;
        }
        // A subject other than a configuration key ("role 'x' of userOrderColMap") names by its
        // first word what the nearest known one is.
        const std::string subject = subjectOf(entry);
        const std::string kind = entry.subject.empty() ? "key" : entry.subject.substr(0, entry.subject.find(' '));
        const std::string nearest = nearestKnownKey(closeMatches, entry.key, entry.knownKeys);
        std::string message = subject + " is not read by any engine and is ignored";
        if (!nearest.empty()) message += "; the nearest known " + kind + " is '" + nearest + "'";
        warn(message + ".");
    }
}

}  // namespace pybind_halcyra
