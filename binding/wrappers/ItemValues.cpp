// How a Python value given to an item write, a key or `in` is converted for the place it goes to:
// typed where the place's type keeps what the untyped conversion would cut (nanoseconds, a
// Decimal's digits), untyped otherwise, so that no element is taken as it would not be alone.
#include "wrappers/ItemValues.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "converter/Converter.h"
#include "converter/Float32Neighbours.h"
#include "converter/NumpyArrays.h"
#include "converter/PyObjs.h"
#include "converter/Sequences.h"
#include "converter/TypeModelSupport.h"
#include "converter/ValueRefusal.h"
#include "errors/BindExceptions.h"
#include "hcx/ColumnCrossing.h"
#include "hcx/Scalar.h"
#include "hcx/ScalarFactory.h"
#include "hcx/TypeNames.h"
#include "hcx/Vector.h"
#include "wrappers/TimeOfDayCounts.h"

namespace pybind_halcyra {

namespace {

// Every element of a list or tuple (one at least) passes `test`.
template <class Test>
bool allItems(const py::object& value, const Test& test) {
    const bool list = PyList_CheckExact(value.ptr()), tuple = PyTuple_CheckExact(value.ptr());
    if (!list && !tuple) return false;
    const Py_ssize_t n = list ? PyList_GET_SIZE(value.ptr()) : PyTuple_GET_SIZE(value.ptr());
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = list ? PyList_GET_ITEM(value.ptr(), i) : PyTuple_GET_ITEM(value.ptr(), i);
        // A 0-dimensional array stands as its one value, as the conversion of the list reads it.
        if (!test(converter::_one_Value_Of(item))) return false;
    }
    return n > 0;
}

// What a NANOTIMESTAMP place takes as a moment: a datetime (a pandas.Timestamp), a datetime64 or NaT.
bool momentLike(py::handle value) {
    const converter::PyObjs& c = converter::pyObjs();
    return converter::isInstance(value, c.datetime_datetime) || converter::isInstance(value, c.np_datetime64) ||
           converter::isInstance(value, c.pd_NaT_type);
}

// pandas.NaT, or a NumPy datetime64 NaT.
bool natLike(py::handle value) {
    const converter::PyObjs& c = converter::pyObjs();
    if (converter::isInstance(value, c.pd_NaT_type)) return true;
    return converter::isInstance(value, c.np_datetime64) && py::bool_(c.numpy.attr("isnat")(value));
}

// A datetime64 counting months or years.
bool monthsOrYears(py::handle value) {
    if (!converter::isInstance(value, converter::pyObjs().np_datetime64)) return false;
    const std::string unit = py::str(converter::pyObjs().numpy.attr("datetime_data")(value.attr("dtype"))[py::int_(0)]);
    return unit == "M" || unit == "Y";
}

}  // namespace

py::object monthsAsFirstDays(const py::object& value, int type) {
    if (type != hcx::DT_DATE && type != hcx::DT_DATETIME && type != hcx::DT_DATEHOUR && type != hcx::DT_TIMESTAMP &&
        type != hcx::DT_NANOTIMESTAMP)
        return value;
    bool months = false, others = false, datetimes = false, dates = false;
    allItems(value, [&](py::handle item) {
        (monthsOrYears(item) ? months : others) = true;
        datetimes = datetimes || converter::isInstance(item, converter::pyObjs().datetime_datetime);
        dates = dates || converter::isInstance(item, converter::pyObjs().datetime_date);
        return true;
    });
    if (!months || !others) return value;
    // The first day in the kind of the moments beside it, so that the list stays of one kind.
    const char* unit = datetimes ? "datetime64[us]" : "datetime64[D]";
    const auto given = py::reinterpret_borrow<py::sequence>(value);
    py::list items;
    for (std::size_t i = 0, n = given.size(); i < n; ++i) {
        const py::object item = given[i], one = converter::_one_Value_Of(item);
        if (!monthsOrYears(one)) {
            items.append(item);
            continue;
        }
        const py::object day = one.attr("astype")(unit);
        items.append(datetimes || dates ? day.attr("item")() : day);
    }
    return items;
}

