// Module functions that create engine containers of a requested type and convert Python data to
// one engine value of a requested form (registered after create_partial).
#include <algorithm>
#include <vector>

#include "converter/ArrayAndAnyVectors.h"
#include "converter/Converter.h"
#include "converter/Factories.h"
#include "converter/NumpyArrays.h"
#include "converter/PyObjs.h"
#include "converter/Sequences.h"
#include "converter/SetsDictsTables.h"
#include "converter/TypeModelSupport.h"
#include "converter/ValueRefusal.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"
#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/Table.h"
#include "hcx/Utf8Text.h"
#include "hcx/Vector.h"
#include "hcx/Void.h"
#include "plugins/PluginDocstrings.h"
#include "session/ContextStack.h"
#include "wrappers/CorvaneConstant.h"
#include "wrappers/DictionaryKeys.h"

namespace pybind_halcyra {

namespace {

using converter::Converter;
using converter::Type;
using converter::VectorInfo;

// Recomputes the flag from the values themselves. The makers call it after their last write,
// because a fill can add nulls or overwrite the ones that were there.
void refreshNullFlag(const hcx::ConstantSP& value) { value->setContainsNull(value->containsNull()); }

// `target` must be a vector or a matrix, since it is cast to hcx::Vector without a test. A length
// of zero or less leaves it untouched, so callers need not test for an empty container.
void fillNulls(const hcx::ConstantSP& target, int length) {
    if (length <= 0) return;
    hcx::ConstantSP null = hcx::Expression::null_;
    static_cast<hcx::Vector*>(target.get())->fill(0, length, null);
}

// Takes only objects that already wrap an engine value. A plain Python number or None is refused
// with a TypeError naming its type; nothing is converted here.
hcx::ConstantSP constantOf(py::handle obj) {
    if (!py::isinstance<CorvaneConstant>(obj)) throw py::type_error("Unable to cast Python instance of type " + converter::typeText(obj) + " to C++ type 'Constant'");
    return obj.cast<CorvaneConstant&>().getConstant();
}

// BLOB bytes filling a STRING or SYMBOL container must be UTF-8 text, as on every other door: held,
// they would read back without the bytes that are not.
void refuseBytesThatAreNotText(const Type& type, const hcx::Constant& value) {
    // Applies only when the container holds text and the value is still BLOB, so it has to run
    // after the data is converted and before the fill, the last point at which the raw bytes can
    // be told from text.
    if ((type.first != converter::STRING && type.first != converter::SYMBOL) || value.getType() != hcx::DT_BLOB) return;
    std::string bytes;
    const hcx::INDEX at = hcx::Util::firstNotUtf8(value, bytes);
    // A negative position means every value is UTF-8 text. Otherwise `bytes` holds the offending
    // value, quoted in the message.
    if (at < 0) return;
    // A lone value has no index worth naming. For a vector whose third value is bad, the message
    // gains " (at index 2)".
    const std::string where = value.isScalar() ? "" : " (at index " + std::to_string(at) + ")";
    throw converter::notUtf8Text(hcx::Util::bytesText(bytes), type.first, where);
}

// ---- create ----

py::object createVector(py::object type, int size, int capacity, py::object data) {
    // The type is resolved first, because both the container and the conversion of `data` depend
    // on it.
    const Type t = Converter::toHelperType(type);
    hcx::ConstantSP vector = converter::_create_Null_Vector(t, size, capacity);
    if (!data.is_none()) {
        // The data is converted and checked even when `size` is 0, so unusable data raises an
        // error instead of being ignored because there was nothing to fill.
        hcx::ConstantSP value = Converter::toConstant(data, t);
        refuseBytesThatAreNotText(t, *value);
        // The fill covers positions 0 to size - 1 in one call and replaces the nulls the vector
        // was made with. A false result means the engine did not take the data, and no half-filled
        // vector is returned.
        if (size > 0 && !static_cast<hcx::Vector*>(vector.get())->fill(0, size, value, 0))
            converter::_throw_Data_Error("Cannot fill a Vector of " + converter::getHelperTypeString(t) + " with the given data.");
    }
    // Needed after the fill: a vector of nulls filled with 7 holds no null any more, while one
    // filled with a missing value still does.
    refreshNullFlag(vector);
    return CorvaneVector::wrap(vector);
}

// Without data the vector is made at `size` directly. With data the same converted value is
// appended `size` times, and its type is inferred because an ANY vector imposes none.
py::object createAnyVector(int size, int capacity, py::object data) {
    const Type anyType(converter::ANY, converter::NO_SCALE);
    if (data.is_none()) return CorvaneVector::wrap(converter::_create_Vector(anyType, size, capacity));
    hcx::ConstantSP value = Converter::toConstant(data, converter::TYPE_UNKNOWN);
    // Starts at length 0 because append adds at the end. Made at `size`, the vector would keep its
    // initial elements in front of the appended ones.
    hcx::ConstantSP vector = converter::_create_Vector(anyType, 0, capacity);
    auto* v = static_cast<hcx::Vector*>(vector.get());
    for (int i = 0; i < size; ++i) {
        if (!v->append(value)) converter::_throw_Data_Error("Cannot append the given data to an AnyVector.");
    }
    return CorvaneVector::wrap(vector);
}

py::object createArrayVector(py::object index, py::object value, py::object type) {
    VectorInfo plain;
    hcx::ConstantSP indexVector;
    // An engine value is cast to INT, while Python data is converted straight to an INT vector.
    // Either way the index handed to arrayVector below is INT.
    if (converter::_try_Get_Constant(index, indexVector)) {
        indexVector = hcx::OperatorImp::cast(indexVector, new hcx::Int(converter::INT));
    } else {
        indexVector = Converter::toConstant_Vector(index, Type(converter::INT, converter::NO_SCALE), converter::CK_VECTOR, plain);
    }
    hcx::ConstantSP valueVector;
    // `type` is read only for Python data. An engine value keeps the type it already has, and
    // whatever was passed as `type` is then not even resolved.
    if (!converter::_try_Get_Constant(value, valueVector))
        valueVector = Converter::toConstant_Vector(value, Converter::toHelperType(type), converter::CK_VECTOR, plain);
    return CorvaneVector::wrap(hcx::OperatorImp::arrayVector(indexVector, valueVector));
}

// Both arguments must already be engine values, as constantOf demands. Python values have to go
// through a conversion such as convert_scalar first.
py::object createPair(py::object first, py::object second) {
    hcx::ConstantSP a = constantOf(first);
    hcx::ConstantSP b = constantOf(second);
    return CorvaneConstant::wrap(hcx::OperatorImp::pair(a, b));
}

py::object createMatrix(py::object type, int rows, int columns, int capacity, py::object data) {
    const Type t = Converter::toHelperType(type);
    // The factory takes columns before rows, the reverse of this function's own parameters.
    // Swapping them would still compile, as both are int.
    hcx::ConstantSP matrix = converter::_create_Matrix(t, columns, rows, capacity);
    // The matrix is filled as one flat run of cells: 3 rows and 2 columns give one fill of 6, not
    // one fill per column.
    const int cells = static_cast<int>(static_cast<long long>(rows) * columns);
    // Runs before the data is looked at, so a matrix made without data holds nulls rather than
    // whatever its new storage contained.
    fillNulls(matrix, cells);
    if (!data.is_none()) {
        hcx::ConstantSP value = Converter::toConstant(data, t);
        refuseBytesThatAreNotText(t, *value);
        if (cells > 0 && !static_cast<hcx::Vector*>(matrix.get())->fill(0, cells, value, 0))
            converter::_throw_Data_Error("Cannot fill a Matrix of " + converter::getHelperTypeString(t) + " with the given data.");
    }
    refreshNullFlag(matrix);
    return CorvaneConstant::wrap(matrix);
}

py::object createSet(py::object type, int capacity) {
    return CorvaneConstant::wrap(converter::_create_Set(Converter::toHelperType(type), capacity));
}

// Keys and values arrive as two separate collections and are handed to dictionaryOf with the
// CK_ANYVECTOR option. A Python dict, or an engine dictionary being given new key types, enters
// through convertDictionary instead.
py::object createDictionaryWithKeyAndVal(py::object keys, py::object values, py::object keyType, py::object valueType,
                                         bool ordered) {
    const Type kt = Converter::toHelperType(keyType);
    const Type vt = Converter::toHelperType(valueType);
    return CorvaneConstant::wrap(dictionaryOf(keys, values, kt, vt, ordered, converter::CK_ANYVECTOR));
}

py::object createDictionary(py::object keyType, py::object valueType, bool ordered) {
    const Type kt = Converter::toHelperType(keyType);
    const Type vt = Converter::toHelperType(valueType);
    return CorvaneConstant::wrap(converter::_create_Dictionary(kt, vt, ordered));
}

py::object createTable(py::dict schema, int size, int capacity) {
    converter::TableChecker checker(schema);
    // The reserved room is never less than the initial size: size 10 with capacity 3 reserves 10
    // rows, and size 3 with capacity 10 reserves 10 with 3 in use.
    const int rows = std::max(size, capacity);
    std::vector<std::string> names;
    std::vector<hcx::ConstantSP> columns;
    for (const auto& entry : checker) {
        hcx::ConstantSP column;
        // Types at or above ARRAY_TYPE_OFFSET are array types, whose columns come from another
        // factory. They are accepted only in a table that starts with no rows, so the null fill
        // further down never reaches them.
        if (entry.second.first >= converter::ARRAY_TYPE_OFFSET) {
            if (size != 0) converter::_throw_Data_Error("When a table contains an ArrayVector column, the initial size must be 0.");
            column = converter::_create_ArrayVector(entry.second, rows, rows);
        } else {
            column = converter::_create_Vector(entry.second, size, rows);
        }
        refreshNullFlag(column);
        // Name and column are pushed together, so index i means the same column in both lists when
        // the table is built.
        names.push_back(entry.first);
        columns.push_back(column);
    }
    // The smart pointer takes the new table at once, so the table is released if anything below
    // throws.
    hcx::ConstantSP table(static_cast<hcx::Constant*>(hcx::Util::createTable(names, columns)));
    if (table.isNull()) converter::_throw_Data_Error("Failed to create a Table.");
    // The first `size` rows are set to null through the columns the table hands out, and each flag
    // is worked out again because the one set before the fill is out of date. With size 0 the fill
    // does nothing.
    for (int i = 0; i < table->columns(); ++i) {
        hcx::ConstantSP column = table->getColumn(i);
        fillNulls(column, size);
        refreshNullFlag(column);
    }
    return CorvaneConstant::wrap(table);
}

// ---- convert ----

py::object convertScalar(py::object data, py::object type) {
    return CorvaneScalar::wrap(Converter::toConstant_Scalar(data, Converter::toHelperType(type), true));
}

py::object convertVector(py::object data, int option, py::object type) {
    Type t = Converter::toHelperType(type);
    VectorInfo plain;
    // ANY overrides `option`: whatever form was asked for, the data is converted with
    // CK_ANYVECTOR.
    if (t.first == converter::ANY) return CorvaneVector::wrap(Converter::toConstant_Vector(data, t, converter::CK_ANYVECTOR, plain));
    // A caller may name the element type of an array vector, so INT becomes the INT array type by
    // adding the offset. A type already past the offset is left alone, or it would be shifted
    // twice, and UNKNOWN is left alone because the sum would no longer compare equal to UNKNOWN.
    if (option == converter::CK_ARRAYVECTOR && t.first < converter::ARRAY_TYPE_OFFSET && t.first != converter::UNKNOWN)
        t.first = static_cast<converter::HELPER_TYPE>(t.first + converter::ARRAY_TYPE_OFFSET);
    return CorvaneVector::wrap(Converter::toConstant_Vector(data, t, option, plain));
}

// Each kind of input takes its own path to `result`. The two steps after the branches then bring
// any result that is not yet a matrix, or not yet of the requested type and scale, into line.
py::object convertMatrix(py::object data, py::object type) {
    const converter::PyObjs& c = converter::pyObjs();
    const Type t = Converter::toHelperType(type);
    VectorInfo plain;
    hcx::ConstantSP result;
    if (converter::_try_Get_Constant(data, result)) {
        converter::_check_Data_Form(result, hcx::DF_MATRIX);
        result = converter::_cross_Constant(result, t);
    } else if (converter::isInstance(data, c.list_type) || converter::isInstance(data, c.tuple_type)) {
        const Py_ssize_t n = py::len(data);
        // Has to come before the first item is read, since indexing an empty list would raise an
        // IndexError instead of this message.
        if (n == 0) converter::_throw_Data_Error("Cannot create a Matrix with 0 rows or 0 columns.");
        // The first item alone decides the layout. If it is array-like, the items are taken as
        // columns; otherwise the whole sequence is taken as one flat vector.
        py::object first = data[py::int_(0)];
        if (t.first == converter::UNKNOWN) {
            if (converter::_is_Array_Like(first)) {
                // [[1, 2, 3], [4, 5, 6]] passes 3 and 2: the length of the first item, then the
                // number of items.
                result = converter::_create_Matrix_With_SEQUENCE(data, static_cast<int>(py::len(first)), static_cast<int>(n));
            } else {
                hcx::ConstantSP vector = Converter::toConstant_Vector(data, t, converter::CK_VECTOR, plain);
                // Sized by the items converted: len() of a list subclass may claim others.
                result = converter::_create_Matrix_With_VECTOR(vector, 1, static_cast<int>(vector->size()));
            }
        } else if (t.first == converter::ANY || t.first >= converter::ARRAY_TYPE_OFFSET) {
            // A list of ANY or of an array type stops here, before any item is converted. Without
            // a requested type this test is not reached.
            converter::_throw_Data_Error("Cannot create a Matrix with " + converter::getHelperTypeString(t) + " type.");
        } else if (converter::_is_Array_Like(first)) {
            result = converter::_create_Matrix_With_COLUMNS(data, t, static_cast<int>(py::len(first)), static_cast<int>(n));
        } else {
            hcx::ConstantSP vector = Converter::toConstant_Vector(data, t, converter::CK_VECTOR, plain);
            // The two sizes come in the opposite order to the untyped flat case above: three items
            // pass 3 and 1 here, but 1 and 3 there. Keep the difference in mind before merging the
            // branches.
            result = converter::_create_Matrix_With_VECTOR(vector, static_cast<int>(vector->size()), 1);
        }
    } else if (converter::isInstance(data, c.np_ndarray)) {
        // A flat array is shaped as a flat list is, and an empty one refused alike.
        result = converter::_create_Vector_Or_Matrix_With_NDARRAY(data, t, converter::CK_VECTOR, converter::FORM_MATRIX);
    } else {
        converter::_throw_Data_Error("Cannot convert " + converter::typeText(data) + " to Matrix as it is an unsupported python type.");
    }
    // A branch may yield something other than a matrix, so the engine's own matrix function is
    // applied to it. This comes before the type check, so that the cast below works on the final
    // form.
    if (result->getForm() != hcx::DF_MATRIX) {
        std::vector<hcx::ConstantSP> args{result};
        result = hcx::OperatorImp::matrix(ContextStack::currentHeap(), args);
    }
    // The scale is compared as well as the type, so a decimal matrix of scale 2 is still cast when
    // scale 4 is asked for. A matrix that already matches skips the cast.
    if (t.first != converter::UNKNOWN &&
        (static_cast<int>(result->getType()) != static_cast<int>(t.first) || result->getExtraParamForType() != converter::scaleOrZero(t.second)))
        result = converter::_cast_Constant(result, Type(t.first, converter::scaleOrZero(t.second)));
    return CorvaneConstant::wrap(result);
}

py::object convertSet(py::object data, py::object type) {
    const Type t = Converter::toHelperType(type);
    if (t.first == converter::ANY) converter::_throw_Data_Error("Set keyType can't be ANY.");
    // A frozenset is refused too, as PySet_Check accepts only set and its subclasses.
    if (!PySet_Check(data.ptr()) || PyFrozenSet_Check(data.ptr())) converter::_throw_Data_Error("only support create Set from set.");
    // An empty set has no element to infer a key type from, so it can be converted only when the
    // caller names one.
    if (PySet_Size(data.ptr()) == 0 && t.first == converter::UNKNOWN) converter::_throw_Data_Error("Set keyType can't be ANY.");
    hcx::ConstantSP result;
    if (converter::_try_Get_Constant(data, result)) {
        converter::_check_Data_Form(result, hcx::DF_SET);
        result = converter::_cross_Constant(result, t);
    } else {
        result = converter::_create_Set_With_SET(data, t);
    }
    return CorvaneConstant::wrap(result);
}

py::object convertDictionary(py::object data, py::object keyType, py::object valueType, bool ordered) {
    const Type kt = Converter::toHelperType(keyType);
    const Type vt = Converter::toHelperType(valueType);
    // A Python dict's keys are read as the maker reads them.
    if (converter::isInstance(data, converter::pyObjs().dict_type))
        return CorvaneConstant::wrap(dictionaryOfDict(data, kt, vt, ordered));
    // An engine dictionary given another key type: its keys read as the maker reads an engine Vector of
    // them, so that none is changed, made null or made one with another without a word.
    hcx::ConstantSP given;
    // The order of the tests matters: the cast to hcx::Dictionary is valid only once the value is
    // known to be a non-null dictionary. With no key type requested, or the same one, the
    // dictionary goes to the general conversion at the end.
    if (kt.first != converter::UNKNOWN && converter::_try_Get_Constant(data, given) && given && given->isDictionary() &&
        static_cast<const hcx::Dictionary&>(*given).getKeyType() != static_cast<int>(kt.first)) {
        // The dictionary is taken apart into its keys and values and built anew, the two being
        // matched by position. CK_DICTIONARY_KEY replaces the option used for keys and values
        // supplied separately.
        return CorvaneConstant::wrap(dictionaryOf(CorvaneConstant::wrap(given->keys()),
                                                  CorvaneConstant::wrap(given->values()), kt, vt, ordered,
                                                  converter::CK_DICTIONARY_KEY));
    }
    return CorvaneConstant::wrap(Converter::toConstant_Dictionary(data, kt, vt, ordered));
}

// The column types are read into the checker before the data is touched. pybind11 itself refuses a
// `types` argument that is not a dict, None included.
py::object convertTable(py::object data, py::dict types) {
    converter::TableChecker checker(types);
    return CorvaneConstant::wrap(Converter::toConstant_Table(data, checker));
}

}  // namespace

// Only convert_scalar and convert_vector name their arguments and give `type` a default. The
// others are registered without names, so Python must pass every argument by position, and
// changing a parameter order above changes the Python call as well.
void registerCreateConvertFunctions(py::module_& m) {
    m.def("convert_scalar", &convertScalar, py::arg("data"), py::arg("type") = py::none());
    m.def("convert_vector", &convertVector, py::arg("data"), py::arg("option"), py::arg("type") = py::none());
    m.def("convert_matrix", &convertMatrix);
    m.def("convert_set", &convertSet);
    m.def("convert_dictionary", &convertDictionary);
    m.def("convert_table", &convertTable, pluginDocstring("convert_table"));
    m.def("create_vector", &createVector);
    m.def("create_any_vector", &createAnyVector);
    m.def("create_array_vector", &createArrayVector);
    m.def("create_pair", &createPair);
    m.def("create_matrix", &createMatrix);
    m.def("create_set", &createSet);
    m.def("create_dictionary_with_key_and_val", &createDictionaryWithKeyAndVal);
    m.def("create_dictionary", &createDictionary);
    m.def("create_table", &createTable);
}

}  // namespace pybind_halcyra
