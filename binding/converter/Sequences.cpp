// Lists, tuples and other iterables to vectors: the element probe, the null ranks, and the builder
// that infers a type, chooses ANY / array vectors, or converts to a requested type.
#include "converter/Sequences.h"

#include <cmath>
#include <limits>

#include "converter/ArrayAndAnyVectors.h"
#include "converter/Decimals.h"
#include "converter/Factories.h"
#include "converter/Float32Neighbours.h"
#include "converter/PyObjs.h"
#include "converter/PythonScalars.h"
#include "converter/SequenceFastPaths.h"
#include "converter/TypeModelSupport.h"
#include "hcx/TypeNames.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

namespace converter {

// Three ways in: a one-dimensional object array whose slots lie side by side is read in place, a
// strided one has its pointers gathered into referenced_, and anything else goes through
// PySequence_Fast. Whichever is taken, items_ and size_ describe one flat run of pointers and
// holder_ keeps its source alive.
FastItems::FastItems(py::handle iterable, bool readInPlace) {
    if (py::isinstance<py::array>(iterable)) {
        auto array = py::reinterpret_borrow<py::array>(iterable);
        if (array.ndim() == 1 && array.dtype().kind() == 'O') {
            holder_ = array;
            size_ = array.shape(0);
            // With 8-byte pointers a plain array has stride 8 and passes, while a[::2] has 16 and
            // a[::-1] has -8. Those cannot be walked as a PyObject** and take the gathering loop
            // below.
            if (readInPlace && array.strides(0) == static_cast<py::ssize_t>(sizeof(PyObject*))) {
                // Read only: the slots are never written through this pointer.
                items_ = const_cast<PyObject**>(static_cast<PyObject* const*>(array.data()));
                return;
            }
            const py::ssize_t stride = array.strides(0);
            referenced_.resize(static_cast<std::size_t>(size_));
            const char* data = static_cast<const char*>(array.data());
            for (Py_ssize_t i = 0; i < size_; ++i) {
                PyObject* item = *reinterpret_cast<PyObject* const*>(data + i * stride);
                // An object array may hold a null pointer in a slot that was never filled. It is
                // read as None here, so the increment below and the destructor's decrement always
                // have an object to work on.
                if (item == nullptr) item = Py_None;
                Py_INCREF(item);
                referenced_[static_cast<std::size_t>(i)] = item;
            }
            items_ = referenced_.data();
            return;
        }
    }
    // A list or tuple comes back as itself with a new reference; any other iterable is drained
    // into a new list. A generator is therefore used up here, and later steps must read the
    // collected list rather than the generator.
    PyObject* fast = PySequence_Fast(iterable.ptr(), "expected an iterable");
    if (!fast) throw py::error_already_set();
    holder_ = py::reinterpret_steal<py::object>(fast);
    items_ = PySequence_Fast_ITEMS(fast);
    size_ = PySequence_Fast_GET_SIZE(fast);
}

// Gives back the object itself unless it is a 0-dimensional array. A caller must still test the
// result, because an object array of no dimensions that holds another array is also returned
// unchanged instead of being opened.
py::object _one_Value_Of(py::handle obj) {
    if (!_is_Zero_Dimensional(obj.ptr())) return py::reinterpret_borrow<py::object>(obj);
    // A masked one (np.ma.masked) holds no value: it is missing, as None is.
    static PyObject* const maskedArray =
        py::object(py::module_::import("numpy").attr("ma").attr("MaskedArray")).release().ptr();
    if (PyObject_IsInstance(obj.ptr(), maskedArray) == 1) {
        // A record is missing only when every field is masked: one with a value left is read as
        // the unmasked record is (a record's mask is true when any one field is masked).
        py::object mask = obj.attr("mask");
        // For a record of two fields with mask (True, False), flatten_mask gives [True, False] and
        // all() is false, so the record is read. Only (True, True) makes it None.
        if (!py::getattr(mask, "dtype", py::none()).is_none() && !mask.attr("dtype").attr("names").is_none()) {
            static PyObject* const flatten =
                py::object(py::module_::import("numpy").attr("ma").attr("flatten_mask")).release().ptr();
            mask = py::reinterpret_borrow<py::object>(flatten)(mask).attr("all")();
        }
        if (py::bool_(mask)) return py::none();
        // Indexing the underlying data with an empty tuple yields the element without its mask,
        // which has already been dealt with above.
        py::object item = obj.attr("data")[py::tuple()];
        if (isInstance(item, pyObjs().np_ndarray)) return py::reinterpret_borrow<py::object>(obj);
        return item;
    }
    // The instance test above answers -1 with a Python error set when it fails. That case is
    // treated as "not masked", so the error has to be dropped before more Python calls are made.
    PyErr_Clear();
    py::object item = obj[py::tuple()];
    if (isInstance(item, pyObjs().np_ndarray)) return py::reinterpret_borrow<py::object>(obj);
    return item;
}

// Arrays of exactly one element, whatever their dimensions, are read as that element: [[7]] with
// shape (1, 1) gives 7. Objects that are not arrays, empty arrays and longer arrays come back
// unchanged.
py::object _sole_Value_Of(py::handle obj) {
    PyTypeObject* const ndarray = reinterpret_cast<PyTypeObject*>(pyObjs().np_ndarray.ptr());
    if (!PyType_IsSubtype(Py_TYPE(obj.ptr()), ndarray)) return py::reinterpret_borrow<py::object>(obj);
    const int dimensions = py::detail::array_proxy(obj.ptr())->nd;
    if (dimensions == 0) return _one_Value_Of(obj);
    if (py::reinterpret_borrow<py::array>(obj).size() != 1) return py::reinterpret_borrow<py::object>(obj);
    // The element as its own 0-dimensional view, so that a masked one reads as missing.
    const py::object element = obj.attr("reshape")(py::tuple()), value = _one_Value_Of(element);
    // Getting the same view back means the element is itself an array and was not opened. The
    // caller then receives its own object, not the temporary 0-dimensional view.
    return value.ptr() == element.ptr() ? py::reinterpret_borrow<py::object>(obj) : value;
}

void _refuse_Array_As_One_Value(py::handle obj) {
    if (!isInstance(obj, pyObjs().np_ndarray)) return;
    const py::array array = py::reinterpret_borrow<py::array>(obj);
    // Arrays of no dimensions and arrays of one element pass. Shape (0,) is refused with a count
    // of 0 and shape (2, 3) with a count of 6.
    if (array.ndim() > 0 && array.size() != 1)
        _throw_Data_Error("Cannot convert an array of " + std::to_string(array.size()) +
                          " elements to Scalar; an array of one element is read as that element.");
}

// Replaces each 0-dimensional array from index first onward by its value. It is const because only
// the private view of the items changes: the caller's list, tuple or array keeps its own elements.
// When no such array is found, nothing is copied.
void FastItems::takeZeroDimensionalAsValues(Py_ssize_t first) const {
    PyTypeObject* const ndarray = reinterpret_cast<PyTypeObject*>(pyObjs().np_ndarray.ptr());
    while (first < size_ && !_is_Zero_Dimensional_Element(items_[first], ndarray)) ++first;
    if (first == size_) return;
    // Referenced here (a list's or tuple's items too), so that its own items can be swapped.
    if (referenced_.empty()) referenceAll();
    for (Py_ssize_t i = first; i < size_; ++i) {
        PyObject*& slot = referenced_[static_cast<std::size_t>(i)];
        if (!_is_Zero_Dimensional_Element(slot, ndarray)) continue;
        // The value is obtained before the slot is touched. If reading it throws, the slot still
        // owns its old item and the destructor releases it once. If the same object comes back, it
        // carries a reference of its own, so the decrement below stays balanced.
        py::object value = _one_Value_Of(slot);
        Py_DECREF(slot);
        slot = value.release().ptr();
    }
}

// An array read in place owns its items only through its slots, and Python code run during a
// conversion could overwrite one and free the item in use. Call this before any step that may run
// such code. Repeated calls cost nothing, since a filled referenced_ returns at once.
void FastItems::pin() const {
    if (!referenced_.empty() || size_ == 0 || items_ == nullptr) return;
    if (!py::isinstance<py::array>(holder_)) return;  // a list or tuple holds its items itself
    referenceAll();
}

// Must only be called while referenced_ is empty, as both callers check. Otherwise items_ could
// already point into the buffer being resized, and the references held there would be counted
// twice but released once.
void FastItems::referenceAll() const {
    referenced_.resize(static_cast<std::size_t>(size_));
    for (Py_ssize_t i = 0; i < size_; ++i) {
        PyObject* item = items_[i] != nullptr ? items_[i] : Py_None;
        Py_INCREF(item);
        referenced_[static_cast<std::size_t>(i)] = item;
    }
    items_ = referenced_.data();
}

// Releases one reference per slot, matching the increments in the constructor's strided branch and
// in referenceAll. The list is empty when the items were only borrowed, and then holder_ alone is
// let go.
FastItems::~FastItems() {
    for (PyObject* item : referenced_) Py_DECREF(item);
}

namespace {

// The largest finite values of the two widths. Missing means strictly above them in magnitude, so
// the largest finite number is still a value while both infinities count as null.
constexpr double MAX_FINITE_DOUBLE = 1.7976931348623157e308;
constexpr double MAX_FINITE_FLOAT = 3.4028234663852886e38;

bool isMissingFloat32(py::handle obj) {
    const double v = PyFloat_AsDouble(obj.ptr());
    // -1.0 is both a legal value and the error result of PyFloat_AsDouble, so only a pending
    // Python error tells them apart.
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    const float f = static_cast<float>(v);
    return std::isnan(f) || std::fabs(f) > MAX_FINITE_FLOAT;
}

bool isMissingDouble(py::handle obj) {
    const double v = PyFloat_AsDouble(obj.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return std::isnan(v) || std::fabs(v) > MAX_FINITE_DOUBLE;
}

}  // namespace

// np.float64 derives from Python's float and is covered by PyFloat_Check, whereas np.float32 and
// np.float16 do not and need tests of their own. Any object that is none of these is not a null
// float.
bool _is_Null_Float(py::handle obj) {
    const PyObjs& c = pyObjs();
    if (isInstance(obj, c.np_float32)) return isMissingFloat32(obj);
    if (PyFloat_Check(obj.ptr())) return isMissingDouble(obj);
    // An object column takes a float16 as the Python float of its value: its NaN and infinities
    // are empty too, where they would otherwise be refused by the integral types or kept as text.
    static PyObject* const half = py::object(py::module_::import("numpy").attr("float16")).release().ptr();
    if (PyObject_TypeCheck(obj.ptr(), reinterpret_cast<PyTypeObject*>(half))) return isMissingDouble(obj);
    return false;
}

bool _is_Numpy_NaT(py::handle obj) {
    static PyObject* const moment = py::object(py::module_::import("numpy").attr("datetime64")).release().ptr();
    static PyObject* const span = py::object(py::module_::import("numpy").attr("timedelta64")).release().ptr();
    // Exact types: a test every object element pays, NumPy makes no subclass of either.
    PyObject* const type = reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr()));
    if (type != moment && type != span) return false;
    // NumPy stores NaT as the smallest 64-bit integer whatever the unit, so the raw count is
    // compared and the unit need not be known.
    return py::reinterpret_borrow<py::object>(obj).attr("astype")("int64").cast<long long>() ==
           std::numeric_limits<long long>::min();
}

