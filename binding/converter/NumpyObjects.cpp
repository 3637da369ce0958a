// NumPy object arrays element by element: inference by the sequence rules, or a requested type
// through native casts into bounded scratch chunks, the chunked text/BLOB/decimal fills, or the
// scalar converter.
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <pybind11/numpy.h>

#include "converter/ArrayAndAnyVectors.h"
#include "converter/ChunkedFills.h"
#include "converter/Decimals.h"
#include "converter/Factories.h"
#include "converter/PyObjs.h"
#include "converter/PythonScalars.h"
#include "converter/Sequences.h"
#include "converter/TypedNumpyFill.h"
#include "converter/TypeModelSupport.h"
#include "converter/ValueRefusal.h"
#include "hcx/Void.h"

namespace converter {

namespace {

constexpr int OBJECT_CHUNK = 65535;

// Reads object-array elements in place through the data pointer and the first stride.
struct ObjectArrayView {
    explicit ObjectArrayView(const py::array& array)
        : data(static_cast<const char*>(array.data())), stride(array.ndim() > 0 ? array.strides(0) : 0),
          size(array.ndim() > 0 ? array.shape(0) : 1) {}
    py::handle operator[](py::ssize_t i) const { return *reinterpret_cast<PyObject* const*>(data + i * stride); }
    const char* data;
    py::ssize_t stride;
    py::ssize_t size;
};

// An integer outside what `type` takes (its range; for BOOL 0, 1 and the null marker -128) is
// refused naming it, as a list refuses it.
void checkIntegral(long long v, long long least, long long greatest, int type) {
    const bool held = type == BOOL ? (v == 0 || v == 1 || v == -128) : (v >= least && v <= greatest);
    if (!held) throw outsideRange(std::to_string(v), type, integralTypeHolding(static_cast<long double>(v), type));
}

// A NumPy signed integer scalar holding its dtype's least value (-128 in an int8): the dtype's null
// marker, null in any type, as it is alone and in a list.
bool isNumpyIntegerNullMarker(py::handle o) {
    static PyObject* const signedInteger = py::object(py::module_::import("numpy").attr("signedinteger")).release().ptr();
    // timedelta64 derives from signedinteger, yet is a span that has no integer value
    static PyObject* const span = py::object(py::module_::import("numpy").attr("timedelta64")).release().ptr();
    const int isSigned = PyObject_IsInstance(o.ptr(), signedInteger);
    const int isSpan = isSigned > 0 ? PyObject_IsInstance(o.ptr(), span) : 0;
    if (isSigned <= 0 || isSpan != 0) {
        if (isSigned < 0 || isSpan < 0) PyErr_Clear();
        return false;
    }
    const int bytes = py::reinterpret_borrow<py::object>(o).attr("itemsize").cast<int>();
    const long long least = bytes >= 8 ? std::numeric_limits<long long>::min() : -(1LL << (8 * bytes - 1));
    return py::reinterpret_borrow<py::object>(o).cast<long long>() == least;
}

// What a list takes as a FLOAT or DOUBLE value besides a float or an int: a truth value or an int
// subclass, a Decimal, a NumPy truth value, integer or float short of a long double. float() would
// take more without a word: a complex's real part, a long double rounded, a Fraction, any object
// with __float__.
bool isRealNumberElement(py::handle o) {
    if (PyLong_Check(o.ptr()) || isInstance(o, pyObjs().decimal_Decimal)) return true;
    static PyObject* const taken = [] {
        py::module_ np = py::module_::import("numpy");
        return py::make_tuple(np.attr("integer"), np.attr("bool_"), np.attr("floating")).release().ptr();
    }();
    // a span derives from signedinteger; a long double is refused whatever type is given
    static PyObject* const refused = [] {
        py::module_ np = py::module_::import("numpy");
        return py::make_tuple(np.attr("timedelta64"), np.attr("longdouble")).release().ptr();
    }();
    const int isTaken = PyObject_IsInstance(o.ptr(), taken);
    const int isRefused = isTaken > 0 ? PyObject_IsInstance(o.ptr(), refused) : 0;
    if (isTaken < 0 || isRefused < 0) PyErr_Clear();
    return isTaken > 0 && isRefused == 0;
}

// A one-element array of one or more dimensions, read as its element by a list, is its element
// here too (a NumPy scalar of its dtype, or the object an object array holds), checked as such
// rather than through float() or int(), which would cut a fraction or drop an imaginary part.
// Any other object is itself.
py::object soleElementOf(py::handle o) {
    PyTypeObject* const ndarray = reinterpret_cast<PyTypeObject*>(pyObjs().np_ndarray.ptr());
    if (!PyType_IsSubtype(Py_TYPE(o.ptr()), ndarray)) return py::reinterpret_borrow<py::object>(o);
    py::array array = py::reinterpret_borrow<py::array>(o);
    if (array.ndim() == 0 || array.size() != 1) return py::reinterpret_borrow<py::object>(o);
    // A masked element is None; an array held there stays that array, refused as an element.
    py::object element = _sole_Value_Of(o);
    if (element.ptr() == o.ptr()) return array.attr("reshape")(-1)[py::int_(0)];
    // NumPy's truth-value scalar lost __index__ in newer NumPy releases: read as the bool it holds.
    static PyObject* const numpyBool = py::object(py::module_::import("numpy").attr("bool_")).release().ptr();
    const int isBool = PyObject_IsInstance(element.ptr(), numpyBool);
    if (isBool < 0) PyErr_Clear();
    if (isBool > 0) return py::bool_(PyObject_IsTrue(element.ptr()) == 1);
    return element;
}

template <class T>
bool castElement(py::handle o, T& out, int type) {
    if constexpr (std::is_floating_point_v<T>) {
        // A NumPy float64 is a float too: checked as one, where the caster would narrow it to an
        // infinity past FLOAT's range.
        if (PyFloat_Check(o.ptr())) {
            const double v = PyFloat_AS_DOUBLE(o.ptr());
            if (std::is_same_v<T, float> && std::fabs(v) > std::numeric_limits<float>::max())
                throw outsideRange(pyStr(o), type, "DOUBLE");
            out = static_cast<T>(v);
            if (out == nullOf<T>()) throw floatNullMarker(pyStr(o), type);
            return true;
        }
        if (PyLong_CheckExact(o.ptr())) {
            // a Python int is taken within 64 bits, as a list takes it
            // past 64 bits its nearest value, as a list and a uint64 array give it
            int overflow = 0;
            const long long v = PyLong_AsLongLongAndOverflow(o.ptr(), &overflow);
            if (overflow != 0) {
                const double x = PyLong_AsDouble(o.ptr());
                if ((x == -1.0 && PyErr_Occurred()) || (std::is_same_v<T, float> && std::fabs(x) > std::numeric_limits<float>::max())) {
                    PyErr_Clear();
                    throw outsideRange(pyStr(o), type, std::is_same_v<T, float> ? "DOUBLE" : "");
                }
                out = static_cast<T>(x);
                if (out == nullOf<T>()) throw floatNullMarker(pyStr(o), type);
                return true;
            }
            if (v == -1 && PyErr_Occurred()) {
                PyErr_Clear();
                return false;
            }
            // a Python int's least value is the null marker, in any type
            out = v == std::numeric_limits<long long>::min() ? nullOf<T>() : static_cast<T>(v);
            return true;
        }
    } else {
        if (PyLong_CheckExact(o.ptr())) {
            int overflow = 0;
            const long long v = PyLong_AsLongLongAndOverflow(o.ptr(), &overflow);
            if (v == -1 && PyErr_Occurred()) {
                PyErr_Clear();
                return false;
            }
            if (overflow != 0) throw outsideRange(pyStr(o), type, "");
            if (v == std::numeric_limits<long long>::min()) {  // a Python int's least value: null in any type
                out = std::numeric_limits<T>::min();
                return true;
            }
            checkIntegral(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), type);
            out = static_cast<T>(v);
            return true;
        }
    }
    py::object sole = soleElementOf(o);
    if (sole.ptr() != o.ptr()) {
        // an array within it is refused, as a list refuses one
        if (isInstance(sole, pyObjs().np_ndarray)) return false;
        // its element missing (NaN, None, NaT) is the null, as that element is here and in a list
        if (_is_Null_Like(sole)) {
            out = std::is_floating_point_v<T> ? nullOf<T>() : std::numeric_limits<T>::min();
            return true;
        }
        return castElement<T>(sole, out, type);
    }
    if (isNumpyIntegerNullMarker(o)) {
        out = std::is_floating_point_v<T> ? nullOf<T>() : std::numeric_limits<T>::min();
        return true;
    }
    // A NumPy unsigned integer or float16 is checked as the Python int or float of its value.
    py::object widened = widenedElement(o);
    if (widened.ptr() != o.ptr()) return castElement<T>(widened, out, type);
    if constexpr (std::is_floating_point_v<T>) {
        if (!isRealNumberElement(o)) return false;
    }
    if constexpr (!std::is_floating_point_v<T>) {
        // A NaN or infinite Decimal is a null, as a float NaN is here and as the Decimal is alone.
        if (_is_Non_Finite_Decimal(o)) {
            out = std::numeric_limits<T>::min();
            return true;
        }
        // A number that is no integer (a Decimal, a Fraction) is refused as a Python float is, whole
        // or not: the caster would cut its fraction without a word.
        if (!PyIndex_Check(o.ptr())) return false;
        // A NumPy float scalar (float16, float32; float64 is a Python float) is refused as a Python
        // float is: the caster would cut its fraction without a word.
        static PyObject* const numpyFloating = py::object(py::module_::import("numpy").attr("floating")).release().ptr();
        const int floating = PyObject_IsInstance(o.ptr(), numpyFloating);
        if (floating != 0) {
            if (floating < 0) PyErr_Clear();
            return false;
        }
    }
    if constexpr (std::is_floating_point_v<T>) {
        // A NaN Decimal, a signalling one too (which float() refuses), is a null, as it is alone.
        if (isInstance(o, pyObjs().decimal_Decimal) && o.attr("is_nan")().cast<bool>()) {
            out = nullOf<T>();
            return true;
        }
    }
    if constexpr (std::is_same_v<T, float>) {
        if (isInstance(o, pyObjs().decimal_Decimal) && decimalAsFloat(o, out)) {
            if (out == nullOf<T>()) throw floatNullMarker(pyStr(o), type);
            return true;
        }
    }
    py::detail::make_caster<T> caster;
    if (!caster.load(o, true)) {
        PyErr_Clear();
        return false;
    }
    out = py::detail::cast_op<T>(caster);
    if constexpr (std::is_floating_point_v<T>) {
        // A NaN or infinite Decimal is a null, as it is alone; a finite one past the type is out of
        // its range (stored as it came, it would be the null marker without the column knowing).
        if (!std::isfinite(out)) {
            if (isInstance(o, pyObjs().decimal_Decimal) && o.attr("is_finite")().cast<bool>()) {
                const double wide = py::float_(py::reinterpret_borrow<py::object>(o)).cast<double>();
                throw outsideRange(pyStr(o), type, std::is_same_v<T, float> && std::isfinite(wide) ? "DOUBLE" : "");
            }
            out = nullOf<T>();
            return true;
        }
        // A NumPy float scalar, or any other number, landing on the null marker: a value, not missing.
        if (out == nullOf<T>()) throw floatNullMarker(pyStr(o), type);
    }
    if constexpr (!std::is_floating_point_v<T>) {
        // A bool or a NumPy integer: True and False are 1 and 0
        if (!PyBool_Check(o.ptr())) checkIntegral(out, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), type);
    }
    return true;
}

