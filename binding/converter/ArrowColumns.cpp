// PyArrow-backed pandas columns (pandas ArrowDtype) to engine vectors and array vectors. Arrow
// buffers are never read directly: pandas / pyarrow turn every column into a NumPy array (numeric
// and temporal values with the engine null as na_value, texts, binaries and decimals as object
// arrays), and dictionary and list columns are taken apart through their indices, dictionary,
// offsets and values. Only reached when pandas >= 2.0 and pyarrow are present.
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <pybind11/numpy.h>

#include "converter/ChunkedFills.h"
#include "converter/Factories.h"
#include "converter/PandasArrow.h"
#include "converter/PandasSeries.h"
#include "converter/PyObjs.h"
#include "converter/TypeModelSupport.h"
#include "converter/TypedNumpyFill.h"
#include "converter/ValueRefusal.h"
#include "hcx/OperatorImp.h"
#include "hcx/SymbolBase.h"
#include "hcx/Vector.h"

namespace converter {

namespace {

constexpr int TEXT_CHUNK = 1024;

// Texts and bytes of any offset width or layout hold the same values: pandas 3 writes its `str`
// columns as large_string, and a reader may give string_view. Each is read as utf8 is.
bool isPlainArrowText(const py::handle& arrowType) {
    const PyObjs& objs = pyObjs();
    return pyEquals(arrowType, objs.pa_utf8) || pyEquals(arrowType, objs.pa_large_utf8) || pyStr(arrowType) == "string_view";
}

bool isPlainArrowBinary(const py::handle& arrowType) {
    const std::string name = pyStr(arrowType);
    return name == "binary" || name == "large_binary" || name == "binary_view";
}

bool isTemporal(int type) { return (type >= DATE && type <= NANOTIMESTAMP) || type == DATEHOUR; }

py::object arrowDtype(const py::handle& arrowType) { return pyObjs().pd_ArrowDtype(arrowType); }

py::object toNumpy(const py::handle& column, const py::object& naValue, const char* dtypeName) {
    return column.attr("to_numpy")(py::arg("na_value") = naValue, py::arg("dtype") = dtypeName);
}

py::object toObjectNumpy(const py::handle& column, const py::object& naValue) { return toNumpy(column, naValue, "object"); }

// The as-array conversion, made contiguous so its object slots can be read in place.
py::array asObjectArray(const py::handle& values) {
    const PyObjs& objs = pyObjs();
    py::object contiguous = objs.numpy.attr("ascontiguousarray")(values, py::arg("dtype") = objs.np_dtype_object);
    return py::reinterpret_borrow<py::array>(contiguous);
}

PyObject* const* objectItems(const py::array& array) { return static_cast<PyObject* const*>(array.data()); }

// The bytes of a text or binary element: a str gives its UTF-8 bytes, bytes themselves; anything
// else goes through pybind11's string conversion, and what it cannot read is a Python TypeError,
// which the column's door refuses by name as it refuses any other foreign error.
std::string_view elementBytes(PyObject* item, std::string& scratch) {
    if (PyBytes_Check(item)) return {PyBytes_AS_STRING(item), static_cast<size_t>(PyBytes_GET_SIZE(item))};
    if (PyUnicode_Check(item)) {
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(item, &size);
        if (data == nullptr) throw py::error_already_set();
        return {data, static_cast<size_t>(size)};
    }
    try {
        scratch = py::reinterpret_borrow<py::object>(item).cast<std::string>();
    } catch (const py::cast_error&) {
        PyErr_SetString(PyExc_TypeError, "an element is neither text nor bytes");
        throw py::error_already_set();
    }
    return scratch;
}

// The arrow array behind a column, one chunk.
py::object combinedArrowArray(const py::handle& column) {
    const PyObjs& objs = pyObjs();
    py::object array = objs.pyarrow.attr("array")(column);
    if (isInstance(array, objs.pa_ChunkedArray)) array = array.attr("combine_chunks")();
    return array;
}

// int32 values of an arrow integer array, its missing values as the INT null.
py::array_t<int> int32Values(const py::handle& arrowArray) {
    py::object series = pyObjs().pd_Series(arrowArray, py::arg("dtype") = arrowDtype(pyObjs().pa_int32));
    py::object values = toNumpy(series, py::int_(INT_MIN), "int32");
    auto typed = py::array_t<int, py::array::c_style | py::array::forcecast>::ensure(values);
    if (!typed) throw py::error_already_set();
    return typed;
}

[[noreturn]] void refuseTarget(const py::handle& dtype, int type) {
    _throw_Data_Error("Cannot convert pandas arrow extension type " + pyStr(dtype) + " to " + getHelperTypeString(type) + ".");
}

// ---- numeric and temporal roads ----

enum class Width { I8, I16, I32, I64, F32, F64 };

struct NumericRoad {
    py::object PyObjs::*arrowType;  // the integer / floating storage type the column is cast to first
    Width width;
    int buildType;                  // the vector filled; cast to the target when they differ
};

bool numericRoad(int target, NumericRoad& road) {
    switch (target) {
        case BOOL: road = {&PyObjs::pa_int8, Width::I8, BOOL}; return true;
        case CHAR: road = {&PyObjs::pa_int8, Width::I8, CHAR}; return true;
        case SHORT: road = {&PyObjs::pa_int16, Width::I16, SHORT}; return true;
        case INT: road = {&PyObjs::pa_int32, Width::I32, INT}; return true;
        case LONG: road = {&PyObjs::pa_int64, Width::I64, LONG}; return true;
        case FLOAT: road = {&PyObjs::pa_float32, Width::F32, FLOAT}; return true;
        case DOUBLE: road = {&PyObjs::pa_float64, Width::F64, DOUBLE}; return true;
        case DATE: case MONTH: road = {&PyObjs::pa_int32, Width::I32, DATE}; return true;
        case TIME: road = {&PyObjs::pa_int32, Width::I32, TIME}; return true;
        case MINUTE: case SECOND: road = {&PyObjs::pa_int32, Width::I32, SECOND}; return true;
        case DATETIME: case DATEHOUR: road = {&PyObjs::pa_int64, Width::I64, DATETIME}; return true;
        case TIMESTAMP: case NANOTIME: case NANOTIMESTAMP:
            road = {&PyObjs::pa_int64, Width::I64, target};
            return true;
        default:
            return false;
    }
}

py::object nullOfWidth(Width width) {
    switch (width) {
        case Width::I8: return py::int_(-128);
        case Width::I16: return py::int_(-32768);
        case Width::I32: return py::int_(INT_MIN);
        case Width::I64: return py::int_(LLONG_MIN);
        case Width::F32: return py::float_(-3.4028234663852886e38);
        default: return py::float_(-1.7976931348623157e308);
    }
}

const char* dtypeOfWidth(Width width) {
    switch (width) {
        case Width::I8: return "int8";
        case Width::I16: return "int16";
        case Width::I32: return "int32";
        case Width::I64: return "int64";
        case Width::F32: return "float32";
        default: return "float64";
    }
}

template <class Element, class Stored = Element>
void appendTyped(hcx::ConstantSP& vector, const py::object& values, int n) {
    auto typed = py::array_t<Element, py::array::c_style | py::array::forcecast>::ensure(values);
    if (!typed) throw py::error_already_set();
    const int count = std::min<int>(n, static_cast<int>(typed.size()));
    if (!_append_Values(vector, reinterpret_cast<const Stored*>(typed.data()), count))
        _throw_Data_Error("Failed to append " + std::to_string(count) + " values to a vector of " +
                          getHelperTypeString(vector->getType()) + ".");
}

// The NumPy values of a road (already with the engine null for missing values) into a new vector.
hcx::ConstantSP fillNumeric(const NumericRoad& road, const py::object& values, int n) {
    hcx::ConstantSP vector = _create_Vector(Type(static_cast<HELPER_TYPE>(road.buildType), NO_SCALE), 0, n);
    switch (road.width) {
        case Width::I8: appendTyped<int8_t, char>(vector, values, n); break;
        case Width::I16: appendTyped<short>(vector, values, n); break;
        case Width::I32: appendTyped<int>(vector, values, n); break;
        case Width::I64: appendTyped<long long>(vector, values, n); break;
        case Width::F32: appendTyped<float>(vector, values, n); break;
        case Width::F64: appendTyped<double>(vector, values, n); break;
    }
    return vector;
}

// A valid value that the cast made equal to the null marker the missing ones were given (a date32
// of -2^31 days given INT, a timestamp of -2^63 given LONG) is a value the type does not hold: it is
// refused, never made missing.
void refuseValidNullMarkers(const py::object& column, const py::object& values, Width width, int target,
                            const VectorInfo& info) {
    const PyObjs& objs = pyObjs();
    py::object valid = objs.numpy.attr("logical_not")(objs.pandas.attr("isna")(column));
    py::object hits = objs.numpy.attr("flatnonzero")(
        objs.numpy.attr("logical_and")(valid, objs.numpy.attr("equal")(values, nullOfWidth(width))));
    if (py::len(hits) == 0) return;
    const int i = py::reinterpret_borrow<py::object>(hits[py::int_(0)]).cast<int>();
    const py::object value = values[py::int_(i)];
    std::string holder = "DOUBLE";
    if (width == Width::F64) holder.clear();
    else if (width != Width::F32) {
        const std::string wider = integralTypeHolding(static_cast<long double>(value.cast<long long>()), target);
        if (!wider.empty()) holder = wider;
    }
    throw outsideRange(pyStr(value), target, holder, elementPlace(i, info));
}

bool isTimeOfDay(int type) { return type == SECOND || type == MINUTE || type == TIME || type == NANOTIME; }

long long countsPerDay(int type) {
    switch (type) {
        case MINUTE: return 1440LL;
        case SECOND: return 86400LL;
        case TIME: return 86400000LL;
        default: return 86400000000000LL;
    }
}

template <class Count>
void refuseCountsOutsideOneDay(const py::array& values, const bool* missing, int type, const VectorInfo& info) {
    auto typed = py::array_t<Count, py::array::c_style | py::array::forcecast>::ensure(values);
    if (!typed) throw py::error_already_set();
    const Count* in = typed.data();
    const long long perDay = countsPerDay(type);
    const py::ssize_t n = typed.size();
    for (py::ssize_t i = 0; i < n; ++i) {
        const long long v = in[i];
        if ((v < 0 || v >= perDay) && !missing[i])
            throw timeOfDayRefusal(std::to_string(v), type, elementPlace(static_cast<int>(i), info));
    }
}

// pyarrow keeps whatever count a time32 / time64 column is given (25:00:00, -1 s); a time of day
// holds the counts of one day only, so a valid count outside it is refused as NumPy counts given
// the type are, never kept as a time that reads back on another day. `column` is the column cast
// to the road's storage type, whose own validity says what is missing.
void refuseCountsPastADay(const py::object& column, const py::object& values, Width width, int type, const VectorInfo& info) {
    if (!isTimeOfDay(type)) return;
    auto mask = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(pyObjs().pandas.attr("isna")(column));
    if (!mask) throw py::error_already_set();
    const py::array numbers = py::reinterpret_borrow<py::array>(values);
    if (width == Width::I32) refuseCountsOutsideOneDay<int>(numbers, mask.data(), type, info);
    else refuseCountsOutsideOneDay<long long>(numbers, mask.data(), type, info);
}

// pandas and pyarrow refuse a cast of their own (a text that is no number, a decimal or a time
// given an integral type, a number given a text type) with their own exceptions: a DataError
// naming the column's type and the type given stands for them. A column with no missing value
// reaches the text road with its elements as they are (numbers, dates), which no text takes.
template <class Convert>
auto refusingForeignErrors(const py::handle& dtype, int target, Convert&& convert) -> decltype(convert()) {
    try {
        return convert();
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError) && !e.matches(PyExc_OverflowError) &&
            !e.matches(PyExc_NotImplementedError))
            throw;
        refuseTarget(dtype, target);
    } catch (const py::cast_error&) {
        refuseTarget(dtype, target);
    }
}

