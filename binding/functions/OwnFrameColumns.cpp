#include "functions/OwnFrameColumns.h"

#include <limits>
#include <string>

#include <pybind11/numpy.h>

#include "converter/PyObjs.h"
#include "converter/TypeModelSupport.h"

namespace pybind_halcyra {

namespace {

bool isTimeOfDay(int type) {
    return type == hcx::DT_SECOND || type == hcx::DT_MINUTE || type == hcx::DT_TIME || type == hcx::DT_NANOTIME;
}

bool isSixteenBytes(int type) { return type == hcx::DT_UUID || type == hcx::DT_IPADDR || type == hcx::DT_INT128; }

// The time of day a datetime64 unit counts in; none for a unit no time of day has.
std::optional<int> timeOfDayOfUnit(const std::string& unit) {
    if (unit == "m") return hcx::DT_MINUTE;
    if (unit == "s") return hcx::DT_SECOND;
    if (unit == "ms") return hcx::DT_TIME;
    if (unit == "us" || unit == "ns") return hcx::DT_NANOTIME;
    return std::nullopt;
}

// The time of day `moments` (a datetime64 array) count in, when every one but NaT lies within
// 1970-01-01, as to_pandas() writes a time of day; none otherwise (a moment of another day is a
// date-bearing value, which a time of day refuses).
std::optional<int> timesOfDayIn(const py::array& moments) {
    if (moments.dtype().kind() != 'M') return std::nullopt;
    const py::tuple unit = converter::pyObjs().numpy.attr("datetime_data")(moments.dtype());
    if (unit[1].cast<long long>() != 1) return std::nullopt;
    const std::optional<int> type = timeOfDayOfUnit(unit[0].cast<std::string>());
    if (!type) return std::nullopt;
    const long long perDay = *type == hcx::DT_MINUTE ? 1440LL : *type == hcx::DT_SECOND ? 86400LL
                             : *type == hcx::DT_TIME ? 86400000LL
                             : unit[0].cast<std::string>() == "us" ? 86400000000LL : 86400000000000LL;
    const py::array_t<long long> counts = moments.attr("view")("int64").attr("ravel")();
    const long long* data = counts.data();
    for (py::ssize_t i = 0, n = counts.size(); i < n; ++i) {
        if (data[i] == std::numeric_limits<long long>::min()) continue;  // NaT
        if (data[i] < 0 || data[i] >= perDay) return std::nullopt;
    }
    return type;
}

// Every element of an object column's rows, as one array; none where a row is no list, tuple or
// array (a missing row is refused by the plain reading, naming it).
std::optional<py::array> elementsOfRows(const py::object& rows) {
    const converter::PyObjs& c = converter::pyObjs();
    py::list each;
    for (const py::handle row : rows) {
        if (!PyList_Check(row.ptr()) && !PyTuple_Check(row.ptr()) && !converter::isInstance(row, c.np_ndarray))
            return std::nullopt;
        each.append(row);
    }
    if (each.empty()) return std::nullopt;
    try {
        return py::array(c.numpy.attr("concatenate")(each));
    } catch (const py::error_already_set&) {
        return std::nullopt;
    }
}

bool allTexts(py::handle values) {
    const std::string kind = converter::pyObjs().pandas.attr("api").attr("types").attr("infer_dtype")(
        values, py::arg("skipna") = true).cast<std::string>();
    return kind == "string";
}

}  // namespace

std::optional<converter::Type> ownFrameReading(hcx::DATA_TYPE type, py::handle column) {
    const int element = converter::elementTypeOf(type);
    const bool rows = element != type;
    if (!isTimeOfDay(element) && !isSixteenBytes(element)) return std::nullopt;
    const py::object values = column.attr("to_numpy")();
    if (!converter::isInstance(values, converter::pyObjs().np_ndarray)) return std::nullopt;
    const py::array array = py::reinterpret_borrow<py::array>(values);
    if (rows && array.dtype().kind() != 'O') return std::nullopt;
    const std::optional<py::array> elements = rows ? elementsOfRows(values) : std::optional<py::array>(array);
    if (!elements || elements->size() == 0) return std::nullopt;
    const int offset = rows ? converter::ARRAY_TYPE_OFFSET : 0;
    if (isSixteenBytes(element)) {
        const char kind = elements->dtype().kind();
        if (kind != 'U' && (kind != 'O' || !allTexts(*elements))) return std::nullopt;
        return converter::makeType(type);
    }
    const std::optional<int> timeOfDay = timesOfDayIn(*elements);
    if (!timeOfDay) return std::nullopt;
    return converter::makeType(*timeOfDay + offset);
}

}  // namespace pybind_halcyra