// An engine scalar in the column crosses into the type as it does alone (`convert_scalar`): held
// exactly, or refused naming it and a type that holds it. False for any other element.
template <class T>
bool engineScalarElement(py::handle element, const Type& type, T& out, bool& nullSeen, int position,
                         const VectorInfo& info) {
    hcx::ConstantSP constant;
    if (!_try_Get_Constant(element, constant) || !constant->isScalar()) return false;
    hcx::ConstantSP crossed;
    try {
        crossed = Converter::toConstant_Scalar(element, type, true);
    } catch (const pybind_halcyra::BindDataException& e) {
        // Its own refusal, placed as a Python value's is.
        placeEngineRefusal(e, element, position, info);
        throw;
    }
    if (crossed->isNull()) {
        out = nullOf<T>();
        nullSeen = true;
    } else if constexpr (std::is_same_v<T, double>) {
        out = crossed->getDouble();
    } else if constexpr (std::is_same_v<T, float>) {
        out = crossed->getFloat();
    } else if constexpr (std::is_same_v<T, char>) {
        out = crossed->getChar();
    } else if constexpr (std::is_same_v<T, short>) {
        out = crossed->getShort();
    } else if constexpr (std::is_same_v<T, int>) {
        out = crossed->getInt();
    } else {
        out = crossed->getLong();
    }
    return true;
}