hcx::ConstantSP castToTarget(const hcx::ConstantSP& vector, int target) {
    if (static_cast<int>(vector->getType()) == target) return vector;
    return _cast_Constant(vector, Type(static_cast<HELPER_TYPE>(target), NO_SCALE));
}

// A column of arrow type `arrowType` requested as a temporal type of another unit is read in its
// own unit and then converted by the engine's cast, so counts are never taken in the wrong unit.
bool sourceTemporalType(const py::handle& arrowType, int target, int& source) {
    if (!isTemporal(target)) return false;
    source = _helper_Type_Of_Arrow_Type(arrowType).first;
    return isTemporal(source) && source != target;
}

// Arrow dates and timestamps become datetime64 counts of their own unit, which NumPy's datetime64
// fill converts exactly into any temporal type (a value the type cannot hold is refused, never
// narrowed). Returns nullptr for other arrow types and non-temporal targets.
const char* instantDatetime64(const py::handle& arrowType, int target, py::object PyObjs::*& storage) {
    if (!isTemporal(target)) return nullptr;
    switch (_helper_Type_Of_Arrow_Type(arrowType).first) {
        case DATE: storage = &PyObjs::pa_int32; return "M8[D]";
        case DATETIME: storage = &PyObjs::pa_int64; return "M8[s]";
        case TIMESTAMP: storage = &PyObjs::pa_int64; return "M8[ms]";
        case NANOTIMESTAMP: storage = &PyObjs::pa_int64; return "M8[ns]";
        default: return nullptr;
    }
}

