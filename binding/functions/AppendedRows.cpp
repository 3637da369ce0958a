#include "functions/AppendedRows.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "converter/Converter.h"
#include "converter/Float32Neighbours.h"
#include "converter/NameText.h"
#include "converter/PyObjs.h"
#include "converter/Sequences.h"
#include "converter/SetsDictsTables.h"
#include "converter/TemporalCounts.h"
#include "converter/TypeModelSupport.h"
#include "converter/ValueRefusal.h"
#include "functions/OwnFrameColumns.h"
#include "hcx/Table.h"
#include "hcx/TypeNames.h"
#include "hcx/VectorFactory.h"
#include "wrappers/ItemValues.h"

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

py::object columnAt(py::handle frame, std::size_t position) {
    return frame.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(position))];
}

std::string inferredKind(py::handle frame, std::size_t position) {
    return converter::pyObjs().pandas.attr("api").attr("types").attr("infer_dtype")(
        columnAt(frame, position), py::arg("skipna") = true).cast<std::string>();
}

// A column of integer counts: a NumPy integer dtype, a pandas nullable or ArrowDtype signed integer
// column, or an object column holding only integers (Python's or NumPy's) beside missing values, as
// pandas keeps ints beside None. An object column holding anything else (texts, floats, truth
// values, engine values) is converted as any argument is.
bool isIntegerColumn(py::handle frame, std::size_t position, py::handle dtype) {
    if (!py::isinstance<py::dtype>(dtype)) {
        // Read by the column's type, a nullable Int16 -32768 is a value an INT column holds, not
        // SHORT's null refused.
        if (!py::hasattr(dtype, "kind")) return false;
        return py::str(dtype.attr("kind")).cast<std::string>() == "i";
    }
    const char kind = py::reinterpret_borrow<py::dtype>(dtype).kind();
    if (kind == 'i' || kind == 'u') return true;
    if (kind != 'O') return false;
    // Integers beside other values (truth values, texts) are read for the column too, so that the one
    // the column can't hold is named, as convert_stream_table names it.
    const std::string kindOf = inferredKind(frame, position);
    return kindOf == "integer" || kindOf == "mixed-integer";
}

// The date-bearing column types no finer than a millisecond.
bool isMillisecondOrCoarser(hcx::DATA_TYPE type) {
    switch (type) {
        case hcx::DT_DATE: case hcx::DT_MONTH: case hcx::DT_DATEHOUR: case hcx::DT_DATETIME: case hcx::DT_TIMESTAMP:
            return true;
        default: return false;
    }
}

// A NumPy datetime64[us] column (pandas' unit for dates past 1677-2262) whose every value is a whole
// millisecond: read as TIMESTAMP, it reaches such a column whatever its year, where the
// NANOTIMESTAMP its unit otherwise gives would refuse the year. A finer value keeps that reading,
// and the table refuses it, naming it.
bool isWholeMillisecondsInMicroseconds(py::handle frame, std::size_t position, py::handle dtype) {
    if (!py::isinstance<py::dtype>(dtype)) return false;
    if (py::str(dtype).cast<std::string>() != "datetime64[us]") return false;
    py::module_ numpy = py::module_::import("numpy");
    py::object counts = columnAt(frame, position).attr("to_numpy")().attr("view")("int64");
    py::object nat = numpy.attr("iinfo")("int64").attr("min");
    py::object whole = numpy.attr("logical_or")(counts.attr("__mod__")(1000).attr("__eq__")(0), counts.attr("__eq__")(nat));
    return whole.attr("all")().cast<bool>();
}