// A 0-dimensional array met by the numeric fill, at `at`: the fill is started again without it.
struct ZeroDimensionalMet {
    py::ssize_t at;
};

// The typed numeric fill: one null test and one native cast per element, bulk appends of up to
// 65535 values from one scratch buffer.
template <class T, class CastT>
hcx::ConstantSP numericFill(const py::array& array, uint64_t n, const Type& type, const VectorInfo& info, bool normaliseBool) {
    hcx::ConstantSP vector = _create_Vector(type, 0, static_cast<int>(n));
    const ObjectArrayView view(array);
    const uint64_t chunk = std::min<uint64_t>(n, OBJECT_CHUNK);
    std::unique_ptr<T[]> scratch(new T[chunk > 0 ? chunk : 1]);
    bool nullSeen = false;
    const std::string typeName = getHelperTypeString(type);
    PyTypeObject* const ndarray = reinterpret_cast<PyTypeObject*>(pyObjs().np_ndarray.ptr());
    PyTypeObject* knownNoArray = nullptr;
    for (uint64_t start = 0; start < n; start += chunk) {
        const int count = static_cast<int>(std::min<uint64_t>(chunk, n - start));
        for (int k = 0; k < count; ++k) {
            const py::ssize_t p = static_cast<py::ssize_t>(start) + k;
            py::handle element = view[p];
            // Met where its type is read anyway: the fill starts again on the column's one values. A
            // type found to be no array (nor a subclass of one) is not looked at again in a row.
            PyTypeObject* const elementType = Py_TYPE(element.ptr());
            if (elementType != knownNoArray) {
                if (_is_Zero_Dimensional_Element(element.ptr(), ndarray)) throw ZeroDimensionalMet{p};
                if (elementType != ndarray && !PyType_IsSubtype(elementType, ndarray)) knownNoArray = elementType;
            }
            bool ok = true;
            try {
                if (_is_Null_Like(element)) {
                    scratch[k] = nullOf<T>();
                    nullSeen = true;
                } else {
                    CastT value;
                    ok = castElement<CastT>(element, value, type.first);
                    if (!ok) ok = engineScalarElement(element, type, scratch[k], nullSeen, static_cast<int>(p), info);
                    else {
                        T stored = static_cast<T>(value);
                        if (normaliseBool && stored != hcx::NULL_BOOL) stored = stored != 0 ? 1 : 0;
                        if (stored == nullOf<T>()) nullSeen = true;  // a least value taken as the null marker
                        scratch[k] = stored;
                    }
                }
            } catch (const ValueRefusal& e) {
                e.rethrowAt(static_cast<int>(p), info);
            } catch (py::error_already_set&) {
                PyErr_Clear();
                ok = false;
            }
            if (!ok) _throw_Element_Type_Error(static_cast<int>(p), pyStr(element), typeName, info);
        }
        if (!_append_Values(vector, scratch.get(), count))
            _throw_Data_Error("Failed to append " + std::to_string(count) + " values to a vector of " + typeName + ".");
    }
    static_cast<hcx::Vector*>(vector.get())->setNullFlag(nullSeen);
    return vector;
}

