// ANY vectors and array vectors from Python rows, and the NumPy array front door.
#include "converter/ArrayAndAnyVectors.h"

#include <limits>
#include <vector>

#include <pybind11/numpy.h>

#include "converter/Factories.h"
#include "converter/Float32Neighbours.h"
#include "converter/PandasSeries.h"
#include "converter/PyObjs.h"
#include "converter/PythonScalars.h"
#include "converter/Sequences.h"
#include "converter/TypedNumpyFill.h"
#include "converter/TypeModelSupport.h"
#include "converter/ValueRefusal.h"
#include "hcx/VectorFactory.h"

namespace converter {

hcx::ConstantSP _create_AnyVector_With_ITERABLE(py::handle iterable, int count, const VectorInfo& info) {
    hcx::ConstantSP vector = _create_Vector(Type(ANY, NO_SCALE), 0, count);
    auto* v = static_cast<hcx::Vector*>(vector.get());
    int position = 0;
    for (py::handle item : py::reinterpret_borrow<py::iterable>(iterable)) {
        refuseZonedElement(item, position, info);
        const OuterPlace place(position++, info);
        hcx::ConstantSP element = Converter::toConstant(item, TYPE_UNKNOWN);
        if (!v->append(element))
            _throw_Data_Error("Cannot append the value " + pyStr(item) + " to an AnyVector.");
    }
    return vector;
}

hcx::ConstantSP _create_ArrayVector(const Type& type, int size, int capacity) {
    if (type.first == UNKNOWN) _throw_Data_Error("ArrayVector creation requires a specific type.");
    checkDecimalScale(type.first, type.second);
    hcx::ConstantSP vector(hcx::Util::createArrayVector(static_cast<hcx::DATA_TYPE>(type.first), 0, 0, size, capacity,
                                                        true, scaleOrZero(type.second)));
    if (vector.isNull())
        _throw_Data_Error("Cannot create an ArrayVector with data type " + getHelperTypeString(type.first) + ".");
    return vector;
}

bool _append_ArrayVector_Row(hcx::ConstantSP& arrayVector, const hcx::ConstantSP& row) {
    hcx::ConstantSP holder = _create_Vector(Type(ANY, NO_SCALE), 0, 1);
    if (!static_cast<hcx::Vector*>(holder.get())->append(row)) return false;
    return static_cast<hcx::Vector*>(arrayVector.get())->append(holder);
}

namespace {

// Appends a row; a refused row is an error (the row would otherwise be lost silently).
void appendRow(hcx::ConstantSP& arrayVector, const hcx::ConstantSP& row) {
    if (!_append_ArrayVector_Row(arrayVector, row))
        _throw_Data_Error("Failed to append a row of " + std::to_string(row->size()) + " elements to an ArrayVector of " +
                          getHelperTypeString(arrayVector->getType()) + ".");
}

// Road 2: DECIMAL arrays without a scale take the scale of the first row that has a value.
hcx::ConstantSP createDecimalArrayVector(const FastItems& rows, const Type& type, int count, const VectorInfo& info) {
    const int element = type.first - ARRAY_TYPE_OFFSET;
    std::vector<long long> pending;
    pending.reserve(static_cast<size_t>(count));
    int scale = NO_SCALE;
    hcx::ConstantSP result;
    int bestRank = 0;
    Type bestNull = TYPE_UNKNOWN;
    auto flushPending = [&]() {
        for (long long length : pending)
            appendRow(result, _create_Null_Vector(Type(static_cast<HELPER_TYPE>(element), scale),
                                                  static_cast<int>(length), static_cast<int>(length)));
        pending.clear();
    };
    for (Py_ssize_t i = 0; i < rows.size(); ++i) {
        py::handle row = rows[i];
        const Py_ssize_t length = py::len(row);
        auto refuse = [&]() {
            _throw_Element_Type_Error(static_cast<int>(i), pyStr(row), getHelperTypeString(type.first), info);
        };
        Type rowType;
        hcx::ConstantSP constant;
        if (_try_Get_Constant(row, constant)) {
            if (constant->getForm() != hcx::DF_VECTOR && constant->getForm() != hcx::DF_PAIR) refuse();
            rowType = typeOfConstant(constant);
        } else {
            if (!_is_Array_Like(row)) refuse();
            bool nested = false, allNull = true;
            rowType = _indicate_Type_Of_Iterable(row, CK_VECTOR, nested, allNull, bestRank, bestNull);
            if (allNull) {
                pending.push_back(length);
                continue;
            }
        }
        if (scale == NO_SCALE) scale = rowType.second;
        if (elementCategory(rowType.first) != hcx::DENARY)
            _throw_Data_Error("Cannot convert object with ANY type to an ArrayVector.");
        if (result.isNull()) result = _create_ArrayVector(Type(type.first, scale), count, count);
        flushPending();
        hcx::ConstantSP rowVector = _create_Vector(Type(static_cast<HELPER_TYPE>(element), scale), 0, static_cast<int>(length));
        bool failed = false;
        try {
            auto* rv = static_cast<hcx::Vector*>(rowVector.get());
            for (py::handle item : py::reinterpret_borrow<py::iterable>(row)) {
                if (!rv->append(Converter::toConstant_Scalar(item, Type(static_cast<HELPER_TYPE>(element), scale), true))) {
                    failed = true;
                    break;
                }
            }
            if (!failed) failed = !_append_ArrayVector_Row(result, rowVector);
        } catch (py::error_already_set&) {
            PyErr_Clear();
            failed = true;
        } catch (std::exception&) {
            failed = true;
        }
        if (failed) _throw_Element_Type_Error(static_cast<int>(i), pyStr(row), getHelperTypeString(Type(type.first, scale)), info);
    }
    if (result.isNull()) result = _create_ArrayVector(Type(type.first, scale), count, count);
    flushPending();
    return result;
}

// An engine vector row's refusal of one element ("The value 40000 (at index 1) is outside ..."),
// rethrown at the row's place, as a Python row's element is named; returns for any other.
void refuseEngineRowAt(const std::string& message, py::handle row, int position, const VectorInfo& info) {
    hcx::ConstantSP constant;
    if (!_try_Get_Constant(row, constant) || constant->isScalar()) return;
    const std::string head = "The value ", within = " (at index ";
    const std::size_t at = message.find(within);
    const std::size_t close = at == std::string::npos ? at : message.find(')', at);
    if (message.compare(0, head.size(), head) != 0 || close == std::string::npos) return;
    throw pybind_halcyra::BindDataException(message.substr(0, at) + elementPlace(position, info) + message.substr(close + 1));
}

// Finds the element of a refused row that the flat form refuses and raises its reason at the row's
// place; returns when no single element is refused (the row is then named whole).
void refuseElementOfRow(py::handle row, const Type& elementType, int position, const VectorInfo& info) {
    if (!PyList_Check(row.ptr()) && !PyTuple_Check(row.ptr())) return;
    for (py::handle item : py::reinterpret_borrow<py::iterable>(row)) {
        try {
            Converter::toConstant_Scalar(item, elementType, true);
        } catch (const ValueRefusal& e) {
            e.rethrowAt(position, info);
        } catch (const pybind_halcyra::BindDataException& e) {
            std::string reason = e.what();
            if (!reason.empty() && reason.back() == '.') reason.pop_back();
            throw ValueRefusal(py::repr(item).cast<std::string>(), ": " + reason, "", "", elementPlace(position, info));
        } catch (py::error_already_set&) {
            PyErr_Clear();
            return;
        } catch (std::exception&) {
            return;
        }
    }
}

}  // namespace

hcx::ConstantSP createArrayVectorFromItems(const FastItems& rows, const Type& type, int count, const VectorInfo& info) {
    const int element = type.first - ARRAY_TYPE_OFFSET;
    if (elementCategory(element) == hcx::DENARY && type.second == NO_SCALE)
        return createDecimalArrayVector(rows, type, count, info);
    hcx::ConstantSP result = _create_ArrayVector(type, count, count);
    const Type elementType(static_cast<HELPER_TYPE>(element), type.second);
    for (Py_ssize_t i = 0; i < rows.size(); ++i) {
        py::handle row = rows[i];
        bool failed = false;
        try {
            hcx::ConstantSP rowVector = Converter::toConstant_Vector(row, elementType, CK_VECTOR, info);
            if (rowVector->getForm() != hcx::DF_VECTOR && rowVector->getForm() != hcx::DF_PAIR) failed = true;
            else failed = !_append_ArrayVector_Row(result, rowVector);
        } catch (const ValueRefusal& e) {
            // An element refused with its reason is named, at its row, rather than the whole row.
            e.rethrowAt(static_cast<int>(i), info);
        } catch (const pybind_halcyra::BindDataException& e) {
            // An element of another kind (a float or a bool in INT[]): named with the flat form's
            // reason, at its row, where the row can be walked again; an engine row's own refusal
            // names its element there too.
            refuseEngineRowAt(e.what(), row, static_cast<int>(i), info);
            refuseElementOfRow(row, elementType, static_cast<int>(i), info);
            failed = true;
        } catch (py::error_already_set&) {
            PyErr_Clear();
            failed = true;
        } catch (std::exception&) {
            failed = true;
        }
        if (failed) {
            // A decimal row type is named with its scale, as given.
            const std::string rowType = elementCategory(element) == hcx::DENARY
                                            ? getHelperTypeString(element) + "(" + std::to_string(scaleOrZero(type.second)) + ")[]"
                                            : getHelperTypeString(type);
            _throw_Element_Type_Error(static_cast<int>(i), pyStr(row), rowType, info);
        }
    }
    return result;
}

namespace {

// The type rows of `rowType` elements make: a value that is no row is no value of it.
std::string rowsTypeName(const Type& rowType) {
    if (rowType.first == UNKNOWN || rowType.first == VOID || rowType.first == ANY) return getHelperTypeString(rowType.first);
    return getHelperTypeString(rowType.first + ARRAY_TYPE_OFFSET);
}

bool isEmptyTypedArray(py::handle row) {
    if (!isInstance(row, pyObjs().np_ndarray)) return false;
    const py::array array = py::reinterpret_borrow<py::array>(row);
    return array.size() == 0 && array.ndim() == 1 && array.dtype().kind() != 'O';
}

// The element type an empty NumPy array of a typed dtype names; unknown for a dtype no engine type
// is made from (uint64, float16): such a row only adds no type, as an empty list adds none.
Type typeOfEmptyTypedArray(py::handle row) {
    const py::array array = py::reinterpret_borrow<py::array>(row);
    bool isArrow = false, isExtension = false;
    Type type = TYPE_UNKNOWN;
    try {
        type = _helper_Type_Of_Dtype(array.dtype(), isArrow, isExtension, false);
    } catch (const std::exception&) {
        return TYPE_UNKNOWN;
    }
    return type.first == ANY || type.first >= ARRAY_TYPE_OFFSET ? TYPE_UNKNOWN : type;
}

}  // namespace

hcx::ConstantSP inferArrayVectorFromItems(const FastItems& rows, int count, const VectorInfo& info) {
    Type rowType = TYPE_UNKNOWN;
    // The first empty typed array, read for its element type only when no other row gives one.
    py::handle firstEmptyRow;
    int bestRank = 0;
    Type bestNull = TYPE_UNKNOWN;
    for (Py_ssize_t j = 0; j < rows.size(); ++j) {
        py::handle row = rows[j];
        Type pair;
        hcx::ConstantSP constant;
        if (_try_Get_Constant(row, constant)) {
            if (constant->getForm() != hcx::DF_VECTOR && constant->getForm() != hcx::DF_PAIR)
                _throw_Element_Type_Error(static_cast<int>(j), pyStr(row), rowsTypeName(rowType), info);
            pair = typeOfConstant(constant);
        } else {
            // A 0-dimensional array holds one value, no row: refused as that value would be.
            const bool zeroDimensional = isInstance(row, pyObjs().np_ndarray) &&
                                         py::reinterpret_borrow<py::array>(row).ndim() == 0;
            if (!_is_Array_Like(row) || zeroDimensional)
                _throw_Element_Type_Error(static_cast<int>(j), pyStr(row), rowsTypeName(rowType), info);
            bool nested = false, allNull = true;
            pair = _indicate_Type_Of_Iterable(row, CK_VECTOR, nested, allNull, bestRank, bestNull);
            if (allNull) {
                // An empty array of a typed dtype (as a table's own frame gives an empty row) still
                // names its element type.
                if (!firstEmptyRow && isEmptyTypedArray(row)) firstEmptyRow = row;
                continue;
            }
        }
        if (rowType.first == UNKNOWN) rowType = pair;
        Type merged;
        if (!_merge_Type(rowType, pair, merged)) _throw_Data_Error("Cannot create an ArrayVector with mixing incompatible types.");
        rowType = merged;
    }
    if (rowType.first == UNKNOWN) rowType = bestNull;
    if ((rowType.first == UNKNOWN || rowType.first == VOID) && firstEmptyRow) rowType = typeOfEmptyTypedArray(firstEmptyRow);
    // Rows that are all empty give no element type at all: refused like rows of nulls only.
    if (rowType.first == VOID || rowType.first == UNKNOWN) _throw_Data_Error("Cannot create an ArrayVector with VOID type.");
    if (rowType.first == ANY) _throw_Data_Error("Cannot create an ArrayVector with mixing incompatible types.");
    if (rowType.first == FLOAT) rowType.first = floatReadingOfRows(rows, info);
    return createArrayVectorFromItems(rows, Type(static_cast<HELPER_TYPE>(rowType.first + ARRAY_TYPE_OFFSET), rowType.second),
                                      count, info);
}

hcx::ConstantSP _create_ArrayVector_With_SEQUENCE(py::handle sequence, const Type& type, int count, const VectorInfo& info) {
    return createArrayVectorFromItems(FastItems(sequence), type, count, info);
}

hcx::ConstantSP _create_ArrayVector_With_ITERABLE(py::handle iterable, const Type& type, int count, const VectorInfo& info) {
    return createArrayVectorFromItems(FastItems(iterable), type, count, info);
}

hcx::ConstantSP _create_And_Indicate_As_ArrayVector(py::handle iterable, int count, const VectorInfo& info) {
    return inferArrayVectorFromItems(FastItems(iterable), count, info);
}

namespace {

// True where every field of a record's mask is set (`every`), or where any is (not `every`); fields
// are walked one whole column at a time.
py::object fieldsMasked(py::handle fields, py::ssize_t n, bool every) {
    const PyObjs& c = pyObjs();
    const py::object names = fields.attr("dtype").attr("names");
    if (names.is_none())
        return fields.attr("reshape")(py::make_tuple(n, -1)).attr(every ? "all" : "any")(py::arg("axis") = 1);
    py::object result = c.numpy.attr(every ? "ones" : "zeros")(n, c.np_dtype_bool);
    for (py::handle name : names)
        result = c.numpy.attr(every ? "logical_and" : "logical_or")(result, fieldsMasked(fields[name], n, every));
    return result;
}

// A record is read whole or, every field masked, as a null, as a single masked record is. The
// first record with only some fields masked, whose text would carry the values they hide, is
// found here (`partlyAt`, else -1) and refused once its type has been judged.
py::object everyFieldMasked(py::handle fields, py::ssize_t n, py::ssize_t& partlyAt) {
    const PyObjs& c = pyObjs();
    py::object every = fieldsMasked(fields, n, true);
    py::object partly = c.numpy.attr("logical_and")(fieldsMasked(fields, n, false), c.numpy.attr("logical_not")(every));
    if (partly.attr("any")().cast<bool>()) partlyAt = partly.attr("argmax")().cast<py::ssize_t>();
    return every;
}

[[noreturn]] void refusePartlyMaskedRecord(const py::array& data, py::ssize_t at) {
    _throw_Data_Error("The value " + pyStr(data[py::int_(at)]) + " (at index " + std::to_string(at) +
                      ") is partly masked: a record is read whole, or as a null when every field is masked.");
}

// A masked array's data, and its mask as one contiguous bool per element when something is masked.
// The mask is read before the data is taken, so a mask this cannot read is never dropped: a
// record's mask counts a record as masked when every field is, and a mask of another shape is
// refused.
bool splitMaskedArray(py::array& arr, py::array& mask, py::ssize_t& partlyAt) {
    const PyObjs& c = pyObjs();
    if (Py_TYPE(arr.ptr()) == reinterpret_cast<PyTypeObject*>(c.np_ndarray.ptr())) return false;
    const py::object ma = c.numpy.attr("ma");
    if (!isInstance(arr, ma.attr("MaskedArray"))) return false;
    const py::object given = ma.attr("getmask")(arr);
    if (given.is(ma.attr("nomask"))) {
        arr = py::reinterpret_steal<py::array>(ma.attr("getdata")(arr).release());
        return false;
    }
    py::array bools = py::reinterpret_borrow<py::array>(given);
    if (bools.size() == 0) {
        arr = py::reinterpret_steal<py::array>(ma.attr("getdata")(arr).release());
        return false;
    }
    if (bools.ndim() != 1)
        _throw_Data_Error("Cannot read a mask of shape " + pyStr(given.attr("shape")) + " as one flag per element.");
    if (!pyEquals(bools.dtype(), c.np_dtype_bool)) {
        if (bools.dtype().attr("names").is_none())
            _throw_Data_Error("Cannot read a mask of dtype " + pyStr(bools.dtype()) + " as one flag per element.");
        bools = py::reinterpret_steal<py::array>(everyFieldMasked(bools, bools.size(), partlyAt).release());
    }
    arr = py::reinterpret_steal<py::array>(ma.attr("getdata")(arr).release());
    mask = py::reinterpret_steal<py::array>(c.numpy.attr("ascontiguousarray")(bools).release());
    const auto* flags = static_cast<const bool*>(mask.data());
    const py::ssize_t n = mask.size();
    for (py::ssize_t i = 0; i < n; ++i)
        if (flags[i]) return true;
    return false;
}

// The data's unmasked elements are converted alone, by the same rule as the whole data would be,
// so a hidden value is never judged; a refusal names its place in the whole array. The masked
// places are then nulls of the result's type.
hcx::ConstantSP convertMaskedData(const py::array& data, const py::array& mask, Type type, const CreateKind& kind,
                                  const VectorInfo& info) {
    const PyObjs& c = pyObjs();
    const auto* flags = static_cast<const bool*>(mask.data());
    const py::ssize_t n = mask.size();
    if (pyEquals(data.dtype(), c.np_dtype_object)) {
        // Objects read None as a null by their own rule.
        py::array objects = py::reinterpret_steal<py::array>(data.attr("copy")().release());
        objects[mask] = py::none();
        return _create_Vector_With_NDARRAY(objects, type, kind, info);
    }
    if (n > std::numeric_limits<int>::max()) _throw_Data_Error("Cannot create a Vector of more than 2147483647 elements.");
    std::vector<int> rowEnds(static_cast<size_t>(n));
    // Each place's position among the converted values, -1 (read as null) where masked: the result
    // is then gathered in one pass, however often the mask changes.
    hcx::VectorSP places(hcx::Util::createVector(hcx::DT_INT, static_cast<hcx::INDEX>(n)));
    int* position = static_cast<int*>(places->getDataArray());
    int kept = 0;
    py::ssize_t runs = n > 0 ? 1 : 0;
    for (py::ssize_t i = 0; i < n; ++i) {
        position[i] = flags[i] ? -1 : kept;
        kept += flags[i] ? 0 : 1;
        rowEnds[static_cast<size_t>(i)] = kept;
        runs += i > 0 && flags[i] != flags[i - 1] ? 1 : 0;
    }
    VectorInfo placed = info;
    if (info.rowEnds == nullptr) {
        placed.rowEnds = rowEnds.data();
        placed.rowCount = static_cast<int>(n);
    }
    const py::array unmasked = py::reinterpret_steal<py::array>(
        data.attr("__getitem__")(c.numpy.attr("logical_not")(mask)).release());
    const hcx::ConstantSP values = _create_Vector_With_NDARRAY(unmasked, type, kind, placed);
    if (!values->isVector()) return values;
    // A few long runs copy faster whole than gathered place by place.
    if (runs * 256 <= n) {
        hcx::VectorSP runWise = static_cast<const hcx::Vector&>(*values).getInstance(0);
        if (!runWise->reserve(static_cast<hcx::INDEX>(n)))
            _throw_Data_Error("Cannot create a Vector of " + std::to_string(n) + " elements.");
        hcx::INDEX taken = 0;
        for (py::ssize_t start = 0; start < n;) {
            py::ssize_t end = start;
            while (end < n && flags[end] == flags[start]) ++end;
            const auto len = static_cast<hcx::INDEX>(end - start);
            const bool ok = flags[start] ? runWise->resize(runWise->size() + len) : runWise->append(values, taken, len);
            if (!ok) _throw_Data_Error("Cannot fill a Vector of " + getHelperTypeString(typeOfConstant(values)) + ".");
            if (!flags[start]) taken += len;
            start = end;
        }
        runWise->setNullFlag(true);
        return runWise;
    }
    hcx::ConstantSP result = values->get(places);
    if (result.isNull() || !result->isVector() || result->size() != static_cast<hcx::INDEX>(n))
        _throw_Data_Error("Cannot fill a Vector of " + getHelperTypeString(typeOfConstant(values)) + ".");
    static_cast<hcx::Vector&>(*result).setNullFlag(true);
    return result;
}

}  // namespace

hcx::ConstantSP _create_Vector_With_NDARRAY(py::handle array, Type type, const CreateKind& kind, const VectorInfo& info) {
    const PyObjs& c = pyObjs();
    py::array arr = py::reinterpret_borrow<py::array>(array);
    py::array mask;
    py::ssize_t partlyAt = -1;
    const bool masked = splitMaskedArray(arr, mask, partlyAt);
    if (partlyAt >= 0) {
        // Judged as its type first: a dtype refused whole is refused in its own words.
        if (masked) convertMaskedData(arr, mask, type, kind, info);
        else _create_Vector_With_NDARRAY(arr, type, kind, info);
        refusePartlyMaskedRecord(arr, partlyAt);
    }
    if (masked) return convertMaskedData(arr, mask, type, kind, info);
    if (pyEquals(arr.dtype(), c.np_dtype_object)) {
        uint64_t n = 1;
        for (py::ssize_t d = 0; d < arr.ndim(); ++d) n *= static_cast<uint64_t>(arr.shape(d));
        return _create_And_Indicate_As_Vector<py::array>(arr, type, n, kind, info);
    }
    if (type.first == UNKNOWN) {
        bool isArrow = false, isExtension = false;
        type = _helper_Type_Of_Dtype(arr.dtype(), isArrow, isExtension, false);
    }
    if (type.first == ANY && kind == CK_ARRAYVECTOR)
        _throw_Data_Error("Cannot create an ArrayVector with mixing incompatible types.");
    if (type.first >= ARRAY_TYPE_OFFSET) {
        if (kind == CK_ARRAYVECTOR) _throw_Data_Error("To create an ArrayVector from numpy.ndarray, dtype must be 'object'.");
        _throw_Data_Error("Vector types cannot be specified as arrays (e.g., BOOL[], INT[]).");
    }
    return _create_And_Append_With_ARRAYT(arr, type, info);
}

}  // namespace converter
