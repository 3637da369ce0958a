#include "converter/NumericNarrowing.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

#include <pybind11/numpy.h>

#include "converter/TypeModelSupport.h"
#include "converter/TypedNumpyFill.h"
#include "converter/ValueRefusal.h"
#include "hcx/Alloc.h"

namespace converter {

namespace {

bool isFloating(int type) { return type == FLOAT || type == DOUBLE; }
bool isTemporal(int type) { return (type >= DATE && type <= NANOTIMESTAMP) || type == DATEHOUR; }
bool isWideTemporal(int type) { return type == TIMESTAMP || type == NANOTIME || type == NANOTIMESTAMP; }

// Bytes of the engine storage of an integral or temporal type.
int storageWidth(int type) {
    switch (type) {
        case BOOL: case CHAR: return 1;
        case SHORT: return 2;
        case INT: return 4;
        case LONG: return 8;
        default: return isWideTemporal(type) ? 8 : 4;
    }
}

// The values a type takes from a number: [least, greatest]; least is the null marker (a value
// equal to it becomes null, as in a list), except for BOOL, which takes 0 and 1.
struct Bounds {
    long long least;
    long long greatest;
    long long marker;  // the type's null marker, when it lies outside [least, greatest]
    bool markerIsNull = true;  // false for a column with its own missing mask: there it is a value
};

bool isTimeOfDay(int type) { return type == SECOND || type == MINUTE || type == TIME || type == NANOTIME; }

Bounds boundsOf(int type) {
    // A time-of-day type holds the counts of one day; its null marker is null, as in a list.
    switch (type) {
        case SECOND: return {0, 86399, INT_MIN};
        case MINUTE: return {0, 1439, INT_MIN};
        case TIME: return {0, 86399999, INT_MIN};
        case NANOTIME: return {0, 86399999999999LL, LLONG_MIN};
        default: break;
    }
    switch (storageWidth(type)) {
        case 1: return type == BOOL ? Bounds{0, 1, -128} : Bounds{SCHAR_MIN, SCHAR_MAX, SCHAR_MIN};
        case 2: return {SHRT_MIN, SHRT_MAX, SHRT_MIN};
        case 4: return {INT_MIN, INT_MAX, INT_MIN};
        default: return {LLONG_MIN, LLONG_MAX, LLONG_MIN};
    }
}

// The least double not below v: LLONG_MIN + 1 would round down to LLONG_MIN, LONG's null marker.
double leastDoubleFrom(long long v) {
    const double nearest = static_cast<double>(v);
    return static_cast<long double>(nearest) < static_cast<long double>(v) ? std::nextafter(nearest, DBL_MAX) : nearest;
}

template <class Out, class In>
Out narrowed(In v) {
    if constexpr (std::is_floating_point_v<In>) return static_cast<Out>(static_cast<long long>(v));
    else return static_cast<Out>(v);
}

// Whether the type takes v, and whether v is a missing value (NaN, an infinity, the source's null).
template <class In>
inline void classify(In v, const Bounds& bounds, double lower, double upper, bool hasSourceNull, In sourceNull,
                     bool masked, bool& missing, bool& taken) {
    if constexpr (std::is_floating_point_v<In>) {
        missing = !(std::fabs(v) <= DBL_MAX);  // NaN fails every comparison
        // In range (bounds within LONG's), the truncating conversion is exact: v is whole when it
        // comes back as itself. Bitwise tests keep the pass free of branches.
        const bool inRange = (v >= lower) & (v < upper);
        taken = inRange & (static_cast<double>(static_cast<long long>(inRange ? v : 0.0)) == v);
    } else if constexpr (std::is_unsigned_v<In>) {
        missing = false;
        taken = v <= static_cast<unsigned long long>(bounds.greatest);
    } else {
        missing = hasSourceNull && v == sourceNull;
        taken = v >= bounds.least && v <= bounds.greatest;
    }
    // BOOL's and a time of day's null marker lie outside the values they take; it is their null, as
    // in a list. Among floats it is a value (NaN marks what is missing); tested for them it would
    // cost the float pass its speed.
    if constexpr (std::is_signed_v<In> && !std::is_floating_point_v<In>) {
        if (bounds.least == 0 && bounds.markerIsNull) missing = missing || v == In(bounds.marker);
    }
    missing = missing || masked;
}

// One pass, without branches so that it vectorises: each value checked and stored. Returns the
// index of the first value refused (found by a second pass, on the error path only), or -1.
template <class Out, class In>
int64_t fillIntegral(const In* in, const bool* mask, Out* out, int64_t n, const Bounds& bounds, bool hasSourceNull,
                     In sourceNull, bool& nullSeen);

// The pass without a mask is its own instance, so that the test per value costs it nothing.
template <class Out, class In, bool HasMask>
int64_t fillIntegralPass(const In* in, const bool* mask, Out* out, int64_t n, const Bounds& bounds, bool hasSourceNull,
                         In sourceNull, bool& nullSeen) {
    const Out nullValue = nullOf<Out>();
    // Exclusive upper end as a double: (double)LLONG_MAX rounds up to 2^63, which is already past it.
    const double upper = static_cast<double>(bounds.greatest) + 1.0;
    const double lower = leastDoubleFrom(bounds.least);
    bool refused = false, sawNull = false;
    for (int64_t i = 0; i < n; ++i) {
        const In v = in[i];
        bool missing, taken;
        classify(v, bounds, lower, upper, hasSourceNull, sourceNull, HasMask && mask[i], missing, taken);
        const bool stored = taken && !missing;
        // Only a value the type takes is converted (a NaN or one past the range never is).
        const Out value = narrowed<Out>(stored ? v : In(0));
        out[i] = stored ? value : nullValue;
        refused |= !taken && !missing;
        sawNull |= !stored || value == nullValue;
    }
    nullSeen |= sawNull;
    if (!refused) return -1;
    for (int64_t i = 0; i < n; ++i) {
        bool missing, taken;
        classify(in[i], bounds, lower, upper, hasSourceNull, sourceNull, HasMask && mask[i], missing, taken);
        if (!taken && !missing) return i;
    }
    return -1;
}

template <class Out, class In>
int64_t fillIntegral(const In* in, const bool* mask, Out* out, int64_t n, const Bounds& bounds, bool hasSourceNull,
                     In sourceNull, bool& nullSeen) {
    if (mask != nullptr) return fillIntegralPass<Out, In, true>(in, mask, out, n, bounds, hasSourceNull, sourceNull, nullSeen);
    return fillIntegralPass<Out, In, false>(in, mask, out, n, bounds, hasSourceNull, sourceNull, nullSeen);
}

template <class Out, class In>
int64_t fillFloating(const In* in, const bool* mask, Out* out, int64_t n, bool hasSourceNull, In sourceNull, bool& nullSeen) {
    const Out nullValue = nullOf<Out>();
    for (int64_t i = 0; i < n; ++i) {
        const In v = in[i];
        if (mask != nullptr && mask[i]) {
            out[i] = nullValue;
            nullSeen = true;
            continue;
        }
        if constexpr (std::is_floating_point_v<In>) {
            if (!(std::fabs(v) <= DBL_MAX)) {
                out[i] = nullValue;
                nullSeen = true;
                continue;
            }
            if (std::is_same_v<Out, float> && std::fabs(v) > FLT_MAX) return i;
        } else if (hasSourceNull && v == sourceNull) {
            out[i] = nullValue;
            nullSeen = true;
            continue;
        }
        out[i] = static_cast<Out>(v);
        // A float landing on the null marker is a value (NaN marks what is missing): refused. An
        // integer source's least value was its null above; no other integer reaches the marker.
        if constexpr (std::is_floating_point_v<In>) {
            if (out[i] == nullValue) return i;
        }
        nullSeen |= out[i] == nullValue;
    }
    return -1;
}

[[noreturn]] void refuse(const py::array& array, int64_t i, long double v, bool real, const Type& type,
                         const VectorInfo& info) {
    // A float32's or float16's short text can read as another number (-2147483600.0 for -2^31):
    // a float is shown as the double it was checked as, as a nullable float column shows it.
    const std::string value = array.dtype().kind() == 'f' ? std::string(py::repr(py::float_(static_cast<double>(v))))
                                                          : pyStr(array.attr("flat")[py::int_(i)]);
    const std::string where = elementPlace(static_cast<int>(i), info);
    // FLOAT refuses a value past its range or on its null marker alike (DOUBLE holds both); DOUBLE
    // only its null marker, which no type holds.
    if (isFloating(type.first)) throw floatNullMarker(value, type.first, where);
    if (std::trunc(v) != v) throw notWhole(value, type.first, where);
    if (isTimeOfDay(type.first)) throw timeOfDayRefusal(value, type.first, where);
    std::string holder = integralTypeHolding(v, isTemporal(type.first) ? INT : type.first);
    // A float past LONG is held by DOUBLE as it is; a uint64 past it by no type exactly.
    if (holder.empty() && (real || v == static_cast<long double>(LLONG_MIN))) holder = "DOUBLE";
    throw outsideRange(value, type.first, holder, where);
}

// The source values as one of three buffers, and what marks a missing value in them.
struct Source {
    enum Kind { SIGNED, UNSIGNED, REAL } kind = SIGNED;
    py::array values;
    bool hasNull = false;
    long long nullValue = 0;
    const bool* mask = nullptr;  // a column's own missing mask: its values are all values
};

[[noreturn]] void refuseUnparsedText(const py::array& array, const Type& type, const VectorInfo& info) {
    // NumPy names no element when a text does not parse: find the first that Python refuses.
    const bool integral = !isFloating(type.first);
    py::object parse = py::module_::import("builtins").attr(integral ? "int" : "float");
    int i = 0;
    for (py::handle element : py::reinterpret_borrow<py::iterable>(array)) {
        py::object number;
        try {
            number = parse(element);
        } catch (py::error_already_set&) {
            _throw_Element_Type_Error(i, pyStr(element), getHelperTypeString(type), info);
        }
        // A whole number past int64 parses, yet no integral type holds it.
        int overflow = 0;
        if (integral) {
            PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
            if (overflow != 0) throw outsideRange(pyStr(element), type.first, "", elementPlace(i, info));
        }
        ++i;
    }
    _throw_Data_Error("Cannot convert " + pyStr(array.dtype()) + " to " + getHelperTypeString(type) + ".");
}

Source sourceOf(const py::array& array, const Type& type, const VectorInfo& info) {
    const py::dtype dtype = array.dtype();
    const char kind = dtype.kind();
    Source s;
    auto ensure = [](const py::object& values) -> py::array {
        py::array typed = py::array::ensure(values, py::array::c_style | py::array::forcecast);
        if (!typed) throw py::error_already_set();
        return typed;
    };
    switch (kind) {
        case 'f':
            s.kind = Source::REAL;
            s.values = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(array);
            break;
        case 'b':
        case 'i':
            s.values = py::array_t<long long, py::array::c_style | py::array::forcecast>::ensure(array);
            // An integer dtype's least value is its null marker.
            if (kind == 'i') {
                s.hasNull = true;
                s.nullValue = dtype.itemsize() >= 8 ? LLONG_MIN : -(1LL << (8 * dtype.itemsize() - 1));
            }
            break;
        case 'u':
            if (dtype.itemsize() >= 8) {
                s.kind = Source::UNSIGNED;
                s.values = py::array_t<unsigned long long, py::array::c_style | py::array::forcecast>::ensure(array);
            } else {
                s.values = py::array_t<long long, py::array::c_style | py::array::forcecast>::ensure(array);
            }
            break;
        case 'M':
        case 'm':
            s.values = ensure(array.attr("view")("int64"));
            s.hasNull = true;  // NaT
            s.nullValue = LLONG_MIN;
            break;
        case 'U':
        case 'S': {
            const bool real = isFloating(type.first);
            s.kind = real ? Source::REAL : Source::SIGNED;
            try {
                s.values = ensure(array.attr("astype")(real ? "float64" : "int64"));
            } catch (py::error_already_set&) {
                refuseUnparsedText(array, type, info);
            }
            break;
        }
        default:
            // complex (the imaginary part would be dropped), and every other dtype
            _throw_Data_Error("Cannot convert from numpy dtype " + pyStr(dtype) + ".");
    }
    if (!s.values) throw py::error_already_set();
    return s;
}

template <class Out>
hcx::ConstantSP fill(const py::array& array, const Source& s, const Type& type, const VectorInfo& info) {
    const int64_t n = s.values.size();
    Out* block = static_cast<Out*>(newBlock(sizeof(Out), n));
    bool nullSeen = false;
    int64_t bad = -1;
    if constexpr (std::is_floating_point_v<Out>) {
        if (s.kind == Source::REAL) bad = fillFloating<Out, double>(static_cast<const double*>(s.values.data()), s.mask, block, n, false, 0, nullSeen);
        else if (s.kind == Source::UNSIGNED)
            bad = fillFloating<Out, unsigned long long>(static_cast<const unsigned long long*>(s.values.data()), s.mask, block, n, false, 0, nullSeen);
        else bad = fillFloating<Out, long long>(static_cast<const long long*>(s.values.data()), s.mask, block, n, s.hasNull, s.nullValue, nullSeen);
    } else {
        Bounds bounds = boundsOf(type.first);
        // With a missing mask, and in floats (NaN marks what is missing there), the type's null
        // marker is a value the type cannot take: refused, never made null. A marker outside the
        // range (BOOL's, a time of day's) is never tested among floats (classify).
        if (s.mask != nullptr || s.kind == Source::REAL) {
            if (bounds.least == bounds.marker) ++bounds.least;
        }
        if (s.mask != nullptr) bounds.markerIsNull = false;
        if (s.kind == Source::REAL) {
            bad = fillIntegral<Out, double>(static_cast<const double*>(s.values.data()), s.mask, block, n, bounds, false, 0, nullSeen);
        } else if (s.kind == Source::UNSIGNED) {
            bad = fillIntegral<Out, unsigned long long>(static_cast<const unsigned long long*>(s.values.data()), s.mask, block, n, bounds,
                                                        false, 0, nullSeen);
        } else {
            bad = fillIntegral<Out, long long>(static_cast<const long long*>(s.values.data()), s.mask, block, n, bounds, s.hasNull,
                                               s.nullValue, nullSeen);
        }
    }
    if (bad >= 0) {
        long double v;
        if (s.kind == Source::REAL) v = static_cast<const double*>(s.values.data())[bad];
        else if (s.kind == Source::UNSIGNED) v = static_cast<const unsigned long long*>(s.values.data())[bad];
        else v = static_cast<const long long*>(s.values.data())[bad];
        hcx::myFree(block);
        refuse(array, bad, v, s.kind == Source::REAL, type, info);
    }
    return adoptBlock(type, block, n, nullSeen);
}

}  // namespace

bool needsCheckedNumbers(const py::dtype& dtype, int type) {
    const char kind = dtype.kind();
    const int size = static_cast<int>(dtype.itemsize());
    if (kind == 'b') return false;
    if (isFloating(type)) {
        // An integer dtype's least value is its null marker: null in a float column too.
        if (kind == 'u') return false;
        if (kind == 'i') return true;
        if (kind == 'f') return type == FLOAT && size > 4;
        return true;
    }
    // integral, or a temporal type taking raw counts
    // A widened integer is checked too: the source's least value, its null marker, must become the
    // wider type's null, not a value.
    if (kind == 'i') return type == BOOL || size != storageWidth(type);
    if (kind == 'u') return type == BOOL || size >= storageWidth(type);
    return true;
}

namespace {

hcx::ConstantSP fillOf(const py::array& array, const Source& s, const Type& type, const VectorInfo& info) {
    switch (type.first) {
        case BOOL: case CHAR: return fill<char>(array, s, type, info);
        case SHORT: return fill<short>(array, s, type, info);
        case INT: return fill<int>(array, s, type, info);
        case LONG: return fill<long long>(array, s, type, info);
        case FLOAT: return fill<float>(array, s, type, info);
        case DOUBLE: return fill<double>(array, s, type, info);
        default: return isWideTemporal(type.first) ? fill<long long>(array, s, type, info) : fill<int>(array, s, type, info);
    }
}

}  // namespace

hcx::ConstantSP checkedNumberColumn(const py::array& array, const Type& type, const VectorInfo& info) {
    return fillOf(array, sourceOf(array, type, info), type, info);
}

hcx::ConstantSP checkedMaskedColumn(const py::array& values, const py::array& mask, const Type& type, const VectorInfo& info) {
    Source s = sourceOf(values, type, info);
    s.hasNull = false;
    auto flags = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(mask);
    if (!flags) throw py::error_already_set();
    if (flags.size() != s.values.size()) _throw_Data_Error("A column's missing mask differs in length from its values.");
    s.mask = flags.data();
    return fillOf(values, s, type, info);
}

}  // namespace converter
