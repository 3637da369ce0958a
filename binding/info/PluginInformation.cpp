// The module's own version texts; constants that need no runtime.
#include <pybind11/pybind11.h>

#include "hcx/Version.h"
#include "module/Registration.h"

namespace py = pybind11;

namespace pybind_halcyra {

void registerPluginInformation(py::module_& m) {
    m.def("get_plugin_info", [] { return std::string(hcx::versionText()); });
    m.def("get_plugin_version", [] {
        std::string text = hcx::versionText();
        return text.substr(0, text.find(' '));
    });
}

}  // namespace pybind_halcyra