// Tells whether an integer equals the least value of its own width. np.int8(-128) is a marker but
// np.int16(-128) is not, and a Python int is one only at -2^63. Unsigned and other types are
// missing from the table and give false.
bool _is_Integer_Null_Marker(py::handle element) {
    static const struct {
        PyObject* type;
        long long least;
    } signedIntegers[] = {
        {py::object(py::module_::import("numpy").attr("int8")).release().ptr(), -128},
        {py::object(py::module_::import("numpy").attr("int16")).release().ptr(), -32768},
        {py::object(py::module_::import("numpy").attr("int32")).release().ptr(), std::numeric_limits<int>::min()},
        {py::object(py::module_::import("numpy").attr("int64")).release().ptr(), std::numeric_limits<long long>::min()},
    };
    PyObject* const type = reinterpret_cast<PyObject*>(Py_TYPE(element.ptr()));
    long long least = 0;
    if (PyLong_CheckExact(element.ptr())) {
        least = std::numeric_limits<long long>::min();
    } else {
        for (const auto& s : signedIntegers)
            if (type == s.type) least = s.least;
        // Zero can stand for "no type matched" because every least value in the table is negative.
        if (least == 0) return false;
    }
    int overflow = 0;
    PyObject* number = PyNumber_Index(element.ptr());
    if (!number) throw py::error_already_set();
    const long long v = PyLong_AsLongLongAndOverflow(number, &overflow);
    Py_DECREF(number);
    // A Python int beyond 64 bits, such as -2^63 - 1, sets overflow and is therefore an ordinary
    // number here, not a marker.
    return overflow == 0 && v == least;
}

