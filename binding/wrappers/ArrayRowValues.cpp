// How rows given an array vector's item write are read: as one array vector of the type their
// values give, or, when they give none, value by value, each by the element rule at its row.
#include "wrappers/ItemValues.h"

#include <string>
#include <vector>

#include "converter/Converter.h"
#include "converter/Float32Neighbours.h"
#include "converter/PyObjs.h"
#include "converter/Sequences.h"
#include "converter/TypeModelSupport.h"
#include "converter/ValueRefusal.h"
#include "errors/BindExceptions.h"
#include "hcx/ArrayVector.h"
#include "hcx/ColumnCrossing.h"
#include "hcx/Exceptions.h"
#include "hcx/ScalarFactory.h"
#include "hcx/TypeNames.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

namespace pybind_halcyra {

namespace {

// A row of an array vector as a Python value: a list, a tuple or a one-dimensional array.
bool pythonRow(py::handle item) {
    item = converter::_one_Value_Of(item);
    if (PyList_Check(item.ptr()) || PyTuple_Check(item.ptr())) return true;
    return converter::isInstance(item, converter::pyObjs().np_ndarray) &&
           py::int_(item.attr("ndim")).cast<long long>() == 1;
}

// A list or tuple of rows (one at least).
bool allRows(const py::object& value) {
    if (!PyList_CheckExact(value.ptr()) && !PyTuple_CheckExact(value.ptr())) return false;
    const auto items = py::reinterpret_borrow<py::sequence>(value);
    if (items.size() == 0) return false;
    for (const py::handle item : items)
        if (!pythonRow(item)) return false;
    return true;
}

// A list or tuple row holding a truth value of Python or NumPy.
bool listRowsHoldTruthValues(const py::object& rows) {
    const py::object numpyBool = converter::pyObjs().numpy.attr("bool_");
    for (const py::handle given : py::reinterpret_borrow<py::sequence>(rows)) {
        const py::object row = converter::_one_Value_Of(given);
        if (!PyList_Check(row.ptr()) && !PyTuple_Check(row.ptr())) continue;
        for (const py::handle item : py::reinterpret_borrow<py::sequence>(row)) {
            const py::object one = converter::_one_Value_Of(item);
            if (PyBool_Check(one.ptr()) || converter::isInstance(one, numpyBool)) return true;
        }
    }
    return false;
}

long long dimensions(py::handle value) { return py::int_(py::getattr(value, "ndim", py::int_(0))).cast<long long>(); }

bool numberPlace(int type) {
    switch (hcx::Util::getCategory(static_cast<hcx::DATA_TYPE>(type))) {
        case hcx::LOGICAL: case hcx::INTEGRAL: case hcx::FLOATING: case hcx::DENARY: return true;
        default: return false;
    }
}

// Rows (one at least) that are all one-dimensional NumPy datetime64 or timedelta64 arrays.
bool allTimeArrayRows(const py::object& rows) {
    const auto items = py::reinterpret_borrow<py::sequence>(rows);
    if (items.size() == 0) return false;
    for (const py::handle item : items) {
        if (!converter::isInstance(item, converter::pyObjs().np_ndarray) || dimensions(item) != 1) return false;
        const std::string kind = converter::dtypeKind(item);
        if (kind != "M" && kind != "m") return false;
    }
    return true;
}

// Rows given as a two-dimensional NumPy array (one row per line, each of the array's dtype), or as a
// pandas Series or a one-dimensional NumPy object array of rows: the list of them, read as a list of
// rows is; `value` as given otherwise.
py::object rowsAsList(const py::object& value) {
    if (converter::isInstance(value, converter::pyObjs().np_ndarray) && dimensions(value) == 2) return py::list(value);
    if (!converter::holdsPythonObjects(value) || dimensions(value) != 1) return value;
    const py::list items = value.attr("tolist")();
    if (items.size() == 0) return value;
    for (const py::handle item : items)
        if (!pythonRow(item)) return value;
    return items;
}

// A mapping or a set given where a row goes: no row, however many values it holds.
void refuseNoRows(const py::object& value) {
    if (!PyList_Check(value.ptr()) && !PyTuple_Check(value.ptr())) return;
    const auto items = py::reinterpret_borrow<py::sequence>(value);
    for (std::size_t row = 0; row < items.size(); ++row) {
        const py::object item = items[row];
        const bool array = converter::isInstance(item, converter::pyObjs().np_ndarray) && dimensions(item) > 1;
        if (!PyDict_Check(item.ptr()) && !PyAnySet_Check(item.ptr()) && !array) continue;
        converter::_throw_Data_Error("The value " + converter::pyStr(py::repr(item)) + " (at index " + std::to_string(row) +
                                     ") is no row: a row of an array vector is a list, a tuple or a one-dimensional "
                                     "array (or one value, which fills the row).");
    }
}

// One value of a row read alone, as a write of it into a plain vector of the element type reads it.
// A text, or a value no write reads alone, is read by the typed conversion, as from_list with the
// type reads it (a text of a date into DATE[]); its refusal names the value at its row.
hcx::ConstantSP rowValueAlone(py::handle item, int element, int scale, int row) {
    const py::object value = converter::_one_Value_Of(item);
    if (!PyUnicode_Check(value.ptr()) && !PyBytes_Check(value.ptr())) {
        try {
            hcx::ConstantSP alone = toConstantForWrite(value, element, scale);
            if (alone && alone->isScalar()) return alone;
        } catch (const BindDataException&) {
        }
    }
    try {
        return converter::Converter::toConstant_Scalar(value, converter::makeType(element, scale), true);
    } catch (const converter::ValueRefusal& e) {
        e.rethrowAt(row, converter::VectorInfo());
    } catch (const BindDataException& e) {
        std::string reason = e.what();
        if (!reason.empty() && reason.back() == '.') reason.pop_back();
        throw converter::ValueRefusal(converter::pyStr(py::repr(value)), ": " + reason, "", "",
                                      " (at index " + std::to_string(row) + ")");
    }
}

hcx::VectorSP nullsOf(int type, int scale, hcx::INDEX n) {
    hcx::VectorSP nulls(hcx::Util::createVector(static_cast<hcx::DATA_TYPE>(type), n, n, true, scale));
    if (nulls.isNull()) throw hcx::RuntimeException("Can't store " + hcx::Util::getDataTypeString(type) + " values into an array vector.");
    if (n > 0) nulls->fill(0, n, hcx::Util::createNullConstant(type, scale), 0);
    nulls->setContainsNull(n > 0);
    return nulls;
}

// Rows whose values give no one type (a day beside a minute, a number beside a text, Decimals of
// several scales): each value read alone, then the values of each type taken into the element type
// by the element rule, naming the row, as an array vector of that type is, so nothing is cut.
hcx::ConstantSP rowsReadValueByValue(const py::object& value, int type, int scale) {
    const int element = type - hcx::ARRAY_TYPE_BASE;
    std::vector<int> ends;
    std::vector<hcx::ConstantSP> cells;
    int row = 0;
    for (const py::handle given : py::reinterpret_borrow<py::iterable>(value)) {
        // A month or year beside other values of its row is its first day, as in a plain write.
        const py::object one = monthsAsFirstDays(converter::_one_Value_Of(given), element);
        for (const py::handle item : py::reinterpret_borrow<py::iterable>(one))
            cells.push_back(rowValueAlone(item, element, scale, row));
        ends.push_back(static_cast<int>(cells.size()));
        ++row;
    }
    const auto n = static_cast<hcx::INDEX>(cells.size());
    hcx::VectorSP index(hcx::Util::createVector(hcx::DT_INT, static_cast<hcx::INDEX>(ends.size())));
    if (!ends.empty()) index->setInt(0, static_cast<int>(ends.size()), ends.data());
    const hcx::ConstantSP place(hcx::Util::createArrayVector(static_cast<hcx::DATA_TYPE>(type), 0, 0, 0, 0, true, scale));
    hcx::VectorSP result = nullsOf(element, scale, n);
    std::vector<bool> taken(static_cast<std::size_t>(n), false);
    for (hcx::INDEX first = 0; first < n; ++first) {
        const hcx::ConstantSP& lead = cells[static_cast<std::size_t>(first)];
        if (taken[static_cast<std::size_t>(first)] || lead->isNull()) continue;
        const int kind = lead->getType(), kindScale = lead->getExtraParamForType();
        hcx::VectorSP values = nullsOf(kind, kindScale, n);
        std::vector<int> positions;
        for (hcx::INDEX i = first; i < n; ++i) {
            const hcx::ConstantSP& cell = cells[static_cast<std::size_t>(i)];
            if (taken[static_cast<std::size_t>(i)] || cell->isNull() || cell->getType() != kind ||
                cell->getExtraParamForType() != kindScale)
                continue;
            values->set(i, cell);
            positions.push_back(static_cast<int>(i));
            taken[static_cast<std::size_t>(i)] = true;
        }
        hcx::ConstantSP rows(new hcx::FastArrayVector(index, values, false));
        std::string refusal;
        if (hcx::crossIntoVector(*place, rows, refusal) != hcx::VectorCrossing::TAKEN) throw hcx::RuntimeException(refusal);
        const hcx::VectorSP& crossed = static_cast<hcx::FastArrayVector&>(*rows).getValueVector();
        hcx::VectorSP at(hcx::Util::createVector(hcx::DT_INT, static_cast<hcx::INDEX>(positions.size())));
        at->setInt(0, static_cast<int>(positions.size()), positions.data());
        if (crossed->getType() != element || !result->set(at, crossed->get(at)))
            throw hcx::RuntimeException("Can't store " + hcx::Util::getDataTypeString(kind) + " values into a " +
                                        hcx::Util::getDataTypeString(type) + " VECTOR.");
    }
    return hcx::ConstantSP(new hcx::FastArrayVector(index, result, false));
}

// Whether rows read as one array vector of temporal or integral values are refused by a place of
// `type`; `rows` then holds them crossed into it where they are not.
bool readAloneWhereRefused(hcx::ConstantSP& rows, int type, int scale) {
    if (!rows->isArrayVector()) return false;
    const int kind = rows->getType() - hcx::ARRAY_TYPE_BASE;
    const hcx::DATA_CATEGORY category = hcx::Util::getCategory(static_cast<hcx::DATA_TYPE>(kind));
    if (category != hcx::TEMPORAL && category != hcx::INTEGRAL) return false;
    const hcx::ConstantSP place(hcx::Util::createArrayVector(static_cast<hcx::DATA_TYPE>(type), 0, 0, 0, 0, true, scale));
    std::string refusal;
    return hcx::crossIntoVector(*place, rows, refusal) != hcx::VectorCrossing::TAKEN;
}

// The one value given a row that it fills: a Python value, or a list, tuple or one-dimensional
// array of one value (no row); empty for anything else (rows, engine vectors, mappings).
py::object oneValueFillingRow(const py::object& given) {
    py::object one = converter::_one_Value_Of(given);
    if (pythonRow(one)) {
        if (py::len(one) != 1) return py::object();
        one = converter::_one_Value_Of(py::reinterpret_borrow<py::sequence>(one)[0]);
        if (pythonRow(one)) return py::object();
    }
    hcx::ConstantSP held;
    if (converter::_try_Get_Constant(one, held) && !held.isNull() && !held->isScalar()) return py::object();
    if (PyDict_Check(one.ptr()) || PyAnySet_Check(one.ptr()) || dimensions(one) > 0) return py::object();
    return one;
}

}  // namespace

hcx::ConstantSP engineVectorAsOneRow(const py::object& value) {
    hcx::ConstantSP held;
    if (!converter::_try_Get_Constant(value, held) || held.isNull() || held->getForm() != hcx::DF_VECTOR ||
        held->isArrayVector() || held->size() < 2)
        return hcx::ConstantSP();
    // Only the kinds an array vector holds (never texts or an ANY vector).
    switch (hcx::Util::getCategory(static_cast<hcx::DATA_TYPE>(held->getType()))) {
        case hcx::LOGICAL: case hcx::INTEGRAL: case hcx::FLOATING: case hcx::TEMPORAL: case hcx::DENARY: break;
        default: return hcx::ConstantSP();
    }
    hcx::VectorSP end(hcx::Util::createVector(hcx::DT_INT, 1));
    end->setInt(0, static_cast<int>(held->size()));
    const hcx::VectorSP values = static_cast<const hcx::Vector&>(*held).getValue(held->size());
    return hcx::ConstantSP(new hcx::FastArrayVector(end, values, false));
}

py::object asOneRow(const py::object& value) {
    const py::object one = converter::_one_Value_Of(value);
    if (!pythonRow(one) || py::len(one) < 2) return value;
    for (const py::handle item : py::reinterpret_borrow<py::iterable>(one))
        if (pythonRow(item)) return value;
    return py::make_tuple(one);
}

hcx::ConstantSP toConstantForOneRow(const py::object& given, int type, int scale) {
    // A NumPy moment or span array of one value is a row of its counts, as from_list reads it.
    if (numberPlace(type - hcx::ARRAY_TYPE_BASE) && allTimeArrayRows(py::make_tuple(given)))
        return toConstantForRows(py::make_tuple(given), type, scale);
    const py::object one = oneValueFillingRow(given);
    if (!one) return toConstantForRows(asOneRow(given), type, scale);
    // Read as the row [one] is at a slice, then taken as that one value, which fills the row.
    const hcx::ConstantSP rows = toConstantForRows(py::make_tuple(py::make_tuple(one)), type, scale);
    if (rows->isArrayVector() && rows->size() == 1) {
        const hcx::VectorSP& values = static_cast<hcx::FastArrayVector&>(*rows).getValueVector();
        if (values->size() == 1) return values->get(0);
    }
    return toConstantForRows(given, type, scale);
}

hcx::ConstantSP toConstantForRows(const py::object& given, int type, int scale) {
    const py::object value = rowsAsList(given);
    refuseNoRows(value);
    if (!allRows(value)) return toConstantForWrite(value, hcx::DT_VOID, scale);
    // Read as one array vector of the type its values give, FLOAT by float32 values only where no
    // integer beside them would round; the write then takes each row by the element rule (1.5 into
    // INT[] refused at its row, a float32 1.5 into DOUBLE[] 1.5), as it takes an array vector.
    const auto readAsOne = [&value] {
        const converter::ReadForTypedPlace typedPlace;
        return converter::Converter::toConstant_Vector(value, converter::TYPE_UNKNOWN, converter::CK_ARRAYVECTOR,
                                                       converter::VectorInfo(), false);
    };
    // A Python or NumPy truth value in a list or tuple row of a number array is no number: read alone,
    // it is refused at its row, as ArrayVector.from_list refuses it (a NumPy truth array row is a
    // column of them, 1 and 0 there).
    if (integralOrFloatPlace(type - hcx::ARRAY_TYPE_BASE) && listRowsHoldTruthValues(value))
        return rowsReadValueByValue(value, type, scale);
    // NumPy datetime64 or timedelta64 rows of a number array are NumPy's own count of their unit, as
    // ArrayVector.from_list gives them (read as one array they would be moments first, then cast).
    if (numberPlace(type - hcx::ARRAY_TYPE_BASE) && allTimeArrayRows(value))
        return converter::Converter::toConstant_Vector(value, converter::makeType(type, scale), converter::CK_ARRAYVECTOR,
                                                       converter::VectorInfo(), false);
    hcx::ConstantSP rows;
    try {
        rows = readAsOne();
    } catch (const BindDataException&) {
        // Rows whose values give no one type are read value by value.
        return rowsReadValueByValue(value, type, scale);
    }
    // Rows of truth values only into decimals: each read alone, as a plain decimal vector's write
    // reads it (a Python truth value refused, never crossed in as 1 or 0).
    if (rows->getType() == hcx::DT_BOOL + hcx::ARRAY_TYPE_BASE && hcx::isDecimalType(type - hcx::ARRAY_TYPE_BASE))
        return rowsReadValueByValue(value, type, scale);
    if (!readAloneWhereRefused(rows, type, scale)) return rows;
    // Moments and counts the place refuses as one array vector (a moment into NANOTIME[], NaT into
    // SECOND[], INT's least value into INT[]) are read value by value as a plain write of the element
    // type reads them (its time of day, a null); what that refuses too, the write refuses in its own
    // words.
    try {
        return rowsReadValueByValue(value, type, scale);
    } catch (const BindBaseException&) {
    } catch (const hcx::RuntimeException&) {
    }
    return readAsOne();
}

}  // namespace pybind_halcyra