template <class T>
bool appendDecimalRun(const py::array& array, int n, int start, const Type& type, hcx::ConstantSP& vector, const VectorInfo& info);

template <>
bool appendDecimalRun<int>(const py::array& array, int n, int start, const Type& type, hcx::ConstantSP& vector,
                           const VectorInfo& info) {
    return _append_Decimal32_With_OBJECT_ARRAY(array, n, start, type,
        [&](int* values, int count) { _append_Decimals(vector, values, count, type.second); }, info);
}
template <>
bool appendDecimalRun<long long>(const py::array& array, int n, int start, const Type& type, hcx::ConstantSP& vector,
                                 const VectorInfo& info) {
    return _append_Decimal64_With_OBJECT_ARRAY(array, n, start, type,
        [&](long long* values, int count) { _append_Decimals(vector, values, count, type.second); }, info);
}
template <>
bool appendDecimalRun<__int128>(const py::array& array, int n, int start, const Type& type, hcx::ConstantSP& vector,
                                const VectorInfo& info) {
    return _append_Decimal128_With_OBJECT_ARRAY(array, n, start, type,
        [&](__int128* values, int count) { _append_Decimals(vector, values, count, type.second); }, info);
}

hcx::ConstantSP decimalFill(const py::array& array, uint64_t n, const Type& type, const VectorInfo& info) {
    int scale = type.second;
    Py_ssize_t skipped = 0;
    if (scale == NO_SCALE) {
        FastItems items(array);
        scale = findDecimalScale(items, type, info, skipped);
        if (static_cast<uint64_t>(skipped) >= n || scale == NO_SCALE)
            return _create_Null_Vector(type, static_cast<int>(n), static_cast<int>(n));
    }
    const Type scaled(type.first, scale);
    hcx::ConstantSP vector = _create_Vector(scaled, static_cast<int>(skipped), static_cast<int>(n));
    bool nullSeen = false;
    if (skipped > 0) {
        hcx::ConstantSP null = hcx::Expression::null_;
        static_cast<hcx::Vector*>(vector.get())->fill(0, static_cast<int>(skipped), null);
        nullSeen = true;
    }
    const int total = static_cast<int>(n);
    const int first = static_cast<int>(skipped);
    bool fillNull = false;
    switch (type.first) {
        case DECIMAL32: fillNull = appendDecimalRun<int>(array, total, first, scaled, vector, info); break;
        case DECIMAL64: fillNull = appendDecimalRun<long long>(array, total, first, scaled, vector, info); break;
        default: fillNull = appendDecimalRun<__int128>(array, total, first, scaled, vector, info); break;
    }
    static_cast<hcx::Vector*>(vector.get())->setNullFlag(nullSeen || fillNull);
    return vector;
}

