#include "plugins/FrameTextsWhole.h"

#include "converter/Converter.h"
#include "converter/PyObjs.h"
#include "converter/SetsDictsTables.h"
#include "converter/TextsHoldingNul.h"
#include "converter/TypeModelSupport.h"

namespace pybind_halcyra {

namespace py = pybind11;

namespace {

// One pass over the column's objects where they lie, each text searched in its own code units.
bool holdsTextWithNul(const py::handle& column) {
    if (!converter::holdsPythonObjects(column)) return false;
    const auto found =
        stopAtObjectInPlace(column, [](PyObject* value) { return PyUnicode_Check(value) && unicodeHoldsNul(value); });
    if (found) return *found;
    const py::list values = column.attr("tolist")();
    for (const py::handle value : values)
        if (PyUnicode_Check(value.ptr()) && textWithNul(value.ptr())) return true;
    return false;
}

}  // namespace

hcx::ConstantSP keepingNulTextsWhole(const py::handle& value) {
    if (!converter::isInstance(value, converter::pyObjs().pd_DataFrame)) return converter::Converter::toConstant(value);
    py::dict types;
    for (const auto& item : value.attr("items")()) {
        const py::tuple named = py::reinterpret_borrow<py::tuple>(item);
        if (PyUnicode_Check(named[0].ptr()) && holdsTextWithNul(named[1])) types[named[0]] = "STRING";
    }
    if (types.empty()) return converter::Converter::toConstant(value);
    return converter::Converter::toConstant_Table(value, converter::TableChecker(types));
}

}  // namespace pybind_halcyra