namespace {

// What a NANOTIME place takes as a time of day: a time, or a moment read for it.
bool timeOfDayLike(py::handle value) {
    return converter::isInstance(value, converter::pyObjs().datetime_time) || momentLike(value);
}

// NumPy's number classes, looked up once per list.
struct NumpyNumbers {
    py::object integer = converter::pyObjs().numpy.attr("integer");
    py::object floating = converter::pyObjs().numpy.attr("floating");
};

// A count of Python or NumPy, never a truth value (NumPy's bool is no integer).
bool countItem(py::handle item, const NumpyNumbers& numpy) {
    return (PyLong_Check(item.ptr()) && !PyBool_Check(item.ptr())) || converter::isInstance(item, numpy.integer);
}

bool floatItem(py::handle item, const NumpyNumbers& numpy) {
    return PyFloat_Check(item.ptr()) || converter::isInstance(item, numpy.floating);
}

// A missing value beside others: None or pandas.NA.
bool missingItem(py::handle item) {
    return item.is_none() || converter::isInstance(item, converter::pyObjs().pd_NA_type);
}

// Texts, bytes and missing values (None, pandas.NA, NaN, NaT), as a list or tuple, or as a
// one-dimensional NumPy object array or pandas object Series: what a BLOB place takes as from_list
// and from_numpy with BLOB convert them, each text whole.
bool blobTexts(const py::object& value) {
    const auto textOrMissing = [](py::handle item) {
        return PyUnicode_Check(item.ptr()) || PyBytes_Check(item.ptr()) || converter::_is_Null_Like(item);
    };
    if (allItems(value, textOrMissing)) return true;
    if (!converter::holdsPythonObjects(value) || py::int_(py::getattr(value, "ndim", py::int_(0))).cast<long long>() != 1)
        return false;
    return allItems(value.attr("tolist")(), textOrMissing);
}

// What a number place refuses alone but the typed conversion of a list would take: a text (read as a
// number) and NaT (read as a null).
bool refusedBesideNumbers(py::handle item) {
    return PyUnicode_Check(item.ptr()) || PyBytes_Check(item.ptr()) ||
           converter::isInstance(item, converter::pyObjs().pd_NaT_type) ||
           converter::isInstance(item, converter::pyObjs().np_datetime64);
}

// A list or tuple holding a Decimal, given a decimal or float place, converted with the place's type
// as Vector.from_list takes it: untyped, Decimals of several exponents, or beside a NumPy number, make
// a list of mixed values, and a positive exponent has no DECIMAL128 scale. A text or a NaT among them
// is refused as it is alone (the typed conversion would read it as a number or a null): it is what is
// written. Empty for any other value.
hcx::ConstantSP decimalListFor(const py::object& value, const converter::Type& place) {
    bool decimal = false;
    py::object refused;
    const bool list = allItems(value, [&](py::handle item) {
        if (converter::isInstance(item, converter::pyObjs().decimal_Decimal)) decimal = true;
        else if (!refused && refusedBesideNumbers(item)) refused = py::reinterpret_borrow<py::object>(item);
        return true;
    });
    if (!list || !decimal) return hcx::ConstantSP();
    if (refused) return converter::Converter::toConstant(refused);
    return converter::Converter::toConstant_Vector(value, place, converter::CK_VECTOR, converter::VectorInfo(), false);
}

// How a list or tuple stands in a nanosecond place beside the moments (or times of day) `test` takes.
enum class NanoList { Other, Typed, FloatBeside };

// Typed when its other elements convert with the place's type as each would alone: Nones, nulls
// (pandas.NA, NaT) and counts (Python or NumPy integers). A float beside a moment is refused, as it is
// alone; untyped, the list would first be a millisecond TIMESTAMP and cut the moment's nanoseconds.
template <class Test>
NanoList nanoListOf(const py::object& value, const Test& test, py::object& floatBeside) {
    const NumpyNumbers numpy;
    bool moment = false, other = false;
    const bool any = allItems(value, [&](py::handle item) {
        if (test(item)) {
            moment = true;
        } else if (floatItem(item, numpy)) {
            if (!floatBeside) floatBeside = py::reinterpret_borrow<py::object>(item);
        } else if (!missingItem(item) && !countItem(item, numpy)) {
            other = true;
        }
        return true;
    });
    if (!any || !moment || other) return NanoList::Other;
    return floatBeside ? NanoList::FloatBeside : NanoList::Typed;
}

// A nanosecond place's list, typed or refused by its float as above; empty for any other list.
template <class Test>
hcx::ConstantSP nanoListFor(const py::object& value, const Test& test, const converter::Type& nanos) {
    py::object floatBeside;
    switch (nanoListOf(value, test, floatBeside)) {
        case NanoList::Typed:
            return converter::Converter::toConstant_Vector(value, nanos, converter::CK_VECTOR, converter::VectorInfo(),
                                                           false);
        case NanoList::FloatBeside:
            // The float is what the write then stores, so the list is refused in the float's own words.
            return converter::Converter::toConstant(floatBeside);
        case NanoList::Other:
            break;
    }
    return hcx::ConstantSP();
}

// A Python int past 64 bits, which the untyped reading refuses as past LONG.
bool intPastLong(py::handle item) {
    if (!PyLong_Check(item.ptr()) || PyBool_Check(item.ptr())) return false;
    int overflow = 0;
    PyLong_AsLongLongAndOverflow(item.ptr(), &overflow);
    return overflow != 0;
}

// An int past 64 bits given a float or decimal place, alone or in a list of numbers, read with the
// place's type (a decimal at the place's scale where the write gives it, so that a refusal names the
// place, else at 0: the write then takes it to the place's scale), as convert_scalar and from_list
// with the type read it; those places hold it (a float its nearest). Empty for any other value,
// which the untyped reading takes.
hcx::ConstantSP intsPastLongFor(const py::object& value, int type, int scale = 0) {
    if (type != hcx::DT_FLOAT && type != hcx::DT_DOUBLE && !hcx::isDecimalType(type)) return hcx::ConstantSP();
    const converter::Type place = converter::makeType(type, hcx::isDecimalType(type) ? scale : 0);
    if (intPastLong(value)) return converter::Converter::toConstant_Scalar(value, place, true);
    const NumpyNumbers numpy;
    bool past = false;
    const auto number = [&](py::handle item) {
        past = past || intPastLong(item);
        return countItem(item, numpy) || floatItem(item, numpy) || missingItem(item);
    };
    if (!allItems(value, number) || !past) return hcx::ConstantSP();
    return converter::Converter::toConstant_Vector(value, place, converter::CK_VECTOR, converter::VectorInfo(), false);
}

// A truth value of Python or NumPy (a truth array or Series too, or a list, tuple or object array
// holding one) is no number a decimal place holds: refused in convert_scalar's words, as every typed
// conversion to a decimal type refuses it. (An engine BOOL is the engine's own value, cast as such.)
void refuseTruthValuesForDecimal(const py::object& value, int type) {
    const auto truth = [](py::handle item) { return PyBool_Check(item.ptr()) || converter::dtypeKind(item) == "b"; };
    bool found = truth(value);
    const auto note = [&](py::handle item) {
        found = found || truth(item);
        return true;
    };
    if (!found && !allItems(value, note) && converter::holdsPythonObjects(value) &&
        py::int_(py::getattr(value, "ndim", py::int_(0))).cast<long long>() == 1)
        allItems(value.attr("tolist")(), note);
    if (found) converter::Converter::toConstant_Scalar(py::bool_(true), converter::makeType(type, 0), true);
}

}  // namespace

