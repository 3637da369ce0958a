#include "plugins/ConfigWarnings.h"

#include <string>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "hcxplugin/IgnoredConfigKeys.h"

namespace pybind_halcyra {

namespace py = pybind11;

int& engineCallDepth() {
    static thread_local int depth = 0;
    return depth;
}

void forgetIgnoredConfigKeys() { hcxplugin::takeIgnoredConfigKeys(); }

void warnIgnoredConfigKeys() {
    const std::vector<hcxplugin::IgnoredConfigKey> ignored = hcxplugin::takeIgnoredConfigKeys();
    if (ignored.empty()) return;
    py::object closeMatches = py::module_::import("difflib").attr("get_close_matches");
    for (const hcxplugin::IgnoredConfigKey& entry : ignored) {
        if (!entry.engine.empty()) {
            const std::string subject = entry.subject.empty() ? "config key '" + entry.key + "'" : entry.subject;
            const std::string message = subject + " is not read by the " + entry.engine + " and is ignored.";
            if (PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 1) != 0) throw py::error_already_set();
            continue;
        }
        if (!entry.reason.empty()) {
            const std::string message = "config key '" + entry.key + "' is ignored: " + entry.reason + ".";
            if (PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 1) != 0) throw py::error_already_set();
            continue;
        }
        // The nearest by difflib's ratio, however far: a key of its own is likelier a typo than a new key.
        py::list nearest = closeMatches(entry.key, entry.knownKeys, 1, 0.0);
        std::string message = "config key '" + entry.key + "' is not read by any engine and is ignored";
        if (!nearest.empty()) message += "; the nearest known key is '" + nearest[0].cast<std::string>() + "'";
        message += ".";
        if (PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 1) != 0) throw py::error_already_set();
    }
}

}  // namespace pybind_halcyra
