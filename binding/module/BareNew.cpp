// `cls.__new__(cls)` on one of the module's classes: the binding library hands out the instance
// with its C++ part never constructed, and any method would then run on raw memory. The module's
// classes answer it with what their no-argument constructor makes (an empty wrapper), or a
// TypeError where they have none. Construction through `cls(...)` never comes here: the type's own
// allocation slot is left as it is; only the `__new__` entry of the class's dictionary changes.
#include <string>

#include <pybind11/pybind11.h>

#include "module/Registration.h"

namespace py = pybind11;

namespace pybind_halcyra {

namespace {

py::object bareNew(PyTypeObject* owner, newfunc allocate, py::handle cls) {
    if (!PyType_Check(cls.ptr()) || !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(cls.ptr()), owner)) {
        throw py::type_error(std::string(owner->tp_name) + ".__new__(" + Py_TYPE(cls.ptr())->tp_name +
                             "): the argument must be " + owner->tp_name + " or a subclass of it");
    }
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    py::object made = py::reinterpret_steal<py::object>(allocate(type, py::tuple().ptr(), nullptr));
    if (!made) throw py::error_already_set();
    // A Python subclass gets here from its own construction, whose __init__ runs next.
    if (type != owner) return made;
    try {
        made.attr("__init__")();
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_TypeError)) throw;
        throw py::type_error(std::string("cannot create '") + owner->tp_name +
                             "' instances without the arguments of its constructor");
    }
    return made;
}

void guardClass(PyTypeObject* type) {
    const newfunc allocate = type->tp_new;
    if (allocate == nullptr) return;
    py::cpp_function entry(
        [type, allocate](py::handle cls, const py::args&, const py::kwargs&) { return bareNew(type, allocate, cls); },
        py::name("__new__"));
    // Written into the dictionary directly: setting the attribute would also replace the type's
    // allocation slot, sending every construction through here.
    if (PyDict_SetItemString(type->tp_dict, "__new__", entry.ptr()) != 0) throw py::error_already_set();
    PyType_Modified(type);
}

}  // namespace

void guardBareNew(py::module_& m) {
    auto* pybindBase = reinterpret_cast<PyTypeObject*>(py::detail::get_internals().instance_base);
    for (auto item : py::reinterpret_borrow<py::dict>(m.attr("__dict__"))) {
        PyObject* value = item.second.ptr();
        if (!PyType_Check(value)) continue;
        auto* type = reinterpret_cast<PyTypeObject*>(value);
        if (type != pybindBase && PyType_IsSubtype(type, pybindBase)) guardClass(type);
    }
}

}  // namespace pybind_halcyra