// The column with each 0-dimensional array in it read as its one value, as that value is read in
// the same place (the casts below would read the array through __int__ or str): a copy only when
// one is there, found by one check per element.
py::array withOneValues(const py::array& array, py::ssize_t first = 0) {
    if (array.ndim() != 1) return array;
    const ObjectArrayView view(array);
    PyTypeObject* const ndarray = reinterpret_cast<PyTypeObject*>(pyObjs().np_ndarray.ptr());
    while (first < view.size && !_is_Zero_Dimensional_Element(view[first].ptr(), ndarray)) ++first;
    if (first == view.size) return array;
    const FastItems items(array);
    items.takeZeroDimensionalAsValues(first);
    py::array copy(pyObjs().np_dtype_object.cast<py::dtype>(), std::vector<py::ssize_t>{view.size});
    PyObject** slots = static_cast<PyObject**>(copy.mutable_data());
    for (py::ssize_t i = 0; i < view.size; ++i) {
        PyObject* item = items[i].ptr();
        Py_INCREF(item);
        Py_XDECREF(slots[i]);
        slots[i] = item;
    }
    return copy;
}

hcx::ConstantSP requestedTypeFill(const py::array& array, const Type& type, uint64_t n, const VectorInfo& info) {
    switch (type.first) {
        case BOOL: return numericFill<char, signed char>(array, n, type, info, true);
        case CHAR: return numericFill<char, signed char>(array, n, type, info, false);
        case SHORT: return numericFill<short, short>(array, n, type, info, false);
        case INT: return numericFill<int, int>(array, n, type, info, false);
        case LONG: return numericFill<long long, long long>(array, n, type, info, false);
        case FLOAT: return numericFill<float, float>(array, n, type, info, false);
        case DOUBLE: return numericFill<double, double>(array, n, type, info, false);
        case DATE: case MONTH: case TIME: case MINUTE: case SECOND: case DATETIME: case TIMESTAMP:
        case NANOTIME: case NANOTIMESTAMP: case DATEHOUR:
            return _create_Vector_By_Element(array, type, info);
        case SYMBOL: case STRING: case UUID: case IPADDR: case INT128: {
            hcx::ConstantSP vector = _create_Vector(type, 0, static_cast<int>(n));
            _append_Strings_With_ARRAY(vector, array, static_cast<int>(n), info);
            return vector;
        }
        case BLOB: {
            hcx::ConstantSP vector = _create_Vector(type, static_cast<int>(n), static_cast<int>(n));
            _set_Blobs_With_ARRAY(vector, array, info);
            return vector;
        }
        case DECIMAL32: case DECIMAL64: case DECIMAL128:
            return decimalFill(array, n, type, info);
        default:
            _throw_Data_Error("Cannot convert to data type " + getHelperTypeString(type) + ".");
    }
}

}  // namespace