hcx::ConstantSP instantsAsDatetime64(const py::object& storageColumn, const char* unit, const Type& type, const VectorInfo& info) {
    // The column's own validity decides what is missing: a valid value equal to NumPy's NaT (the
    // least int64) is a value, which no engine type holds, and is refused rather than made null.
    auto mask = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(pyObjs().pandas.attr("isna")(storageColumn));
    if (!mask) throw py::error_already_set();
    const bool days = std::strcmp(unit, "M8[D]") == 0;
    auto values = py::array_t<long long, py::array::c_style | py::array::forcecast>::ensure(toNumpy(storageColumn, py::int_(0), "int64"));
    if (!values) throw py::error_already_set();
    const py::ssize_t n = values.size();
    py::array_t<long long> counts(n);
    long long* out = counts.mutable_data();
    const long long* in = values.data();
    const bool* missing = mask.data();
    for (py::ssize_t i = 0; i < n; ++i) {
        if (!days && !missing[i] && in[i] == LLONG_MIN)
            throw ValueRefusal(std::to_string(in[i]), " is outside the range of " + getHelperTypeString(type), "",
                               "no engine temporal type holds it", elementPlace(static_cast<int>(i), info));
        out[i] = missing[i] ? LLONG_MIN : in[i];
    }
    return _create_And_Append_With_ARRAYT(counts.attr("view")(unit), type, info);
}

bool isNumber(int type) { return (type >= BOOL && type <= LONG) || type == FLOAT || type == DOUBLE; }

// pandas' cast reads a text only up to a NUL ("1.5\x00junk" as 1.5): such a text is no number, not
// its head, and is refused naming it, as a NumPy text array's is. Found by pyarrow in one pass.
void refuseTextsHoldingNul(const py::handle& column, int target, const VectorInfo& info) {
    py::object array = combinedArrowArray(column);
    if (isInstance(array.attr("type"), pyObjs().pa_DictionaryType)) array = array.attr("dictionary_decode")();
    const py::module_ compute = py::module_::import("pyarrow.compute");
    const py::object holding = compute.attr("match_substring")(array, py::arg("pattern") = py::str(std::string(1, '\0')));
    const long long first = compute.attr("index")(holding, true).attr("as_py")().cast<long long>();
    if (first < 0) return;
    const std::string text = array[py::int_(first)].attr("as_py")().cast<std::string>();
    throw unreadText(text, target, elementPlace(static_cast<int>(first), info));
}

// A text column pandas' cast could not read as numbers: the first text that is no number of the
// kind is refused, named at its row, as a NumPy text array's is. Each text is tried alone, only
// once the whole column's cast has failed.
[[noreturn]] void refuseFirstUnreadText(const py::handle& column, const py::handle& dtype, int target, bool asIntegers,
                                        const VectorInfo& info) {
    const PyObjs& objs = pyObjs();
    const py::list items = toObjectNumpy(column, py::none()).attr("tolist")();
    const py::object text = arrowDtype(objs.pa_large_utf8), wide = arrowDtype(asIntegers ? objs.pa_int64 : objs.pa_float64);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].is_none()) continue;
        try {
            objs.pd_Series(py::make_tuple(items[i]), py::arg("dtype") = text).attr("astype")(wide);
        } catch (py::error_already_set&) {
            throw unreadText(pyStr(items[i]), target, elementPlace(static_cast<int>(i), info));
        }
    }
    refuseTarget(dtype, target);
}