bool integralOrFloatPlace(int type) {
    switch (type) {
        case hcx::DT_CHAR: case hcx::DT_SHORT: case hcx::DT_INT: case hcx::DT_LONG: case hcx::DT_FLOAT:
        case hcx::DT_DOUBLE: return true;
        default: return false;
    }
}

void refuseTruthValuesForNumber(const py::object& value, int type) {
    if (!integralOrFloatPlace(type)) return;
    const py::object numpyBool = converter::pyObjs().numpy.attr("bool_");
    const auto truth = [&](py::handle item) {
        return PyBool_Check(item.ptr()) || converter::isInstance(item, numpyBool);
    };
    bool found = truth(value);
    if (!found)
        allItems(value, [&](py::handle item) {
            found = found || truth(item);
            return true;
        });
    if (found) converter::Converter::toConstant_Scalar(py::bool_(true), converter::makeType(type), true);
}

// A datetime (a pandas.Timestamp too) in a list or tuple given a truth, integral or float place: refused
// as from_list given the place's type refuses it. Read untyped, the list would count it in a unit its
// neighbours choose (milliseconds, or nanoseconds once any has a digit below the millisecond).
void refuseDatetimesInListForNumber(const py::object& value, int type) {
    switch (hcx::Util::getCategory(static_cast<hcx::DATA_TYPE>(type))) {
        case hcx::LOGICAL: case hcx::INTEGRAL: case hcx::FLOATING: break;
        default: return;
    }
    const py::object datetime = converter::pyObjs().datetime_datetime;
    allItems(value, [&](py::handle item) {
        if (converter::isInstance(item, datetime))
            converter::Converter::toConstant_Scalar(py::reinterpret_borrow<py::object>(item), converter::makeType(type), true);
        return true;
    });
}

