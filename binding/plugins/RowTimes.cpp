#include "plugins/RowTimes.h"

#include "converter/Converter.h"
#include "converter/PyObjs.h"
#include "plugins/FrameTextsWhole.h"
#include "wrappers/CorvaneConstant.h"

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

}  // namespace

hcx::ConstantSP rowMessageOf(const py::object& msg) {
    if (!py::isinstance<py::tuple>(msg) && !py::isinstance<py::list>(msg)) return keepingNulTextsWhole(msg);
    py::list items;
    bool changed = false;
    for (py::handle item : msg) {
        py::object kept = atFullPrecision(item);
        changed |= static_cast<bool>(kept);
        items.append(kept ? kept : py::reinterpret_borrow<py::object>(item));
    }
    if (!changed) return converter::Converter::toConstant(msg);
    return converter::Converter::toConstant(py::isinstance<py::tuple>(msg) ? py::object(py::tuple(items)) : py::object(items));
}

}  // namespace pybind_halcyra