// Exact floats, ints and texts are settled first, without instance tests. An int that equals its
// null marker is not null by this test; _is_Integer_Null_Marker is the separate question for that.
bool _is_Null_Like(py::handle obj) {
    if (obj.is_none()) return true;
    const PyObjs& c = pyObjs();
    if (PyFloat_CheckExact(obj.ptr())) return isMissingDouble(obj);
    if (PyLong_CheckExact(obj.ptr()) || PyUnicode_CheckExact(obj.ptr())) return false;
    return isInstance(obj, c.pd_NA_type) || isInstance(obj, c.pd_NaT_type) || _is_Null_Float(obj) || _is_Numpy_NaT(obj);
}

// Folds one element into the scan. A value goes into running, while a null leaves running alone
// and only competes for bestNull, so [None, 1] is LONG. Returning true tells the caller to stop:
// an array-like was met, the result became ANY, or the types did not merge.
bool _indicate_Type_Of_Element(py::handle element, Type& running, const CreateKind& kind, bool& nested, bool& isNull,
                               int& bestRank, Type& bestNull) {
    const PyObjs& c = pyObjs();
    isNull = false;
    Type pair = TYPE_UNKNOWN;
    int rank = 0;
    PyObject* e = element.ptr();

    // Exact built-in types first: the common case costs no isinstance walk.
    if (PyLong_CheckExact(e)) {
        pair = Type(LONG, NO_SCALE);
    } else if (PyFloat_CheckExact(e)) {
        if (isMissingDouble(element)) {
            // Ranks order the nulls by how much type they carry: 1 for None and pd.NA, 2 for
            // float32, 3 for double, 4 for NaT, 5 for a decimal without scale, 999 for most typed
            // null constants. [None, nan] thus ends as DOUBLE, since 3 beats 1.
            isNull = true;
            rank = 3;
            pair = Type(DOUBLE, NO_SCALE);
        } else {
            pair = Type(DOUBLE, NO_SCALE);
        }
    } else if (PyUnicode_CheckExact(e)) {
        pair = Type(STRING, NO_SCALE);
    } else if (e == Py_None) {
        isNull = true;
        rank = 1;
        pair = Type(VOID, NO_SCALE);
    } else if (PyBool_Check(e)) {
        pair = Type(BOOL, NO_SCALE);
    } else {
        hcx::ConstantSP constant;
        if (_try_Get_Constant(element, constant)) {
            // A constant that is not a scalar counts as an array-like element. An ANY vector can
            // hold it, so the type is settled at once; for other kinds only nested is raised and
            // the builder decides what that means.
            if (constant->getForm() != hcx::DF_SCALAR) {
                if (kind == CK_ANYVECTOR) running.first = ANY;
                else nested = true;
                return true;
            }
            pair = Type(static_cast<HELPER_TYPE>(constant->getType()), constant->getExtraParamForType());
            if (constant->isNull()) {
                isNull = true;
                rank = 999;
            }
        } else if (_is_Array_Like(element)) {
            if (kind == CK_ANYVECTOR) running.first = ANY;
            else nested = true;
            return true;
        } else if (isInstance(element, c.none_type) || isInstance(element, c.pd_NA_type)) {
            isNull = true;
            rank = 1;
            pair = Type(VOID, NO_SCALE);
        } else {
            // Only nulls are decided in this block. A float32 that holds a value falls through the
            // type tests below and gets FLOAT from its dtype.
            bool decided = false;
            if (isInstance(element, c.np_float32)) {
                if (isMissingFloat32(element)) {
                    isNull = true;
                    rank = 2;
                    pair = Type(FLOAT, NO_SCALE);
                    decided = true;
                }
            } else if (isInstance(element, c.float_type)) {
                if (isMissingDouble(element)) {
                    isNull = true;
                    rank = 3;
                    pair = Type(DOUBLE, NO_SCALE);
                    decided = true;
                }
            } else if (isInstance(element, c.pd_NaT_type)) {
                isNull = true;
                rank = 4;
                pair = Type(NANOTIMESTAMP, NO_SCALE);
                decided = true;
            }
            if (!decided) {
                // The order matters: datetime is a subclass of date, so testing date first would
                // type every moment as DATE and lose its time of day. np.float64 and np.str_ are
                // caught here too, as subclasses of float and str, before the dtype branch.
                if (isInstance(element, c.bool_type)) pair = Type(BOOL, NO_SCALE);
                else if (isInstance(element, c.int_type)) pair = Type(LONG, NO_SCALE);
                else if (isInstance(element, c.float_type)) pair = Type(DOUBLE, NO_SCALE);
                else if (isInstance(element, c.str_type)) pair = Type(STRING, NO_SCALE);
                else if (isInstance(element, c.bytes_type)) pair = Type(BLOB, NO_SCALE);
                else if (isInstance(element, c.decimal_Decimal)) pair = Type(DECIMAL128, _get_Decimal_Scale(element));
                else if (isInstance(element, c.datetime_datetime)) pair = Type(momentType(element), NO_SCALE);
                else if (isInstance(element, c.datetime_date)) pair = Type(DATE, NO_SCALE);
                else if (isInstance(element, c.datetime_time)) pair = Type(NANOTIME, NO_SCALE);
                else if (PyObject_HasAttrString(e, "dtype") == 1) {
                    if (!isNumpyValue(element))
                        _throw_Data_Error("Cannot convert " + typeText(element) +
                                          " to Scalar as it is an unsupported python type.");
                    py::dtype dtype = element.attr("dtype").cast<py::dtype>();
                    if (isInstance(element, c.np_datetime64)) {
                        Datetime64Unit unit;
                        int natural = 0;
                        if (!datetime64UnitOf(dtype, unit, natural))
                            _throw_Data_Error("Cannot convert " + pyStr(dtype) + " to Scalar as it is an unsupported numpy dtype.");
                        const long long count = element.attr("astype")("int64").cast<long long>();
                        // The type follows the unit of the datetime64 even for NaT, so a column of
                        // nothing but NaT keeps the type of its unit, unlike pd.NaT, which is
                        // always NANOTIMESTAMP.
                        pair = Type(static_cast<HELPER_TYPE>(natural), NO_SCALE);
                        if (count == INT64_MIN) {
                            isNull = true;
                            rank = 4;
                        }
                    } else if (pyEquals(dtype, c.np_dtype_bool)) {
                        pair = Type(BOOL, NO_SCALE);
                    } else if (pyEquals(dtype, c.np_dtype_int8)) {
                        pair = Type(CHAR, NO_SCALE);
                    } else if (pyEquals(dtype, c.np_dtype_int16)) {
                        pair = Type(SHORT, NO_SCALE);
                    } else if (pyEquals(dtype, c.np_dtype_int32)) {
                        pair = Type(INT, NO_SCALE);
                    } else if (pyEquals(dtype, c.np_dtype_int64)) {
                        pair = Type(LONG, NO_SCALE);
                    } else if (pyEquals(dtype, c.np_dtype_float32)) {
                        pair = Type(FLOAT, NO_SCALE);
                        if (isMissingFloat32(element)) {
                            isNull = true;
                            rank = 2;
                        }
                    } else if (pyEquals(dtype, c.np_dtype_float64)) {
                        pair = Type(DOUBLE, NO_SCALE);
                        if (isMissingDouble(element)) {
                            isNull = true;
                            rank = 3;
                        }
                    } else if (c.numpy_ge_1_20) {
                        if (pyEquals(dtype.attr("type"), c.np_str_)) pair = Type(STRING, NO_SCALE);
                        else _throw_Data_Error("Cannot convert " + pyStr(dtype) + " to Scalar as it is an unsupported numpy dtype.");
                    } else {
                        pair = Type(OBJECT, NO_SCALE);
                    }
                } else if (kind == CK_ANYVECTOR) {
                    pair = Type(ANY, NO_SCALE);
                } else {
                    // No dtype: a Python class, named as the same value alone is.
                    _throw_Data_Error("Cannot convert " + typeText(element) + " to Scalar as it is an unsupported python type.");
                }
            }
        }
    }

    // Tail: fold the element's pair into the scan state.
    const int category = hcx::Util::getCategory(pair.first);
    if (category == hcx::SYSTEM) {
        running.first = ANY;
        return true;
    }
    // A decimal without a scale has no value that could fix the column's scale, so it is counted
    // as a null. It replaces any rank set above, and its type becomes DECIMAL128 whichever decimal
    // type it had.
    if (category == hcx::DENARY && pair.second == NO_SCALE) {
        isNull = true;
        rank = 5;
        pair = Type(DECIMAL128, NO_SCALE);
    }
    if (isNull) {
        // Strictly greater, so among nulls of equal rank the first one met keeps its type.
        if (rank > bestRank) {
            bestRank = rank;
            bestNull = pair;
        }
        return false;
    }
    if (pair.first == CODE || pair.first == OBJECT) {
        running.first = ANY;
        return true;
    }
    // The first value sets the type as it is, its scale included; only later values are merged
    // with it.
    if (running.first == OBJECT || running.first == UNKNOWN) {
        running = pair;
        return false;
    }
    Type merged;
    const bool ok = _merge_Type(running, pair, merged);
    running = merged;
    return !ok;
}