// Decimals pandas' cast could not read as integers: the first that is no whole number is refused,
// named at its row, as a float column's fraction is. Read only once the whole column's cast has failed.
[[noreturn]] void refuseFirstFraction(const py::handle& column, const py::handle& dtype, int target, int scale,
                                      const VectorInfo& info) {
    const py::list items = toObjectNumpy(column, py::none()).attr("tolist")();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const py::object item = items[i];
        if (item.is_none() || item.equal(item.attr("to_integral_value")())) continue;
        throw ValueRefusal(pyStr(item), " is not a whole number, as " + getHelperTypeString(target) + " needs",
                           "DECIMAL128(" + std::to_string(scale) + ")", "", elementPlace(static_cast<int>(i), info));
    }
    refuseTarget(dtype, target);
}

// A number column of arrow type `arrowType` given a number, temporal or decimal type goes through
// one NumPy array (its integers as int64, the int64 null for a missing value; other numbers as
// float64 with NaN) into the checked fill shared with NumPy arrays, so that a value the type cannot
// hold is refused rather than wrapped, cut or made true. A text (plain or dictionary) or decimal
// column given a number or temporal type is first read by pandas' own cast as the numbers it
// holds, int64 for an integral or temporal type and float64 for FLOAT and DOUBLE; what that cast
// cannot read (no number, a fraction given an integral type, past int64) is refused naming the
// column's type `dtype`. False for other arrow types and targets.
bool numbersThroughNumpy(const py::handle& column, const py::handle& arrowType, const py::handle& dtype, const Type& type,
                         const VectorInfo& info, hcx::ConstantSP& result) {
    const int target = type.first;
    if (!isNumber(target) && !isTemporal(target) && !hcx::isDecimalType(target)) return false;
    int source;
    try {
        source = _helper_Type_Of_Arrow_Type(arrowType).first;
    } catch (const pybind_halcyra::BindDataException&) {
        return false;
    }
    const PyObjs& objs = pyObjs();
    if (source == DECIMAL128 && (target == FLOAT || target == DOUBLE)) {
        // Read as the decimals they are, then each rounded once to the nearest float, as every other
        // form does; pyarrow's own cast to float64 is not rounded so.
        const int scale = py::getattr(arrowType, "scale").cast<int>();
        if (scale >= 0 && scale <= 38) {
            Type decimals(DECIMAL128, scale);
            result = castToTarget(_create_And_Append_Vector_With_PANDAS_ARROW(column, dtype, decimals, info), target);
            return true;
        }
    }
    if (source == STRING || source == SYMBOL || source == DECIMAL128) {
        if (hcx::isDecimalType(target)) return false;
        if (source != DECIMAL128) refuseTextsHoldingNul(column, target, info);
        const bool asIntegers = target != FLOAT && target != DOUBLE;
        const py::object numbers = refusingForeignErrors(dtype, target, [&] {
            try {
                return column.attr("astype")(arrowDtype(asIntegers ? objs.pa_int64 : objs.pa_float64));
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError) && !e.matches(PyExc_OverflowError)) throw;
                if (source != DECIMAL128) refuseFirstUnreadText(column, dtype, target, asIntegers, info);
                if (asIntegers) refuseFirstFraction(column, dtype, target, py::getattr(arrowType, "scale").cast<int>(), info);
                throw;
            }
        });
        result = _create_Vector_With_MASKED_NUMBERS(numbers, type, asIntegers, info);
        return true;
    }
    if (!isNumber(source)) return false;
    if (source == BOOL && hcx::isDecimalType(target)) return false;
    const bool asIntegers = source != FLOAT && source != DOUBLE;
    // The column's own validity marks what is missing: every valid value, its type's least
    // included, is a value.
    py::object wide = column.attr("astype")(arrowDtype(asIntegers ? objs.pa_int64 : objs.pa_float64));
    result = _create_Vector_With_MASKED_NUMBERS(wide, type, asIntegers, info);
    return true;
}

// ---- texts, binaries, decimals ----

// Sets elements [0, n) of a text vector from an object array, in chunks; a missing value (None)
// is null. Bytes given STRING or SYMBOL must be UTF-8 text: kept, the rest would be dropped when
// read back.
void setTexts(hcx::ConstantSP& vector, const py::array& items, int n, const VectorInfo& info) {
    PyObject* const* data = objectItems(items);
    const int type = vector->getType();
    std::vector<std::string> chunk;
    chunk.reserve(TEXT_CHUNK);
    std::string scratch;
    for (int start = 0; start < n; start += TEXT_CHUNK) {
        const int count = std::min(TEXT_CHUNK, n - start);
        chunk.clear();
        for (int i = 0; i < count; ++i) {
            PyObject* item = data[start + i];
            if (item == Py_None) {
                chunk.emplace_back();
                continue;
            }
            const std::string_view bytes = elementBytes(item, scratch);
            if (PyBytes_Check(item)) {
                try {
                    refuseNonUtf8Bytes(item, bytes, type);
                } catch (const ValueRefusal& e) {
                    e.rethrowAt(start + i, info);
                }
            }
            chunk.emplace_back(bytes);
        }
        if (!vector->setString(start, count, chunk.data())) {
            for (int i = 0; i < count; ++i) vector->setString(start + i, chunk[static_cast<size_t>(i)]);
        }
    }
}

// Whether an Arrow type holds texts: given UUID or INT128, its values are read as their texts (the
// way a list of texts is), not as 16 bytes each.
bool isArrowText(const py::handle& arrowType) {
    if (isInstance(arrowType, pyObjs().pa_DictionaryType)) return isArrowText(arrowType.attr("value_type"));
    return isPlainArrowText(arrowType);
}

