// Python registration of the FunctionDef class (among the wrapper classes) and the MetaCode class
// (among the scalar classes).
#include <optional>

#include <pybind11/stl.h>

#include "functions/CorvaneFunctionDef.h"
#include "functions/CorvaneMetaCode.h"
#include "module/Registration.h"
#include "plugins/PluginDocstrings.h"

namespace pybind_halcyra {

namespace {

// The callable's own name, so that the engine's texts ("but two has 2") name what the user wrote.
std::string nameOf(const py::function& func) {
    // Some callables, such as functools.partial objects, have no `__name__`, and others may hold
    // something that is not a string; both fall back to `<lambda>`.
    py::object name = py::getattr(func, "__name__", py::none());
    return py::isinstance<py::str>(name) ? name.cast<std::string>() : std::string("<lambda>");
}

}  // namespace

// pybind11 needs the CorvaneScalar base registered before this runs. dynamic_attr lets Python code
// set its own attributes on a FunctionDef.
void registerFunctionDefClass(py::module_& m) {
    py::class_<CorvaneFunctionDef, CorvaneScalar> cls(m, "FunctionDef", py::dynamic_attr(), pluginDocstring("FunctionDef"));
    // A given name wins, even an empty one; only None falls back to nameOf. An aggregation of None
    // counts as false.
    cls.def(py::init([](const py::function& func, std::optional<std::string> name, std::optional<bool> aggregation) {
                return std::make_unique<CorvaneFunctionDef>(func, name ? *name : nameOf(func),
                                                            aggregation.value_or(false) ? 1 : 0);
            }),
            py::arg("func"), py::arg("name") = py::none(), py::arg("aggregation") = py::none());
    // A Python string is not callable, so it fails the overload above and is taken here as code.
    cls.def(py::init([](const std::string& code, std::optional<bool> state) {
                return std::make_unique<CorvaneFunctionDef>(code, state.value_or(false) ? 1 : 0);
            }),
            py::arg("code"), py::arg("state") = py::none());
    cls.def("__call__", [](const CorvaneFunctionDef& self, const py::args& args, const py::kwargs& kwargs) {
        return self.call(args, kwargs);
    });
    // Makes a FunctionDef stored as a class attribute act as a method: `obj.f(2)` calls it with
    // obj and 2.
    cls.def("__get__", [](const py::object& self, const py::object& instance, const py::object& owner) {
        return CorvaneFunctionDef::bindInstance(self, instance, owner);
    });
    cls.def("set_meta", &CorvaneFunctionDef::setMeta);
}

// No constructor is exposed, so Python code gets MetaCode objects only from the C++ side.
void registerMetaCodeClass(py::module_& m) {
    py::class_<CorvaneMetaCode, CorvaneScalar> cls(m, "MetaCode");
    cls.def("eval", &CorvaneMetaCode::eval, py::arg("conn") = py::none());
}

}  // namespace pybind_halcyra
