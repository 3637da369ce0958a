// Registers the module's DB-API style error classes, each with a translator from its binding error.
#include <pybind11/pybind11.h>

#include "errors/BindExceptions.h"
#include "module/Registration.h"

namespace py = pybind11;

namespace pybind_halcyra {

namespace {

// Creates the class once per process (its storage outlives module re-imports) and registers a
// translator that maps E, and E's subclasses, to it.
template <class E>
void registerError(py::module_& m, const char* name, PyObject* base) {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<py::object> storage;
    storage.call_once_and_store_result([&]() {
        std::string qualified = std::string(PYBIND11_TOSTRING(_corvanecpp)) + "." + name;
        return py::reinterpret_steal<py::object>(PyErr_NewException(qualified.c_str(), base, nullptr));
    });
    if (py::hasattr(m, name))
        throw std::runtime_error(std::string("Error during initialization: multiple incompatible definitions with name \"") + name + "\"");
    m.add_object(name, storage.get_stored());
    py::register_exception_translator([](std::exception_ptr p) {
        if (!p) return;
        try {
            std::rethrow_exception(p);
        } catch (const E& e) {
            py::set_error(storage.get_stored(), e.what());
        }
    });
}

}  // namespace

void registerErrorClasses(py::module_& m) {
    registerError<BindWarning>(m, "Warning", PyExc_Exception);
    registerError<BindException>(m, "Error", PyExc_Exception);
    PyObject* error = m.attr("Error").ptr();
    registerError<BindInterfaceException>(m, "InterfaceError", error);
    registerError<BindDatabaseException>(m, "DatabaseError", error);
    PyObject* database = m.attr("DatabaseError").ptr();
    registerError<BindDataException>(m, "DataError", database);
    registerError<BindOperationalException>(m, "OperationalError", database);
    registerError<BindIntegrityException>(m, "IntegrityError", database);
    registerError<BindInternalException>(m, "InternalError", database);
    registerError<BindProgrammingException>(m, "ProgrammingError", database);
    registerError<BindNotSupportedException>(m, "NotSupportedError", database);
}

}  // namespace pybind_halcyra
