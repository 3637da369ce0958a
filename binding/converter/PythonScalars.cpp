// Python scalars to engine scalars: the ordered rules of toConstant_Scalar and the makers.
#include "converter/PythonScalars.h"

#include <datetime.h>

#include <pybind11/numpy.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "converter/Decimals.h"
#include "converter/PyObjs.h"
#include "converter/Sequences.h"
#include "converter/TemporalCounts.h"
#include "converter/TypeModelSupport.h"
#include "converter/ValueRefusal.h"
#include "hcx/Calendar.h"
#include "hcx/DecimalScalar.h"
#include "hcx/ScalarFactory.h"
#include "hcx/SpecialScalars.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/TypeNames.h"
#include "hcx/Void.h"

namespace converter {

namespace {

constexpr double MAX_FINITE_DOUBLE = 1.7976931348623157e308;
constexpr float MAX_FINITE_FLOAT = 3.4028234663852886e38f;

Type orDefault(const Type& type, HELPER_TYPE fallback) {
    return type.first == UNKNOWN ? Type(fallback, type.second) : type;
}

// Worded as a scalar's range refusal; in a list or column it names the value and its place.
[[noreturn]] void throwRange(const std::string& name, const Type& type, const std::string& value, const std::string& holder) {
    throw ValueRefusal(ValueRefusal::Alone{name + " cannot be converted because it exceeds the range of " + getHelperTypeString(type) + "."}, value,
                       " is outside the range of " + getHelperTypeString(type), holder,
                       "no engine number type holds it exactly");
}

[[noreturn]] void throwRange(const std::string& name, const Type& type, long long v) {
    throwRange(name, type, std::to_string(v), integralTypeHolding(static_cast<long double>(v), type.first));
}

[[noreturn]] void throwRefusal(const std::string& name, const Type& type) {
    _throw_Data_Error("Cannot convert " + name + " to " + getHelperTypeString(type) + ".");
}

void ensureDateTimeApi() {
    if (!PyDateTimeAPI) {
        PyDateTime_IMPORT;
        if (!PyDateTimeAPI) throw py::error_already_set();
    }
}

long long toLongLong(py::handle obj) {
    PyObject* number = PyNumber_Index(obj.ptr());
    if (!number) throw py::error_already_set();
    const long long v = PyLong_AsLongLong(number);
    Py_DECREF(number);
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

double toDouble(py::handle obj) {
    const double v = PyFloat_AsDouble(obj.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

std::string utf8Of(py::handle str, const Type& target) { return std::string(utf8OrRefuse(str, target.first)); }

std::string bytesOf(py::handle bytes, const Type& target) {
    char* data = nullptr;
    Py_ssize_t n = 0;
    if (PyBytes_AsStringAndSize(bytes.ptr(), &data, &n) != 0) throw py::error_already_set();
    refuseNonUtf8Bytes(bytes, std::string_view(data, static_cast<size_t>(n)), target.first);
    return std::string(data, static_cast<size_t>(n));
}

// A datetime.datetime or pandas.Timestamp with digits below the millisecond.
bool finerThanMillisecond(py::handle moment) {
    const PyObjs& c = pyObjs();
    return PyDateTime_DATE_GET_MICROSECOND(moment.ptr()) % 1000 != 0 ||
           (isInstance(moment, c.pd_Timestamp) && !isInstance(moment, c.pd_NaT_type) &&
            moment.attr("nanosecond").cast<long long>() != 0);
}

// Whether a datetime.datetime's moment lies within NANOTIMESTAMP's years (1677 to 2262).
bool withinNanotimestamp(py::handle moment) {
    PyObject* m = moment.ptr();
    const long long days = hcx::Util::countDays(PyDateTime_GET_YEAR(m), PyDateTime_GET_MONTH(m), PyDateTime_GET_DAY(m));
    const long long seconds = days * 86400 + PyDateTime_DATE_GET_HOUR(m) * 3600 + PyDateTime_DATE_GET_MINUTE(m) * 60 +
                              PyDateTime_DATE_GET_SECOND(m);
    const long long micros = seconds * 1000000 + PyDateTime_DATE_GET_MICROSECOND(m);
    constexpr long long lastMicros = LLONG_MAX / 1000;
    return micros >= -lastMicros && micros <= lastMicros;
}

hcx::ConstantSP fromDateTimeObject(py::handle obj, const Type& target, HELPER_TYPE fallback, const char* kind,
                                   bool hasDate, bool hasTime) {
    ensureDateTimeApi();
    TemporalFields f;
    int micro = 0;
    if (hasDate) {
        f.year = PyDateTime_GET_YEAR(obj.ptr());
        f.month = PyDateTime_GET_MONTH(obj.ptr());
        f.day = PyDateTime_GET_DAY(obj.ptr());
    }
    if (hasDate && hasTime) {
        f.hour = PyDateTime_DATE_GET_HOUR(obj.ptr());
        f.minute = PyDateTime_DATE_GET_MINUTE(obj.ptr());
        f.second = PyDateTime_DATE_GET_SECOND(obj.ptr());
        micro = PyDateTime_DATE_GET_MICROSECOND(obj.ptr());
    } else if (hasTime) {
        f.hour = PyDateTime_TIME_GET_HOUR(obj.ptr());
        f.minute = PyDateTime_TIME_GET_MINUTE(obj.ptr());
        f.second = PyDateTime_TIME_GET_SECOND(obj.ptr());
        micro = PyDateTime_TIME_GET_MICROSECOND(obj.ptr());
    }
    const Type type = target.first == UNKNOWN ? Type(fallback, NO_SCALE) : target;
    // A time of day has no date: the types that hold one would get a null or a made-up day.
    const bool dated = type.first == DATE || type.first == MONTH || type.first == DATETIME || type.first == TIMESTAMP ||
                       type.first == NANOTIMESTAMP || type.first == DATEHOUR;
    if (!hasDate && dated) throwRefusal(kind, type);
    hcx::ConstantSP result = _create_Temporal_With_FIELDS(f, micro, type);
    if (result.isNull())
        _throw_Data_Error(std::string("Unsupported conversion from python ") + kind + " to " + getHelperTypeString(type));
    // A real date the type cannot hold (DATETIME past 2038, NANOTIMESTAMP past 2262) comes back as
    // null from the engine: refused rather than lost. TIMESTAMP holds every Python date.
    if (hasDate && result->isNull())
        throw TemporalRangeError(pyStr(obj), type.first, momentHolding(hasTime && finerThanMillisecond(obj), type.first));
    return result;
}

// A BOOL holds 0 and 1; -128 is its null marker. Any other byte would be a BOOL that is neither.
bool boolHolds(const Type& type, long long v) { return type.first != BOOL || v == 0 || v == 1 || v == -128; }

// Floors toward negative infinity: a timestamp before 1970 with a sub-millisecond part belongs to
// the earlier millisecond.
long long floorDiv(long long value, long long divisor) {
    long long q = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --q;
    return q;
}

// A pandas.Timestamp keeps its nanoseconds where the type holds them; any other type takes its
// fields as a datetime.datetime's. A time-zone aware one keeps its wall time, as its fields do.
hcx::ConstantSP fromPandasTimestamp(py::handle obj, const Type& given) {
    const Type target = given.first == UNKNOWN ? Type(momentType(obj), NO_SCALE) : given;
    // Past NANOTIMESTAMP's years it has no count of nanoseconds (nor any digit below the
    // microsecond): its fields serve, and NANOTIMESTAMP refuses it by its range.
    if ((target.first != NANOTIMESTAMP && target.first != NANOTIME) || !withinNanotimestamp(obj))
        return fromDateTimeObject(obj, target, TIMESTAMP, "datetime.datetime", true, true);
    py::object wall = obj.attr("tz").is_none() ? py::reinterpret_borrow<py::object>(obj) : obj.attr("tz_localize")(py::none());
    const long long nanos = toLongLong(wall.attr("value"));
    if (target.first == NANOTIMESTAMP) return new hcx::NanoTimestamp(nanos);
    return new hcx::NanoTime(nanos - floorDiv(nanos, hcx::calendar::NANOS_PER_DAY) * hcx::calendar::NANOS_PER_DAY);
}

bool isTemporalType(int type) { return (type >= DATE && type <= NANOTIMESTAMP) || type == DATEHOUR; }

// The types a text is parsed into (a date, a decimal, an address), as against kept as text.
bool isParsedFromText(int type) {
    return isTemporalType(type) || type == DURATION || hcx::isDecimalType(type) || type == UUID || type == IPADDR ||
           type == INT128;
}

// The types an integer may be narrowed into; any other refuses every integer, never by its range.
bool takesIntegers(int type) { return (type >= BOOL && type <= LONG) || isTemporalType(type); }

hcx::ConstantSP fromDatetime64(py::handle obj, py::handle dtype, const Type& target) {
    Datetime64Unit unit;
    int natural = 0;
    if (!datetime64UnitOf(dtype, unit, natural))
        _throw_Data_Error("Cannot convert " + pyStr(dtype) + " to Scalar as it is an unsupported numpy dtype.");
    const long long count = toLongLong(obj.attr("astype")("int64"));
    const Type type = target.first == UNKNOWN ? Type(static_cast<HELPER_TYPE>(natural), target.second) : target;
    if (count == INT64_MIN) return _create_Null_Constant(type);
    // A temporal target gets the count in its own unit; any other goes through the engine's cast
    // from the unit's own type.
    const long long unitNanos = datetime64UnitNanos(unit);
    const TemporalCounts convert(unitNanos, isTemporalType(type.first) ? type.first : natural);
    if (!convert.holds(count))
        throw TemporalRangeError(pyStr(obj), convert.type(), temporalTypeHolding(unitNanos, count, convert.type()));
    const Type built(static_cast<HELPER_TYPE>(convert.type()), NO_SCALE);
    const bool wide = convert.type() == TIMESTAMP || convert.type() == NANOTIME || convert.type() == NANOTIMESTAMP;
    hcx::ConstantSP value = wide
                                ? _try_Create_Scalar_With_INT64(built, convert(count), false)
                                : _try_Create_Scalar_With_INT32(built, static_cast<int>(convert(count)), false);
    if (type.first != convert.type()) return _cast_Constant(value, type);
    return value;
}

// int8 / int16 NumPy scalars: no range test for int8; int16 tests before BOOL/CHAR.
hcx::ConstantSP fromSmallInteger(const Type& target, long long v, const char* name, bool isInt16) {
    if (target.first == BOOL || target.first == CHAR) {
        if ((isInt16 && (v < -128 || v > 127)) || !boolHolds(target, v)) throwRange(name, target, v);
        return createBoolOrCharScalar(target.first, static_cast<int>(v));
    }
    if (target.first == SHORT) return new hcx::Short(static_cast<short>(v));
    hcx::ConstantSP r = _try_Create_Scalar_With_INT32(target, static_cast<int>(v), false);
    if (r.isNull()) r = _try_Create_Scalar_With_INT64(target, v, false);
    if (r.isNull() && target.first == DECIMAL128) r = _create_Decimal128_With_INT128(target.second, v, false);
    if (r.isNull()) r = _try_Create_Scalar_With_FLOAT(target, false, static_cast<float>(v));
    if (r.isNull()) r = _try_Create_Scalar_With_DOUBLE(target, false, static_cast<double>(v));
    if (r.isNull()) {
        if (isInt16 && (v < -128 || v > 127) && takesIntegers(target.first)) throwRange(name, target, v);
        throwRefusal(name, target);
    }
    return r;
}

hcx::ConstantSP fromNumpyScalar(py::handle obj, const Type& target) {
    const PyObjs& c = pyObjs();
    if (!isNumpyValue(obj))
        _throw_Data_Error("Cannot convert " + typeText(obj) + " to Scalar as it is an unsupported python type.");
    py::object dtypeAttr = obj.attr("dtype");
    py::dtype dtype = py::reinterpret_borrow<py::object>(dtypeAttr).cast<py::dtype>();
    if (isInstance(obj, c.np_datetime64)) return fromDatetime64(obj, dtype, target);
    if (pyEquals(dtype, c.np_dtype_bool)) return _create_Scalar_With_BOOL(orDefault(target, BOOL), PyObject_IsTrue(obj.ptr()) == 1);
    // An integer dtype's least value is its null marker, whichever type is given.
    struct IntegerDtype {
        const py::object* dtype;
        long long least;
        HELPER_TYPE natural;
    };
    const IntegerDtype integers[] = {{&c.np_dtype_int8, -128, CHAR}, {&c.np_dtype_int16, -32768, SHORT},
                                     {&c.np_dtype_int32, INT32_MIN, INT}, {&c.np_dtype_int64, LLONG_MIN, LONG}};
    for (const IntegerDtype& d : integers)
        if (pyEquals(dtype, *d.dtype) && toLongLong(obj) == d.least) return _create_Null_Constant(orDefault(target, d.natural));
    if (pyEquals(dtype, c.np_dtype_int8)) return fromSmallInteger(orDefault(target, CHAR), toLongLong(obj), "int8", false);
    if (pyEquals(dtype, c.np_dtype_int16)) return fromSmallInteger(orDefault(target, SHORT), toLongLong(obj), "int16", true);
    if (pyEquals(dtype, c.np_dtype_int32))
        return _create_Scalar_With_INT(orDefault(target, INT), "int32", static_cast<int>(toLongLong(obj)), false);
    if (pyEquals(dtype, c.np_dtype_int64)) return _create_Scalar_With_LONG(orDefault(target, LONG), "int64", toLongLong(obj), false);
    if (pyEquals(dtype, c.np_dtype_float32)) {
        const Type type = orDefault(target, FLOAT);
        const float f = static_cast<float>(toDouble(obj));
        if (std::isnan(f) || std::fabs(f) > MAX_FINITE_FLOAT) return _create_Null_Constant(type);
        if (type.first == FLOAT && f == hcx::NULL_FLOAT) throw floatNullMarker(pyStr(obj), FLOAT);
        hcx::ConstantSP r = _try_Create_Scalar_With_FLOAT(type, true, f);
        if (r.isNull()) r = _try_Create_Scalar_With_DOUBLE(type, true, static_cast<double>(f));
        if (r.isNull()) throwRefusal("float32", type);
        return r;
    }
    if (pyEquals(dtype, c.np_dtype_float64)) {
        const Type type = orDefault(target, DOUBLE);
        const double x = toDouble(obj);
        if (std::isnan(x) || std::fabs(x) > MAX_FINITE_DOUBLE) return _create_Null_Constant(type);
        return _create_Scalar_With_DOUBLE(type, "float64", x);
    }
    if (pyEquals(dtype.attr("type"), c.np_str_)) {
        // Only an array of texts gets here (a numpy.str_ is a str): its text is no one value.
        if (!PyUnicode_Check(obj.ptr()))
            _throw_Data_Error("Cannot convert " + typeText(obj) + " to Scalar as it is an unsupported python type.");
        return _create_Scalar_With_STRING(orDefault(target, STRING), typeText(obj), utf8Of(obj, orDefault(target, STRING)));
    }
    _throw_Data_Error("Cannot convert " + pyStr(dtype) + " to Scalar as it is an unsupported numpy dtype.");
}

}  // namespace

HELPER_TYPE momentType(py::handle obj) {
    ensureDateTimeApi();
    // Past NANOTIMESTAMP's years too, where NANOTIMESTAMP refuses it by its range: no type given
    // never cuts a digit, as the datetime64 of the same moment is refused.
    return finerThanMillisecond(obj) ? NANOTIMESTAMP : TIMESTAMP;
}

bool datetime64UnitOf(py::handle dtype, Datetime64Unit& unit, int& naturalType) {
    const PyObjs& c = pyObjs();
    struct Entry {
        const py::object* dtype;
        Datetime64Unit unit;
        int type;
    };
    const Entry table[] = {
        {&c.np_dtype_datetime64_ns, Datetime64Unit::NANO, NANOTIMESTAMP}, {&c.np_dtype_datetime64_D, Datetime64Unit::DAY, DATE},
        {&c.np_dtype_datetime64_M, Datetime64Unit::MONTH, MONTH},         {&c.np_dtype_datetime64_m, Datetime64Unit::MINUTE, DATETIME},
        {&c.np_dtype_datetime64_s, Datetime64Unit::SECOND, DATETIME},     {&c.np_dtype_datetime64_h, Datetime64Unit::HOUR, DATEHOUR},
        {&c.np_dtype_datetime64_ms, Datetime64Unit::MILLI, TIMESTAMP},    {&c.np_dtype_datetime64_us, Datetime64Unit::MICRO, NANOTIMESTAMP},
        {&c.np_dtype_datetime64, Datetime64Unit::NONE, NANOTIMESTAMP},
    };
    for (const Entry& e : table) {
        if (pyEquals(dtype, *e.dtype)) {
            unit = e.unit;
            naturalType = e.type;
            return true;
        }
    }
    return false;
}

bool hasTimeZone(py::handle obj) {
    ensureDateTimeApi();
    PyObject* zone = Py_None;
    if (PyDateTime_Check(obj.ptr())) zone = PyDateTime_DATE_GET_TZINFO(obj.ptr());
    else if (PyTime_Check(obj.ptr())) zone = PyDateTime_TIME_GET_TZINFO(obj.ptr());
    if (zone == Py_None) return false;
    // Python's own rule: a zone whose offset is None leaves the value naive
    return !py::reinterpret_borrow<py::object>(obj).attr("utcoffset")().is_none();
}

std::string zonedValueRefusal(const std::string& named, const std::string& instead) {
    return named + " has a time zone, which the engine's temporal types do not hold; give " + instead;
}

void refuseZonedElement(py::handle element, int position, const VectorInfo& info) {
    if (!hasTimeZone(element)) return;
    _throw_Data_Error(zonedValueRefusal("The value " + pyStr(element) + elementPlace(position, info),
                                        "the values without one, as a time-zone aware column is refused."));
}

py::object widenedElement(py::handle element) {
    static PyObject* const unsignedInteger = py::object(py::module_::import("numpy").attr("unsignedinteger")).release().ptr();
    static PyObject* const half = py::object(py::module_::import("numpy").attr("float16")).release().ptr();
    PyTypeObject* type = Py_TYPE(element.ptr());
    PyObject* widened = nullptr;
    if (PyType_IsSubtype(type, reinterpret_cast<PyTypeObject*>(unsignedInteger))) widened = PyNumber_Long(element.ptr());
    else if (PyType_IsSubtype(type, reinterpret_cast<PyTypeObject*>(half))) widened = PyNumber_Float(element.ptr());
    else return py::reinterpret_borrow<py::object>(element);
    if (!widened) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(widened);
}

hcx::ConstantSP _try_Python_Scalar(py::handle obj, const Type& type) {
    if (PyBool_Check(obj.ptr())) return _create_Scalar_With_BOOL(orDefault(type, BOOL), obj.ptr() == Py_True);
    if (PyLong_Check(obj.ptr())) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(obj.ptr(), &overflow);
        if (overflow != 0) {
            PyErr_Clear();
            // Past int64 a float type takes its nearest value and a decimal type its exact one, as
            // from a uint64 array.
            if (type.first == FLOAT || type.first == DOUBLE) {
                const double x = PyLong_AsDouble(obj.ptr());
                if (x == -1.0 && PyErr_Occurred()) {
                    PyErr_Clear();
                    throwRange("int", type, pyStr(obj), "");
                }
                return _create_Scalar_With_DOUBLE(type, "int", x);
            }
            if (hcx::isDecimalType(type.first)) return decimalToScalar(pyObjs().decimal_Decimal(obj), type);
            // A text or binary type takes no int of any size: the refusal says so, not that it is too large.
            if (type.first != UNKNOWN && type.first != ANY && !takesIntegers(type.first)) throwRefusal("int", type);
            throwRange("int", orDefault(type, LONG), pyStr(obj), "");
        }
        if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
        // A Python int carries no missing mask: its least value is the null marker in any type.
        if (v == LLONG_MIN) return _create_Null_Constant(orDefault(type, LONG));
        return _create_Scalar_With_LONG(orDefault(type, LONG), "int", v, false);
    }
    if (PyFloat_Check(obj.ptr())) return _create_Scalar_With_DOUBLE(orDefault(type, DOUBLE), "float", toDouble(obj));
    if (PyUnicode_Check(obj.ptr())) return _create_Scalar_With_STRING(orDefault(type, STRING), "str", utf8Of(obj, orDefault(type, STRING)));
    if (PyBytes_Check(obj.ptr())) return _create_Scalar_With_STRING(orDefault(type, BLOB), "bytes", bytesOf(obj, orDefault(type, BLOB)));
    return hcx::ConstantSP();
}

hcx::ConstantSP Converter::toConstant_Scalar(py::handle obj, const Type& type, bool checkConstant) {
    const PyObjs& c = pyObjs();
    if (checkConstant) {
        hcx::ConstantSP constant;
        if (_try_Get_Constant(obj, constant)) {
            _check_Data_Form(constant, hcx::DF_SCALAR);
            return _cross_Constant(constant, type);
        }
    }
    if (obj.is_none()) return _create_Null_Constant(type);
    if (hcx::ConstantSP native = _try_Python_Scalar(obj, type)) return native;
    if (isInstance(obj, c.decimal_Decimal)) return decimalToScalar(obj, type);
    if (isInstance(obj, c.pd_NaT_type)) return _create_Null_Constant(orDefault(type, NANOTIMESTAMP));
    if (isInstance(obj, c.pd_Timestamp)) return fromPandasTimestamp(obj, type);
    if (isInstance(obj, c.datetime_datetime))
        return fromDateTimeObject(obj, type, momentType(obj), "datetime.datetime", true, true);
    if (isInstance(obj, c.datetime_date)) return fromDateTimeObject(obj, type, DATE, "datetime.date", true, false);
    if (isInstance(obj, c.datetime_time)) return fromDateTimeObject(obj, type, NANOTIME, "datetime.time", false, true);
    if (isInstance(obj, c.pd_NA_type)) return _create_Null_Constant(type);
    if (isInstance(obj, c.np_ndarray)) {
        // An array of one element, of any number of dimensions and any dtype, texts too, is that
        // element (a masked one None), taken as that NumPy scalar (or, for an object array, the
        // object it holds) is. An array held there is not unwrapped again, so an array that holds
        // itself cannot recurse. An array of more elements or of none is no scalar.
        py::object item = _sole_Value_Of(obj);
        if (item.ptr() != obj.ptr()) return toConstant_Scalar(item, type, checkConstant);
        _refuse_Array_As_One_Value(obj);
    }
    if (PyObject_HasAttrString(obj.ptr(), "dtype") == 1) return fromNumpyScalar(obj, type);
    _throw_Data_Error("Cannot convert " + typeText(obj) + " to Scalar as it is an unsupported python type.");
}

// ---- makers ----

hcx::ConstantSP createBoolOrCharScalar(int type, int value) {
    return hcx::ConstantSP(hcx::Util::createBoolOrCharScalar(type, value));
}

// A count given a time-of-day type is a time of day, or its null marker; any other is refused here,
// at the door, instead of raising later when the value is read back.
void refuseNonTimeOfDay(const Type& type, long long v) {
    long long day;
    switch (type.first) {
        case SECOND: day = 86400; break;
        case MINUTE: day = 1440; break;
        case TIME: day = 86400000; break;
        case NANOTIME: day = 86400000000000LL; break;
        default: return;
    }
    if ((v >= 0 && v < day) || v == (type.first == NANOTIME ? LLONG_MIN : INT32_MIN)) return;
    throw timeOfDayRefusal(std::to_string(v), type.first);
}

hcx::ConstantSP _try_Create_Scalar_With_INT32(const Type& type, int v, bool raw) {
    refuseNonTimeOfDay(type, v);
    switch (type.first) {
        case INT: return new hcx::Int(v);
        case DATE: return new hcx::Date(v);
        case MONTH: return new hcx::Month(v);
        case TIME: return new hcx::Time(v);
        case MINUTE: return new hcx::Minute(v);
        case SECOND: return new hcx::Second(v);
        case DATETIME: return new hcx::DateTime(v);
        case DATEHOUR: return new hcx::DateHour(v);
        case DECIMAL32: {
            checkDecimalScale(DECIMAL32, type.second);
            const int scale = scaleOrZero(type.second);
            if (raw) return new hcx::Decimal<int>(scale, v);
            return integerToDecimal(v, type);
        }
        default: return hcx::ConstantSP();
    }
}

hcx::ConstantSP _try_Create_Scalar_With_INT64(const Type& type, long long v, bool raw) {
    refuseNonTimeOfDay(type, v);
    switch (type.first) {
        case LONG: return new hcx::Long(v);
        case TIMESTAMP: return new hcx::Timestamp(v);
        case NANOTIME: return new hcx::NanoTime(v);
        case NANOTIMESTAMP: return new hcx::NanoTimestamp(v);
        case DECIMAL64: {
            checkDecimalScale(DECIMAL64, type.second);
            const int scale = scaleOrZero(type.second);
            if (raw) return new hcx::Decimal<long long>(scale, v);
            return integerToDecimal(v, type);
        }
        default: return hcx::ConstantSP();
    }
}

hcx::ConstantSP _try_Create_Scalar_With_FLOAT(const Type& type, bool allowDecimal, float f) {
    if (type.first == FLOAT) {
        // Stored as is: a finite double beyond the single range has become an infinite FLOAT,
        // which the constructor would turn into the null.
        auto* result = new hcx::Float(0.0f);
        result->setRawValue(f);
        return result;
    }
    if (allowDecimal && hcx::isDecimalType(type.first)) return float32ToDecimal(f, type);
    return hcx::ConstantSP();
}

hcx::ConstantSP _try_Create_Scalar_With_DOUBLE(const Type& type, bool allowDecimal, double x) {
    const bool missing = std::isnan(x) || std::fabs(x) > MAX_FINITE_DOUBLE;
    if (type.first == DOUBLE) return new hcx::Double(missing ? hcx::NULL_DOUBLE : x);
    if (allowDecimal && hcx::isDecimalType(type.first)) return floatToDecimal(x, type);
    return hcx::ConstantSP();
}

hcx::ConstantSP _create_Scalar_With_LONG(const Type& type, const std::string& name, long long v, bool raw) {
    if (!raw && hcx::isDecimalType(type.first)) return integerToDecimal(v, type);
    hcx::ConstantSP r = _try_Create_Scalar_With_INT64(type, v, raw);
    if (!r.isNull()) return r;
    if (type.first == DECIMAL128) return _create_Decimal128_With_INT128(type.second, v, raw);
    r = _try_Create_Scalar_With_FLOAT(type, false, static_cast<float>(v));
    if (!r.isNull()) return r;
    r = _try_Create_Scalar_With_DOUBLE(type, false, static_cast<double>(v));
    if (!r.isNull()) return r;
    if (!takesIntegers(type.first)) throwRefusal(name, type);
    if (v < INT32_MIN || v > INT32_MAX) throwRange(name, type, v);
    r = _try_Create_Scalar_With_INT32(type, static_cast<int>(v), raw);
    if (!r.isNull()) return r;
    if (v < -32768 || v > 32767) throwRange(name, type, v);
    if (type.first == SHORT) return new hcx::Short(static_cast<short>(v));
    if (v < -128 || v > 127 || !boolHolds(type, v)) throwRange(name, type, v);
    r = createBoolOrCharScalar(type.first, static_cast<int>(v));
    if (!r.isNull()) return r;
    throwRefusal(name, type);
}

hcx::ConstantSP _create_Scalar_With_INT(const Type& type, const std::string& name, int v, bool raw) {
    if (!raw && hcx::isDecimalType(type.first)) return integerToDecimal(v, type);
    hcx::ConstantSP r = _try_Create_Scalar_With_INT32(type, v, raw);
    if (!r.isNull()) return r;
    r = _try_Create_Scalar_With_INT64(type, v, raw);
    if (!r.isNull()) return r;
    if (type.first == DECIMAL128) return _create_Decimal128_With_INT128(type.second, v, raw);
    r = _try_Create_Scalar_With_FLOAT(type, false, static_cast<float>(v));
    if (!r.isNull()) return r;
    r = _try_Create_Scalar_With_DOUBLE(type, false, static_cast<double>(v));
    if (!r.isNull()) return r;
    if (!takesIntegers(type.first)) throwRefusal(name, type);
    if (v < -32768 || v > 32767) throwRange(name, type, v);
    if (type.first == SHORT) return new hcx::Short(static_cast<short>(v));
    if (v < -128 || v > 127 || !boolHolds(type, v)) throwRange(name, type, v);
    r = createBoolOrCharScalar(type.first, v);
    if (!r.isNull()) return r;
    throwRefusal(name, type);
}

hcx::ConstantSP _create_Scalar_With_DOUBLE(const Type& type, const std::string& name, double x) {
    if (std::isnan(x) || std::fabs(x) > MAX_FINITE_DOUBLE) return _create_Null_Constant(type);
    auto text = [x] {
        char* written = PyOS_double_to_string(x, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
        const std::string value = written ? written : std::to_string(x);
        PyMem_Free(written);
        return value;
    };
    // Narrowed, a finite double past FLOAT's range would become an infinity.
    if (type.first == FLOAT && std::fabs(x) > MAX_FINITE_FLOAT) throw outsideRange(text(), FLOAT, "DOUBLE");
    // A value landing on the type's null marker would read back as missing.
    if ((type.first == FLOAT && static_cast<float>(x) == hcx::NULL_FLOAT) || (type.first == DOUBLE && x == hcx::NULL_DOUBLE))
        throw floatNullMarker(text(), type.first);
    hcx::ConstantSP r = _try_Create_Scalar_With_DOUBLE(type, true, x);
    if (!r.isNull()) return r;
    r = _try_Create_Scalar_With_FLOAT(type, true, static_cast<float>(x));
    if (!r.isNull()) return r;
    throwRefusal(name, type);
}

hcx::ConstantSP _create_Scalar_With_BOOL(const Type& type, bool value) {
    if (type.first == BOOL) return new hcx::Bool(value ? 1 : 0);
    throwRefusal("bool", type);
}

namespace {

hcx::ConstantSP storedText(const Type& type, const std::string& text) {
    if (text.empty()) return _create_Null_Constant(type);
    if (type.first == STRING) return new hcx::String(text, false);
    hcx::ConstantSP r = hcx::Util::createConstant(SYMBOL, 0);
    if (r.isNull()) _throw_Data_Error("Cannot create a Symbol Constant with val [" + text + "].");
    r->setString(text);
    return r;
}

}  // namespace

hcx::ConstantSP _create_Scalar_With_STRING(const Type& type, const std::string& name, const std::string& fullText) {
    // A BLOB holds binary data: every byte is kept, zero bytes included; only no bytes at all is null.
    if (type.first == BLOB) return fullText.empty() ? _create_Null_Constant(type) : new hcx::String(fullText, true);
    // A text is stored whole, a NUL too, as a text array and the engine's own texts keep it: cut,
    // "a\0b" would become "a" and meet the other "a" without a word.
    if (type.first == STRING || type.first == SYMBOL) return storedText(type, fullText);
    const std::string text(fullText.c_str());  // up to the first NUL, which no parsed text reaches
    // Refused bytes are shown as Python shows them (b'...', every byte past ASCII or a control byte
    // escaped), as the other forms show them.
    auto shown = [&](const std::string& value) {
        if (name != "bytes") return value;
        py::object r = py::repr(py::bytes(fullText));
        return r.cast<std::string>();
    };
    // A parsed value's text is read whole: one holding a NUL is none of its values, not its prefix.
    if (text.size() != fullText.size() && isParsedFromText(type.first)) throw unreadText(shown(fullText), type.first);
    if (text.empty()) return _create_Null_Constant(type);
    hcx::ConstantSP r;
    switch (type.first) {
        case CHAR:   // a number type: a text is refused as SHORT refuses it, never read as a character code
            throwRefusal(name, type);
        case DATE: r = hcx::Date::parseDate(text); break;
        case MONTH: r = hcx::Month::parseMonth(text); break;
        case TIME: r = hcx::Time::parseTime(text); break;
        case MINUTE: r = hcx::Minute::parseMinute(text); break;
        case SECOND: r = hcx::Second::parseSecond(text); break;
        case DATETIME: r = hcx::DateTime::parseDateTime(text); break;
        case TIMESTAMP: r = hcx::Timestamp::parseTimestamp(text); break;
        case NANOTIME: r = hcx::NanoTime::parseNanoTime(text); break;
        case NANOTIMESTAMP: r = hcx::NanoTimestamp::parseNanoTimestamp(text); break;
        case DATEHOUR: r = hcx::DateHour::parseDateHour(text); break;
        case DURATION: r = hcx::Duration::parseDuration(text); break;
        case UUID:
        case IPADDR:
        case INT128: {
            const int n = static_cast<int>(text.size());
            r = type.first == UUID     ? hcx::Uuid::parseUuid(text.data(), n)
                : type.first == IPADDR ? hcx::IPAddr::parseIPAddr(text.data(), n)
                                       : hcx::Int128::parseInt128(text.data(), n);
            if (r.isNull()) throw unreadText(shown(text), type.first);
            // All-zero bytes are the null marker: a text reading as them is refused, not made missing.
            if (r->isNull()) throw textNullMarker(shown(text), type.first);
            return r;
        }
        case DECIMAL32:
        case DECIMAL64:
        case DECIMAL128: {
            int scale = type.second;
            if (scale == NO_SCALE) {
                const size_t point = text.find('.');
                scale = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
            }
            checkDecimalScale(type.first, scale);
            if (type.first == DECIMAL128) r = _create_Decimal128_With_STRING(scale, text);
            else r = assignDecimal(type.first, scale, new hcx::String(text, false));
            break;
        }
        default: throwRefusal(name, type);
    }
    // A text that reads as no date or time is named, as an array's or a column's is.
    if (r.isNull() && isTemporalType(type.first)) throw unreadText(shown(text), type.first);
    if (r.isNull()) throwRefusal(name, type);
    return r;
}

hcx::ConstantSP _create_Temporal_With_FIELDS(const TemporalFields& f, int micro, const Type& type) {
    switch (type.first) {
        case DATE: return new hcx::Date(hcx::Util::countDays(f.year, f.month, f.day));
        case MONTH:
            if (f.year == 0 && f.month == 0) return _create_Null_Constant(type);
            return new hcx::Month(f.year * 12 + f.month - 1);
        case TIME: return new hcx::Time(f.hour * 3600000 + f.minute * 60000 + f.second * 1000 + micro / 1000);
        case MINUTE: return new hcx::Minute(f.hour * 60 + f.minute);
        case SECOND: return new hcx::Second(f.hour * 3600 + f.minute * 60 + f.second);
        case DATETIME: return new hcx::DateTime(f.year, f.month, f.day, f.hour, f.minute, f.second);
        case TIMESTAMP: return new hcx::Timestamp(f.year, f.month, f.day, f.hour, f.minute, f.second, micro / 1000);
        case NANOTIME:
            return new hcx::NanoTime((static_cast<long long>(f.hour) * 3600 + f.minute * 60 + f.second) * 1000000000LL +
                                     static_cast<long long>(micro) * 1000);
        case NANOTIMESTAMP:
            return new hcx::NanoTimestamp(f.year, f.month, f.day, f.hour, f.minute, f.second, micro * 1000);
        case DATEHOUR: return new hcx::DateHour(f.year, f.month, f.day, f.hour);
        default: return hcx::ConstantSP();
    }
}

hcx::ConstantSP _create_Null_Constant(const Type& type) {
    if (type.first == UNKNOWN || type.first == VOID) return new hcx::Void(true, false);
    checkDecimalScale(type.first, type.second);
    hcx::ConstantSP r = hcx::Util::createNullConstant(type.first, scaleOrZero(type.second));
    if (r.isNull()) _throw_Data_Error("Cannot create a null Constant with data type " + getHelperTypeString(type) + ".");
    return r;
}

}  // namespace converter
