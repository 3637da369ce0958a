// Registers the module's DB-API style error classes, each with a translator from its binding error.
#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>
#include <type_traits>

#include "errors/BindExceptions.h"
#include "hcxplugin/NotedRefusal.h"
#include "module/Registration.h"
#include "wrappers/EscapeUtf8.h"

namespace py = pybind11;

namespace pybind_halcyra {

namespace {

// Adds `note` to the Python exception being raised.
void addNote(const std::string& note) {
    PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
    PyErr_Fetch(&type, &value, &trace);
    PyErr_NormalizeException(&type, &value, &trace);
    if (value != nullptr) {
        PyObject* added = PyObject_CallMethod(value, "add_note", "s", note.c_str());
        if (added == nullptr) PyErr_Clear();
        Py_XDECREF(added);
    }
    PyErr_Restore(type, value, trace);
}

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
            py::set_error(storage.get_stored(), helper::escapeInvalidUtf8(e.what()).c_str());
            if constexpr (std::is_base_of_v<BindException, E>) {
                if (!e.note().empty()) addNote(helper::escapeInvalidUtf8(e.note()));
            }
        }
    });
}

// Engine messages may quote texts that are not UTF-8, which Python can't decode into the message
// of the usual translation: such a message gets its odd bytes escaped and the Python class the
// usual translation would give. Registered before the module's own classes, so it is tried after
// them.
void escapeEngineMessages() {
    py::register_exception_translator([](std::exception_ptr p) {
        if (!p) return;
        try {
            std::rethrow_exception(p);
        } catch (const py::error_already_set&) {
            throw;
        } catch (const py::builtin_exception&) {
            throw;
        } catch (const std::exception& e) {
            const std::string escaped = helper::escapeInvalidUtf8(e.what());
            if (escaped == e.what()) throw;
            PyObject* type = PyExc_RuntimeError;
            if (dynamic_cast<const std::out_of_range*>(&e)) type = PyExc_IndexError;
            else if (dynamic_cast<const std::overflow_error*>(&e)) type = PyExc_OverflowError;
            else if (dynamic_cast<const std::domain_error*>(&e) || dynamic_cast<const std::invalid_argument*>(&e) ||
                     dynamic_cast<const std::length_error*>(&e) || dynamic_cast<const std::range_error*>(&e))
                type = PyExc_ValueError;
            py::set_error(type, escaped.c_str());
        }
    });
}

// A plugin's refusal with a fixed text raises it as any engine message does, with its note under it.
void notePluginRefusals() {
    py::register_exception_translator([](std::exception_ptr p) {
        if (!p) return;
        try {
            std::rethrow_exception(p);
        } catch (const hcxplugin::NotedRefusal& e) {
            py::set_error(PyExc_RuntimeError, helper::escapeInvalidUtf8(e.what()).c_str());
            if (!e.note().empty()) addNote(helper::escapeInvalidUtf8(e.note()));
        }
    });
}

}  // namespace

void registerErrorClasses(py::module_& m) {
    escapeEngineMessages();
    notePluginRefusals();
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
