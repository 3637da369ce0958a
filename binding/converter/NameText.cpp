#include "converter/NameText.h"

#include "converter/KeyText.h"
#include "errors/BindExceptions.h"

namespace converter {

std::string nameText(py::handle name, const std::string& what) {
    const pybind_halcyra::KeyText text = pybind_halcyra::keyText(name);
    switch (text.kind) {
    case pybind_halcyra::KeyText::TEXT:
        return text.name;
    case pybind_halcyra::KeyText::NOT_UTF8:
        // Bytes are passed on as they are: the engine judges them as it judges every name.
        if (PyBytes_Check(name.ptr())) return text.name;
        // The repr escapes a lone surrogate, so it always encodes.
        throw pybind_halcyra::BindDataException("The " + what + " " + text.shown + " is not UTF-8 text; a name holds UTF-8 text only.");
    case pybind_halcyra::KeyText::OTHER:
        break;
    }
    throw py::type_error("The " + what + " must be a str, not " + std::string(py::str(py::type::handle_of(name).attr("__name__"))) + ".");
}

}  // namespace converter
