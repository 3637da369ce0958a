// decimal.Decimal read digit by digit and exactly; decimal scalars made by raw value, by scaled
// integer (10^scale from the shared table), or by the engine's decimal assignment.
#include "converter/Decimals.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "converter/PyObjs.h"
#include "converter/PythonScalars.h"
#include "converter/TypeModelSupport.h"
#include "converter/ValueRefusal.h"
#include "hcx/DecimalMath.h"
#include "hcx/DecimalScalar.h"
#include "hcx/StringScalar.h"

namespace converter {

namespace {

struct DecimalTuple {
    bool special = false;  // NaN, signalling NaN or infinity
    bool negative = false;
    std::vector<int> digits;
    long long exponent = 0;
};

DecimalTuple readTuple(py::handle decimal) {
    DecimalTuple t;
    py::object tuple = decimal.attr("as_tuple")();
    py::object exponent = tuple.attr("exponent");
    if (PyUnicode_Check(exponent.ptr())) {
        t.special = true;
        return t;
    }
    t.exponent = exponent.cast<long long>();
    t.negative = tuple.attr("sign").cast<int>() == 1;
    py::object digits = tuple.attr("digits");
    py::sequence seq = py::reinterpret_borrow<py::sequence>(digits);
    t.digits.reserve(seq.size());
    for (py::handle d : seq) t.digits.push_back(d.cast<int>());
    return t;
}

template <class T> struct UnsignedOf { using type = std::make_unsigned_t<T>; };
template <> struct UnsignedOf<__int128> { using type = unsigned __int128; };

template <class T> constexpr int decimalTypeOf() { return sizeof(T) == 4 ? DECIMAL32 : sizeof(T) == 8 ? DECIMAL64 : DECIMAL128; }

// The digits scaled to `scale` (rounded half away from zero past it) in T; false when T cannot
// hold the result. The least value of T is its null marker and never a result.
template <class T>
bool scaledDigits(const DecimalTuple& t, long long scale, T& out) {
    using U = typename UnsignedOf<T>::type;
    const long long n = static_cast<long long>(t.digits.size());
    const long long count = n + t.exponent + scale;
    const U max = static_cast<U>(std::numeric_limits<T>::max());
    U acc = 0;
    for (long long i = 0; i < count; ++i) {
        if (acc == 0 && i >= n) break;  // padding zeros onto zero stays zero
        if (acc > max / 10) return false;
        acc *= 10;
        if (i < n) {
            const U digit = static_cast<U>(t.digits[static_cast<size_t>(i)]);
            if (acc > max - digit) return false;
            acc += digit;
        }
    }
    // Digits past the scale round half away from zero, as a float given a decimal type rounds.
    if (count >= 0 && count < n && t.digits[static_cast<size_t>(count)] >= 5) {
        if (acc == max) return false;
        ++acc;
    }
    const T value = static_cast<T>(acc);
    out = t.negative ? -value : value;
    return true;
}

std::string decimalTypeName(int type, int scale) { return getHelperTypeString(type) + "(" + std::to_string(scale) + ")"; }

// A value past the decimal type's range, naming a wider decimal type of the same scale that holds it.
[[noreturn]] void refuseDecimal(const std::string& value, const DecimalTuple& t, int type, int scale) {
    std::string holder;
    long long l;
    __int128 w;
    if (type == DECIMAL32 && scale <= 18 && scaledDigits<long long>(t, scale, l)) holder = decimalTypeName(DECIMAL64, scale);
    else if (type != DECIMAL128 && scaledDigits<__int128>(t, scale, w)) holder = decimalTypeName(DECIMAL128, scale);
    throw ValueRefusal(value, " is outside the range of " + decimalTypeName(type, scale), holder,
                       "no engine decimal type holds it at that scale");
}

template <class T>
T rawDecimal(py::handle decimal, bool& isNull, int scale) {
    DecimalTuple t = readTuple(decimal);
    if (t.special) {
        isNull = true;
        return std::numeric_limits<T>::min();
    }
    const long long s = scale == NO_SCALE ? -t.exponent : scale;
    T value{};
    if (!scaledDigits<T>(t, s, value)) refuseDecimal(pyStr(decimal), t, decimalTypeOf<T>(), static_cast<int>(s));
    return value;
}

// A float's shortest text (the one repr gives) as digits and exponent: the float a user wrote.
DecimalTuple floatTuple(const std::string& text) {
    DecimalTuple t;
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) t.negative = text[i++] == '-';
    long long fraction = 0;
    bool point = false;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            point = true;
            continue;
        }
        t.digits.push_back(text[i] - '0');
        if (point) ++fraction;
    }
    const long long exponent = i < text.size() ? std::stoll(text.substr(i + 1)) : 0;
    t.exponent = exponent - fraction;
    return t;
}

