// Module entry: the interpreter check (the generated entry compares the running interpreter with
// the one the module was built for) and the registration body in its fixed order.
#include <pybind11/pybind11.h>

#include "module/Registration.h"
#include "runtime/PythonGate.h"

namespace py = pybind11;

namespace {

// Pickle protocols 0 and 1 (and a direct __reduce__()) rebuild an object through the first base
// with its own constructor, which for these classes is pybind11's common base: constructing that
// throws across the interpreter's C boundary and aborts the process. The module's classes refuse
// instead, as pickling with later protocols already does. Classes with pickling state of their
// own keep it.
void refuseBaseReduce(py::module_& m) {
    py::handle objectType(reinterpret_cast<PyObject*>(&PyBaseObject_Type));
    py::object objectReduce = objectType.attr("__reduce__");
    auto* pybindBase = reinterpret_cast<PyTypeObject*>(py::detail::get_internals().instance_base);
    py::cpp_function refuse([](py::handle self) -> py::object {
        throw py::type_error(std::string("cannot pickle '") + Py_TYPE(self.ptr())->tp_name + "' object");
    });
    for (auto item : py::reinterpret_borrow<py::dict>(m.attr("__dict__"))) {
        py::handle value = item.second;
        if (!PyType_Check(value.ptr())) continue;
        if (!PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(value.ptr()), pybindBase)) continue;
        py::object reduce = value.attr("__reduce__");
        if (!reduce.is(objectReduce) || py::hasattr(value, "__setstate__")) continue;
        value.attr("__reduce__") = py::reinterpret_steal<py::object>(PyInstanceMethod_New(refuse.ptr()));
    }
}

}  // namespace

PYBIND11_MODULE(_corvanecpp, m) {
    using namespace pybind_halcyra;
    m.attr("__doc__") = "_corvanecpp: this is a C++ boosted Halcyra Python API";
    m.attr("__version__") = CORVANE_PACKAGE_VERSION;
    // Registered first so that it runs last of the module's exit hooks (after the delivery threads
    // stop): from then on engine code does not take the interpreter lock.
    pybind11::module_::import("atexit").attr("register")(pybind11::cpp_function(&closePython));
    registerModuleFunctions(m);
    registerSessionClasses(m);
    registerConstantClasses(m);
    registerFunctionDefClass(m);
    registerContainerClasses(m);
    registerScalarClasses(m);
    registerMetaCodeClass(m);
    registerScalarClassesAfterMetaCode(m);
    registerCreatePartial(m);
    registerCreateConvertFunctions(m);
    registerServerInformation(m);
    registerBuiltinFunctionAttributes(m);
    registerErrorClasses(m);
    registerInterrupts(m);
    registerSerialization(m);
    registerFunctionInfo(m);
    registerEnumerations(m);
    registerOltpCatalog(m);
    registerStreaming(m);
    registerStreamingEngines(m);
    registerPluginInformation(m);
    registerBacktestFunctions(m);
    registerMatchingEngineSimulator(m);
    registerConfigKeyTables(m);
    registerReferenceColumnTables(m);
    registerColumnRoleTables(m);
    refuseBaseReduce(m);
    guardBareNew(m);
}
