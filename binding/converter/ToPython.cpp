// Engine values to plain Python objects, element by element: scalars to None, bool, int, float,
// str, bytes, Decimal or datetime objects; vectors and pairs to lists; matrices to lists of
// columns; sets, dictionaries and tables to sets and dicts. Bulk vector conversion is ToNumpy.cpp.
#include "converter/ToPython.h"

#include <string>

#include "converter/PyObjs.h"
#include "hcx/Calendar.h"
#include "hcx/Logger.h"
#include "hcx/Table.h"
#include "hcx/TypeNames.h"
#include "hcx/Types.h"
#include "wrappers/CorvaneConstant.h"

namespace converter {

namespace {

using pybind_halcyra::CorvaneConstant;

// Days from 0001-01-01 to 1970-01-01: the earliest DATE Python's date can show.
constexpr long long DAYS_BEFORE_EPOCH = 719162;

std::string typeName(const hcx::ConstantSP& obj) { return getHelperTypeString(obj->getType()); }

// The bytes of a STRING or BLOB scalar, zero bytes included.
std::string textBytes(const hcx::ConstantSP& obj) {
    // An empty reference does not settle that the text is empty, so getString() is asked as well.
    // The result is a copy and stays valid after obj is gone.
    const std::string& ref = obj->getStringRef();
    return ref.empty() ? obj->getString() : ref;
}

// `unit` becomes the keyword of Python's timedelta, so it must be one that timedelta takes, such
// as "days" or "hours". The amount goes in as a Python int, which keeps the sum exact where a
// float could round a large millisecond count.
py::object timedelta(const char* unit, long long amount) {
    py::dict kwargs;
    kwargs[unit] = py::int_(amount);
    return pyObjs().datetime_timedelta(**kwargs);
}

// Has no time zone, so the datetimes built by adding to it have none either.
py::object epochDateTime() { return pyObjs().datetime_datetime(1970, 1, 1); }

// The last count of each type that Python's datetime objects show (9999-12-31, at its last unit).
constexpr long long LAST_PYTHON_DAY = 2932896;
// Months count from year 0, so this is 119999: 119999 / 12 gives year 9999 and 119999 % 12 gives
// 11, December.
constexpr long long LAST_PYTHON_MONTH = 9999 * 12 + 11;
constexpr long long LAST_PYTHON_HOUR = LAST_PYTHON_DAY * 24 + 23;
// Midnight of 0001-01-01, a negative count because it lies before 1970.
constexpr long long FIRST_PYTHON_MILLISECOND = -(DAYS_BEFORE_EPOCH * 86400000LL);
// One millisecond before the day after the last: 9999-12-31 23:59:59.999.
constexpr long long LAST_PYTHON_MILLISECOND = (LAST_PYTHON_DAY + 1) * 86400000LL - 1;

// A temporal value Python's datetime objects can't show, refused naming it and its type (Python's
// own errors named neither). `error` is the Python class callers catch: OverflowError for dates
// and moments, ValueError for a month and a time of day.
[[noreturn]] void refuseTemporal(const hcx::ConstantSP& obj, PyObject* error, const std::string& range) {
    // `range` is spliced in after "has no Python", so callers pass a noun phrase that reads on
    // from there.
    const std::string message = "The " + typeName(obj) + " " + obj->getString() + " (count " +
                                std::to_string(obj->getLong()) + ") has no Python " + range +
                                "; to_numpy() and to_pandas() give it as it is.";
    // The Python error has to be set before the throw: error_already_set picks up the pending
    // error when it is constructed.
    PyErr_SetString(error, message.c_str());
    throw py::error_already_set();
}

[[noreturn]] void refuseYear(const hcx::ConstantSP& obj, PyObject* error) {
    refuseTemporal(obj, error, "datetime, which holds the years 1 to 9999");
}

// A time of day whose count is past its day (0 to perDay - 1).
void requireTimeOfDay(const hcx::ConstantSP& obj, long long count, long long perDay) {
    // With perDay 1440, a count of 1439 passes and 1440 is refused. Passing also means the count
    // is not negative, which the divisions and remainders in toPython_Temporal rely on.
    if (count < 0 || count >= perDay) {
        refuseTemporal(obj, PyExc_ValueError,
                       "datetime.time, which holds a time of day (counts 0 to " + std::to_string(perDay - 1) + ")");
    }
}

// Decimal digits of a magnitude, most significant first.
void appendDigits(unsigned __int128 magnitude, std::vector<int>& digits) {
    // Zero appends nothing, so callers must accept an empty digit list as zero.
    if (magnitude == 0) return;
    // The largest unsigned 128-bit value has 39 digits, so 40 places are enough. Digits come out
    // lowest first and are then pushed in reverse: 1203 fills scratch with 3, 0, 2, 1 and appends
    // 1, 2, 0, 3.
    int scratch[40];
    int count = 0;
    while (magnitude > 9) {
        scratch[count++] = static_cast<int>(magnitude % 10);
        magnitude /= 10;
    }
    scratch[count++] = static_cast<int>(magnitude);
    while (count > 0) digits.push_back(scratch[--count]);
}

}  // namespace

// Decodes strictly first. If that fails, it logs the text and decodes again leaving out the
// invalid bytes, so the bytes 61 FF 62 give "ab" and the caller gets a str, not an error.
// Different byte strings can therefore end up as equal Python strings.
py::object _decode_UTF8_String(const char* bytes, size_t length) {
    PyObject* text = PyUnicode_DecodeUTF8(bytes, static_cast<Py_ssize_t>(length), "strict");
    if (text == nullptr) {
        // The failed attempt leaves a Python error pending; it must be cleared before the second
        // decode and before control returns to Python with a valid result.
        PyErr_Clear();
        // Asked first so that the copy of the text is made only when the message will be logged.
        if (hcx::log_inst.wants(hcx::severity_type::error)) {
            hcx::log_inst.print<hcx::severity_type::error>(std::string("Cannot decode data: "), std::string(bytes, length),
                                                           std::string(", Please encode the string using the UTF-8 format."));
        }
        text = PyUnicode_DecodeUTF8(bytes, static_cast<Py_ssize_t>(length), "ignore");
        if (text == nullptr) throw py::error_already_set();
    }
    // The decoder returns a new reference, so it is taken over here; borrowing it would leak the
    // string.
    return py::reinterpret_steal<py::object>(text);
}

void _get_Decimal_Digits(long long value, std::vector<int>& digits) {
    // Zero and negative values leave `digits` as it was. Without this test the cast would turn -1
    // into a huge unsigned number. Digits are added after whatever the vector already holds.
    if (value <= 0) return;
    appendDigits(static_cast<unsigned __int128>(value), digits);
}

void _get_Decimal_Digits(__int128 value, std::vector<int>& digits) {
    if (value <= 0) return;
    appendDigits(static_cast<unsigned __int128>(value), digits);
}

// Builds the Decimal from sign, digits and exponent, which is exact whatever the precision of
// Python's decimal context. For -12345 with scale 2 the sign is true, the digits are 1 to 5 and
// the exponent is -2, giving Decimal('-123.45'). Zero has no digits, which Decimal reads as 0, so
// scale 2 gives Decimal('0.00').
py::object makePythonDecimal(__int128 unscaled, int scale) {
    const bool negative = unscaled < 0;
    // Negated as unsigned so that the most negative value keeps its magnitude.
    const unsigned __int128 magnitude =
        negative ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(unscaled)
                 : static_cast<unsigned __int128>(unscaled);
    std::vector<int> digits;
    appendDigits(magnitude, digits);
    py::list digitList(digits.size());
    for (size_t i = 0; i < digits.size(); ++i) {
        // PyList_SET_ITEM takes over the new reference and does not release what the slot held,
        // which is right only because the slots of a new list are still null.
        PyList_SET_ITEM(digitList.ptr(), static_cast<Py_ssize_t>(i), PyLong_FromLong(digits[i]));
    }
    PyObjs& objs = pyObjs();
    py::object tuple = objs.decimal.attr("DecimalTuple")(py::bool_(negative), digitList, py::int_(-scale));
    return objs.decimal_Decimal(tuple);
}

// Chooses the conversion by form, not by type. The container conversions call back into this
// method for their elements, so a vector inside a vector becomes a list inside a list.
py::object Converter::toPython(const hcx::ConstantSP& obj, const ToPythonOption& option) {
    switch (obj->getForm()) {
        case hcx::DF_SCALAR:
            return toPython_Scalar(obj);
        case hcx::DF_VECTOR:
        case hcx::DF_PAIR:
            return toList_Vector(obj, option);
        case hcx::DF_MATRIX:
            return toList_Matrix(obj, option);
        case hcx::DF_SET:
            return toPython_Set(obj, option);
        case hcx::DF_DICTIONARY:
            return toPython_Dictionary(obj, option);
        case hcx::DF_TABLE: {
            const auto* table = static_cast<const hcx::Table*>(obj.get());
            py::dict result;
            const int count = static_cast<int>(table->columns());
            for (int i = 0; i < count; ++i) {
                const std::string& name = table->getColumnName(i);
                // Column names decode strictly: a bad name is the caller's error to see.
                py::str key(name.data(), name.size());
                // A repeated column name keeps its first position in the dict and takes the data
                // of the last such column.
                result[key] = toList_Vector(table->getColumn(i), option);
            }
            return result;
        }
        default:
            _throw_Data_Error("Cannot convert " + hcx::Util::getDataFormString(obj->getForm()) + " to a python object.");
    }
}

py::object Converter::toPython_Scalar(const hcx::ConstantSP& obj) {
    const int type = obj->getType();
    switch (type) {
        case hcx::DT_VOID:
            return py::none();
        case hcx::DT_BOOL:
            // The null test comes first because the comparison with 0 below can only answer true
            // or false.
            if (obj->isNull()) return py::none();
            return py::bool_(obj->getBool() != 0);
        case hcx::DT_CHAR:
        case hcx::DT_SHORT:
        case hcx::DT_INT:
        case hcx::DT_LONG:
            if (obj->isNull()) return py::none();
            // getLong() serves the four integer widths, so a CHAR becomes a number and not a
            // one-letter str.
            return py::int_(obj->getLong());
        case hcx::DT_DATE:
        case hcx::DT_MONTH:
        case hcx::DT_TIME:
        case hcx::DT_MINUTE:
        case hcx::DT_SECOND:
        case hcx::DT_DATETIME:
        case hcx::DT_TIMESTAMP:
        case hcx::DT_NANOTIME:
        case hcx::DT_NANOTIMESTAMP:
        case hcx::DT_DATEHOUR:
            return toPython_Temporal(obj);
        case hcx::DT_FLOAT:
            if (obj->isNull()) return py::none();
            // Widening to double is exact, so the float shows the stored 32-bit value: 0.1 comes
            // out as 0.10000000149011612.
            return py::float_(static_cast<double>(obj->getFloat()));
        case hcx::DT_DOUBLE:
            if (obj->isNull()) return py::none();
            return py::float_(obj->getDouble());
        case hcx::DT_SYMBOL:
        case hcx::DT_UUID:
        case hcx::DT_IPADDR:
        case hcx::DT_INT128: {
            // There is no null test for these types or for STRING: a null becomes a str, not None.
            const std::string text = obj->getString();
            return _decode_UTF8_String(text.data(), text.size());
        }
        case hcx::DT_STRING: {
            const std::string text = textBytes(obj);
            return _decode_UTF8_String(text.data(), text.size());
        }
        case hcx::DT_BLOB: {
            // A null BLOB gives b'', not None.
            if (obj->isNull()) return py::bytes();
            const std::string bytes = textBytes(obj);
            return py::bytes(bytes.data(), bytes.size());
        }
        case hcx::DT_DECIMAL32:
        case hcx::DT_DECIMAL64:
        case hcx::DT_DECIMAL128: {
            if (obj->isNull()) return py::none();
            // The same scale goes into the read and into makePythonDecimal; if the two differed,
            // the decimal point would move.
            const int scale = obj->getExtraParamForType();
            __int128 unscaled;
            if (type == hcx::DT_DECIMAL32) unscaled = obj->getDecimal32(scale);
            else if (type == hcx::DT_DECIMAL64) unscaled = obj->getDecimal64(scale);
            else unscaled = obj->getDecimal128(scale);
            return makePythonDecimal(unscaled, scale);
        }
        default:
            _throw_Data_Error("Cannot convert " + typeName(obj) + " Scalar to a python object.");
    }
}

// The type is checked before the null test, so a null of a type that is not temporal is refused
// too, not turned into None.
py::object Converter::toPython_Temporal(const hcx::ConstantSP& obj) {
    const int type = obj->getType();
    switch (type) {
        case hcx::DT_DATE:
        case hcx::DT_MONTH:
        case hcx::DT_TIME:
        case hcx::DT_MINUTE:
        case hcx::DT_SECOND:
        case hcx::DT_DATETIME:
        case hcx::DT_TIMESTAMP:
        case hcx::DT_NANOTIME:
        case hcx::DT_NANOTIMESTAMP:
        case hcx::DT_DATEHOUR:
            break;
        default:
            _throw_Data_Error("Unsupported conversion from " + typeName(obj) + " to python datetime.datetime/time/date.");
    }
    // Must come before getLong(), or the null's count would be treated as a date or time.
    if (obj->isNull()) return py::none();
    PyObjs& objs = pyObjs();
    const long long v = obj->getLong();
    switch (type) {
        case hcx::DT_DATE:
            // Days before year 1 come back as the plain count, while days after 9999 are refused.
            // -719162 gives 0001-01-01 and -719163 gives the int -719163.
            if (v < -DAYS_BEFORE_EPOCH) return py::int_(v);
            if (v > LAST_PYTHON_DAY) refuseYear(obj, PyExc_OverflowError);
            return objs.datetime_date(1970, 1, 1) + timedelta("days", v);
        case hcx::DT_MONTH:
            // Counts 0 to 11 fall in year 0, which Python's date lacks. This test also keeps
            // negative counts from the division and remainder below.
            if (v <= 11) return py::int_(v);
            if (v > LAST_PYTHON_MONTH) refuseYear(obj, PyExc_ValueError);
            // The first day stands for the month: 24288 gives 24288 / 12 = 2024 and 24288 % 12 + 1
            // = 1, so 2024-01-01.
            return objs.datetime_date(v / 12, v % 12 + 1, 1);
        case hcx::DT_TIME:
            requireTimeOfDay(obj, v, hcx::calendar::countsPerDay(type));
            // The last argument is in microseconds, hence the factor 1000. 45296789 splits into
            // 12, 34, 56 and 789000, which is 12:34:56.789.
            return objs.datetime_time(v / 3600000, (v / 60000) % 60, (v / 1000) % 60, (v % 1000) * 1000);
        case hcx::DT_MINUTE:
            requireTimeOfDay(obj, v, hcx::calendar::countsPerDay(type));
            return objs.datetime_time(v / 60, v % 60, 0, 0);
        case hcx::DT_SECOND:
            requireTimeOfDay(obj, v, hcx::calendar::countsPerDay(type));
            return objs.datetime_time(v / 3600, (v / 60) % 60, v % 60, 0);
        case hcx::DT_DATETIME: {
            py::dict kwargs;
            // Before 1970 both parts are zero or negative, as C++ division rounds toward zero, and
            // timedelta adds them up correctly: -86401 gives -1 day and -1 second, so 1969-12-30
            // 23:59:59.
            kwargs["days"] = py::int_(v / 86400);
            kwargs["seconds"] = py::int_(v % 86400);
            return epochDateTime() + objs.datetime_timedelta(**kwargs);
        }
        case hcx::DT_TIMESTAMP:
            // Unlike DATE, a moment before year 1 is refused here and not returned as a count.
            if (v < FIRST_PYTHON_MILLISECOND || v > LAST_PYTHON_MILLISECOND) refuseYear(obj, PyExc_OverflowError);
            return epochDateTime() + timedelta("milliseconds", v);
        case hcx::DT_NANOTIME:
        case hcx::DT_NANOTIMESTAMP:
            // Python's time and datetime stop at microseconds, so the count is returned whole to
            // keep the last three digits.
            return py::int_(v);
        default:  // DATEHOUR
            if (v <= -DAYS_BEFORE_EPOCH * 24) return py::int_(v);
            // The last hour accepted is 70389527, which is 9999-12-31 23:00.
            if (v > LAST_PYTHON_HOUR) refuseYear(obj, PyExc_OverflowError);
            return epochDateTime() + timedelta("hours", v);
    }
}

py::object Converter::toPython_Set(const hcx::ConstantSP& obj, const ToPythonOption& option) {
    hcx::ConstantSP keys = obj->keys();
    py::set result;
    const int n = static_cast<int>(keys->size());
    // Elements that become equal Python objects merge, so the set can be smaller than the
    // engine's. Each must be hashable, or add() raises.
    for (int i = 0; i < n; ++i) result.add(toPython(keys->get(i), option));
    return result;
}

py::object Converter::toPython_Dictionary(const hcx::ConstantSP& obj, const ToPythonOption& option) {
    hcx::ConstantSP keys = obj->keys();
    hcx::ConstantSP values = obj->values();
    const int n = static_cast<int>(obj->size());
    // Decided once from the type of the whole values vector: values of an ANY vector are wrapped
    // as CorvaneConstant, others become plain Python objects.
    const bool wrapValues = values->getType() == hcx::DT_ANY;
    py::dict result;
    for (int i = 0; i < n; ++i) {
        hcx::ConstantSP value = values->get(i);
        py::object item = wrapValues ? CorvaneConstant::wrap(value) : toPython(value, option);
        // Keys and values are paired by position. Keys are converted as scalars, which keeps lists
        // out of the dict's keys. If two keys convert to equal objects, the later value replaces
        // the earlier one.
        result[toPython_Scalar(keys->get(i))] = item;
    }
    return result;
}

py::object Converter::toList_Matrix(const hcx::ConstantSP& obj, const ToPythonOption& option) {
    // The outer index is the column: a matrix of 3 rows and 2 columns gives two lists of three,
    // read as result[column][row].
    const int columns = static_cast<int>(obj->columns());
    py::list result(columns);
    for (int i = 0; i < columns; ++i) {
        py::object column = toPython(obj->getColumn(i), option);
        // release() hands the reference to the list; without it the column would be released
        // twice. If a conversion throws midway, the list is freed with its remaining slots null,
        // which Python allows.
        PyList_SET_ITEM(result.ptr(), i, column.release().ptr());
    }
    return result;
}

py::object Converter::toList_Vector(const hcx::ConstantSP& obj, const ToPythonOption& option) {
    const int n = static_cast<int>(obj->size());
    // Elements of an ANY vector can differ in type and form, and they are wrapped one by one
    // instead of being converted.
    const bool wrapElements = obj->getType() == hcx::DT_ANY;
    py::list result(n);
    for (int i = 0; i < n; ++i) {
        hcx::ConstantSP element = obj->get(i);
        py::object item = wrapElements ? CorvaneConstant::wrap(element) : toPython(element, option);
        PyList_SET_ITEM(result.ptr(), i, item.release().ptr());
    }
    return result;
}

}  // namespace converter