std::string shortestText(double x) {
    char* chars = PyOS_double_to_string(x, 'r', 0, 0, nullptr);
    if (!chars) throw py::error_already_set();
    const std::string text(chars);
    PyMem_Free(chars);
    return text;
}

// The places after the point a float's shortest text writes: 2 for 0.05, 0 for 2.0 and 1e+30.
int floatPlaces(double x) {
    const long long exponent = floatTuple(shortestText(x)).exponent;
    return exponent >= 0 ? 0 : static_cast<int>(-exponent);
}

// The digits `t` (written `shown`) at the scale, or refused naming them.
template <class T>
hcx::ConstantSP decimalOfDigits(const DecimalTuple& t, int scale, const std::string& shown) {
    T value{};
    if (!scaledDigits<T>(t, scale, value)) refuseDecimal(shown, t, decimalTypeOf<T>(), scale);
    return new hcx::Decimal<T>(scale, value);
}

hcx::ConstantSP decimalOfDigits(int type, const DecimalTuple& t, int scale, const std::string& shown) {
    switch (type) {
        case DECIMAL32: return decimalOfDigits<int>(t, scale, shown);
        case DECIMAL64: return decimalOfDigits<long long>(t, scale, shown);
        default: return decimalOfDigits<__int128>(t, scale, shown);
    }
}

std::string shownFloat(double x) {
    char* shown = PyOS_double_to_string(x, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
    if (!shown) throw py::error_already_set();
    const std::string text(shown);
    PyMem_Free(shown);
    return text;
}

}  // namespace

int _get_Decimal_Scale(py::handle decimal) {
    py::object exponent = decimal.attr("as_tuple")().attr("exponent");
    if (PyUnicode_Check(exponent.ptr())) return NO_SCALE;
    const long long e = exponent.cast<long long>();
    // A positive exponent writes a whole number (1E+2 is 100): no places after the point.
    if (e > 0) return 0;
    if (-e > INT32_MAX) _throw_Data_Error("Decimal math overflow.");
    return static_cast<int>(-e);
}

__int128 _get_Raw_Decimal128(py::handle decimal, bool& isNull, int scale) { return rawDecimal<__int128>(decimal, isNull, scale); }
long long _get_Raw_Decimal64(py::handle decimal, bool& isNull, int scale) { return rawDecimal<long long>(decimal, isNull, scale); }
int _get_Raw_Decimal32(py::handle decimal, bool& isNull, int scale) { return rawDecimal<int>(decimal, isNull, scale); }