// A microsecond column holding a time past NANOTIMESTAMP's range (its first reading), all of whole
// milliseconds: read as TIMESTAMP, which holds each exactly, for the column's own append to judge.
bool microsecondsPastNanoseconds(py::handle frame, std::size_t position, py::handle dtype) {
    if (!py::isinstance<py::dtype>(dtype) || py::reinterpret_borrow<py::dtype>(dtype).kind() != 'M') return false;
    const py::tuple unit = converter::pyObjs().numpy.attr("datetime_data")(dtype);
    if (unit[0].cast<std::string>() != "us" || unit[1].cast<long long>() != 1) return false;
    const py::array_t<long long> counts = columnAt(frame, position).attr("to_numpy")().attr("view")("int64");
    const long long* data = counts.data();
    const long long limit = std::numeric_limits<long long>::max() / 1000;
    bool past = false;
    for (py::ssize_t i = 0, n = counts.size(); i < n; ++i) {
        const long long count = data[i];
        if (count == std::numeric_limits<long long>::min()) continue;  // NaT
        if (count % 1000 != 0) return false;
        past = past || count > limit || count < -limit;
    }
    return past;
}

bool isDecimalColumn(hcx::DATA_TYPE type) {
    return type == hcx::DT_DECIMAL32 || type == hcx::DT_DECIMAL64 || type == hcx::DT_DECIMAL128;
}

// An object column of decimal.Decimal values: read at the column's decimal type, its values of any
// scale are rounded to the column's, as convert_table given that type rounds them.
bool isDecimalObjectColumn(py::handle frame, std::size_t position, py::handle dtype) {
    return py::isinstance<py::dtype>(dtype) && py::reinterpret_borrow<py::dtype>(dtype).kind() == 'O' &&
           inferredKind(frame, position) == "decimal";
}

// The first finite Decimal of an object column that is no whole number, refused naming it as given
// (its own places, past a decimal's 38 as well), at its row of the table's column `name`.
void refuseFirstFraction(hcx::DATA_TYPE type, const std::string& name, py::handle frame, std::size_t position) {
    const py::object decimal = converter::pyObjs().decimal_Decimal;
    const py::list values(columnAt(frame, position).attr("tolist")());
    for (std::size_t row = 0; row < values.size(); ++row) {
        const py::handle value = values[row];
        if (!converter::isInstance(value, decimal) || !py::bool_(value.attr("is_finite")())) continue;
        if (value.equal(value.attr("to_integral_value")())) continue;
        const long long places = -value.attr("as_tuple")().attr("exponent").cast<long long>();
        const std::string holder = places <= 38 ? "DECIMAL128(" + std::to_string(places) + ")" : "";
        throw converter::ValueRefusal(py::str(value).cast<std::string>(),
                                      " is not a whole number, as " + hcx::Util::getDataTypeString(type) + " needs",
                                      holder, holder.empty() ? "no decimal holds its places" : "",
                                      " (column " + name + ", row " + std::to_string(row) + ")");
    }
}

// The type an object column of Decimals is read at for a column of another kind than a decimal:
// the column's own, as convert_table given it reads them (a float its nearest, a text its digits).
// For a truth or integral column a fraction is refused naming it, whatever its places, and the whole
// values are read with no places, so that a finer neighbour never narrows their range.
converter::Type decimalsReadingFor(hcx::DATA_TYPE type, const std::string& name, py::handle frame, std::size_t position) {
    const hcx::DATA_CATEGORY category = hcx::Util::getCategory(type);
    if (category == hcx::LOGICAL || category == hcx::INTEGRAL) {
        refuseFirstFraction(type, name, frame, position);
        return converter::makeType(hcx::DT_DECIMAL128, 0);
    }
    return converter::makeType(type);
}

// A column of truth values (NumPy's, pandas' bool, boolean or ArrowDtype bool, an object column of
// bools): read at a decimal column's type it is refused, as convert_table refuses it, never appended
// as 1 and 0.
bool isTruthColumn(py::handle frame, std::size_t position) { return inferredKind(frame, position) == "boolean"; }

// A seconds column (pandas keeps NumPy's days so too) with a moment past DATETIME's range, its
// first reading: read as TIMESTAMP, which holds each second, for the column's own append to judge.
bool secondsPastDatetime(py::handle frame, std::size_t position, py::handle dtype) {
    if (!py::isinstance<py::dtype>(dtype) || py::reinterpret_borrow<py::dtype>(dtype).kind() != 'M') return false;
    const py::array moments = columnAt(frame, position).attr("to_numpy")();
    const converter::Type datetime(converter::DATETIME, converter::NO_SCALE);
    return converter::naturalTypeOfMoments(moments, datetime).first == converter::TIMESTAMP;
}

