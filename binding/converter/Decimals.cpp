// decimal.Decimal read digit by digit and exactly; decimal scalars made by raw value, by scaled
// integer (10^scale from the shared table), or by the engine's decimal assignment.
#include "converter/Decimals.h"

#include <limits>

#include "converter/PythonScalars.h"
#include "converter/TypeModelSupport.h"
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

template <class T>
T rawDecimal(py::handle decimal, bool& isNull, int scale) {
    using U = typename UnsignedOf<T>::type;
    DecimalTuple t = readTuple(decimal);
    if (t.special) {
        isNull = true;
        return std::numeric_limits<T>::min();
    }
    const long long n = static_cast<long long>(t.digits.size());
    const long long s = scale == NO_SCALE ? -t.exponent : scale;
    const long long count = n + t.exponent + s;
    const U max = static_cast<U>(std::numeric_limits<T>::max());
    U acc = 0;
    for (long long i = 0; i < count; ++i) {
        if (acc == 0 && i >= n) break;  // padding zeros onto zero stays zero
        if (acc > max / 10) _throw_Data_Error("Decimal math overflow.");
        acc *= 10;
        if (i < n) {
            const U digit = static_cast<U>(t.digits[static_cast<size_t>(i)]);
            if (acc > max - digit) _throw_Data_Error("Decimal math overflow.");
            acc += digit;
        }
    }
    // Digits past the scale round half away from zero, as a float given a decimal type rounds.
    if (count >= 0 && count < n && t.digits[static_cast<size_t>(count)] >= 5) {
        if (acc == max) _throw_Data_Error("Decimal math overflow.");
        ++acc;
    }
    const T value = static_cast<T>(acc);
    return t.negative ? -value : value;
}

}  // namespace

int _get_Decimal_Scale(py::handle decimal) {
    py::object exponent = decimal.attr("as_tuple")().attr("exponent");
    if (PyUnicode_Check(exponent.ptr())) return NO_SCALE;
    const long long e = exponent.cast<long long>();
    if (-e <= INT32_MIN || -e > INT32_MAX) _throw_Data_Error("Decimal math overflow.");
    return static_cast<int>(-e);
}

__int128 _get_Raw_Decimal128(py::handle decimal, bool& isNull, int scale) { return rawDecimal<__int128>(decimal, isNull, scale); }
long long _get_Raw_Decimal64(py::handle decimal, bool& isNull, int scale) { return rawDecimal<long long>(decimal, isNull, scale); }
int _get_Raw_Decimal32(py::handle decimal, bool& isNull, int scale) { return rawDecimal<int>(decimal, isNull, scale); }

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
    // The power comes from the shared table, which refuses exponents beyond 38 instead of reading
    // past its end; the product is checked so that a value out of range is refused, not wrapped.
    const __int128 power = hcx::pow10Int128(s);
    __int128 product = 0;
    if (__builtin_mul_overflow(value, power, &product) || product == hcx::NULL_DECIMAL128)
        _throw_Data_Error("Decimal math overflow.");
    return new hcx::Decimal<__int128>(s, product);
}

hcx::ConstantSP _create_Decimal128_With_STRING(int scale, const std::string& text) {
    return assignDecimal(DECIMAL128, scaleOrZero(scale), new hcx::String(text, false));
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
            const double x = py::float_(py::reinterpret_borrow<py::object>(decimal)).cast<double>();
            return _create_Scalar_With_DOUBLE(Type(type.first, scale), "Decimal", x);
        }
    }
}

}  // namespace converter