// pandas reads no view layout (its own to_numpy and casts have no kernel for one): a string_view or
// binary_view column is read as the large_string or large_binary column of the same values, cast by
// pyarrow in one pass.
bool viewAsLarge(const py::handle& column, const py::handle& arrowType, py::object& large) {
    const std::string name = pyStr(arrowType);
    if (name != "string_view" && name != "binary_view") return false;
    const PyObjs& objs = pyObjs();
    const py::object largeType = name == "string_view" ? objs.pa_large_utf8 : objs.pa_large_binary;
    large = objs.pd_Series(combinedArrowArray(column).attr("cast")(largeType), py::arg("dtype") = arrowDtype(largeType));
    return true;
}

// Whether an Arrow type holds bytes of any width: read as they are, so that a value of the wrong
// width is refused by name rather than by a cast.
bool isArrowBinary(const py::handle& arrowType) {
    return isPlainArrowBinary(arrowType) || pyStr(arrowType).rfind("fixed_size_binary", 0) == 0;
}

// A column of texts given UUID, IPADDR or INT128, each parsed as on every other form.
hcx::ConstantSP sixteenByteTexts(const py::handle& texts, const Type& type, int n, const VectorInfo& info) {
    // A missing value is None, which every text and binary column can give.
    py::array items = asObjectArray(toObjectNumpy(texts, py::none()));
    hcx::ConstantSP vector = _create_Vector(type, 0, n);
    _append_Strings_With_ARRAY(vector, items, n, info);
    return vector;
}

// The text of the all-zero 16-byte value, as a refusal names it.
std::string zeroBinary16Text(const Type& type) {
    return type.first == UUID ? "00000000-0000-0000-0000-000000000000" : std::string(32, '0');
}

// UUID / INT128 from 16-byte values: each reversed into the engine's byte order; a missing value
// (None) gives null. A valid all-zero value is these types' null marker: refused,
// as an integer column's least value under its own mask is.
hcx::ConstantSP binary16Vector(const Type& type, const py::array& items, int n, const VectorInfo& info) {
    hcx::ConstantSP vector = _create_Vector(type, n, n);
    PyObject* const* data = objectItems(items);
    std::vector<unsigned char> chunk(static_cast<size_t>(TEXT_CHUNK) * 16);
    std::string scratch;
    bool sawNull = false;
    for (int start = 0; start < n; start += TEXT_CHUNK) {
        const int count = std::min(TEXT_CHUNK, n - start);
        for (int i = 0; i < count; ++i) {
            unsigned char* out = chunk.data() + static_cast<size_t>(i) * 16;
            std::string_view bytes;
            if (data[start + i] != Py_None) bytes = elementBytes(data[start + i], scratch);
            if (bytes.empty()) {
                std::memset(out, 0, 16);
                sawNull = true;
                continue;
            }
            if (bytes.size() != 16)
                throw ValueRefusal(pyStr(data[start + i]), " is " + std::to_string(bytes.size()) + " bytes long", "",
                                   getHelperTypeString(type) + " takes 16 bytes", elementPlace(start + i, info));
            bool zero = true;
            for (int k = 0; k < 16; ++k) {
                out[k] = static_cast<unsigned char>(bytes[static_cast<size_t>(15 - k)]);
                zero = zero && out[k] == 0;
            }
            if (zero) throw outsideRange(zeroBinary16Text(type), type.first, "BLOB", elementPlace(start + i, info));
        }
        if (!vector->setBinary(start, count, 16, chunk.data())) {
            for (int i = 0; i < count; ++i) vector->setBinary(start + i, 16, chunk.data() + static_cast<size_t>(i) * 16);
        }
    }
    vector->setContainsNull(sawNull);
    return vector;
}

// Decimals from an object array of Python decimals, at the pair's scale.
hcx::ConstantSP decimalVector(const Type& type, const py::array& items, const VectorInfo& info) {
    const int count = static_cast<int>(items.size());
    hcx::ConstantSP vector = _create_Vector(type, 0, count);
    const int scale = vector->getExtraParamForType();
    bool sawNull;
    switch (type.first) {
        case DECIMAL32:
            sawNull = _append_Decimal32_With_OBJECT_ARRAY(
                items, count, 0, type, [&](int* values, int n) { _append_Decimals(vector, values, n, scale); }, info);
            break;
        case DECIMAL64:
            sawNull = _append_Decimal64_With_OBJECT_ARRAY(
                items, count, 0, type, [&](long long* values, int n) { _append_Decimals(vector, values, n, scale); }, info);
            break;
        default:
            sawNull = _append_Decimal128_With_OBJECT_ARRAY(
                items, count, 0, type, [&](__int128* values, int n) { _append_Decimals(vector, values, n, scale); }, info);
            break;
    }
    vector->setContainsNull(sawNull);
    return vector;
}