bool timeOfDay(hcx::DATA_TYPE type) {
    return type == hcx::DT_SECOND || type == hcx::DT_MINUTE || type == hcx::DT_TIME || type == hcx::DT_NANOTIME;
}

// A datetime column of only NaT: missing values, the nulls of a time-of-day column as of any other
// (read by itself, it would be null moments, which a time-of-day column refuses).
bool onlyNaT(py::handle frame, std::size_t position, py::handle dtype) {
    if (!py::isinstance<py::dtype>(dtype) || py::reinterpret_borrow<py::dtype>(dtype).kind() != 'M') return false;
    return py::bool_(columnAt(frame, position).attr("isna")().attr("all")());
}

bool isNumberColumn(hcx::DATA_TYPE type) {
    switch (hcx::Util::getCategory(type)) {
        case hcx::LOGICAL: case hcx::INTEGRAL: case hcx::FLOATING: case hcx::DENARY: return true;
        default: return false;
    }
}

// An object column of moments, times of day or spans (Python's or pandas'): bound for a number
// column it is read at that column's type, as convert_table given it reads it (refused, naming the
// value), never the engine's cast of each value's own moment.
bool isObjectColumnOfTimes(py::handle frame, std::size_t position, py::handle dtype) {
    if (!py::isinstance<py::dtype>(dtype) || py::reinterpret_borrow<py::dtype>(dtype).kind() != 'O') return false;
    const std::string kind = inferredKind(frame, position);
    return kind == "datetime" || kind == "datetime64" || kind == "date" || kind == "time" || kind == "timedelta" ||
           kind == "timedelta64";
}

// A NumPy datetime64 or timedelta64 column: bound for a number column it is NumPy's own count of its
// unit, as convert_table given that type reads it, never the engine's cast of the moment its unit
// first gives (a microsecond column is NANOTIMESTAMP, whose cast counts nanoseconds).
bool isNumpyTimeColumn(py::handle dtype) {
    if (!py::isinstance<py::dtype>(dtype)) return false;
    const char kind = py::reinterpret_borrow<py::dtype>(dtype).kind();
    return kind == 'M' || kind == 'm';
}

// An object column whose rows are all empty (lists, tuples or arrays of no element), bound for an
// array column: it holds no element to take a type from, so its rows are read for the column's
// element type, as convert_table given that type reads them, never refused as rows of no type.
bool onlyEmptyRows(hcx::DATA_TYPE type, py::handle frame, std::size_t position, py::handle dtype) {
    if (type < hcx::ARRAY_TYPE_BASE) return false;
    if (!py::isinstance<py::dtype>(dtype) || py::reinterpret_borrow<py::dtype>(dtype).kind() != 'O') return false;
    const py::object rows = columnAt(frame, position).attr("to_numpy")();
    if (py::len(rows) == 0) return false;
    for (const py::handle row : rows) {
        if (!converter::_is_Array_Like(row) || PyUnicode_Check(row.ptr()) || PyBytes_Check(row.ptr())) return false;
        if (py::len(row) != 0) return false;
    }
    return true;
}

