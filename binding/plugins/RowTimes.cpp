#include "plugins/RowTimes.h"

#include <string>
#include <vector>

#include "converter/Converter.h"
#include "converter/PyObjs.h"
#include "converter/TextsHoldingNul.h"
#include "wrappers/CorvaneConstant.h"
#include "hcx/StringScalar.h"
#include "hcx/VectorFactory.h"

namespace py = pybind11;

namespace pybind_halcyra {

namespace {

// Whether `value` is a datetime (a pandas.Timestamp among them, NaT not) between two milliseconds.
bool betweenMilliseconds(py::handle value) {
    const converter::PyObjs& c = converter::pyObjs();
    if (!py::isinstance(value, c.datetime_datetime) || py::isinstance(value, c.pd_NaT_type)) return false;
    if (value.attr("microsecond").cast<long long>() % 1000 != 0) return true;
    return py::isinstance(value, c.pd_Timestamp) && value.attr("nanosecond").cast<long long>() != 0;
}

// The value of a time between two milliseconds, alone or the one value of a list or tuple, at its
// full precision (a zone-aware one keeps its wall time alone and is refused in a list, as when
// converted by itself); else an empty object.
py::object atFullPrecision(py::handle item) {
    const bool sequence = py::isinstance<py::list>(item) || py::isinstance<py::tuple>(item);
    if (sequence ? py::len(item) != 1 || !betweenMilliseconds(item[py::int_(0)]) : !betweenMilliseconds(item))
        return py::object();
    return CorvaneConstant::wrap(converter::Converter::toConstant(item, converter::makeType(hcx::DT_NANOTIMESTAMP)));
}

// A text alone, or the texts of a list, tuple, array or Series of texts only, when one of them holds a NUL: kept
// whole (the conversion without a type would end each at it), so the engine tests the symbol it
// was given, as it does in a table's text column; else an empty object.
py::object textsKeptWhole(py::handle item) {
    if (PyUnicode_Check(item.ptr())) {
        const auto text = textWithNul(item.ptr());
        return text ? CorvaneConstant::wrap(new hcx::String(std::string(*text))) : py::object();
    }
    // An array or Series of Python objects (one value of the row) is read as the list of its values.
    if (converter::holdsPythonObjects(item)) return textsKeptWhole(py::list(item.attr("tolist")()));
    if (!PyList_Check(item.ptr()) && !PyTuple_Check(item.ptr())) return py::object();
    bool holdsNul = false;
    for (py::handle value : item) {
        if (!PyUnicode_Check(value.ptr())) return py::object();
        holdsNul = holdsNul || unicodeHoldsNul(value.ptr());
    }
    if (!holdsNul) return py::object();
    std::vector<std::string> texts;
    for (py::handle value : item) {
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
        if (data == nullptr) {  // no UTF-8 (a lone surrogate): the conversion refuses it in its words
            PyErr_Clear();
            return py::object();
        }
        texts.emplace_back(data, static_cast<std::size_t>(size));
    }
    hcx::ConstantSP vector(hcx::Util::createVector(hcx::DT_STRING, 0, static_cast<hcx::INDEX>(texts.size())));
    static_cast<hcx::Vector*>(vector.get())->appendString(texts.data(), static_cast<int>(texts.size()));
    return CorvaneConstant::wrap(vector);
}

}  // namespace

hcx::ConstantSP rowMessageOf(const py::object& msg) {
    if (!py::isinstance<py::tuple>(msg) && !py::isinstance<py::list>(msg)) return converter::Converter::toConstant(msg);
    py::list items;
    bool changed = false;
    for (py::handle item : msg) {
        py::object kept = atFullPrecision(item);
        if (!kept) kept = textsKeptWhole(item);
        changed |= static_cast<bool>(kept);
        items.append(kept ? kept : py::reinterpret_borrow<py::object>(item));
    }
    if (!changed) return converter::Converter::toConstant(msg);
    return converter::Converter::toConstant(py::isinstance<py::tuple>(msg) ? py::object(py::tuple(items)) : py::object(items));
}

}  // namespace pybind_halcyra
