// Python registration of the typed scalar classes (Void ... Point, Unknown) with their
// constructors from Python values and their shared null values.
#include <cmath>
#include <limits>
#include <climits>
#include <cfloat>
#include <stdexcept>
#include <type_traits>

#include "converter/Converter.h"
#include "converter/Decimals.h"
#include "converter/PythonScalars.h"
#include "converter/Sequences.h"
#include "converter/TypeModelSupport.h"
#include "converter/ValueRefusal.h"
#include "errors/BindExceptions.h"
#include "hcx/DecimalScalar.h"
#include "hcx/SpecialScalars.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/Void.h"
#include "module/Registration.h"
#include "wrappers/Containers.h"
#include "wrappers/Enumerations.h"
#include "wrappers/StaticValues.h"
#include "wrappers/TimeOfDayCounts.h"

namespace pybind_halcyra {

namespace {

template <class W>
std::unique_ptr<W> holding(hcx::Constant* value) {
    return std::make_unique<W>(hcx::ConstantSP(value));
}

template <class W>
std::unique_ptr<W> holding(const hcx::ConstantSP& value) {
    return std::make_unique<W>(value);
}

// The component formulas compute in 32-bit arithmetic and wrap, as the engine's counts do.
int wrap32(long long value) { return static_cast<int>(static_cast<unsigned int>(static_cast<unsigned long long>(value))); }

// A Python int that must fit Raw: beyond it (however large) the RuntimeError of the binding
// library's cast, but with a message that names the class, the value and the range. `markerIsNull`:
// Raw's least value is the null marker, no count, so the range named starts above it (the marker
// itself passes, for the caller to refuse in its own words).
template <class Raw>
Raw checkedInt(const py::handle& data, const char* className, bool markerIsNull = false) {
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(data.ptr(), &overflow);
    if (overflow == 0 && value == -1 && PyErr_Occurred()) throw py::error_already_set();
    const long long lowest = std::numeric_limits<Raw>::min(), highest = std::numeric_limits<Raw>::max();
    if (overflow == 0 && value >= lowest && value <= highest) return static_cast<Raw>(value);
    PyErr_SetString(PyExc_RuntimeError, (std::string(className) + " value " + std::string(py::str(data)) +
                                          " is out of range [" + std::to_string(markerIsNull ? lowest + 1 : lowest) +
                                          ", " + std::to_string(highest) + "].").c_str());
    throw py::error_already_set();
}

template <class W>
void defineNullValueProperty(py::class_<W, CorvaneScalar>& cls) {
    cls.def_property_readonly_static(
        "NULL_VALUE", [](const py::object&) { return &nullValueOf<W>(); }, py::return_value_policy::reference);
}

// The value of a Python int as a signed 128-bit number; OverflowError beyond that range.
__int128 toInt128(const py::handle& value) {
    unsigned char bytes[16];
    if (_PyLong_AsByteArray(reinterpret_cast<PyLongObject*>(value.ptr()), bytes, sizeof bytes, 1, 1) < 0)
        throw py::error_already_set();
    unsigned __int128 raw = 0;
    for (int i = 15; i >= 0; --i) raw = (raw << 8) | bytes[i];
    return static_cast<__int128>(raw);
}

int scaleOrZero(int scale) { return scale == NO_SCALE ? 0 : scale; }

// A count that is the width's least value would be read back as the null: refused, never made one.
template <class Raw>
Raw countWithinWidth(Raw count, const py::handle& given, const char* className) {
    if (count != std::numeric_limits<Raw>::min()) return count;
    throw BindDataException(std::string(className) + " value " + std::string(py::str(given)) +
                            " is the null marker of its width, no count: " + className + "() is the null.");
}

// An integer given with a scale is the decimal's unscaled count (Decimal32(5, 2) is 0.05), whatever
// holds it: a Python or NumPy integer, an engine integral scalar. A null, and the least value of the
// integer's own kind (-2**63 for a Python int), is the null, as everywhere. False for any other
// value, which is read as its number: a Python or NumPy truth value is refused as every door refuses
// it given a decimal type, and an engine BOOL is 1 or 0 at the scale, as an item write takes it.
template <class Raw>
bool unscaledCount(const py::object& data, const char* className, Raw& count, bool& isNull) {
    isNull = false;
    if (PyBool_Check(data.ptr())) return false;
    if (PyLong_Check(data.ptr())) {
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(data.ptr(), &overflow);
        if (overflow == 0 && value == -1 && PyErr_Occurred()) throw py::error_already_set();
        isNull = overflow == 0 && value == std::numeric_limits<long long>::min();
        if (isNull) return true;
        if constexpr (std::is_same_v<Raw, __int128>) count = countWithinWidth<Raw>(toInt128(data), data, className);
        else count = countWithinWidth<Raw>(checkedInt<Raw>(data, className, true), data, className);
        return true;
    }
    hcx::ConstantSP held;
    if (!converter::_try_Get_Constant(data, held)) {
        const py::object& numpy = converter::pyObjs().numpy;
        if (!converter::isInstance(data, numpy.attr("integer"))) return false;
        held = converter::Converter::toConstant_Scalar(data, converter::TYPE_UNKNOWN, true);
    }
    if (!held->isScalar() || held->getCategory() != hcx::INTEGRAL) return false;
    isNull = held->isNull();
    if (isNull) return true;
    const py::int_ value(held->getLong());
    if constexpr (std::is_same_v<Raw, __int128>) count = value.cast<long long>();
    else count = countWithinWidth<Raw>(checkedInt<Raw>(value, className, true), value, className);
    return true;
}

// A scale is a whole number, Python's or NumPy's; a truth value is none, however Python counts it.
// None (or no scale) is NO_SCALE.
int scaleGiven(const py::object& scale, int code, const char* className) {
    if (scale.is_none()) return NO_SCALE;
    const py::object& numpy = converter::pyObjs().numpy;
    const bool whole = (PyLong_Check(scale.ptr()) && !PyBool_Check(scale.ptr())) || converter::isInstance(scale, numpy.attr("integer"));
    if (!whole)
        throw py::type_error(std::string(className) + "() takes a whole number as its scale, not " +
                             std::string(py::str(py::type::of(scale).attr("__name__"))) + ".");
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(py::int_(scale).ptr(), &overflow);
    if (overflow == 0 && value == -1 && PyErr_Occurred()) throw py::error_already_set();
    // Past an int it is past every decimal type's scales: refused naming the scale given.
    if (overflow != 0 || value < 0 || value > std::numeric_limits<int>::max())
        throw BindDataException("Scale out of bounds for " + converter::getHelperTypeString(code) +
                                ": the scale must be between 0 and " + std::to_string(converter::maxDecimalScale(code)) +
                                ", but got " + std::string(py::str(scale)) + ".");
    converter::checkDecimalScale(code, static_cast<int>(value));
    return static_cast<int>(value);
}

// A value given no scale, or no integer, is read as convert_scalar reads it for the class's type.
// An array of one element is that element, as everywhere one value is read.
template <class Raw, int Code>
hcx::ConstantSP makeDecimal(const py::object& given, int scale, const char* className) {
    const py::object data = converter::_sole_Value_Of(given);
    if (scale != NO_SCALE) {
        converter::checkDecimalScale(Code, scale);
        Raw count{};
        bool isNull = false;
        if (unscaledCount<Raw>(data, className, count, isNull)) {
            if (isNull) return converter::_create_Null_Constant(converter::makeType(Code, scale));
            return new hcx::Decimal<Raw>(scale, count);
        }
    }
    const converter::Type target = converter::makeType(Code, scale);
    if (PyFloat_Check(data.ptr())) return converter::_create_Scalar_With_DOUBLE(target, "float", PyFloat_AsDouble(data.ptr()));
    if (Code == hcx::DT_DECIMAL128 && PyUnicode_Check(data.ptr())) {
        const std::string text = data.cast<std::string>();
        if (scale == NO_SCALE) {
            // No scale given: as many places as the text writes after its point.
            const std::size_t point = text.find('.');
            scale = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
        }
        hcx::ConstantSP value = converter::_create_Decimal128_With_STRING(scale, text);
        // A text the engine cannot read is refused here, not left as an empty wrapper.
        if (value.isNull()) throw BindDataException("Cannot convert str to DECIMAL128.");
        return value;
    }
    return converter::Converter::toConstant_Scalar(data, target, true);
}

template <class W, class Raw, int Code>
void registerDecimalClass(py::module_& m, const char* name) {
    py::class_<W, CorvaneScalar> cls(m, name);
    cls.def(py::init([name](const py::object& data, const py::object& scale) {
                return holding<W>(makeDecimal<Raw, Code>(data, scaleGiven(scale, Code, name), name));
            }),
            py::arg("data") = py::none(), py::arg("scale") = py::none());
    defineNullValueProperty(cls);
}

// A time of day's count, refused past the day (or below 0) as every door from Python refuses it; its
// null marker (the least value of its width) stays the null.
template <class Raw>
Raw inDay(Raw count, int type) {
    return static_cast<Raw>(timeOfDayCount(count, std::numeric_limits<Raw>::min(), type));
}

// A scalar made from one value is that value given the class's type, read as convert_scalar reads
// it: a truth value or a fraction given a number or a time is refused, never taken as 1 or cut; a
// text is no character code; NaN, an infinity and the type's least value are the null; an engine
// value is checked as its value. None is refused: with no argument the class makes its null.
hcx::ConstantSP valueGiven(const py::object& value, hcx::DATA_TYPE type, const char* className) {
    if (value.is_none())
        throw py::type_error(std::string(className) + "() takes a value, not None: " + className +
                             "() with no argument is the null.");
    const converter::Type given = converter::makeType(type);
    // Python's own values need no module cache: cv.Int(1) works before pyobjs_init too.
    hcx::ConstantSP held = converter::_try_Python_Scalar(value, given);
    if (!held) held = converter::Converter::toConstant_Scalar(value, given, true);
    if (held->getType() != type || !held->isScalar())
        throw BindDataException("Cannot convert " + held->getString() + " to " + converter::getHelperTypeString(given) + ".");
    return held;
}

// The one-value constructor and the null one (no argument) of a scalar class of `type`.
template <class W>
void defineValueConstructors(py::class_<W, CorvaneScalar>& cls, hcx::DATA_TYPE type, const char* className) {
    cls.def(py::init([type, className](const py::object& value) { return holding<W>(valueGiven(value, type, className)); }),
            py::arg("data"));
    cls.def(py::init([type] { return holding<W>(converter::_create_Null_Constant(converter::makeType(type))); }));
}

// A scalar class of `type` with its value constructors; field constructors are added by the caller.
template <class W>
py::class_<W, CorvaneScalar> valueClass(py::module_& m, const char* name, hcx::DATA_TYPE type) {
    py::class_<W, CorvaneScalar> cls(m, name);
    defineValueConstructors(cls, type, name);
    return cls;
}

// A Bool made from a Python value is that value given BOOL, as convert_scalar reads it: True, False,
// 1 and 0 (NumPy's too), -128 its null marker; any other number is refused rather than judged by
// its truth, and so is a float (NaN too, which is no truth value). None is refused as every other
// constructor refuses it; Bool() with no argument is the null.
hcx::ConstantSP truthValue(const py::object& value) {
    if (value.is_none()) throw py::type_error("Bool() takes True or False, not None: Bool() with no argument is the null.");
    const bool pythonInt = PyLong_Check(value.ptr());  // a bool too: no module cache needed for one
    if (PyFloat_Check(value.ptr()) || (!pythonInt && converter::isInstance(value, converter::pyObjs().numpy.attr("floating"))))
        throw BindDataException("Cannot convert float to BOOL.");
    return valueGiven(value, hcx::DT_BOOL, "Bool");
}

// A text (or bytes) of one character is that character's code (Char("A") is 65), as a CHAR holds a
// character. CHAR holds the codes 0 to 127: a character past them is refused, never wrapped ("é",
// 233, would be -23, and code 128 CHAR's null). An empty one is the null, as convert_scalar reads
// it; any other value, a longer text too, is read as the other classes read theirs.
hcx::ConstantSP characterGiven(const py::object& value) {
    Py_ssize_t length = -1;
    long code = 0;
    if (PyUnicode_Check(value.ptr())) {
        length = PyUnicode_GetLength(value.ptr());
        if (length == 1) code = static_cast<long>(PyUnicode_ReadChar(value.ptr(), 0));
    } else if (PyBytes_Check(value.ptr()) || PyByteArray_Check(value.ptr())) {
        const bool bytes = PyBytes_Check(value.ptr());
        length = bytes ? PyBytes_GET_SIZE(value.ptr()) : PyByteArray_GET_SIZE(value.ptr());
        if (length == 1)
            code = static_cast<unsigned char>(bytes ? PyBytes_AS_STRING(value.ptr())[0] : PyByteArray_AS_STRING(value.ptr())[0]);
    }
    if (length == 0) return new hcx::Char(hcx::NULL_CHAR);
    if (length != 1) return valueGiven(value, hcx::DT_CHAR, "Char");
    if (code > std::numeric_limits<signed char>::max())
        throw BindDataException("The character " + std::string(py::repr(value)) + " (code " + std::to_string(code) +
                                ") is outside the range of CHAR, which holds the codes 0 to 127.");
    return new hcx::Char(static_cast<char>(code));
}

}  // namespace

void registerScalarClasses(py::module_& m) {
    py::class_<CorvaneVoid, CorvaneScalar> voidClass(m, "Void");
    voidClass.def(py::init([] { return holding<CorvaneVoid>(hcx::Expression::void_); }));
    voidClass.def_property_readonly_static(
        "VOID_VALUE", [](const py::object&) { return &voidValue(); }, py::return_value_policy::reference);
    voidClass.def_property_readonly_static(
        "NULL_VALUE", [](const py::object&) { return &nullVoidValue(); }, py::return_value_policy::reference);
    voidClass.def_property_readonly_static(
        "DFLT_VALUE", [](const py::object&) { return &defaultVoidValue(); }, py::return_value_policy::reference);
    voidClass.def("is_nothing", &CorvaneVoid::isNothing);
    voidClass.def("is_default", &CorvaneVoid::isDefault);

    py::class_<CorvaneBool, CorvaneScalar> boolClass(m, "Bool");
    boolClass.def(py::init([](const py::object& value) { return holding<CorvaneBool>(truthValue(value)); }));
    boolClass.def(py::init([] { return holding<CorvaneBool>(new hcx::Bool(hcx::NULL_BOOL)); }));
    defineNullValueProperty(boolClass);
    boolClass.def("__int__", &CorvaneConstant::OperatorInt);

    py::class_<CorvaneChar, CorvaneScalar> charClass(m, "Char");
    charClass.def(py::init([](const py::object& value) { return holding<CorvaneChar>(characterGiven(value)); }), py::arg("data"));
    charClass.def(py::init([] { return holding<CorvaneChar>(new hcx::Char(hcx::NULL_CHAR)); }));
    defineNullValueProperty(charClass);
    charClass.def("__int__", &CorvaneConstant::OperatorInt);

    auto shortClass = valueClass<CorvaneShort>(m, "Short", hcx::DT_SHORT);
    defineNullValueProperty(shortClass);
    shortClass.def("__int__", &CorvaneConstant::OperatorInt);

    auto intClass = valueClass<CorvaneInt>(m, "Int", hcx::DT_INT);
    defineNullValueProperty(intClass);
    intClass.def("__int__", &CorvaneConstant::OperatorInt);

    auto longClass = valueClass<CorvaneLong>(m, "Long", hcx::DT_LONG);
    defineNullValueProperty(longClass);
    longClass.def("__int__", &CorvaneConstant::OperatorInt);

    auto floatClass = valueClass<CorvaneFloat>(m, "Float", hcx::DT_FLOAT);
    defineNullValueProperty(floatClass);

    auto doubleClass = valueClass<CorvaneDouble>(m, "Double", hcx::DT_DOUBLE);
    defineNullValueProperty(doubleClass);

    // A text that is no UTF-8 is refused as every STRING door refuses it, rather than dropped on
    // the way back.
    auto stringClass = valueClass<CorvaneString>(m, "String", hcx::DT_STRING);
    defineNullValueProperty(stringClass);

    py::class_<CorvaneBlob, CorvaneScalar> blobClass(m, "Blob");
    blobClass.def(py::init([](const py::bytes& data) {
                      return holding<CorvaneBlob>(new hcx::String(static_cast<std::string>(data), true));
                  }),
                  py::arg("data") = py::bytes(""));
    defineNullValueProperty(blobClass);

    auto date = valueClass<CorvaneDate>(m, "Date", hcx::DT_DATE);
    date.def(py::init([](int year, int month, int day) { return holding<CorvaneDate>(new hcx::Date(year, month, day)); }),
             py::arg("year"), py::arg("month"), py::arg("day"));
    defineNullValueProperty(date);

    auto month = valueClass<CorvaneMonth>(m, "Month", hcx::DT_MONTH);
    month.def(py::init([](int year, int month) {
                  return holding<CorvaneMonth>(new hcx::Month(wrap32(static_cast<long long>(year) * 12 + month - 1)));
              }),
              py::arg("year"), py::arg("month"));
    defineNullValueProperty(month);

    auto time = valueClass<CorvaneTime>(m, "Time", hcx::DT_TIME);
    time.def(py::init([](int hour, int minute, int second, int millisecond) {
                 const int seconds = wrap32(wrap32(static_cast<long long>(hour) * 60 + minute) * 60LL + second);
                 return holding<CorvaneTime>(
                     new hcx::Time(inDay(wrap32(static_cast<long long>(seconds) * 1000 + millisecond), hcx::DT_TIME)));
             }),
             py::arg("hour"), py::arg("minute"), py::arg("second"), py::arg("millisecond"));
    defineNullValueProperty(time);

    auto minute = valueClass<CorvaneMinute>(m, "Minute", hcx::DT_MINUTE);
    minute.def(py::init([](int hour, int minute) {
                   return holding<CorvaneMinute>(
                       new hcx::Minute(inDay(wrap32(static_cast<long long>(hour) * 60 + minute), hcx::DT_MINUTE)));
               }),
               py::arg("hour"), py::arg("minute"));
    defineNullValueProperty(minute);

    auto second = valueClass<CorvaneSecond>(m, "Second", hcx::DT_SECOND);
    second.def(py::init([](int hour, int minute, int second) {
                   const int minutes = wrap32(static_cast<long long>(hour) * 60 + minute);
                   return holding<CorvaneSecond>(
                       new hcx::Second(inDay(wrap32(static_cast<long long>(minutes) * 60 + second), hcx::DT_SECOND)));
               }),
               py::arg("hour"), py::arg("minute"), py::arg("second"));
    defineNullValueProperty(second);

    auto dateTime = valueClass<CorvaneDateTime>(m, "DateTime", hcx::DT_DATETIME);
    dateTime.def(py::init([](int year, int month, int day, int hour, int minute, int second) {
                     return holding<CorvaneDateTime>(new hcx::DateTime(year, month, day, hour, minute, second));
                 }),
                 py::arg("year"), py::arg("month"), py::arg("day"), py::arg("hour"), py::arg("minute"), py::arg("second"));
    defineNullValueProperty(dateTime);

    auto timestamp = valueClass<CorvaneTimestamp>(m, "Timestamp", hcx::DT_TIMESTAMP);
    timestamp.def(py::init([](int year, int month, int day, int hour, int minute, int second, int millisecond) {
                      return holding<CorvaneTimestamp>(new hcx::Timestamp(year, month, day, hour, minute, second, millisecond));
                  }),
                  py::arg("year"), py::arg("month"), py::arg("day"), py::arg("hour"), py::arg("minute"), py::arg("second"),
                  py::arg("millisecond"));
    defineNullValueProperty(timestamp);

    auto nanoTime = valueClass<CorvaneNanoTime>(m, "NanoTime", hcx::DT_NANOTIME);
    nanoTime.def(py::init([](int hour, int minute, int second, int nanosecond) {
                     const int seconds = wrap32(wrap32(static_cast<long long>(hour) * 60 + minute) * 60LL + second);
                     return holding<CorvaneNanoTime>(new hcx::NanoTime(
                         inDay(static_cast<long long>(seconds) * 1000000000LL + nanosecond, hcx::DT_NANOTIME)));
                 }),
                 py::arg("hour"), py::arg("minute"), py::arg("second"), py::arg("nanosecond"));
    defineNullValueProperty(nanoTime);

    auto nanoTimestamp = valueClass<CorvaneNanoTimestamp>(m, "NanoTimestamp", hcx::DT_NANOTIMESTAMP);
    nanoTimestamp.def(py::init([](int year, int month, int day, int hour, int minute, int second, int nanosecond) {
                          return holding<CorvaneNanoTimestamp>(
                              new hcx::NanoTimestamp(year, month, day, hour, minute, second, nanosecond));
                      }),
                      py::arg("year"), py::arg("month"), py::arg("day"), py::arg("hour"), py::arg("minute"),
                      py::arg("second"), py::arg("nanosecond"));
    defineNullValueProperty(nanoTimestamp);

    auto dateHour = valueClass<CorvaneDateHour>(m, "DateHour", hcx::DT_DATEHOUR);
    dateHour.def(py::init([](int year, int month, int day, int hour) {
                     return holding<CorvaneDateHour>(new hcx::DateHour(year, month, day, hour));
                 }),
                 py::arg("year"), py::arg("month"), py::arg("day"), py::arg("hour"));
    defineNullValueProperty(dateHour);

    py::class_<CorvaneUuid, CorvaneScalar> uuidClass(m, "Uuid");
    defineNullValueProperty(uuidClass);

    py::class_<CorvaneInt128, CorvaneScalar> int128Class(m, "Int128");
    int128Class.def(py::init([](const std::string& data) {
                        hcx::ConstantSP value = hcx::Int128::parseInt128(data.data(), static_cast<int>(data.size()));
                        // A text the engine cannot read is refused here, not left as an empty wrapper.
                        if (value.isNull()) throw BindDataException("Cannot convert str to INT128.");
                        return holding<CorvaneInt128>(value);
                    }),
                    py::arg("data") = "");
    defineNullValueProperty(int128Class);

    py::class_<CorvaneIpaddr, CorvaneScalar> ipaddrClass(m, "Ipaddr");
    defineNullValueProperty(ipaddrClass);

    py::class_<CorvaneDuration, CorvaneScalar> durationClass(m, "Duration");
    durationClass.def(py::init([](const std::string& data) {
                          hcx::ConstantSP value = hcx::Duration::parseDuration(data);
                          if (value.isNull()) throw BindDataException("Cannot convert str to DURATION.");
                          return holding<CorvaneDuration>(value);
                      }),
                      py::arg("data"));
    durationClass.def(py::init([](const py::object& val, const std::string& unit) {
                          const hcx::DurationUnit durationUnit = hcx::Duration::getDuration(unit);
                          if (val.is_none()) return holding<CorvaneDuration>(new hcx::Duration(durationUnit, INT_MIN));
                          if (!PyLong_Check(val.ptr())) throw std::invalid_argument("Value must be an int.");
                          return holding<CorvaneDuration>(new hcx::Duration(durationUnit, checkedInt<int>(val, "Duration")));
                      }),
                      py::arg("val"), py::arg("unit") = "ns");
    defineNullValueProperty(durationClass);
}

void registerScalarClassesAfterMetaCode(py::module_& m) {
    py::class_<CorvaneHandle, CorvaneScalar>(m, "Handle");
    py::class_<CorvaneResource, CorvaneScalar>(m, "Resource");
    registerDecimalClass<CorvaneDecimal32, int, hcx::DT_DECIMAL32>(m, "Decimal32");
    registerDecimalClass<CorvaneDecimal64, long long, hcx::DT_DECIMAL64>(m, "Decimal64");
    registerDecimalClass<CorvaneDecimal128, __int128, hcx::DT_DECIMAL128>(m, "Decimal128");
    py::class_<CorvanePoint, CorvaneScalar>(m, "Point")
        .def(py::init([](double x, double y) { return holding<CorvanePoint>(new hcx::Point(x, y)); }), py::arg("x"),
             py::arg("y"));
    py::class_<CorvaneUnknown, CorvaneConstant>(m, "Unknown");
}

}  // namespace pybind_halcyra
