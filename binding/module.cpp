// Entry of the _corvanecpp extension module.
#include <pybind11/pybind11.h>

#include "hcx/Version.h"

PYBIND11_MODULE(_corvanecpp, m) {
    m.def("_engine_version", [] { return std::string(hcx::versionText()); });
}