// The type a frame's column (at `position`) is read at for the table's column `index`, where its own
// dtype would refuse or lose what the column holds; none where the plain reading serves.
std::optional<converter::Type> readingFor(const hcx::Table& table, int index, py::handle frame, std::size_t position,
                                          py::handle dtype) {
    const hcx::DATA_TYPE type = table.getColumnType(index);
    if (isCountColumn(type) && isIntegerColumn(frame, position, dtype)) return converter::makeType(type);
    if (isNumberColumn(type) && (isNumpyTimeColumn(dtype) || isObjectColumnOfTimes(frame, position, dtype)))
        return isDecimalColumn(type) ? converter::makeType(type, table.getColumnExtraParam(index)) : converter::makeType(type);
    if (isMillisecondOrCoarser(type) && isWholeMillisecondsInMicroseconds(frame, position, dtype))
        return converter::makeType(hcx::DT_TIMESTAMP);
    if (hcx::Util::getCategory(type) == hcx::TEMPORAL &&
        (microsecondsPastNanoseconds(frame, position, dtype) || secondsPastDatetime(frame, position, dtype)))
        return converter::makeType(hcx::DT_TIMESTAMP);
    if (timeOfDay(type) && onlyNaT(frame, position, dtype)) return converter::makeType(type);
    if (onlyEmptyRows(type, frame, position, dtype)) return converter::makeType(type, table.getColumnExtraParam(index));
    if (const auto own = ownFrameReading(type, columnAt(frame, position))) return own;
    if (isDecimalColumn(type) && (isDecimalObjectColumn(frame, position, dtype) || isTruthColumn(frame, position)))
        return converter::makeType(type, table.getColumnExtraParam(index));
    if (isDecimalObjectColumn(frame, position, dtype))
        return decimalsReadingFor(type, table.getColumnName(index), frame, position);
    return std::nullopt;
}

// A list or tuple holding a truth value, or a moment or span (NumPy's or Python's), bound for a
// truth, integral or float column: read as a slice write of it reads those values, each as it is
// alone (a truth value is no number and is refused, a moment is its engine moment first, a span is
// refused), as convert_table reads such a list in its dict of columns; the frame pandas would make
// of it reads them as a column of its own unit instead.
bool readAsWrittenValues(py::handle item, hcx::DATA_TYPE type) {
    switch (hcx::Util::getCategory(type)) {
        case hcx::LOGICAL: case hcx::INTEGRAL: case hcx::FLOATING: break;
        default: return false;
    }
    if (!PyList_Check(item.ptr()) && !PyTuple_Check(item.ptr())) return false;
    const converter::PyObjs& c = converter::pyObjs();
    const py::object numpyBool = c.numpy.attr("bool_"), span = c.numpy.attr("timedelta64");
    for (const py::handle element : py::reinterpret_borrow<py::sequence>(item)) {
        const py::object one = converter::_one_Value_Of(element);
        if (PyBool_Check(one.ptr()) || converter::isInstance(one, numpyBool) ||
            converter::isInstance(one, c.np_datetime64) || converter::isInstance(one, span) ||
            converter::isInstance(one, c.datetime_date) || converter::isInstance(one, c.datetime_time) ||
            converter::isInstance(one, c.datetime_timedelta))
            return true;
    }
    return false;
}

// One column of a list of columns: a list, a tuple, a one-dimensional NumPy array or a Series.
bool isGivenColumn(py::handle item) {
    if (PyList_Check(item.ptr()) || PyTuple_Check(item.ptr())) return true;
    if (converter::isInstance(item, converter::pyObjs().pd_Series)) return true;
    return converter::isInstance(item, converter::pyObjs().np_ndarray) &&
           py::int_(item.attr("ndim")).cast<long long>() == 1;
}

// A truth value of Python or NumPy, alone or as a NumPy truth array (a row of them).
bool truthOrTruthRow(py::handle value) {
    const py::object one = converter::_one_Value_Of(value);
    if (PyBool_Check(one.ptr()) || converter::isInstance(one, converter::pyObjs().numpy.attr("bool_"))) return true;
    return converter::isInstance(one, converter::pyObjs().np_ndarray) && converter::dtypeKind(one) == "b";
}

bool timeArrayRow(py::handle row) {
    if (!converter::isInstance(row, converter::pyObjs().np_ndarray)) return false;
    const std::string kind = converter::dtypeKind(row);
    return kind == "M" || kind == "m";
}