// nested and allNull are reset here, but bestRank and bestNull are not: the caller must start
// them, and for an empty iterable bestNull is returned exactly as it was passed in.
Type _indicate_Type_Of_Iterable(py::handle iterable, const CreateKind& kind, bool& nested, bool& allNull, int& bestRank,
                                Type& bestNull) {
    nested = false;
    allNull = true;
    Type running = TYPE_UNKNOWN;
    bool isNull = false;
    for (py::handle element : py::reinterpret_borrow<py::iterable>(iterable)) {
        const py::object item = _one_Value_Of(element);
        const bool stop = _indicate_Type_Of_Element(item, running, kind, nested, isNull, bestRank, bestNull);
        // Updated before the break, so that an array-like element, which is not null but ends the
        // scan, is not mistaken for an all-null input.
        if (!isNull) allNull = false;
        if (stop) break;
    }
    return allNull ? bestNull : running;
}

hcx::ConstantSP buildTypedVector(const FastItems& items, const Type& type, int capacity, const VectorInfo& info) {
    // Created with size 0 and only its capacity reserved, because the items are appended. A
    // starting size of n would leave n elements in front of them.
    hcx::ConstantSP vector = _create_Vector(type, 0, capacity);
    appendItemsTyped(vector, items, type, info);
    return vector;
}