// SYMBOL from a dictionary-encoded column: each dictionary word enters the symbol pool once and
// rows take the pool codes of their words; a row whose word is null is the null symbol, as a row
// whose code is null is. Chunks are read one by one, each through its own dictionary, so chunks
// with differing dictionaries (null words among them) need no unifying.
hcx::ConstantSP symbolsFromDictionary(const py::handle& column, int n) {
    const PyObjs& objs = pyObjs();
    py::object array = objs.pyarrow.attr("array")(column);
    py::list chunks;
    if (isInstance(array, objs.pa_ChunkedArray)) {
        chunks = py::list(array.attr("chunks"));
    } else {
        chunks.append(array);
    }

    hcx::ConstantSP vector = _create_Vector(Type(SYMBOL, NO_SCALE), 0, n);
    hcx::SymbolBaseSP base = static_cast<hcx::Vector*>(vector.get())->getSymbolBase();
    if (!base) _throw_Data_Error("Cannot convert a dictionary column to SYMBOL.");
    std::vector<int> wordCodes;
    std::vector<int> chunk;
    std::string scratch;
    int appended = 0;
    for (const py::handle part : chunks) {
        if (appended >= n) break;
        py::array_t<int> codes = int32Values(part.attr("indices"));
        py::array words = asObjectArray(part.attr("dictionary"));
        const int wordCount = static_cast<int>(words.size());
        wordCodes.assign(static_cast<size_t>(wordCount), hcx::NULL_INT);
        PyObject* const* wordItems = objectItems(words);
        for (int k = 0; k < wordCount; ++k)
            if (wordItems[k] != Py_None) wordCodes[static_cast<size_t>(k)] = base->insert(elementBytes(wordItems[k], scratch));

        const int* rowCodes = codes.data();
        const int rows = std::min<int>(n - appended, static_cast<int>(codes.size()));
        chunk.resize(static_cast<size_t>(std::min(rows, APPEND_CHUNK)) + 1);
        for (int start = 0; start < rows; start += APPEND_CHUNK) {
            const int count = std::min(APPEND_CHUNK, rows - start);
            for (int i = 0; i < count; ++i) {
                const int code = rowCodes[start + i];
                if (code == INT_MIN) {
                    chunk[static_cast<size_t>(i)] = hcx::NULL_INT;
                } else if (code < 0 || code >= wordCount) {
                    _throw_Data_Error("Dictionary code " + std::to_string(code) + " is outside the dictionary of " +
                                      std::to_string(wordCount) + " words.");
                } else {
                    chunk[static_cast<size_t>(i)] = wordCodes[static_cast<size_t>(code)];
                }
            }
            if (!_append_Values(vector, chunk.data(), count)) _throw_Data_Error("Failed to append symbols to a SYMBOL vector.");
        }
        appended += rows;
    }
    return vector;
}

// The texts of a text column (plain or dictionary-encoded) as one STRING vector, a missing value
// the empty text.
hcx::ConstantSP stringsOfArrowTexts(const py::handle& column, const py::handle& arrowType, int n, const VectorInfo& info) {
    if (isInstance(arrowType, pyObjs().pa_DictionaryType)) return castToTarget(symbolsFromDictionary(column, n), STRING);
    py::array items = asObjectArray(toObjectNumpy(column, py::none()));
    hcx::ConstantSP vector = _create_Vector(Type(STRING, NO_SCALE), n, n);
    setTexts(vector, items, std::min<int>(n, static_cast<int>(items.size())), info);
    return vector;
}

// A text column given a date or time type: each text read as a date or time, as a list, an object
// column and a pandas string column read it; a text of digits is no count of the unit.
bool temporalFromTexts(const py::handle& column, const py::handle& arrowType, const Type& type, int n, const VectorInfo& info,
                       hcx::ConstantSP& result) {
    if (!isTemporal(type.first) || !isArrowText(arrowType)) return false;
    result = _cast_Texts_To_Temporal(stringsOfArrowTexts(column, arrowType, n, info), type, info);
    return true;
}

}  // namespace

Type _helper_Type_Of_Arrow_Type(const py::handle& arrowType) {
    const PyObjs& c = pyObjs();
    if (isInstance(arrowType, c.pa_ListType)) {
        Type element = _helper_Type_Of_Arrow_Type(arrowType.attr("value_type"));
        return Type(static_cast<HELPER_TYPE>(element.first + ARRAY_TYPE_OFFSET), element.second);
    }
    struct Entry {
        const py::object* arrowType;
        HELPER_TYPE type;
    };
    const Entry plain[] = {{&c.pa_bool, BOOL},           {&c.pa_int8, CHAR},          {&c.pa_int16, SHORT},
                           {&c.pa_int32, INT},           {&c.pa_int64, LONG},         {&c.pa_float32, FLOAT},
                           {&c.pa_float64, DOUBLE},      {&c.pa_date32, DATE},        {&c.pa_time32_s, SECOND},
                           {&c.pa_time32_ms, TIME},      {&c.pa_time64_ns, NANOTIME}, {&c.pa_timestamp_s, DATETIME},
                           {&c.pa_timestamp_ms, TIMESTAMP}, {&c.pa_timestamp_ns, NANOTIMESTAMP}};
    for (const Entry& e : plain)
        if (pyEquals(arrowType, *e.arrowType)) return Type(e.type, NO_SCALE);
    if (isInstance(arrowType, c.pa_DictionaryType)) {
        py::object valueType = arrowType.attr("value_type");
        if (pyEquals(arrowType.attr("index_type"), c.pa_int32) &&
            (pyEquals(valueType, c.pa_utf8) || pyEquals(valueType, c.pa_large_utf8)))
            return Type(SYMBOL, NO_SCALE);
    } else {
        if (isPlainArrowText(arrowType)) return Type(STRING, NO_SCALE);
        if (pyEquals(arrowType, c.pa_binary16)) return Type(INT128, NO_SCALE);
        if (isPlainArrowBinary(arrowType)) return Type(BLOB, NO_SCALE);
        if (isInstance(arrowType, c.pa_Decimal128Type))
            return Type(DECIMAL128, arrowType.attr("scale").cast<int>());
    }
    _throw_Data_Error("Cannot convert from pandas pyarrow dtype " + pyStr(arrowType) + ".");
}