// A list or tuple of rows bound for an array column whose rows hold a truth value, or are all NumPy
// moment or span arrays bound for a number array: read as the array vector's row write reads them (a
// list row of a number array refuses a truth value, a NumPy truth row of one is 1 and 0, a decimal
// array refuses both; a NumPy time row is its own count of its unit); an array of any other kind
// (dates, times) refuses a truth value as from_list does, never counting days or milliseconds with
// it. Empty for any other column.
hcx::ConstantSP rowsReadAsRowWrite(py::handle item, hcx::DATA_TYPE type, int scale) {
    if (type < hcx::ARRAY_TYPE_BASE || (!PyList_Check(item.ptr()) && !PyTuple_Check(item.ptr()))) return hcx::ConstantSP();
    const auto element = static_cast<hcx::DATA_TYPE>(type - hcx::ARRAY_TYPE_BASE);
    const hcx::DATA_CATEGORY category = hcx::Util::getCategory(element);
    const bool number = category == hcx::LOGICAL || category == hcx::INTEGRAL || category == hcx::FLOATING ||
                        category == hcx::DENARY;
    bool found = false, timeRows = py::len(item) > 0;
    for (const py::handle given : py::reinterpret_borrow<py::sequence>(item)) {
        const py::object row = converter::_one_Value_Of(given);
        timeRows = timeRows && timeArrayRow(row);
        if (PyList_Check(row.ptr()) || PyTuple_Check(row.ptr())) {
            for (const py::handle value : py::reinterpret_borrow<py::sequence>(row)) found = found || truthOrTruthRow(value);
        } else {
            found = found || truthOrTruthRow(row);
        }
    }
    if (number && timeRows) return toConstantForRows(py::reinterpret_borrow<py::object>(item), type, scale);
    if (!found || element == hcx::DT_BOOL) return hcx::ConstantSP();
    switch (category) {
        case hcx::INTEGRAL: case hcx::FLOATING: case hcx::DENARY:
            return toConstantForRows(py::reinterpret_borrow<py::object>(item), type, scale);
        default:
            converter::Converter::toConstant_Scalar(py::bool_(true), converter::makeType(element, scale), true);
            throw converter::ValueRefusal("True", " must be of " + hcx::Util::getDataTypeString(type) + " type", "", "");
    }
}

// A row of single values (a list, a tuple or a Series, one value per column, none a column itself):
// a truth value bound for a number column is no number, refused as convert_scalar refuses it, never
// appended as 1 or 0 (a truth column keeps it).
void refuseTruthValuesInRow(const hcx::Table& table, py::handle rows) {
    py::object values;
    if (PyList_Check(rows.ptr()) || PyTuple_Check(rows.ptr())) values = py::reinterpret_borrow<py::object>(rows);
    else if (converter::isInstance(rows, converter::pyObjs().pd_Series) && converter::holdsPythonObjects(rows))
        values = rows.attr("tolist")();  // a truth Series is a column of them, 1 and 0 in a number column
    else return;
    const auto items = py::reinterpret_borrow<py::sequence>(values);
    if (static_cast<long long>(items.size()) != static_cast<long long>(table.columns())) return;
    for (const py::handle item : items)
        if (isGivenColumn(item)) return;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const py::object one = converter::_one_Value_Of(items[i]);
        if (!PyBool_Check(one.ptr()) && !converter::isInstance(one, converter::pyObjs().numpy.attr("bool_"))) continue;
        const hcx::DATA_TYPE type = table.getColumnType(static_cast<int>(i));
        switch (hcx::Util::getCategory(type)) {
            case hcx::INTEGRAL: case hcx::FLOATING: case hcx::DENARY:
                converter::Converter::toConstant_Scalar(py::bool_(true),
                                                        converter::makeType(type, table.getColumnExtraParam(static_cast<int>(i))), true);
                break;
            default: break;
        }
    }
}