namespace {

// The null marker of a type narrower than a Python int's (−128 for BOOL and CHAR, −32768 for SHORT,
// −2**31 for INT and the 32-bit temporal types); 0 for a type whose marker is LONG's or that has none.
long long narrowNullMarker(int type) {
    switch (type) {
        case hcx::DT_BOOL: case hcx::DT_CHAR: return -128;
        case hcx::DT_SHORT: return -32768;
        case hcx::DT_INT: case hcx::DT_DATE: case hcx::DT_MONTH: case hcx::DT_TIME: case hcx::DT_MINUTE:
        case hcx::DT_SECOND: case hcx::DT_DATETIME: case hcx::DT_DATEHOUR:
            return -2147483648LL;
        default: return 0;
    }
}

// A Python or NumPy integer (never a truth value) equal to `marker`.
bool integerEqualTo(py::handle value, long long marker) {
    const bool python = PyLong_Check(value.ptr()) && !PyBool_Check(value.ptr());
    if (!python && !converter::isInstance(value, converter::pyObjs().numpy.attr("integer"))) return false;
    int overflow = 0;
    const long long held = PyLong_AsLongLongAndOverflow(py::int_(py::reinterpret_borrow<py::object>(value)).ptr(), &overflow);
    if (held == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    return overflow == 0 && held == marker;
}

// Python forms that mark a missing value with their dtype's least value, and so read an integer equal
// to the least value of the type given as that type's null: a list, a tuple, a plain NumPy integer
// array (a masked one, a nullable column say what is missing by their mask).
bool marksNullByValue(const py::object& value) {
    if (PyList_Check(value.ptr()) || PyTuple_Check(value.ptr())) return true;
    return Py_TYPE(value.ptr()) == reinterpret_cast<PyTypeObject*>(converter::pyObjs().np_ndarray.ptr()) &&
           converter::dtypeKind(value) == "i";
}

// An engine integer in a list is taken as it is alone: one equal to the least value of `type` is no
// null marker of its own type, and alone it is refused, so it is refused at its place here too.
void refuseEngineMarkerAt(const py::sequence& items, hcx::INDEX position, int type) {
    const py::object item = converter::_one_Value_Of(items[static_cast<std::size_t>(position)]);
    hcx::ConstantSP held;
    if (!converter::_try_Get_Constant(item, held)) return;
    try {
        converter::Converter::toConstant_Scalar(item, converter::makeType(type), true);
    } catch (const BindDataException& e) {
        converter::placeEngineRefusal(e, item, static_cast<int>(position), converter::VectorInfo());
        throw;
    }
}

// The integers of `converted` (a fresh vector converted from `value`) equal to the least value of
// `type`, made its nulls, block-wise: convert_scalar and from_list read them so given the type.
hcx::ConstantSP leastValuesAsNulls(const py::object& value, int type, hcx::ConstantSP converted) {
    const long long marker = narrowNullMarker(type);
    if (marker == 0 || !converted) return converted;
    if (converted->isScalar()) {
        if (integerEqualTo(value, marker)) return hcx::Util::createNullConstant(type);
        return converted;
    }
    if (!converted->isVector() || converted->isArrayVector() || !marksNullByValue(value)) return converted;
    auto& vector = static_cast<hcx::Vector&>(*converted);
    // Values of several kinds (a count beside a date): each integer judged as it stands alone.
    if (converted->getType() == hcx::DT_ANY && (PyList_Check(value.ptr()) || PyTuple_Check(value.ptr()))) {
        const auto items = py::reinterpret_borrow<py::sequence>(value);
        if (static_cast<hcx::INDEX>(items.size()) != vector.size()) return converted;
        for (hcx::INDEX i = 0; i < vector.size(); ++i)
            if (integerEqualTo(converter::_one_Value_Of(items[static_cast<std::size_t>(i)]), marker))
                vector.set(i, hcx::Util::createNullConstant(type));
        return converted;
    }
    if (hcx::Util::getCategory(converted->getType()) != hcx::INTEGRAL || narrowNullMarker(converted->getType()) == marker)
        return converted;
    const bool sequence = PyList_Check(value.ptr()) || PyTuple_Check(value.ptr());
    constexpr int BLOCK = 1024;
    long long counts[BLOCK];
    for (hcx::INDEX start = 0, n = vector.size(); start < n; start += BLOCK) {
        const int count = static_cast<int>(std::min<hcx::INDEX>(BLOCK, n - start));
        if (!vector.getLong(start, count, counts)) return converted;
        for (int k = 0; k < count; ++k) {
            if (counts[k] != marker) continue;
            if (sequence) refuseEngineMarkerAt(py::reinterpret_borrow<py::sequence>(value), start + k, type);
            vector.setNull(start + k);
            vector.setContainsNull(true);
        }
    }
    return converted;
}

bool timeOfDayType(int type) {
    return type == hcx::DT_SECOND || type == hcx::DT_MINUTE || type == hcx::DT_TIME || type == hcx::DT_NANOTIME;
}

// Every element of a vector is null, judged block-wise.
bool onlyNulls(const hcx::Constant& vector) {
    constexpr int BLOCK = 1024;
    char valid[BLOCK];
    for (hcx::INDEX start = 0, n = vector.size(); start < n; start += BLOCK) {
        const int count = static_cast<int>(std::min<hcx::INDEX>(BLOCK, n - start));
        if (!vector.isValid(start, count, valid)) return false;
        if (std::any_of(valid, valid + count, [](char v) { return v != 0; })) return false;
    }
    return true;
}

// Python's NaT is missing, the null of a time of day, in a list, an array or a Series as alone:
// untyped, values that are only NaT (and None) are a vector of null moments, which no time-of-day
// place takes. An engine vector keeps its own kind, refused by it.
hcx::ConstantSP missingMomentsAsTimesOfDay(const py::object& value, int type, const hcx::ConstantSP& converted) {
    hcx::ConstantSP held;
    if (!timeOfDayType(type) || converted.isNull() || !converted->isVector() || converted->isArrayVector() ||
        converted->getCategory() != hcx::TEMPORAL || !hcx::temporalKindsDiffer(type, converted->getType()) ||
        converter::_try_Get_Constant(value, held) || !onlyNulls(*converted))
        return converted;
    return converter::_cross_Constant(converted, converter::makeType(type));
}

}  // namespace

// A Python time given a nanosecond element or key, as the typed conversion takes it: a datetime
// (a pandas.Timestamp) given NANOTIMESTAMP and a time given NANOTIME keep their digits past the
// millisecond, which the untyped conversion (a millisecond TIMESTAMP or TIME first) would cut; a
// list or tuple of them alike, as Vector.from_list with the type. A datetime, datetime64 or NaT
// given NANOTIME is its time of day, alone or in a list, as from_list and convert_scalar take it.
hcx::ConstantSP toConstantFor(const py::object& given, int type) {
    const converter::PyObjs& c = converter::pyObjs();
    const py::object value = monthsAsFirstDays(given, type);
    // Float32 values beside integers are read for the place's type, never refused for FLOAT's.
    std::optional<converter::ReadForTypedPlace> typedPlace;
    if (type != hcx::DT_VOID) typedPlace.emplace();
    if (type == hcx::DT_NANOTIMESTAMP) {
        const converter::Type nanos(converter::NANOTIMESTAMP, 0);
        if (converter::isInstance(value, c.datetime_datetime))
            return converter::Converter::toConstant_Scalar(value, nanos, true);
        // A date too: alone it is its midnight. A datetime64 of months or years is read by its own
        // unit, as alone: its first moment, which the typed list would refuse.
        const auto moment = [&](py::handle item) {
            return (momentLike(item) && !monthsOrYears(item)) || converter::isInstance(item, c.datetime_date);
        };
        if (hcx::ConstantSP list = nanoListFor(value, moment, nanos)) return list;
    }
    // NaT is missing, the null of any time of day, as convert_scalar takes it; untyped it would be
    // a NANOTIMESTAMP, no time of day.
    if ((type == hcx::DT_SECOND || type == hcx::DT_MINUTE || type == hcx::DT_TIME) && natLike(value))
        return converter::Converter::toConstant_Scalar(value, converter::makeType(type), true);
    if (type == hcx::DT_NANOTIME) {
        const converter::Type nanos(converter::NANOTIME, 0);
        if (timeOfDayLike(value)) return converter::Converter::toConstant_Scalar(value, nanos, true);
        if (hcx::ConstantSP list = nanoListFor(value, timeOfDayLike, nanos)) return list;
    }
    if (hcx::isDecimalType(type)) refuseTruthValuesForDecimal(value, type);
    if (hcx::ConstantSP ints = intsPastLongFor(value, type)) return ints;
    // A Decimal given a float place is its nearest float, as convert_scalar takes it; untyped it
    // would first have to be a DECIMAL128, which refuses more than 38 places or a positive exponent.
    if (type == hcx::DT_FLOAT || type == hcx::DT_DOUBLE) {
        const converter::Type real(type == hcx::DT_FLOAT ? converter::FLOAT : converter::DOUBLE, 0);
        const auto isDecimal = [&](py::handle item) { return converter::isInstance(item, c.decimal_Decimal); };
        if (isDecimal(value)) return converter::Converter::toConstant_Scalar(value, real, true);
        if (hcx::ConstantSP list = decimalListFor(value, real)) return list;
    }
    return leastValuesAsNulls(value, type, missingMomentsAsTimesOfDay(value, type, converter::Converter::toConstant(value)));
}

// A value written into a decimal place: a Decimal (or a list holding one) is converted at the place's
// scale, as from_list with the type takes it. Untyped, a positive exponent (1E+2) has no DECIMAL128
// scale, and Decimals of several exponents in one list would make a list of mixed values. (`in` keeps
// the Decimal exact instead: it looks for the value, not its rounding.)
namespace {

// NaT alone, or NaTs beside Nones, written into a float or decimal place is missing: its null, as
// convert_scalar and from_list take it; untyped it would be a NANOTIMESTAMP, which such a place
// refuses. (A key keeps its own rule: NaT is no key of a number dictionary.) Empty for any other value.
hcx::ConstantSP missingMomentsFor(const py::object& value, int type) {
    const hcx::DATA_CATEGORY category = hcx::Util::getCategory(static_cast<hcx::DATA_TYPE>(type));
    if (category != hcx::FLOATING && category != hcx::DENARY) return hcx::ConstantSP();
    const converter::Type place = converter::makeType(type, 0);
    if (natLike(value)) return converter::Converter::toConstant_Scalar(value, place, true);
    bool nat = false;
    const auto missing = [&](py::handle item) {
        nat = nat || natLike(item);
        return natLike(item) || missingItem(item);
    };
    if (allItems(value, missing) && nat)
        return converter::Converter::toConstant_Vector(value, place, converter::CK_VECTOR, converter::VectorInfo(), false);
    return hcx::ConstantSP();
}

}  // namespace

hcx::ConstantSP toConstantForWrite(const py::object& value, int type, int scale) {
    if (hcx::ConstantSP nulls = missingMomentsFor(value, type)) return nulls;
    // A text written into a BLOB place is its bytes whole, a NUL too, as convert_scalar and from_list
    // with BLOB take it; untyped it would first be a STRING, which ends at the NUL.
    if (type == hcx::DT_BLOB) {
        const converter::Type blob(converter::BLOB, 0);
        if (PyUnicode_Check(value.ptr())) return converter::Converter::toConstant_Scalar(value, blob, true);
        if (blobTexts(value))
            return converter::Converter::toConstant_Vector(value, blob, converter::CK_VECTOR, converter::VectorInfo(),
                                                           false);
    }
    if (type == hcx::DT_DECIMAL32 || type == hcx::DT_DECIMAL64 || type == hcx::DT_DECIMAL128) {
        const converter::Type decimal = converter::makeType(type, scale);
        const auto isDecimal = [](py::handle item) {
            return converter::isInstance(item, converter::pyObjs().decimal_Decimal);
        };
        if (isDecimal(value)) return converter::Converter::toConstant_Scalar(value, decimal, true);
        if (hcx::ConstantSP list = decimalListFor(value, decimal)) return list;
        refuseTruthValuesForDecimal(value, type);
        if (hcx::ConstantSP ints = intsPastLongFor(value, type, scale)) return ints;
    }
    refuseTruthValuesForNumber(value, type);
    refuseDatetimesInListForNumber(value, type);
    hcx::ConstantSP converted = toConstantFor(value, type);
    refuseCountsPastTheDay(converted, type);
    return converted;
}

hcx::ConstantSP timeArrayAsCounts(const py::object& value, int type, int scale) {
    switch (hcx::Util::getCategory(static_cast<hcx::DATA_TYPE>(type))) {
        case hcx::LOGICAL: case hcx::INTEGRAL: case hcx::FLOATING: case hcx::DENARY: break;
        default: return hcx::ConstantSP();
    }
    const converter::PyObjs& c = converter::pyObjs();
    const py::object array = converter::isInstance(value, c.pd_Series) ? value.attr("to_numpy")() : value;
    if (!converter::isInstance(array, c.np_ndarray) || py::int_(array.attr("ndim")).cast<long long>() != 1)
        return hcx::ConstantSP();
    const std::string kind = converter::dtypeKind(array);
    if (kind != "M" && kind != "m") return hcx::ConstantSP();
    const converter::Type place = converter::makeType(type, hcx::isDecimalType(type) ? scale : 0);
    return converter::_create_Vector_Or_Matrix_With_NDARRAY(array, place, converter::CK_VECTOR, converter::FORM_VECTOR);
}

namespace {

// The digits and exponent of a finite Decimal, trailing zeros past the point dropped and a positive
// exponent made whole: 1E+2 is 100, 2.2600 is 2.26, 0E-50 is 0.
struct ExactDecimal {
    int sign = 0;
    std::vector<int> digits;
    long long exponent = 0;
};

bool readExact(const py::object& value, ExactDecimal& out) {
    const py::tuple parts = value.attr("as_tuple")();
    if (!PyLong_Check(py::object(parts[2]).ptr())) return false;  // NaN, sNaN, an infinity
    out.sign = parts[0].cast<int>();
    for (const auto& digit : py::reinterpret_borrow<py::tuple>(parts[1])) out.digits.push_back(digit.cast<int>());
    out.exponent = parts[2].cast<long long>();
    while (out.exponent < 0 && out.digits.size() > 1 && out.digits.back() == 0) {
        out.digits.pop_back();
        ++out.exponent;
    }
    if (out.digits.size() == 1 && out.digits[0] == 0) out.exponent = 0;
    return true;
}

}  // namespace

hcx::ConstantSP exactDecimalForIn(const py::object& value, bool& found) {
    found = true;
    const converter::PyObjs& c = converter::pyObjs();
    ExactDecimal exact;
    if (!converter::isInstance(value, c.decimal_Decimal) || !readExact(value, exact)) return hcx::ConstantSP();
    constexpr long long widest = 38;  // the most places, and digits, a decimal type holds
    if (exact.exponent > 0) {
        if (static_cast<long long>(exact.digits.size()) + exact.exponent > widest + 1) {
            found = false;
            return hcx::ConstantSP();
        }
        exact.digits.insert(exact.digits.end(), static_cast<std::size_t>(exact.exponent), 0);
        exact.exponent = 0;
    }
    // Its digits are its raw value at its own places: past the 128-bit raw, no element equals it.
    static const std::string largestRaw = "170141183460469231731687303715884105727";
    std::string raw;
    for (const int digit : exact.digits) raw.push_back(static_cast<char>('0' + digit));
    if (-exact.exponent > widest || raw.size() > largestRaw.size() ||
        (raw.size() == largestRaw.size() && raw > largestRaw)) {
        found = false;
        return hcx::ConstantSP();
    }
    py::tuple digits(exact.digits.size());
    for (std::size_t i = 0; i < exact.digits.size(); ++i) digits[i] = py::int_(exact.digits[i]);
    return converter::Converter::toConstant(c.decimal_Decimal(py::make_tuple(exact.sign, digits, exact.exponent)));
}

}  // namespace pybind_halcyra
