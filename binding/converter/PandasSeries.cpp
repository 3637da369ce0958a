// pandas Series and Index to engine vectors: object columns element by element, nullable
// extension columns through one to_numpy call with the engine null in place of missing values,
// PyArrow-backed columns through the PyArrow column converter, NumPy-backed columns as buffers.
#include "converter/PandasSeries.h"

#include <cmath>

#include "converter/ChunkedFills.h"
#include "converter/Decimals.h"
#include "converter/NumericNarrowing.h"
#include "converter/ValueRefusal.h"
#include "converter/Factories.h"
#include "converter/PandasArrow.h"
#include "converter/PyObjs.h"
#include "converter/PythonScalars.h"
#include "converter/Sequences.h"
#include "converter/TypedNumpyFill.h"
#include "converter/TypeModelSupport.h"
#include "hcx/Vector.h"

namespace converter {

namespace {

// An ArrowDtype counts as Arrow only when both conditions hold. Otherwise the column goes on as a
// plain extension dtype, which the classifier has no entry for and refuses.
bool arrowAllowed() { return pyObjs().pandas_ge_2_0 && pyObjs().pyarrow_imported; }

// The flag only decides whether the message ends in a period: the extension converter asks for
// one, the NumPy-backed paths do not.
[[noreturn]] void throwPandasDtype(py::handle dtype, const Type& type, bool fullStop) {
    _throw_Data_Error("Cannot convert pandas dtype " + pyStr(dtype) + " to " + getHelperTypeString(type) + (fullStop ? "." : ""));
}

py::array asArray(py::handle obj) {
    py::array arr = py::array::ensure(obj);
    if (!arr) throw py::error_already_set();
    return arr;
}

// Acts as a gate before the shared array conversion: plain numbers and the datetime64 units listed
// below go through, and any other dtype, such as bool, is refused.
hcx::ConstantSP pandasTemporal(py::handle obj, const py::dtype& dtype, const Type& type, const VectorInfo& info) {
    const PyObjs& c = pyObjs();
    // Numbers are counts of the type's unit, as from a NumPy array.
    const char kind = dtype.kind();
    // Tested before the units, because a numeric dtype equals none of the datetime64 dtypes and
    // would be refused there.
    if (kind == 'i' || kind == 'u' || kind == 'f') return _create_And_Append_With_ARRAYT(asArray(obj), type, info);
    // pandas holds datetime columns in these units only (before 2.0, in nanoseconds only).
    const bool known = pyEquals(dtype, c.np_dtype_datetime64_ns) ||
                       (c.pandas_ge_2_0 && (pyEquals(dtype, c.np_dtype_datetime64_ms) || pyEquals(dtype, c.np_dtype_datetime64_s) ||
                                            pyEquals(dtype, c.np_dtype_datetime64_us)));
    if (!known) throwPandasDtype(dtype, type, false);
    // NumPy's datetime64 fill converts each unit exactly, a whole block at a time.
    return _create_And_Append_With_ARRAYT(asArray(obj), type, info);
}

}  // namespace

// Splits a nullable column into a plain value buffer and a mask, so that the mask alone says what
// is missing. An Int64 column [5, NA] gives the values [5, 0] and the mask [false, true]: the 0 is
// a filler, and a real 0 elsewhere stays a value.
hcx::ConstantSP _create_Vector_With_MASKED_NUMBERS(py::handle obj, const Type& type, bool integralSource, const VectorInfo& info) {
    py::array mask = asArray(pyObjs().pandas.attr("isna")(obj));
    // Integers travel as int64, not float64, because a double cannot hold every integer past 2^53.
    // int64 has no missing value of its own, hence the filler 0; float64 can use NaN.
    py::array values = asArray(integralSource ? obj.attr("to_numpy")(py::arg("na_value") = py::int_(0), py::arg("dtype") = "int64")
                                              : obj.attr("to_numpy")(py::arg("na_value") = py::float_(NAN), py::arg("dtype") = "float64"));
    if (!hcx::isDecimalType(type.first)) return checkedMaskedColumn(values, mask, type, info);
    // The decimal fill gets a bare pointer to the flags, so the mask is first made a contiguous
    // bool array in which flag i sits at offset i.
    auto flags = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(mask);
    if (!flags) throw py::error_already_set();
    // The pointer carries no length, so a mask shorter than the values would be read past its end.
    if (flags.size() != values.size()) _throw_Data_Error("A column's missing mask differs in length from its values.");
    return _create_Decimals_With_NUMBERS(values, flags.data(), type, info);
}

namespace {

// A nullable numeric column: its values and its own missing mask, so that every value it holds,
// its dtype's least value included, is a value.
hcx::ConstantSP extensionNumeric(py::handle obj, const Type& type, bool integralSource, const VectorInfo& info) {
    return _create_Vector_With_MASKED_NUMBERS(obj, type, integralSource, info);
}

}  // namespace

// Classifies a column's dtype by trying Arrow, plain NumPy numbers, NumPy text, NumPy times and
// objects, then pandas extension dtypes, and throws when none matches. Both flags work in two
// directions: one already true on entry forces its branch, and a branch that recognises the dtype
// sets its flag for the caller. Neither is ever cleared here, so a caller must start them at
// false.
Type _helper_Type_Of_Dtype(const py::handle& dtype, bool& isArrow, bool& isExtension, bool allowArrow) {
    const PyObjs& c = pyObjs();
    // Arrow has to come first: an ArrowDtype is also an ExtensionDtype and would be refused by the
    // extension branch below.
    if (isArrow || (allowArrow && c.pd_ArrowDtype && isInstance(dtype, c.pd_ArrowDtype))) {
        isArrow = true;
        return _helper_Type_Of_Arrow_Type(dtype.attr("pyarrow_dtype"));
    }
    struct Entry {
        const py::object* dtype;
        HELPER_TYPE type;
    };
    const Entry plain[] = {{&c.np_dtype_bool, BOOL},   {&c.np_dtype_int8, CHAR},      {&c.np_dtype_int16, SHORT},
                           {&c.np_dtype_int32, INT},   {&c.np_dtype_int64, LONG},     {&c.np_dtype_float32, FLOAT},
                           {&c.np_dtype_float64, DOUBLE}};
    for (const Entry& e : plain)
        if (pyEquals(dtype, *e.dtype)) return Type(e.type, NO_SCALE);
    // Extension dtypes have a "type" attribute too, so they are ruled out here and left to their
    // own branch.
    const bool numpyDtype = PyObject_HasAttrString(dtype.ptr(), "type") == 1 && !isInstance(dtype, c.pd_ExtensionDtype);
    if (numpyDtype) {
        // Text is matched by scalar type because the dtype itself includes the width: "<U5" and
        // "<U10" are different dtypes, yet both have the scalar type numpy.str_.
        py::object scalarType = dtype.attr("type");
        if (pyEquals(scalarType, c.np_str_)) return Type(STRING, NO_SCALE);
        if (pyEquals(scalarType, c.np_bytes_)) return Type(BLOB, NO_SCALE);
    }
    // A unit without an entry of its own goes to a finer type, so no digits are lost: minutes
    // become DATETIME like seconds, and microseconds become NANOTIMESTAMP like nanoseconds, since
    // TIMESTAMP stands for milliseconds.
    const Entry temporal[] = {{&c.np_dtype_datetime64_D, DATE},       {&c.np_dtype_datetime64_M, MONTH},
                              {&c.np_dtype_datetime64_m, DATETIME},   {&c.np_dtype_datetime64_s, DATETIME},
                              {&c.np_dtype_datetime64_h, DATEHOUR},   {&c.np_dtype_datetime64_ms, TIMESTAMP},
                              {&c.np_dtype_datetime64_us, NANOTIMESTAMP}, {&c.np_dtype_datetime64_ns, NANOTIMESTAMP},
                              {&c.np_dtype_datetime64, NANOTIMESTAMP}, {&c.np_dtype_object, OBJECT}};
    for (const Entry& e : temporal)
        if (pyEquals(dtype, *e.dtype)) return Type(e.type, NO_SCALE);
    if (isExtension || isInstance(dtype, c.pd_ExtensionDtype)) {
        isExtension = true;
        const Entry extension[] = {{&c.pd_BooleanDtype, BOOL}, {&c.pd_Int8Dtype, CHAR}, {&c.pd_Int16Dtype, SHORT},
                                   {&c.pd_Int32Dtype, INT},    {&c.pd_Int64Dtype, LONG}};
        for (const Entry& e : extension)
            if (pyEquals(dtype, *e.dtype)) return Type(e.type, NO_SCALE);
        // pandas has had the nullable float dtypes only since 1.2, so they are not compared on
        // older releases.
        if (c.pandas_ge_1_2) {
            if (pyEquals(dtype, c.pd_Float32Dtype)) return Type(FLOAT, NO_SCALE);
            if (pyEquals(dtype, c.pd_Float64Dtype)) return Type(DOUBLE, NO_SCALE);
        }
        // Compares the class rather than the instance, so a StringDtype matches whatever storage
        // it was made with.
        if (pyEquals(reinterpret_cast<PyObject*>(Py_TYPE(dtype.ptr())), c.pd_StringDtype)) return Type(STRING, NO_SCALE);
        _throw_Data_Error("Cannot convert from pandas extension dtype " + pyStr(dtype) + ".");
    }
    _throw_Data_Error("Cannot convert from numpy dtype " + pyStr(dtype) + ".");
}

namespace {

// A pandas column of times with a time zone: refused with the classifier's text, its note naming the
// column and the way in (the times in the exchange's zone, the zone dropped).
void refuseZonedTimes(const py::object& dtype, const VectorInfo& info) {
    const PyObjs& c = pyObjs();
    // The zoned dtype is recognised by having both a zone and a unit; any other column returns
    // from here untouched.
    if (!isInstance(dtype, c.pd_ExtensionDtype) || !py::hasattr(dtype, "tz") || !py::hasattr(dtype, "unit")) return;
    const std::string zone = pyStr(dtype.attr("tz"));
    const std::string what = info.kind == VectorInfo::TABLE_COLUMN ? "Column \"" + info.name + "\"" : "The column";
    pybind_halcyra::BindDataException refusal("Cannot convert from pandas extension dtype " + pyStr(dtype) + ".");
    refusal.setNote(what + " holds times with the zone " + zone + ", which no engine temporal type keeps: give them "
                    "in the exchange's zone without a zone, as column.dt.tz_convert(\"Asia/Shanghai\")"
                    ".dt.tz_localize(None) does for an exchange in Asia/Shanghai.");
    throw refusal;
}

// A dtype no engine type holds is refused with the classifier's text, its note naming the column.
Type typeOfColumnDtype(const py::object& dtype, bool& isArrow, bool& isExtension, const VectorInfo& info) {
    // The exception is caught by non-const reference so that the note lands on the object in
    // flight, which the bare throw below then passes on with its text unchanged. A note already
    // present is kept.
    try {
        return _helper_Type_Of_Dtype(dtype, isArrow, isExtension, arrowAllowed());
    } catch (pybind_halcyra::BindDataException& refusal) {
        if (info.kind == VectorInfo::TABLE_COLUMN && refusal.note().empty()) {
            // Only NumPy's unsigned ints, half floats and spans go in under a named type; complex and
            // long-double numbers and every pandas or Arrow dtype must be converted in pandas.
            const bool numpyDtype = py::isinstance(dtype, py::module_::import("numpy").attr("dtype"));
            const std::string kind = numpyDtype ? pyStr(dtype.attr("kind")) : "";
            const int size = numpyDtype ? dtype.attr("itemsize").cast<int>() : 0;
            // For example, uint32 and float16 columns are told they may name a type, while
            // complex128 is told only to convert first.
            const bool nameable = kind == "u" || kind == "m" || (kind == "f" && size == 2);
            refusal.setNote("Column \"" + info.name + "\" has the dtype " + pyStr(dtype) +
                            ", which no engine type holds: convert the column first" +
                            (nameable ? ", or name its type." : "."));
        }
        throw;
    }
}

}  // namespace

// Picks the converter in stages: zoned times are refused, an unknown type is replaced by the
// column's own, object columns leave for the element path, and NumPy dtypes without an engine type
// leave for the array path. What remains is classified and sent to the extension, Arrow or
// NumPy-backed converter. The order matters, as each stage relies on the earlier ones having taken
// their columns away.
hcx::ConstantSP _create_Vector_With_PANDAS(const py::handle& obj, Type type, const CreateKind& kind, const VectorInfo& info) {
    const PyObjs& c = pyObjs();
    py::object dtype = obj.attr("dtype");
    // Done before any classification, which would refuse the same dtype without the advice on
    // dropping the zone.
    refuseZonedTimes(dtype, info);
    const bool isObject = pyEquals(dtype, c.np_dtype_object);
    bool isArrow = false, isExtension = false;
    if (type.first == UNKNOWN) {
        // An object column gets the type OBJECT here, which makes the element path below infer the
        // type from the values.
        type = typeOfColumnDtype(dtype, isArrow, isExtension, info);
    } else if (arrowAllowed() && c.pd_ArrowDtype && isInstance(dtype, c.pd_ArrowDtype)) {
        isArrow = true;
    }
    // Has to precede the OBJECT refusal further down, since OBJECT is a valid type for these
    // columns.
    if (isObject) {
        py::array arr = asArray(obj);
        return _create_And_Indicate_As_Vector<py::array>(arr, type, static_cast<uint64_t>(arr.size()), kind, info);
    }
    // A NumPy-backed column given a type converts as its NumPy array does (unsigned integers too).
    const bool numpyBacked = !isArrow && !isExtension && !isInstance(dtype, c.pd_ExtensionDtype);
    if (numpyBacked && type.first != OBJECT && type.first < ARRAY_TYPE_OFFSET) {
        // These kinds must leave before the classification below, which has no entry for them. A
        // uint16 column requested as INT converts here; with no type given it was already refused
        // above.
        const std::string numpyKind = dtype.attr("kind").cast<std::string>();
        if (numpyKind == "u") return _create_And_Append_Vector_With_PANDAS(obj, dtype.cast<py::dtype>(), type, info);
        // float16 and timedelta64, which have no type of their own, are taken as their arrays are.
        if (numpyKind == "m" || (numpyKind == "f" && dtype.attr("itemsize").cast<int>() == 2))
            return _create_And_Append_With_ARRAYT(asArray(obj), type, info);
    }
    // Needed even when the type was requested: it refuses dtypes that cannot be read, and it is
    // what sets isExtension in that case.
    const Type sourceType = typeOfColumnDtype(dtype, isArrow, isExtension, info);
    // Comes before the OBJECT and array checks; the extension converter has no case for those
    // types and refuses them itself.
    if (isExtension) return _create_And_Append_Vector_With_PANDAS_EXTENSION(obj, dtype, type, sourceType, info);
    if (type.first == OBJECT) _throw_Data_Error("Unsupported to be specificed as OBJECT type.");
    if (type.first >= ARRAY_TYPE_OFFSET) {
        if (kind != CK_ARRAYVECTOR) _throw_Data_Error("Vector types cannot be specified as arrays (e.g., BOOL[], INT[]).");
        // Only Arrow list columns can fill an array vector here. A NumPy-backed column asked for
        // an array type goes on to the last call, whose switch has no such case and refuses it.
        if (isArrow) {
            Type elementType(static_cast<HELPER_TYPE>(type.first - ARRAY_TYPE_OFFSET), type.second);
            return _create_And_Append_ArrayVector_With_PANDAS_ARROW(obj, dtype, elementType, info);
        }
    } else if (isArrow) {
        // The callee may refine the type; it changes this function's own copy, not the caller's.
        return _create_And_Append_Vector_With_PANDAS_ARROW(obj, dtype, type, info);
    }
    return _create_And_Append_Vector_With_PANDAS(obj, dtype.cast<py::dtype>(), type, info);
}

hcx::ConstantSP _create_And_Append_Vector_With_PANDAS(const py::handle& obj, const py::dtype& dtype, const Type& type,
                                                      const VectorInfo& info) {
    switch (type.first) {
        case BOOL: case CHAR: case SHORT: case INT: case LONG: case FLOAT: case DOUBLE:
            // The column's values as one NumPy array (no copy for NumPy-backed columns), then the
            // whole-buffer conversion shared with NumPy arrays.
            return _create_And_Append_With_ARRAYT(asArray(obj), type, info);
        case DATE: case MONTH: case TIME: case MINUTE: case SECOND: case DATETIME: case TIMESTAMP:
        case NANOTIME: case NANOTIMESTAMP: case DATEHOUR:
            return pandasTemporal(obj, dtype, type, info);
        case SYMBOL: case STRING: case UUID: case IPADDR: case INT128: case BLOB:
            return _create_And_Append_With_ARRAYT(asArray(obj), type, info);
        case DECIMAL32: case DECIMAL64: case DECIMAL128:
            return _create_And_Append_With_ARRAYT(asArray(obj), type, info);
        case ANY:
            // An ANY vector is built one element at a time instead of through the whole-buffer
            // conversion.
            return _create_Vector_By_Element(asArray(obj), type, info);
        default: throwPandasDtype(dtype, type, false);
    }
}

// The requested type selects the case and the source type decides whether the pair is allowed. A
// pair that is not allowed breaks out of the switch to the single refusal at the end, as a string
// column requested as INT does.
hcx::ConstantSP _create_And_Append_Vector_With_PANDAS_EXTENSION(const py::handle& obj, const py::handle& dtype,
                                                                const Type& type, const Type& sourceType,
                                                                const VectorInfo& info) {
    const int source = sourceType.first;
    // A range test on the enum: it relies on BOOL, CHAR, SHORT, INT and LONG lying together
    // between these two ends.
    const bool integral = source >= BOOL && source <= LONG;
    const bool numeric = integral || source == FLOAT || source == DOUBLE;
    const bool text = source == STRING || source == BLOB;
    switch (type.first) {
        case BOOL: case CHAR: case SHORT: case INT: case LONG: case FLOAT: case DOUBLE:
            if (numeric) return extensionNumeric(obj, type, integral, info);
            break;
        case DATE: case MONTH: case TIME: case MINUTE: case SECOND: case DATETIME: case TIMESTAMP:
        case NANOTIME: case NANOTIMESTAMP: case DATEHOUR:
            // Booleans are excluded because a truth value is no count of days or seconds; they
            // reach the refusal below.
            if (numeric && source != BOOL) return extensionNumeric(obj, type, integral, info);  // counts of the unit
            if (source == STRING) {
                py::array arr = asArray(obj);
                const int count = static_cast<int>(py::len(obj));
                // Texts become times in two steps, first a STRING vector and then one cast over
                // it. The vector starts empty with room for count values, because the fill
                // appends.
                hcx::ConstantSP strings = _create_Vector(Type(STRING, NO_SCALE), 0, count);
                _append_Strings_With_ARRAY(strings, arr, count, info);
                return _cast_Texts_To_Temporal(strings, type, info);
            }
            break;
        case SYMBOL: case STRING: case UUID: case IPADDR: case INT128:
            if (text) {
                py::array arr = asArray(obj);
                const int count = static_cast<int>(py::len(obj));
                hcx::ConstantSP vector = _create_Vector(type, 0, count);
                _append_Strings_With_ARRAY(vector, arr, count, info);
                return vector;
            }
            break;
        case BLOB:
            if (text) {
                py::array arr = asArray(obj);
                const int count = static_cast<int>(py::len(obj));
                // Created at its full length, unlike the text vectors above, because the blob fill
                // sets existing slots instead of appending.
                hcx::ConstantSP vector = _create_Vector(type, count, count);
                _set_Blobs_With_ARRAY(vector, arr, info);
                return vector;
            }
            break;
        case DECIMAL32: case DECIMAL64: case DECIMAL128:
            // As with times, a boolean column is not taken as numbers here and is refused.
            if (numeric && source != BOOL) return extensionNumeric(obj, type, integral, info);
            break;
        default: break;
    }
    throwPandasDtype(dtype, type, true);
}

}  // namespace converter