// A list of columns appended to a table, each column read by the table's column type as the same
// column of a DataFrame is (a datetime64 column into LONG NumPy's count, truth values into a
// decimal column refused); a column the frame reading leaves alone is read as given. Empty when
// `rows` is no such list (the engine then takes or refuses it in its own words).
hcx::ConstantSP columnsReadAsFrame(const hcx::Table& table, py::handle rows) {
    if (!PyList_Check(rows.ptr()) && !PyTuple_Check(rows.ptr())) return hcx::ConstantSP();
    const auto columns = py::reinterpret_borrow<py::sequence>(rows);
    if (columns.size() == 0 || static_cast<long long>(columns.size()) != static_cast<long long>(table.columns()))
        return hcx::ConstantSP();
    for (const py::handle item : columns)
        if (!isGivenColumn(item)) return hcx::ConstantSP();
    std::vector<hcx::ConstantSP> read;
    bool framed = false;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const py::object item = columns[i];
        const std::string name = table.getColumnName(static_cast<int>(i));
        const hcx::DATA_TYPE type = table.getColumnType(static_cast<int>(i));
        const int scale = table.getColumnExtraParam(static_cast<int>(i));
        if (hcx::ConstantSP rows = rowsReadAsRowWrite(item, type, scale)) {
            read.push_back(rows);
            framed = true;
            continue;
        }
        // A NumPy moment or span array is NumPy's own count of its unit, as from_numpy gives it (a
        // frame would hold days and months in seconds).
        if (hcx::ConstantSP counts = timeArrayAsCounts(item, type, scale)) {
            read.push_back(counts);
            framed = true;
            continue;
        }
        if (readAsWrittenValues(item, type)) {
            read.push_back(toConstantForWrite(item, type, table.getColumnExtraParam(static_cast<int>(i))));
            framed = true;
            continue;
        }
        py::object frame;
        try {
            py::dict data;
            data[py::str(name)] = item;
            frame = converter::pyObjs().pandas.attr("DataFrame")(data);
        } catch (const py::error_already_set&) {
            return hcx::ConstantSP();
        }
        const auto given = readingFor(table, static_cast<int>(i), frame, 0, frame.attr("dtypes").attr("iloc")[py::int_(0)]);
        converter::TableChecker checker;
        if (!given || !checker.insert(name, *given)) {
            read.push_back(converter::Converter::toConstant(item));
            continue;
        }
        const hcx::ConstantSP one = converter::Converter::toConstant_Table(frame, checker);
        read.push_back(one->getColumn(0));
        framed = true;
    }
    if (!framed) return hcx::ConstantSP();
    hcx::VectorSP list(hcx::Util::createVector(hcx::DT_ANY, static_cast<hcx::INDEX>(read.size())));
    for (std::size_t i = 0; i < read.size(); ++i) list->set(static_cast<hcx::INDEX>(i), read[i]);
    return list;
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
    // Values appended to a vector are read as its item write reads them: a count appended to a
    // time of day is one within the day (the engine's append would take 90000 round it to 01:00:00),
    // NaT its null.
    if (!target.isNull() && target->getForm() == hcx::DF_VECTOR && !target->isArrayVector() && target->getType() != hcx::DT_ANY) {
        if (hcx::ConstantSP counts = timeArrayAsCounts(py::reinterpret_borrow<py::object>(rows), target->getType(),
                                                      target->getExtraParamForType()))
            return counts;
        return toConstantForWrite(py::reinterpret_borrow<py::object>(rows), target->getType(), target->getExtraParamForType());
    }
    // Rows appended to an array vector are read as its row write reads them.
    if (!target.isNull() && target->isArrayVector())
        return toConstantForRows(py::reinterpret_borrow<py::object>(rows), target->getType(), target->getExtraParamForType());
    if (!target.isNull() && target->getForm() == hcx::DF_TABLE) {
        refuseTruthValuesInRow(static_cast<const hcx::Table&>(*target), rows);
        const hcx::ConstantSP columns = columnsReadAsFrame(static_cast<const hcx::Table&>(*target), rows);
        if (columns) return columns;
    }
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
        const auto given = readingFor(*table, static_cast<int>(i), rows, i, dtypes.attr("iloc")[py::int_(i)]);
        if (!given) continue;
        if (!checker.insert(converter::nameText(labels[i], "column name"), *given))
            return Converter::toConstant(rows);
    }
    if (checker.empty()) return Converter::toConstant(rows);
    return Converter::toConstant_Table(rows, checker);
}

}  // namespace pybind_halcyra
