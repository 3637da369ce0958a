// Module entry: the interpreter check (the generated entry compares the running interpreter with
// the one the module was built for) and the registration body in its fixed order.
#include <pybind11/pybind11.h>

#include "module/Registration.h"

namespace py = pybind11;

PYBIND11_MODULE(_corvanecpp, m) {
    using namespace pybind_halcyra;
    m.attr("__doc__") = "_corvanecpp: this is a C++ boosted Halcyra Python API";
    registerModuleFunctions(m);
    registerSessionClasses(m);
    registerConstantClasses(m);
    registerFunctionDefClass(m);
    registerContainerClasses(m);
    registerScalarClasses(m);
    registerMetaCodeClass(m);
    registerScalarClassesAfterMetaCode(m);
    registerCreatePartial(m);
    registerCreateConvertFunctions(m);  // block 6, after create_partial
    registerServerInformation(m);
    registerBuiltinFunctionAttributes(m);
    registerErrorClasses(m);
    registerSerialization(m);
    registerFunctionInfo(m);
    registerEnumerations(m);
    registerPluginInformation(m);
    registerBacktestFunctions(m);
}