hcx::ConstantSP _create_And_Append_Vector_With_PANDAS_ARROW(const py::handle& obj, const py::handle& dtype, Type& type,
                                                           const VectorInfo& info) {
    const PyObjs& objs = pyObjs();
    const int n = static_cast<int>(py::len(obj));
    const int target = type.first;

    py::object large;
    if (viewAsLarge(obj, dtype.attr("pyarrow_dtype"), large))
        return _create_And_Append_Vector_With_PANDAS_ARROW(large, large.attr("dtype"), type, info);
    py::object PyObjs::*storage = nullptr;
    if (const char* unit = instantDatetime64(dtype.attr("pyarrow_dtype"), target, storage))
        return instantsAsDatetime64(obj.attr("astype")(arrowDtype(objs.*storage)), unit, type, info);
    // A truth value counts nothing: refused given a temporal type, as on every other form.
    if (isTemporal(target) && pyEquals(dtype.attr("pyarrow_dtype"), objs.pa_bool)) refuseTarget(dtype, target);
    hcx::ConstantSP numbers;
    if (temporalFromTexts(obj, dtype.attr("pyarrow_dtype"), type, n, info, numbers)) return numbers;
    if (numbersThroughNumpy(obj, dtype.attr("pyarrow_dtype"), dtype, type, info, numbers)) return numbers;
    NumericRoad road;
    if (numericRoad(target, road)) {
        int source = 0;
        if (sourceTemporalType(dtype.attr("pyarrow_dtype"), target, source)) {
            Type sourceType(static_cast<HELPER_TYPE>(source), NO_SCALE);
            return castToTarget(_create_And_Append_Vector_With_PANDAS_ARROW(obj, dtype, sourceType, info), target);
        }
        return refusingForeignErrors(dtype, target, [&] {
            py::object column = obj.attr("astype")(arrowDtype(objs.*road.arrowType));
            py::object values = toNumpy(column, nullOfWidth(road.width), dtypeOfWidth(road.width));
            refuseCountsPastADay(column, values, road.width, target, info);
            refuseValidNullMarkers(column, values, road.width, target, info);
            return castToTarget(fillNumeric(road, values, n), target);
        });
    }

    // Floats given a text type are written as a NumPy array's are, NaN and a missing value null.
    // A float32 column stays float32, so that each value reads as its own shortest text (0.1, not
    // the text of 0.1 widened to a double).
    const bool float32 = pyEquals(dtype.attr("pyarrow_dtype"), objs.pa_float32);
    if ((target == STRING || target == SYMBOL) && (float32 || pyEquals(dtype.attr("pyarrow_dtype"), objs.pa_float64))) {
        py::array reals = py::array::ensure(toNumpy(obj, py::float_(NAN), float32 ? "float32" : "float64"));
        if (!reals) throw py::error_already_set();
        return _create_And_Append_With_ARRAYT(reals, type, info);
    }
    // Decimals given a text type are their Python texts ("3.10"), as an object column of them gives.
    if ((target == STRING || target == SYMBOL) && isInstance(dtype.attr("pyarrow_dtype"), objs.pa_Decimal128Type))
        return _create_And_Append_With_ARRAYT(asObjectArray(toObjectNumpy(obj, py::none())), type, info);
    switch (target) {
        case SYMBOL:
            if (isInstance(dtype.attr("pyarrow_dtype"), objs.pa_DictionaryType)) return symbolsFromDictionary(obj, n);
            [[fallthrough]];
        case STRING:
            // Words read chunk by chunk, as for SYMBOL: chunks whose dictionaries hold a null word
            // cannot be unified into one array of texts.
            if (target == STRING && isInstance(dtype.attr("pyarrow_dtype"), objs.pa_DictionaryType) &&
                isArrowText(dtype.attr("pyarrow_dtype")))
                return castToTarget(symbolsFromDictionary(obj, n), STRING);
            [[fallthrough]];
        case BLOB:
            return refusingForeignErrors(dtype, target, [&] {
                py::array items = asObjectArray(toObjectNumpy(obj, py::none()));
                hcx::ConstantSP vector = _create_Vector(type, n, n);
                setTexts(vector, items, std::min<int>(n, static_cast<int>(items.size())), info);
                static_cast<hcx::Vector*>(vector.get())->setNullFlag(static_cast<hcx::Vector*>(vector.get())->hasNull());
                return vector;
            });
        case UUID:
        case INT128: {
            if (isArrowText(dtype.attr("pyarrow_dtype"))) return sixteenByteTexts(obj, type, n, info);
            py::array items = refusingForeignErrors(dtype, target, [&] {
                py::object series = isArrowBinary(dtype.attr("pyarrow_dtype"))
                                        ? py::reinterpret_borrow<py::object>(obj)
                                        : objs.pd_Series(obj.attr("values"), py::arg("dtype") = arrowDtype(objs.pa_binary16));
                return asObjectArray(toObjectNumpy(series, py::none()));
            });
            return binary16Vector(type, items, std::min<int>(n, static_cast<int>(items.size())), info);
        }
        case IPADDR:
            return sixteenByteTexts(obj, type, n, info);
        case DECIMAL32:
        case DECIMAL64:
        case DECIMAL128: {
            if (type.second == NO_SCALE) type.second = dtype.attr("pyarrow_dtype").attr("scale").cast<int>();
            return refusingForeignErrors(dtype, target, [&] {
                py::object series = objs.pd_Series(obj.attr("values"), py::arg("dtype") = dtype);
                py::array items = asObjectArray(series.attr("to_numpy")(py::arg("dtype") = "object"));
                return decimalVector(type, items, info);
            });
        }
        default:
            refuseTarget(dtype, target);
    }
}

