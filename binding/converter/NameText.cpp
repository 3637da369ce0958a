#include "converter/NameText.h"

#include "errors/BindExceptions.h"

namespace converter {

std::string nameText(py::handle name, const std::string& what) {
    if (PyBytes_Check(name.ptr()))
        return std::string(PyBytes_AS_STRING(name.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(name.ptr())));
    if (!PyUnicode_Check(name.ptr()))
        throw py::type_error("The " + what + " must be a str, not " + std::string(py::str(py::type::handle_of(name).attr("__name__"))) + ".");
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(name.ptr(), &size);
    if (text == nullptr) {
        PyErr_Clear();
        // The repr escapes a lone surrogate, so it always encodes.
        throw pybind_halcyra::BindDataException("The " + what + " " + std::string(py::repr(name)) +
                                                " is not UTF-8 text; a name holds UTF-8 text only.");
    }
    return std::string(text, static_cast<std::size_t>(size));
}

}  // namespace converter