// Returns the scale of the first decimal that has one, counting the nulls before it in skipped.
// For [None, Decimal('1.25'), Decimal('3')] that is 2 with skipped 1, and the last element is
// never looked at. NO_SCALE means that every item was null or that there were none.
int findDecimalScale(const FastItems& items, const Type& type, const VectorInfo& info, Py_ssize_t& skipped) {
    const PyObjs& c = pyObjs();
    const std::string typeName = getHelperTypeString(type.first);
    skipped = 0;
    for (Py_ssize_t i = 0; i < items.size(); ++i) {
        py::handle element = items[i];
        int scale = NO_SCALE;
        bool refused = false;
        try {
            hcx::ConstantSP constant;
            if (_try_Get_Constant(element, constant)) {
                if (constant->getForm() != hcx::DF_SCALAR || constant->getCategory() != hcx::DENARY) refused = true;
                else if (!constant->isNull()) scale = constant->getExtraParamForType();
            } else if (!_is_Null_Like(element)) {
                if (!isInstance(element, c.decimal_Decimal)) refused = true;
                else scale = _get_Decimal_Scale(element);
            }
        } catch (py::error_already_set&) {
            // A failed probe is reported like a wrong type, with the element's position and text,
            // so the original Python error must not stay pending.
            PyErr_Clear();
            refused = true;
        } catch (std::exception&) {
            refused = true;
        }
        // Raised outside the try block, where the handlers above cannot catch it.
        if (refused) _throw_Element_Type_Error(static_cast<int>(i), pyStr(element), typeName, info);
        if (scale != NO_SCALE) return scale;
        ++skipped;
    }
    return NO_SCALE;
}

