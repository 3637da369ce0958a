#include "plugins/FrameTextsWhole.h"

#include "converter/Converter.h"
#include "converter/PyObjs.h"
#include "converter/SetsDictsTables.h"
#include "converter/TextsHoldingNul.h"
#include "converter/TypeModelSupport.h"
#include "wrappers/CorvaneConstant.h"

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

// The frame converted with each object column that holds a text with a NUL given STRING; null when
// `value` is no frame or holds no such text.
hcx::ConstantSP frameWithTextsWhole(const py::handle& value) {
    if (!converter::isInstance(value, converter::pyObjs().pd_DataFrame)) return hcx::ConstantSP();
    py::dict types;
    for (const auto& item : value.attr("items")()) {
        const py::tuple named = py::reinterpret_borrow<py::tuple>(item);
        if (PyUnicode_Check(named[0].ptr()) && holdsTextWithNul(named[1])) types[named[0]] = "STRING";
    }
    if (types.empty()) return hcx::ConstantSP();
    return converter::Converter::toConstant_Table(value, converter::TableChecker(types));
}

}  // namespace

hcx::ConstantSP keepingNulTextsWhole(const py::handle& value) {
    if (hcx::ConstantSP frame = frameWithTextsWhole(value); !frame.isNull()) return frame;
    if (!PyDict_Check(value.ptr())) return converter::Converter::toConstant(value);
    // A dictionary of frames (one per asset class) gives each frame as it would be given alone.
    py::dict kept;
    bool changed = false;
    for (const auto& [key, frame] : py::reinterpret_borrow<py::dict>(value)) {
        const hcx::ConstantSP whole = frameWithTextsWhole(frame);
        changed |= !whole.isNull();
        kept[key] = whole.isNull() ? py::reinterpret_borrow<py::object>(frame) : CorvaneConstant::wrap(whole);
    }
    return converter::Converter::toConstant(changed ? py::object(kept) : py::reinterpret_borrow<py::object>(value));
}

}  // namespace pybind_halcyra