namespace {

// The values vector of a list column, by element type.
hcx::ConstantSP listValues(const py::object& values, const py::handle& dtype, Type& element, const VectorInfo& info) {
    const PyObjs& objs = pyObjs();
    const int nv = static_cast<int>(py::len(values));
    const int target = element.first;
    auto wrapped = [&](const py::object& arrowType) {
        return objs.pd_Series(values, py::arg("dtype") = arrowDtype(arrowType));
    };

    py::object PyObjs::*storage = nullptr;
    if (const char* unit = instantDatetime64(values.attr("type"), target, storage))
        return instantsAsDatetime64(wrapped(objs.*storage), unit, element, info);
    hcx::ConstantSP numbers;
    if (temporalFromTexts(wrapped(values.attr("type")), values.attr("type"), element, nv, info, numbers)) return numbers;
    if (numbersThroughNumpy(wrapped(values.attr("type")), values.attr("type"), dtype, element, info, numbers)) return numbers;
    NumericRoad road;
    if (numericRoad(target, road)) {
        int source = 0;
        if (sourceTemporalType(values.attr("type"), target, source)) {
            Type sourceType(static_cast<HELPER_TYPE>(source), NO_SCALE);
            return castToTarget(listValues(values, dtype, sourceType, info), target);
        }
        return refusingForeignErrors(dtype, target, [&] {
            py::object series = wrapped(objs.*road.arrowType);
            py::object numbers = toNumpy(series, nullOfWidth(road.width), dtypeOfWidth(road.width));
            refuseCountsPastADay(series, numbers, road.width, target, info);
            return castToTarget(fillNumeric(road, numbers, nv), target);
        });
    }
    switch (target) {
        case UUID:
        case INT128: {
            if (isArrowText(values.attr("type"))) return sixteenByteTexts(wrapped(objs.pa_utf8), element, nv, info);
            const bool binary = isArrowBinary(values.attr("type"));
            py::array items = asObjectArray(toObjectNumpy(wrapped(binary ? py::object(values.attr("type")) : objs.pa_binary16), py::none()));
            return binary16Vector(element, items, std::min<int>(nv, static_cast<int>(items.size())), info);
        }
        case IPADDR:
            // Texts are read as texts; 16-byte values as they are (no text cast of their bytes).
            return sixteenByteTexts(wrapped(isArrowText(values.attr("type")) || !isArrowBinary(values.attr("type"))
                                                ? objs.pa_utf8
                                                : py::object(values.attr("type"))),
                                    element, nv, info);
        case DECIMAL32:
        case DECIMAL64:
        case DECIMAL128: {
            py::object valueType = dtype.attr("pyarrow_dtype").attr("value_type");
            // The scale comes from the list's element type (the dtype object itself has none).
            if (element.second == NO_SCALE) element.second = valueType.attr("scale").cast<int>();
            py::object series = objs.pd_Series(values, py::arg("dtype") = arrowDtype(valueType));
            py::array items = asObjectArray(series.attr("to_numpy")(py::arg("dtype") = "object"));
            return decimalVector(element, items, info);
        }
        default:
            refuseTarget(dtype, target);
    }
}

}  // namespace

hcx::ConstantSP _create_And_Append_ArrayVector_With_PANDAS_ARROW(const py::handle& obj, const py::handle& dtype,
                                                                Type& type, const VectorInfo& info) {
    // Only a list column has rows of values to give an array column.
    if (!py::module_::import("pyarrow.types").attr("is_list")(dtype.attr("pyarrow_dtype")).cast<bool>())
        refuseTarget(dtype, type.first + ARRAY_TYPE_OFFSET);
    py::object array = combinedArrowArray(obj);
    py::array_t<int> offsets = int32Values(array.attr("offsets"));
    const int m = static_cast<int>(offsets.size());
    const int rows = m > 0 ? m - 1 : 0;
    const int* ends = offsets.data();
    // A sliced list array keeps all of its parent's values: its rows start at offsets[0].
    const int first = m > 0 ? ends[0] : 0;
    const int last = m > 0 ? ends[m - 1] : 0;
    if (first == INT_MIN || last < first) _throw_Data_Error("Cannot convert a list column with invalid offsets.");

    // A missing row is an empty row, whatever values its offsets still span: the writer of the
    // column is free to leave values behind a null slot.
    const bool hasMissingRows = array.attr("null_count").cast<long long>() > 0;
    py::array_t<bool, py::array::c_style | py::array::forcecast> valid;
    if (hasMissingRows) {
        valid = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(
            array.attr("is_valid")().attr("to_numpy")(py::arg("zero_copy_only") = false));
        if (!valid) throw py::error_already_set();
        if (static_cast<int>(valid.size()) != rows) _throw_Data_Error("Cannot convert a list column with invalid offsets.");
    }
    const bool* validRows = hasMissingRows ? valid.data() : nullptr;

    hcx::ConstantSP index = _create_Vector(Type(INT, NO_SCALE), 0, rows);
    std::vector<int> rowEnds(static_cast<size_t>(rows));
    int previous = first;
    int kept = 0;
    for (int i = 0; i < rows; ++i) {
        const int end = ends[i + 1];
        if (end < previous || end > last) _throw_Data_Error("Cannot convert a list column with invalid offsets.");
        if (validRows == nullptr || validRows[i]) kept += end - previous;
        rowEnds[static_cast<size_t>(i)] = kept;
        previous = end;
    }
    if (rows > 0 && !_append_Values(index, rowEnds.data(), rows)) _throw_Data_Error("Failed to build the index of an array vector.");

    py::object values;
    if (hasMissingRows) {
        // The values of the valid rows only, in order, taken by pyarrow in one pass.
        values = array.attr("flatten")();
        if (static_cast<int>(py::len(values)) != kept) _throw_Data_Error("Cannot convert a list column with invalid offsets.");
    } else {
        values = array.attr("values");
        if (first != 0 || last != static_cast<int>(py::len(values))) values = values.attr("slice")(first, last - first);
    }
    VectorInfo rowsInfo = info;
    rowsInfo.rowEnds = rowEnds.data();
    rowsInfo.rowCount = rows;
    hcx::ConstantSP valueVector = listValues(values, dtype, type, rowsInfo);
    return hcx::OperatorImp::arrayVector(index, valueVector);
}

}  // namespace converter