namespace {

hcx::ConstantSP nullVectorOf(const Type& running, uint64_t count) {
    // Empty input, or a scan that found no typed null, leaves the type open and is treated as
    // VOID.
    const Type type = (running.first == OBJECT || running.first == UNKNOWN) ? Type(VOID, NO_SCALE) : running;
    const int n = static_cast<int>(count);
    if (type.first == VOID) {
        // Null-only and empty input is a VOID vector; where the engine keeps no VOID vectors the
        // nulls are held by an ANY vector rather than refusing the input.
        const bool engineHasVoidVectors =
            !hcx::ConstantSP(hcx::Util::createVector(hcx::DT_VOID, 0, 0, true, 0, nullptr, nullptr, 0, false)).isNull();
        return _create_Null_Vector(engineHasVoidVectors ? type : Type(ANY, NO_SCALE), n, n);
    }
    return _create_Null_Vector(type, n, n);
}

}  // namespace

// Either infers a type from the items or builds the requested one. count should equal the number
// of items: null vectors take their length from it, while typed vectors use it only as capacity.
// source must hold the same elements, as the ANY builder reads it instead of items.
hcx::ConstantSP buildFromItems(const FastItems& items, py::handle source, const Type& type, uint64_t count,
                               const CreateKind& kind, const VectorInfo& info, bool objectArrayRules) {
    const int n = static_cast<int>(count);
    if (type.first == OBJECT || type.first == UNKNOWN) {
        hcx::ConstantSP texts = buildPlainTexts(items, n);  // columns of texts: one pass
        if (!texts.isNull()) return texts;
        Type running = type;
        bool nested = false, allNull = true, isNull = false;
        int bestRank = 0;
        Type bestNull = TYPE_UNKNOWN;
        for (Py_ssize_t i = 0; i < items.size(); ++i) {
            PyObject* e = items[i].ptr();
            // Once a value has set the type, elements of that same plain type (and None) change
            // nothing: columns of texts or numbers are scanned without a probe per element.
            const bool sameType = (running.first == STRING && PyUnicode_CheckExact(e)) ||
                                  (running.first == LONG && PyLong_CheckExact(e)) ||
                                  (running.first == DOUBLE && PyFloat_CheckExact(e));
            // While allNull holds, None has to reach the probe so that its rank is recorded. In
            // [1, 2, None, 3.5] the 1 sets LONG, 2 and None are skipped, and 3.5 is probed and
            // merged.
            if (!allNull && running.second == NO_SCALE && (sameType || e == Py_None)) continue;
            if (!_is_Plain_Element(e)) {
                // Probing such an element can run Python code, so the items are secured first.
                // Columns of plain elements never pay for the extra references.
                items.pin();
                // A 0-dimensional array is its one value: read so from here on, by this probe and
                // by the build after it.
                if (_is_Zero_Dimensional(e)) items.takeZeroDimensionalAsValues(i);
                // One still a 0-dimensional array holds an array: refused where it stands, as a
                // typed conversion refuses it, never read as the start of an array column.
                if (_is_Zero_Dimensional(items[i].ptr()))
                    _throw_Data_Error("Cannot convert " + pyStr(items[i].attr("dtype")) + elementPlace(static_cast<int>(i), info) +
                                      " to Scalar as it is an unsupported numpy dtype.");
            }
            const bool stop = _indicate_Type_Of_Element(items[i], running, kind, nested, isNull, bestRank, bestNull);
            if (!isNull) allNull = false;
            if (stop) break;
        }
        // For these four types, any element that was not plain has already caused a pin in the
        // scan. Other types are converted in ways that may call into Python, so they are pinned
        // now.
        if (running.first != STRING && running.first != LONG && running.first != DOUBLE && running.first != BOOL) {
            items.pin();
        }
        if (allNull) {
            if (bestNull.first != UNKNOWN) running = bestNull;
            // Sets and dictionary keys need a real type: a set holding only None is refused, while
            // one holding only nan has DOUBLE from bestNull and goes on to a null vector.
            if (kind == CK_SET || kind == CK_DICTIONARY_KEY) {
                if (running.first == UNKNOWN || running.first == OBJECT || running.first == VOID)
                    _throw_Creation_Error(kind, "containing only null elements.");
                if (running.first == ANY) _throw_Creation_Error(kind, "with mixing incompatible types.");
            } else if (objectArrayRules && running.first == ANY) {
                if (kind == CK_ANYVECTOR) return _create_AnyVector_With_ITERABLE(source, n, info);
                _throw_Creation_Error(kind, "with mixing incompatible types.");
            }
            return nullVectorOf(running, count);
        }
        // Asking for an ANY vector does not force one: when the elements agree on a type, the
        // typed vector below is built.
        if (kind == CK_ANYVECTOR) {
            if (running.first == ANY) return _create_AnyVector_With_ITERABLE(source, n, info);
        } else if (running.first == ANY) {
            _throw_Creation_Error(kind, "with mixing incompatible types.");
        } else if (kind == CK_VECTOR && nested) {
            _throw_Data_Error("Cannot convert the specified object to a 1D Vector as it contains array-like elements.");
        } else if (kind == CK_ARRAYVECTOR && nested) {
            return inferArrayVectorFromItems(items, n, info);
        }
        // An inferred FLOAT is provisional, and floatReadingOf looks at the items again to settle
        // the type. A FLOAT the caller asked for does not pass through here and is kept.
        if (running.first == FLOAT) running.first = floatReadingOf(items, info);
        return buildTypedVector(items, running, n, info);
    }
    // Converting to a requested type may run Python code for any element, so the references are
    // taken up front.
    items.pin();
    if (type.first >= ARRAY_TYPE_OFFSET) return createArrayVectorFromItems(items, type, n, info);
    if (type.first == ANY) return _create_AnyVector_With_ITERABLE(source, n, info);
    if (elementCategory(type.first) == hcx::DENARY && type.second == NO_SCALE) {
        Py_ssize_t skipped = 0;
        const int scale = findDecimalScale(items, type, info, skipped);
        // No decimal gave a scale, so there is nothing to convert and the result is n nulls of the
        // requested type.
        if (scale == NO_SCALE) return _create_Null_Vector(type, n, n);
        // The first decimal found fixes the scale for the whole vector: with Decimal('1.2') ahead
        // of Decimal('3.456') it is built with scale 1.
        return buildTypedVector(items, Type(type.first, scale), n, info);
    }
    return buildTypedVector(items, type, n, info);
}