hcx::ConstantSP integerToDecimal(__int128 v, const Type& type) {
    checkDecimalScale(type.first, type.second);
    const int scale = scaleOrZero(type.second);
    DecimalTuple t;
    t.negative = v < 0;
    unsigned __int128 magnitude = t.negative ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
    do {
        t.digits.insert(t.digits.begin(), static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    std::string text = t.negative ? "-" : "";
    for (int d : t.digits) text += static_cast<char>('0' + d);
    switch (type.first) {
        case DECIMAL32: {
            int value{};
            if (!scaledDigits<int>(t, scale, value)) refuseDecimal(text, t, DECIMAL32, scale);
            return new hcx::Decimal<int>(scale, value);
        }
        case DECIMAL64: {
            long long value{};
            if (!scaledDigits<long long>(t, scale, value)) refuseDecimal(text, t, DECIMAL64, scale);
            return new hcx::Decimal<long long>(scale, value);
        }
        default: {
            __int128 value{};
            if (!scaledDigits<__int128>(t, scale, value)) refuseDecimal(text, t, DECIMAL128, scale);
            return new hcx::Decimal<__int128>(scale, value);
        }
    }
}

hcx::ConstantSP floatToDecimal(double x, const Type& type) {
    checkDecimalScale(type.first, type.second);
    if (!std::isfinite(x)) return _create_Null_Constant(type);
    // Given no scale, a float keeps the places its shortest text writes, as a text or a Decimal
    // does: 0.05 is 0.05, never rounded to 0.
    const int scale = type.second == NO_SCALE ? floatPlaces(x) : type.second;
    checkDecimalScale(type.first, scale);
    return decimalOfDigits(type.first, floatTuple(shortestText(x)), scale, shownFloat(x));
}

hcx::ConstantSP float32ToDecimal(float x, const Type& type) {
    if (type.second != NO_SCALE || !std::isfinite(x)) return floatToDecimal(static_cast<double>(x), type);
    checkDecimalScale(type.first, type.second);
    // Given no scale, the FLOAT's own shortest text (0.1, not the 0.10000000149011612 of the double
    // it widens to), as a Python float's.
    char chars[64];
    const auto written = std::to_chars(chars, chars + sizeof chars, x);
    const std::string text(chars, written.ptr);
    const DecimalTuple t = floatTuple(text);
    const int scale = t.exponent >= 0 ? 0 : static_cast<int>(-t.exponent);
    checkDecimalScale(type.first, scale);
    return decimalOfDigits(type.first, t, scale, text);
}

hcx::ConstantSP assignDecimal(int type, int scale, const hcx::ConstantSP& value) {
    hcx::ConstantSP decimal;
    switch (type) {
        case DECIMAL32: decimal = new hcx::Decimal<int>(scale); break;
        case DECIMAL64: decimal = new hcx::Decimal<long long>(scale); break;
        case DECIMAL128: decimal = new hcx::Decimal<__int128>(scale); break;
        default: return hcx::ConstantSP();
    }
    if (!decimal->assign(value)) return hcx::ConstantSP();
    return decimal;
}

hcx::ConstantSP _create_Decimal128_With_INT128(int scale, __int128 value, bool raw) {
    checkDecimalScale(DECIMAL128, scale);
    const int s = scaleOrZero(scale);
    if (raw) return new hcx::Decimal<__int128>(s, value);
    return integerToDecimal(value, Type(DECIMAL128, s));
}

hcx::ConstantSP _create_Decimal128_With_STRING(int scale, const std::string& text) {
    return assignDecimal(DECIMAL128, scaleOrZero(scale), new hcx::String(text, false));
}

bool decimalAsFloat(py::handle decimal, float& out) {
    if (!decimal.attr("is_finite")().cast<bool>()) return false;
    const std::string text = pyStr(decimal);
    const auto read = std::from_chars(text.data(), text.data() + text.size(), out);
    return read.ec == std::errc() && read.ptr == text.data() + text.size();
}

bool _is_Non_Finite_Decimal(py::handle obj) {
    return isInstance(obj, pyObjs().decimal_Decimal) && !obj.attr("is_finite")().cast<bool>();
}

hcx::ConstantSP decimalToScalar(py::handle decimal, const Type& type) {
    int scale = type.second;
    if (scale == NO_SCALE) {
        scale = _get_Decimal_Scale(decimal);
        if (scale == NO_SCALE) return _create_Null_Constant(Type(type.first == UNKNOWN ? DECIMAL128 : type.first, 0));
    }
    bool isNull = false;
    switch (type.first) {
        case DECIMAL32:
            checkDecimalScale(DECIMAL32, scale);
            return _create_Scalar_With_INT(Type(DECIMAL32, scale), "Decimal", _get_Raw_Decimal32(decimal, isNull, scale), true);
        case DECIMAL64:
            checkDecimalScale(DECIMAL64, scale);
            return _create_Scalar_With_LONG(Type(DECIMAL64, scale), "Decimal", _get_Raw_Decimal64(decimal, isNull, scale), true);
        case DECIMAL128:
        case UNKNOWN:
            checkDecimalScale(DECIMAL128, scale);
            return _create_Decimal128_With_INT128(scale, _get_Raw_Decimal128(decimal, isNull, scale), true);
        default: {
            // Given FLOAT, the decimal's own text rounds once to the nearest float; through a double
            // it would round twice (16777217.000000000001 would become 16777216).
            // NaN, a signalling one too, is a null, as a float NaN is.
            if (decimal.attr("is_nan")().cast<bool>()) return _create_Null_Constant(Type(type.first, scale));
            float f = 0;
            if (type.first == FLOAT && decimalAsFloat(decimal, f))
                return _create_Scalar_With_DOUBLE(Type(FLOAT, scale), "Decimal", static_cast<double>(f));
            const double x = py::float_(py::reinterpret_borrow<py::object>(decimal)).cast<double>();
            // A finite Decimal past every double is a value out of range, never the null an
            // infinity stands for.
            if (std::isinf(x) && decimal.attr("is_finite")().cast<bool>()) {
                if (type.first == FLOAT || type.first == DOUBLE) throw outsideRange(pyStr(decimal), type.first, "");
                _throw_Data_Error("Cannot convert Decimal to " + getHelperTypeString(type.first) + ".");
            }
            return _create_Scalar_With_DOUBLE(Type(type.first, scale), "Decimal", x);
        }
    }
}

}  // namespace converter
