// Typed NumPy arrays to engine vectors, and the typed buffer fill every converter appends through.
//
// Fixed-width numeric columns are converted as whole buffers: NumPy casts the array once when its
// dtype differs from the target's width (forced casting), then one fused loop copies the values
// into storage the new vector adopts, marking nulls (NaN and infinities become the engine null)
// on the way. Nothing is handled per element through Python or a virtual call.
#include "converter/TypedNumpyFill.h"


#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include <pybind11/numpy.h>

#include "converter/BorrowedArrays.h"
#include "converter/Decimals.h"
#include "converter/ChunkedFills.h"
#include "converter/NumericNarrowing.h"
#include "converter/Factories.h"
#include "converter/PyObjs.h"
#include "converter/PythonScalars.h"
#include "converter/Sequences.h"
#include "converter/TemporalCounts.h"
#include "converter/TypeModelSupport.h"
#include "hcx/Alloc.h"
#include "hcx/BlockConvert.h"
#include "hcx/DecimalMath.h"
#include "hcx/StringVector.h"
#include "hcx/VectorFactory.h"

namespace converter {

namespace {

constexpr float MAX_FINITE_FLOAT = 3.4028234663852886e38f;
constexpr double MAX_FINITE_DOUBLE = 1.7976931348623157e308;

hcx::Vector* asVector(hcx::ConstantSP& v) { return static_cast<hcx::Vector*>(v.get()); }

[[noreturn]] void throwAppendFailed(int count, const hcx::ConstantSP& vector) {
    _throw_Data_Error("Failed to append " + std::to_string(count) + " values to a vector of " +
                      getHelperTypeString(vector->getType()) + ".");
}

template <class T>
bool bulkAppend(hcx::Vector* v, const T* values, int count) {
    if constexpr (std::is_same_v<T, char>) return static_cast<int>(v->getType()) == static_cast<int>(BOOL) ? v->appendBool(values, count) : v->appendChar(values, count);
    else if constexpr (std::is_same_v<T, short>) return v->appendShort(values, count);
    else if constexpr (std::is_same_v<T, int>) return v->appendInt(values, count);
    else if constexpr (std::is_same_v<T, long long>) return v->appendLong(values, count);
    else if constexpr (std::is_same_v<T, float>) return v->appendFloat(values, count);
    else return v->appendDouble(values, count);
}

template <class T>
bool appendValuesImpl(hcx::ConstantSP& vector, const T* values, int count) {
    hcx::Vector* v = asVector(vector);
    const int start = v->size();
    const bool ok = bulkAppend(v, values, count);
    if (ok) v->setNullFlag(v->getNullFlag() || v->hasNull(start, count));
    return ok;
}

// The array as a C-contiguous array of T, cast by NumPy when its dtype differs; empty (error
// cleared) when NumPy refuses the cast.
template <class T>
py::array typedArray(py::handle array) {
    using Element = std::conditional_t<std::is_same_v<T, char>, int8_t, T>;
    return py::array_t<Element, py::array::c_style | py::array::forcecast>::ensure(array);
}

template <class T>
const T* dataOf(const py::array& array) { return static_cast<const T*>(array.data()); }

template <class T>
T* newBlockOf(int64_t n) { return static_cast<T*>(newBlock(sizeof(T), n)); }

// Copies n values into a block the new vector adopts, rewriting each with `transform`
// (value -> stored value, sets isNull). One pass over the source.
template <class T, class Transform>
hcx::ConstantSP adoptTransformed(const Type& type, const T* source, int64_t n, Transform transform) {
    T* block = newBlockOf<T>(n);
    bool nullSeen = false;
    for (int64_t i = 0; i < n; ++i) {
        bool isNull = false;
        block[i] = transform(source[i], isNull);
        nullSeen |= isNull;
    }
    return adoptBlock(type, block, n, nullSeen);
}

template <class T>
hcx::ConstantSP integerColumn(py::handle array, const Type& type, const VectorInfo& info) {
    py::array arr = py::reinterpret_borrow<py::array>(array);
    if (needsCheckedNumbers(arr.dtype(), type.first)) return checkedNumberColumn(arr, type, info);
    // NumPy's cast is exact here (a narrower or equal integer dtype, or bool).
    py::array typed = typedArray<T>(array);
    if (!typed) throw py::error_already_set();
    const T nullValue = nullOf<T>();
    return adoptTransformed<T>(type, dataOf<T>(typed), typed.size(), [nullValue](T v, bool& isNull) {
        isNull = v == nullValue;
        return v;
    });
}

// 16-byte lanes of T (two doubles or four floats) and the integer mask of the same width.
template <class T>
struct FloatLanes;
template <>
struct FloatLanes<double> {
    typedef double Values __attribute__((vector_size(16)));
    typedef long long Mask __attribute__((vector_size(16)));
    static constexpr long long MAGNITUDE = 0x7fffffffffffffffLL;
};
template <>
struct FloatLanes<float> {
    typedef float Values __attribute__((vector_size(16)));
    typedef int Mask __attribute__((vector_size(16)));
    static constexpr int MAGNITUDE = 0x7fffffff;
};

// Copies n floats into `block`, NaN and the infinities made the null (`nullSeen` says whether any
// was). Returns whether a value equals the null marker: a value here (NaN marks what is missing),
// which the copy must not take as null. Whole lanes without a branch keep it at memory speed.
template <class T>
bool copyFloats(const T* source, T* block, int64_t n, T limit, bool& nullSeen) {
    using Values = typename FloatLanes<T>::Values;
    using Mask = typename FloatLanes<T>::Mask;
    constexpr int64_t WIDTH = sizeof(Values) / sizeof(T);
    const T nullValue = nullOf<T>();
    Values limits, nulls;
    Mask magnitude;
    for (int64_t k = 0; k < WIDTH; ++k) {
        limits[k] = limit;
        nulls[k] = nullValue;
        magnitude[k] = FloatLanes<T>::MAGNITUDE;
    }
    Mask missing = {}, marker = {};
    int64_t i = 0;
    for (; i + WIDTH <= n; i += WIDTH) {
        Values x;
        std::memcpy(&x, source + i, sizeof x);
        // NaN fails the comparison: one test covers NaN and both infinities.
        const Mask held = (Values)((Mask)x & magnitude) <= limits;
        const Mask out = ((Mask)x & held) | ((Mask)nulls & ~held);
        std::memcpy(block + i, &out, sizeof out);
        missing |= ~held;
        marker |= x == nulls;
    }
    bool anyMissing = false, anyMarker = false;
    for (int64_t k = 0; k < WIDTH; ++k) anyMissing |= missing[k] != 0, anyMarker |= marker[k] != 0;
    for (; i < n; ++i) {
        const T v = source[i];
        const bool isNull = !(std::fabs(v) <= limit);
        block[i] = isNull ? nullValue : v;
        anyMissing |= isNull;
        anyMarker |= v == nullValue;
    }
    nullSeen = anyMissing;
    return anyMarker;
}

template <class T>
hcx::ConstantSP floatingColumn(py::handle array, const Type& type, const VectorInfo& info) {
    py::array arr = py::reinterpret_borrow<py::array>(array);
    if (needsCheckedNumbers(arr.dtype(), type.first)) return checkedNumberColumn(arr, type, info);
    py::array typed = typedArray<T>(array);
    if (!typed) throw py::error_already_set();
    constexpr T limit = std::is_same_v<T, float> ? MAX_FINITE_FLOAT : static_cast<T>(MAX_FINITE_DOUBLE);
    const T* source = dataOf<T>(typed);
    const int64_t n = typed.size();
    T* block = newBlockOf<T>(n);
    bool nullSeen = false;
    if (copyFloats<T>(source, block, n, limit, nullSeen)) {
        hcx::myFree(block);
        const int64_t i = std::find(source, source + n, nullOf<T>()) - source;
        throw floatNullMarker(pyStr(arr.attr("flat")[py::int_(i)]), type.first, elementPlace(static_cast<int>(i), info));
    }
    return adoptBlock(type, block, n, nullSeen);
}

// NaT, NaN and the infinities have no text: a datetime64, timedelta64 or float array given a text
// type gets the null there, as every other type does.
void blankMissing(hcx::ConstantSP& vector, const py::array& arr) {
    const char kind = arr.dtype().kind();
    if (kind != 'M' && kind != 'm' && kind != 'f') return;
    hcx::ConstantSP null = _create_Null_Constant(Type(static_cast<HELPER_TYPE>(vector->getType()), NO_SCALE));
    bool any = false;
    auto blank = [&](py::ssize_t i) {
        asVector(vector)->set(static_cast<int>(i), null);
        any = true;
    };
    if (kind == 'f') {
        auto reals = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(arr);
        if (!reals) throw py::error_already_set();
        const double* values = reals.data();
        for (py::ssize_t i = 0; i < reals.size(); ++i)
            if (!std::isfinite(values[i])) blank(i);
    } else {
        py::array counts = py::array::ensure(arr.attr("view")("int64"), py::array::c_style | py::array::forcecast);
        if (!counts) throw py::error_already_set();
        const long long* values = dataOf<long long>(counts);
        for (py::ssize_t i = 0; i < counts.size(); ++i)
            if (values[i] == hcx::NULL_LONG) blank(i);
    }
    if (any) asVector(vector)->setNullFlag(true);
}

bool isWeekDtype(const py::dtype& dtype) {
    const std::string text = dtype.attr("str").cast<std::string>();
    return text.size() >= 5 && text.compare(text.size() - 5, 5, "M8[W]") == 0;
}

bool is64BitTemporal(int type) { return type == TIMESTAMP || type == NANOTIME || type == NANOTIMESTAMP; }

// The unit of a datetime64 dtype in nanoseconds (0 for months), or -1 for any other dtype.
long long datetime64Nanos(const py::dtype& dtype) {
    Datetime64Unit unit;
    int natural = 0;
    if (datetime64UnitOf(dtype, unit, natural)) return datetime64UnitNanos(unit);
    if (isWeekDtype(dtype)) return 7 * datetime64UnitNanos(Datetime64Unit::DAY);
    return -1;
}

// The unit of a timedelta64 dtype in nanoseconds, read as the datetime64 of the same unit; -1 for
// months and years (no fixed length) and units datetime64 has no road for.
long long timedelta64Nanos(const py::dtype& dtype) {
    std::string text = dtype.attr("str").cast<std::string>();
    const size_t kind = text.find("m8");
    if (kind == std::string::npos) return -1;
    text[kind] = 'M';
    const long long nanos = datetime64Nanos(py::dtype(text));
    return nanos > 0 ? nanos : -1;
}

[[noreturn]] void throwFirstOutOfRange(py::handle array, const long long* counts, int64_t n, const TemporalCounts& convert,
                                       long long unitNanos, const VectorInfo& info) {
    for (int64_t i = 0; i < n; ++i) {
        if (counts[i] == hcx::NULL_LONG || convert.holds(counts[i])) continue;
        const std::string value = pyStr(array.attr("flat")[py::int_(i)]);
        if (convert.refusesSpansPastADay()) throw timeOfDayRefusal(value, convert.type(), elementPlace(static_cast<int>(i), info));
        throw TemporalRangeError(value, convert.type(), temporalTypeHolding(unitNanos, counts[i], convert.type()),
                                 elementPlace(static_cast<int>(i), info));
    }
    _throw_Data_Error("A temporal value is outside the range of " + getHelperTypeString(convert.type()) + ".");
}

// datetime64 counts converted in one pass into a block the new vector adopts; a count the type
// cannot hold refuses the column.
template <class Out>
hcx::ConstantSP adoptTemporalCounts(py::handle array, const long long* counts, int64_t n, const TemporalCounts& convert,
                                    long long unitNanos, const VectorInfo& info) {
    Out* block = newBlockOf<Out>(n);
    bool outOfRange = false;
    const bool nullSeen = convert.convertBlock(counts, block, n, outOfRange);
    if (outOfRange) {
        hcx::myFree(block);
        throwFirstOutOfRange(array, counts, n, convert, unitNanos, info);
    }
    return adoptBlock(Type(static_cast<HELPER_TYPE>(convert.type()), NO_SCALE), block, n, nullSeen);
}

hcx::ConstantSP temporalColumn(py::handle array, const Type& type, const VectorInfo& info) {
    py::array arr = py::reinterpret_borrow<py::array>(array);
    py::dtype dtype = arr.dtype();
    // A timedelta64 keeps its span: counts of its own unit, as a datetime64's are (3600 s given
    // TIME is 01:00:00), never counts of the target's unit.
    const bool duration = dtype.kind() == 'm';
    const long long unitNanos = duration ? timedelta64Nanos(dtype) : datetime64Nanos(dtype);
    // A date-time or span of a unit with no road here (a multiple such as [5s], years, picoseconds,
    // another byte order) is refused: its counts are no counts of the target's unit.
    if ((duration || dtype.kind() == 'M') && unitNanos < 0)
        _throw_Data_Error("Cannot convert " + pyStr(dtype) + " to " + getHelperTypeString(type));
    // A truth value counts nothing: refused as a bool alone, in a list or in a pandas column is.
    if (dtype.kind() == 'b') _throw_Data_Error("Cannot convert bool to " + getHelperTypeString(type) + ".");
    // Texts are read as dates and times, as a list or a pandas text column reads them: a text of
    // digits is no count ("2024" is refused, not day 2024). Bytes are no dates at all.
    if (dtype.kind() == 'S') _throw_Data_Error("Cannot convert " + pyStr(dtype) + " to " + getHelperTypeString(type));
    if (dtype.kind() == 'U') {
        hcx::ConstantSP strings = _create_And_Append_With_ARRAYT(array, Type(STRING, NO_SCALE), info);
        return _cast_Texts_To_Temporal(strings, type, info);
    }
    // Numbers are raw counts of the target's own unit, each checked against the type's width (NaN
    // is null, a fraction refused).
    if (unitNanos < 0) return checkedNumberColumn(arr, type, info);
    // Contiguous datetime64 counts are read as int64 where they are; a cast would copy them first.
    const bool countsInPlace = (dtype.kind() == 'M' || duration) && dtype.itemsize() == 8 && (arr.flags() & py::array::c_style) != 0;
    py::array typed = countsInPlace ? arr.view("int64") : typedArray<long long>(array);
    if (!typed) _throw_Data_Error("Cannot convert " + pyStr(dtype) + " to " + getHelperTypeString(type));
    const long long* counts = dataOf<long long>(typed);
    const int64_t n = typed.size();
    const TemporalCounts convert(unitNanos, type.first, duration);
    hcx::ConstantSP vector = is64BitTemporal(convert.type())
                                 ? adoptTemporalCounts<long long>(array, counts, n, convert, unitNanos, info)
                                 : adoptTemporalCounts<int>(array, counts, n, convert, unitNanos, info);
    // Months reach the other types through the engine's cast.
    if (convert.type() != type.first) return _cast_Constant(vector, type);
    return vector;
}

}  // namespace

hcx::ConstantSP _cast_Texts_To_Temporal(const hcx::ConstantSP& strings, const Type& type, const VectorInfo& info) {
    // The engine's parse would read a text only up to a NUL: such a text is no date, not its head.
    if (const auto* plain = dynamic_cast<const hcx::StringVector*>(strings.get())) {
        const hcx::HalcyraString* texts = plain->texts();
        const int n = plain->size();
        for (int i = 0; i < n; ++i) {
            if (texts[i].view().find('\0') != std::string_view::npos)
                throw unreadText(std::string(texts[i].view()), type.first, elementPlace(i, info));
        }
    }
    return _cast_Constant(strings, type);
}

void* newBlock(size_t width, int64_t n) {
    void* block = hcx::myAlloc(width * static_cast<size_t>(n > 0 ? n : 1));
    if (!block) _throw_Data_Error("Out of memory while converting " + std::to_string(n) + " values.");
    return block;
}

hcx::ConstantSP adoptBlock(const Type& type, void* block, int64_t n, bool nullSeen) {
    hcx::ConstantSP vector(hcx::Util::createVector(static_cast<hcx::DATA_TYPE>(type.first), static_cast<int>(n),
                                                   static_cast<int>(n), true, scaleOrZero(type.second), block, nullptr,
                                                   0, nullSeen));
    if (vector.isNull()) {
        hcx::myFree(block);
        _throw_Data_Error("Cannot create a Vector with data type " + getHelperTypeString(type) + ".");
    }
    asVector(vector)->setNullFlag(nullSeen);
    return vector;
}

hcx::ConstantSP _create_Vector_By_Element(py::handle array, const Type& type, const VectorInfo& info) {
    const Type elementType = type.first == ANY ? Type(UNKNOWN, type.second) : type;
    py::array arr = py::reinterpret_borrow<py::array>(array);
    hcx::ConstantSP vector = _create_Vector(type, 0, static_cast<int>(arr.size()));
    hcx::Vector* v = asVector(vector);
    int i = 0;
    for (py::handle element : py::reinterpret_borrow<py::iterable>(array)) {
        bool ok = true;
        refuseZonedElement(element, i, info);
        const OuterPlace place(i, info);
        try {
            // A span's NaT is missing too, where a span itself is refused.
            ok = type.first != ANY && _is_Numpy_NaT(element)
                     ? v->append(_create_Null_Constant(type))
                     : v->append(Converter::toConstant_Scalar(widenedElement(element), elementType, true));
        } catch (const ValueRefusal& e) {
            e.rethrowAt(i, info);
        } catch (py::error_already_set&) {
            PyErr_Clear();
            ok = false;
        } catch (std::exception& e) {
            placeEngineRefusal(e, element, i, info);
            ok = false;
        }
        if (!ok) _throw_Element_Type_Error(i, pyStr(element), getHelperTypeString(type), info);
        ++i;
    }
    return vector;
}

bool _append_Values(hcx::ConstantSP& vector, const char* values, int count) { return appendValuesImpl(vector, values, count); }
bool _append_Values(hcx::ConstantSP& vector, const short* values, int count) { return appendValuesImpl(vector, values, count); }
bool _append_Values(hcx::ConstantSP& vector, const int* values, int count) { return appendValuesImpl(vector, values, count); }
bool _append_Values(hcx::ConstantSP& vector, const long long* values, int count) { return appendValuesImpl(vector, values, count); }
bool _append_Values(hcx::ConstantSP& vector, const float* values, int count) { return appendValuesImpl(vector, values, count); }
bool _append_Values(hcx::ConstantSP& vector, const double* values, int count) { return appendValuesImpl(vector, values, count); }

namespace {

template <class T>
void appendDecimalsImpl(hcx::ConstantSP& vector, const T* values, int count, int scale) {
    hcx::Vector* v = asVector(vector);
    const int start = v->size();
    bool ok;
    if constexpr (std::is_same_v<T, int>) ok = v->appendDecimal32(values, count, scaleOrZero(scale));
    else if constexpr (std::is_same_v<T, long long>) ok = v->appendDecimal64(values, count, scaleOrZero(scale));
    else ok = v->appendDecimal128(values, count, scaleOrZero(scale));
    if (!ok) throwAppendFailed(count, vector);
    v->setNullFlag(v->getNullFlag() || v->hasNull(start, count));
}

}  // namespace

void _append_Decimals(hcx::ConstantSP& vector, const int* values, int count, int scale) { appendDecimalsImpl(vector, values, count, scale); }
void _append_Decimals(hcx::ConstantSP& vector, const long long* values, int count, int scale) { appendDecimalsImpl(vector, values, count, scale); }
void _append_Decimals(hcx::ConstantSP& vector, const __int128* values, int count, int scale) { appendDecimalsImpl(vector, values, count, scale); }

namespace {

// The raw decimals of a column of int64, uint64 or float64 values (`S`) with its missing mask
// (none: nothing missing), one pass over the block: a missing value, and a float's NaN or infinity,
// is null; the rest are taken as the scalar conversion takes them (an integer exactly, a float at
// its shortest text rounded half away from zero). The first value the type cannot hold is handed
// back in `bad`.
template <class T, class S>
bool rawDecimals(const S* values, const bool* missing, int n, int scale, T* raw, int& bad) {
    const T nullValue = std::numeric_limits<T>::min();
    const __int128 greatest = static_cast<__int128>(std::numeric_limits<T>::max());
    const __int128 factor = hcx::pow10Int128(scale);
    for (int i = 0; i < n; ++i) {
        bool ok = true;
        __int128 r = 0;
        if constexpr (std::is_floating_point_v<S>) {
            if ((missing && missing[i]) || !std::isfinite(values[i])) {
                raw[i] = nullValue;
                continue;
            }
            ok = hcx::blockconv::toDecimal<double, __int128>(&values[i], 1, scale, &r);
        } else {
            if (missing && missing[i]) {
                raw[i] = nullValue;
                continue;
            }
            // A uint64 beyond int64 is exact in 128 bits too.
            ok = !__builtin_mul_overflow(static_cast<__int128>(values[i]), factor, &r);
        }
        // The type's least raw value is its null marker, no value.
        ok = ok && r <= greatest && r >= -greatest;
        raw[i] = static_cast<T>(r);
        if (!ok) {
            bad = i;
            return false;
        }
    }
    return true;
}

// Floats given a decimal type with no scale: each keeps its places only as a value alone does, so a
// float with places is refused by name rather than rounded to a whole number at scale 0.
void refuseFloatPlaces(const double* data, const bool* missing, int n, const py::array& values, const Type& type,
                       const VectorInfo& info) {
    for (int i = 0; i < n; ++i) {
        if ((missing && missing[i]) || !std::isfinite(data[i]) || std::trunc(data[i]) == data[i]) continue;
        ValueRefusal(pyStr(values.attr("__getitem__")(i)),
                     " has places, which " + getHelperTypeString(type) +
                         " given no scale would round to a whole number: give the type a scale",
                     "", "")
            .rethrowAt(i, info);
    }
}

template <class T, class S>
hcx::ConstantSP decimalsOf(const py::array& values, const bool* missing, const Type& type, const VectorInfo& info) {
    const int n = static_cast<int>(values.size());
    const S* data = static_cast<const S*>(values.data());
    if constexpr (std::is_floating_point_v<S>)
        if (type.second == NO_SCALE) refuseFloatPlaces(data, missing, n, values, type, info);
    std::unique_ptr<T[]> raw(new T[n > 0 ? n : 1]);
    int bad = -1;
    if (!rawDecimals<T, S>(data, missing, n, scaleOrZero(type.second), raw.get(), bad)) {
        // The scalar conversion words the refusal.
        try {
            if constexpr (std::is_floating_point_v<S>) floatToDecimal(data[bad], Type(type.first, scaleOrZero(type.second)));
            else integerToDecimal(static_cast<__int128>(data[bad]), type);
        } catch (const ValueRefusal& e) {
            e.rethrowAt(bad, info);
        }
        _throw_Element_Type_Error(bad, pyStr(values.attr("__getitem__")(bad)), getHelperTypeString(type), info);
    }
    hcx::ConstantSP vector = _create_Vector(type, 0, n);
    _append_Decimals(vector, raw.get(), n, type.second);
    return vector;
}

template <class T>
hcx::ConstantSP maskedDecimals(const py::array& column, const bool* missing, const Type& type, const VectorInfo& info) {
    py::array values = py::array::ensure(column, py::array::c_style);
    if (!values) throw py::error_already_set();
    const py::dtype dtype = values.dtype();
    if (dtype.itemsize() == 8 && dtype.attr("isnative").cast<bool>()) {
        switch (dtype.kind()) {
            case 'i': return decimalsOf<T, long long>(values, missing, type, info);
            case 'u': return decimalsOf<T, unsigned long long>(values, missing, type, info);
            case 'f': return decimalsOf<T, double>(values, missing, type, info);
            default: break;
        }
    }
    _throw_Data_Error("Cannot convert " + pyStr(dtype) + " to " + getHelperTypeString(type));
}

}  // namespace

hcx::ConstantSP _create_Decimals_With_NUMBERS(const py::array& values, const bool* missing, const Type& type,
                                              const VectorInfo& info) {
    checkDecimalScale(type.first, type.second);
    switch (type.first) {
        case DECIMAL32: return maskedDecimals<int>(values, missing, type, info);
        case DECIMAL64: return maskedDecimals<long long>(values, missing, type, info);
        default: return maskedDecimals<__int128>(values, missing, type, info);
    }
}


namespace {

// Floats up to 64 bits and integers of every width given a decimal type, as one block taking each
// value as the element path does: a signed dtype's least value is its null marker, NaN and
// infinities are null; an unsigned dtype has no null.
hcx::ConstantSP decimalsOfNumpyNumbers(const py::array& arr, const Type& type, const VectorInfo& info) {
    const char kind = arr.dtype().kind();
    const char* wide = kind == 'f' ? "float64" : kind == 'u' ? "uint64" : "int64";
    py::array values = py::array::ensure(arr.attr("astype")(wide, py::arg("copy") = false), py::array::c_style);
    if (!values) throw py::error_already_set();
    if (kind != 'i') return _create_Decimals_With_NUMBERS(values, nullptr, type, info);
    const long long least = arr.dtype().itemsize() >= 8 ? std::numeric_limits<long long>::min()
                                                        : -(1LL << (8 * arr.dtype().itemsize() - 1));
    const auto n = static_cast<size_t>(values.size());
    const long long* ints = static_cast<const long long*>(values.data());
    std::unique_ptr<bool[]> missing(new bool[n > 0 ? n : 1]);
    for (size_t i = 0; i < n; ++i) missing[i] = ints[i] == least;
    return _create_Decimals_With_NUMBERS(values, missing.get(), type, info);
}

}  // namespace

namespace {

// A one-dimensional date, time or duration column that holds nothing but NaT, as all-null BOOLs in
// one pass; null when any value is set, which the element reading then refuses by name.
hcx::ConstantSP boolsOfAllNaT(const py::array& arr) {
    if (arr.ndim() != 1) return hcx::ConstantSP();
    const PyObjs& c = pyObjs();
    const auto n = static_cast<size_t>(arr.size());
    const py::dtype dtype = arr.dtype();
    if (dtype.itemsize() == 8 && dtype.attr("isnative").cast<bool>()) {
        const py::array ticks = py::array::ensure(arr, py::array::c_style);
        if (!ticks) throw py::error_already_set();
        const auto* values = static_cast<const long long*>(ticks.data());
        for (size_t i = 0; i < n; ++i)
            if (values[i] != std::numeric_limits<long long>::min()) return hcx::ConstantSP();
    } else if (c.numpy.attr("logical_not")(c.numpy.attr("isnat")(arr)).attr("any")().cast<bool>()) {
        return hcx::ConstantSP();
    }
    if (n > static_cast<size_t>(std::numeric_limits<int>::max()))
        _throw_Data_Error("Cannot create a Vector of more than 2147483647 elements.");
    const auto size = static_cast<hcx::INDEX>(n);
    hcx::VectorSP nulls(hcx::Util::createVector(hcx::DT_BOOL, size, size));
    if (size > 0) std::memset(nulls->getDataArray(), hcx::NULL_BOOL, n);
    nulls->setNullFlag(size > 0);
    return nulls;
}

}  // namespace

hcx::ConstantSP _create_And_Append_With_ARRAYT(py::handle array, const Type& type, const VectorInfo& info) {
    // Memory that nothing can change needs no copy; the vector copies it before any write.
    if (hcx::ConstantSP borrowed = borrowImmutableArray(array, type); !borrowed.isNull()) return borrowed;
    // Every type would drop the imaginary part (a text type would keep it as text), and the digits
    // of a float wider than a double (a long double), which every check here reads as a double.
    if (py::isinstance<py::array>(array)) {
        const py::dtype dtype = py::reinterpret_borrow<py::array>(array).dtype();
        if (dtype.kind() == 'c' || (dtype.kind() == 'f' && dtype.itemsize() > 8))
            _throw_Data_Error("Cannot convert from numpy dtype " + pyStr(dtype) + ".");
    }
    switch (type.first) {
        case BOOL:
            // A date, time or duration is no truth value: refused by the element reading, never read
            // by its count.
            if (py::isinstance<py::array>(array)) {
                const char kind = py::reinterpret_borrow<py::array>(array).dtype().kind();
                if (kind == 'M' || kind == 'm') {
                    if (hcx::ConstantSP nulls = boolsOfAllNaT(py::reinterpret_borrow<py::array>(array)); !nulls.isNull())
                        return nulls;
                    return _create_Vector_By_Element(array, type, info);
                }
            }
            return integerColumn<char>(array, type, info);
        case CHAR: return integerColumn<char>(array, type, info);
        case SHORT: return integerColumn<short>(array, type, info);
        case INT: return integerColumn<int>(array, type, info);
        case LONG: return integerColumn<long long>(array, type, info);
        case DATE: case MONTH: case TIME: case MINUTE: case SECOND: case DATETIME: case TIMESTAMP:
        case NANOTIME: case NANOTIMESTAMP: case DATEHOUR:
            return temporalColumn(array, type, info);
        case FLOAT: return floatingColumn<float>(array, type, info);
        case DOUBLE: return floatingColumn<double>(array, type, info);
        case SYMBOL: case STRING: case UUID: case IPADDR: case INT128: {
            py::array arr = py::array::ensure(array);
            if (!arr) throw py::error_already_set();
            hcx::ConstantSP vector = _create_Vector(type, 0, static_cast<int>(arr.size()));
            _append_Strings_With_ARRAY(vector, arr, static_cast<int>(arr.size()), info);
            blankMissing(vector, arr);
            return vector;
        }
        case BLOB: {
            py::array arr = py::array::ensure(array);
            if (!arr) throw py::error_already_set();
            hcx::ConstantSP vector = _create_Vector(Type(BLOB, NO_SCALE), static_cast<int>(arr.size()), static_cast<int>(arr.size()));
            _set_Blobs_With_ARRAY(vector, arr, info);
            return vector;
        }
        case DECIMAL32: case DECIMAL64: case DECIMAL128: {
            // Unsigned integers as Python ints and half floats as floats, each then exact.
            py::array arr = py::reinterpret_borrow<py::array>(array);
            const char kind = arr.dtype().kind();
            if (arr.ndim() == 1 && ((kind == 'f' && arr.dtype().itemsize() <= 8) || kind == 'i' || kind == 'u'))
                return decimalsOfNumpyNumbers(arr, type, info);
            if (kind == 'u') return _create_Vector_By_Element(arr.attr("astype")("object"), type, info);
            if (kind == 'f' && arr.dtype().itemsize() < 4) return _create_Vector_By_Element(arr.attr("astype")("float64"), type, info);
            return _create_Vector_By_Element(array, type, info);
        }
        case ANY:
            return _create_Vector_By_Element(array, type, info);
        default: {
            py::array arr = py::reinterpret_borrow<py::array>(array);
            _throw_Data_Error("Cannot convert " + pyStr(arr.dtype()) + " to " + getHelperTypeString(type));
        }
    }
}

}  // namespace converter
