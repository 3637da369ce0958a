// The registration blocks of the module body, in the order the body runs them.
#pragma once

#include <pybind11/pybind11.h>

namespace pybind_halcyra {

void registerErrorClasses(pybind11::module_& m);         // block 9
void registerPluginInformation(pybind11::module_& m);    // block 16

}  // namespace pybind_halcyra
