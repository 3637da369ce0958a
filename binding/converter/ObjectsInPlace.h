// The objects of a NumPy array of Python objects (or of a pandas column holding them) read where
// they lie, a pointer per element: no Python list is built for a pass that looks at each once.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <optional>

namespace pybind_halcyra {

namespace py = pybind11;

// Calls stop(object) on each object until it returns true. nullopt when `column` is no array of
// objects (nor gives one from to_numpy); else whether stop returned true. An array of more than
// one dimension is read flat, in its own order.
template <class Stop>
std::optional<bool> stopAtObjectInPlace(const py::handle& column, Stop&& stop) {
    py::object holder = py::reinterpret_borrow<py::object>(column);
    if (!py::isinstance<py::array>(holder)) {
        if (!py::hasattr(column, "to_numpy")) return std::nullopt;
        try {
            holder = column.attr("to_numpy")();
        } catch (const py::error_already_set&) {
            return std::nullopt;  // a column NumPy cannot hold as objects: left to the caller's other way
        }
        if (!py::isinstance<py::array>(holder)) return std::nullopt;
    }
    py::array objects = py::reinterpret_borrow<py::array>(holder);
    if (objects.dtype().kind() != 'O' || objects.ndim() == 0) return std::nullopt;
    if (objects.ndim() != 1) objects = py::reinterpret_borrow<py::array>(py::object(objects.attr("ravel")()));
    const auto* base = static_cast<const char*>(objects.data());
    const py::ssize_t count = objects.shape(0), stride = objects.strides(0);
    for (py::ssize_t i = 0; i < count; ++i)
        if (stop(*reinterpret_cast<PyObject* const*>(base + i * stride))) return true;
    return false;
}

}  // namespace pybind_halcyra