template <>
hcx::ConstantSP _create_And_Indicate_As_Vector<py::array>(const py::array& array, const Type& type, uint64_t n,
                                                          const CreateKind& kind, const VectorInfo& info) {
    if (type.first == OBJECT || type.first == UNKNOWN) {
        FastItems items(array, true);
        return buildFromItems(items, items.object(), type, n, kind, info, true);
    }
    const bool numeric = type.first == BOOL || type.first == CHAR || type.first == SHORT || type.first == INT ||
                         type.first == LONG || type.first == FLOAT || type.first == DOUBLE;
    if (numeric) {
        // The hot fill meets a 0-dimensional array itself, at no cost where there is none.
        try {
            return requestedTypeFill(array, type, n, info);
        } catch (const ZeroDimensionalMet& met) {
            const py::array values = withOneValues(array, met.at);
            try {
                return requestedTypeFill(values, type, n, info);
            } catch (const ZeroDimensionalMet& held) {
                // An array held in a 0-dimensional one is not unwrapped again: refused where it stands.
                _throw_Element_Type_Error(static_cast<int>(held.at), pyStr(ObjectArrayView(values)[held.at]),
                                          getHelperTypeString(type), info);
            }
        }
    }
    // Texts read a 0-dimensional array as its value where their fill meets it, at no cost where there is none.
    const bool text = type.first == SYMBOL || type.first == STRING || type.first == UUID || type.first == IPADDR ||
                      type.first == INT128;
    const py::array values = text ? array : withOneValues(array);
    if (type.first >= ARRAY_TYPE_OFFSET) return _create_ArrayVector_With_ITERABLE(values, type, static_cast<int>(n), info);
    if (type.first == ANY) return _create_AnyVector_With_ITERABLE(values, static_cast<int>(n), info);
    return requestedTypeFill(values, type, n, info);
}

}  // namespace converter
