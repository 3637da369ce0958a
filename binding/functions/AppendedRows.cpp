#include "functions/AppendedRows.h"

#include <pybind11/numpy.h>

#include "converter/Converter.h"
#include "converter/Float32Neighbours.h"
#include "converter/NameText.h"
#include "converter/PyObjs.h"
#include "converter/SetsDictsTables.h"
#include "converter/TypeModelSupport.h"
#include "hcx/Table.h"

namespace pybind_halcyra {

namespace {

// The column types whose least value is their null, and which an integer count fills (BOOL's
// marker is -128, beside 1 and 0).
bool isCountColumn(hcx::DATA_TYPE type) {
    switch (type) {
        case hcx::DT_BOOL: case hcx::DT_CHAR: case hcx::DT_SHORT: case hcx::DT_INT: case hcx::DT_LONG:
        case hcx::DT_DATE: case hcx::DT_MONTH: case hcx::DT_TIME: case hcx::DT_MINUTE: case hcx::DT_SECOND:
        case hcx::DT_DATETIME: case hcx::DT_TIMESTAMP: case hcx::DT_NANOTIME: case hcx::DT_NANOTIMESTAMP:
        case hcx::DT_DATEHOUR: return true;
        default: return false;
    }
}

// A column of integer counts: a NumPy integer dtype, or an object column holding only integers
// (Python's or NumPy's) beside missing values, as pandas keeps ints beside None. pandas' nullable
// integers keep their own reading (they refuse a least value), and an object column holding
// anything else (texts, floats, truth values, engine values) is converted as any argument is.
bool isIntegerColumn(py::handle frame, std::size_t position, py::handle dtype) {
    if (!py::isinstance<py::dtype>(dtype)) return false;
    const char kind = py::reinterpret_borrow<py::dtype>(dtype).kind();
    if (kind == 'i' || kind == 'u') return true;
    if (kind != 'O') return false;
    py::object column = frame.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(position))];
    py::object inferred = converter::pyObjs().pandas.attr("api").attr("types").attr("infer_dtype")(column, py::arg("skipna") = true);
    return inferred.cast<std::string>() == "integer";
}

}  // namespace

bool appendsToFirstArgument(const std::string& functionName) {
    return functionName == "append!" || functionName == "appendMsg";
}

hcx::ConstantSP toAppendedRows(const hcx::ConstantSP& target, py::handle rows) {
    using converter::Converter;
    // The rows are bound for the target's typed columns: float32 values beside integers are read
    // for them, never refused for FLOAT's.
    const converter::ReadForTypedPlace typedPlace;
    if (target.isNull() || target->getForm() != hcx::DF_TABLE ||
        !converter::isInstance(rows, converter::pyObjs().pd_DataFrame)) {
        return Converter::toConstant(rows);
    }
    auto* table = static_cast<hcx::Table*>(target.get());
    py::list labels(rows.attr("columns"));
    // The engine appends by position: a frame of another width is refused there, in its words.
    if (static_cast<long long>(labels.size()) != static_cast<long long>(table->columns()))
        return Converter::toConstant(rows);
    py::object dtypes = rows.attr("dtypes");
    converter::TableChecker checker;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // Names the plain conversion refuses are refused there.
        if (!PyUnicode_Check(labels[i].ptr())) return Converter::toConstant(rows);
        const hcx::DATA_TYPE type = table->getColumnType(static_cast<int>(i));
        if (!isCountColumn(type) || !isIntegerColumn(rows, i, dtypes.attr("iloc")[py::int_(i)])) continue;
        if (!checker.insert(converter::nameText(labels[i], "column name"), converter::makeType(type)))
            return Converter::toConstant(rows);
    }
    if (checker.empty()) return Converter::toConstant(rows);
    return Converter::toConstant_Table(rows, checker);
}

}  // namespace pybind_halcyra