template <>
hcx::ConstantSP _create_And_Indicate_As_Vector<py::list>(const py::list& elements, const Type& type, uint64_t count,
                                                         const CreateKind& kind, const VectorInfo& info) {
    FastItems items(elements);
    return buildFromItems(items, elements, type, count, kind, info, false);
}

template <>
hcx::ConstantSP _create_And_Indicate_As_Vector<py::tuple>(const py::tuple& elements, const Type& type, uint64_t count,
                                                          const CreateKind& kind, const VectorInfo& info) {
    FastItems items(elements);
    return buildFromItems(items, elements, type, count, kind, info, false);
}

template <>
hcx::ConstantSP _create_And_Indicate_As_Vector<py::iterable>(const py::iterable& elements, const Type& type,
                                                             uint64_t count, const CreateKind& kind,
                                                             const VectorInfo& info) {
    FastItems items(elements);
    // The source passed on is the object kept by items, not elements, since a one-shot iterator
    // has already been consumed by the line above.
    return buildFromItems(items, items.object(), type, count, kind, info, false);
}

hcx::ConstantSP _create_Vector_With_LIST(py::handle list, const Type& type, const CreateKind& kind,
                                         const VectorInfo& info) {
    // The argument must really be a list: the size call gives -1 for other objects, and the borrow
    // below does not check the type.
    const Py_ssize_t n = PyList_Size(list.ptr());
    return _create_And_Indicate_As_Vector<py::list>(py::reinterpret_borrow<py::list>(list), type,
                                                    static_cast<uint64_t>(n), kind, info);
}

hcx::ConstantSP _create_Vector_With_TUPLE(py::handle tuple, const Type& type, const CreateKind& kind,
                                          const VectorInfo& info) {
    // As with lists, the caller must already know that this is a tuple.
    const Py_ssize_t n = PyTuple_Size(tuple.ptr());
    return _create_And_Indicate_As_Vector<py::tuple>(py::reinterpret_borrow<py::tuple>(tuple), type,
                                                     static_cast<uint64_t>(n), kind, info);
}

}  // namespace converter
