// Sets, dictionaries and tables from Python, and re-typing of wrapped dictionaries and tables.
#include "converter/SetsDictsTables.h"

#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "converter/Decimals.h"
#include "converter/Factories.h"
#include "converter/KeyText.h"
#include "converter/NameText.h"
#include "converter/PandasSeries.h"
#include "converter/PyObjs.h"
#include "converter/Sequences.h"
#include "converter/TypeModelSupport.h"
#include "errors/BindExceptions.h"
#include "wrappers/ItemValues.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"
#include "hcx/Exceptions.h"
#include "hcx/TextUtil.h"
#include "hcx/Scalar.h"
#include "hcx/Set.h"
#include "hcx/Table.h"
#include "hcx/Vector.h"

namespace converter {

namespace {

// A str or bytes key as text; false for any other key.
bool keyText(py::handle key, std::string& out) {
    if (PyUnicode_Check(key.ptr()) || PyBytes_Check(key.ptr())) {
        out = nameText(key, "column name");
        return true;
    }
    return false;
}

// A dict holds one name twice only as str and as bytes.
[[noreturn]] void refuseRepeatedName(const std::string& name) {
    _throw_Data_Error("The column name " + hcx::Util::namedByEnds(hcx::Util::nulShown(name)) + " is given twice (as str and as bytes).");
}

// A types key no column answers, shown whole: cut at a NUL it would name a column that is there.
[[noreturn]] void refuseUnknownKey(const std::string& words, const std::string& key) {
    _throw_Data_Error("Cannot convert Table with " + words + ": " + hcx::Util::nulShown(key));
}

// A column given no type whose values are Decimals (beside missing values) of more than one scale:
// refused naming it and its scales, and how to give it one (the plain refusal names an ArrayVector
// nobody made). Nothing for any other column, whose own refusal stands.
void refuseDecimalsOfScales(py::handle values, const std::string& name) {
    const PyObjs& c = pyObjs();
    // Decimals are objects: a column of another dtype is none (and its values may not be Python's).
    if (py::hasattr(values, "dtype") && py::str(py::getattr(values.attr("dtype"), "kind", py::str(""))).cast<std::string>() != "O")
        return;
    if (!PyList_Check(values.ptr()) && !PyTuple_Check(values.ptr()) && !py::hasattr(values, "tolist")) return;
    const py::object items = py::hasattr(values, "tolist") ? values.attr("tolist")() : py::reinterpret_borrow<py::object>(values);
    std::set<int> scales;
    for (const py::handle item : py::reinterpret_borrow<py::iterable>(items)) {
        if (item.is_none()) continue;
        if (!isInstance(item, c.decimal_Decimal)) return;
        const int scale = _get_Decimal_Scale(item);
        if (scale != NO_SCALE) scales.insert(scale);
    }
    if (scales.size() < 2) return;
    std::string listed;
    for (auto scale = scales.begin(); scale != scales.end(); ++scale)
        listed += (scale == scales.begin() ? "" : std::next(scale) == scales.end() ? " and " : ", ") + std::to_string(*scale);
    const std::string shown = "\"" + hcx::Util::namedByEnds(hcx::Util::nulShown(name)) + "\"";
    _throw_Data_Error("The column " + shown + " holds Decimals of the scales " + listed +
                      ", and no type is given for it: give it a decimal type (convert_table(data, {" + shown + ": \"DECIMAL64(" +
                      std::to_string(*scales.rbegin()) + ")\"}), or append it to a table's column by _append_), or Decimals of one scale.");
}

// A table's column converted by `convert`, a column of Decimals of several scales given no type
// refused by refuseDecimalsOfScales.
template <class Convert>
hcx::ConstantSP tableColumn(py::handle values, const Type& type, const std::string& name, Convert convert) {
    try {
        return convert();
    } catch (const pybind_halcyra::BindDataException&) {
        if (type.first == UNKNOWN) refuseDecimalsOfScales(values, name);
        throw;
    }
}

}  // namespace

TableChecker::TableChecker(py::handle types) {
    for (auto item : py::reinterpret_borrow<py::dict>(types)) {
        const Type type = Converter::toHelperType(item.second);
        const std::string name = nameText(item.first, "column name");
        // One name as str and as bytes: keeping either type would drop the other without a word.
        if (!insert(name, type)) refuseRepeatedName(name);
    }
}

std::string TableChecker::describe() const {
    std::string text = "{";
    bool first = true;
    for (const auto& entry : *this) {
        if (!first) text += ", ";
        first = false;
        text += entry.first + ": " + getHelperTypeString(entry.second);
        if (entry.second.second != NO_SCALE && elementCategory(entry.second.first) == hcx::DENARY)
            text += "(" + std::to_string(entry.second.second) + ")";
    }
    return text + "}";
}

hcx::ConstantSP Converter::toConstant_Table(py::handle obj, const TableChecker& checker) {
    const PyObjs& c = pyObjs();
    hcx::ConstantSP constant;
    if (_try_Get_Constant(obj, constant)) {
        _check_Data_Form(constant, hcx::DF_TABLE);
        auto* table = static_cast<hcx::Table*>(constant.get());
        for (const auto& entry : checker) {
            if (!table->hasColumn(entry.first)) refuseUnknownKey("unknown keys", entry.first);
        }
        const int columns = table->columns();
        bool retype = false;
        for (int i = 0; i < columns && !retype; ++i) {
            const std::string& name = table->getColumnName(i);
            if (!checker.contains(name)) continue;
            const Type& wanted = checker.at(name);
            if (wanted.first == UNKNOWN) continue;
            retype = wanted.second != table->getColumnExtraParam(i) || static_cast<int>(wanted.first) != static_cast<int>(table->getColumnType(i));
        }
        if (!retype) return constant;
        if (table->getTableType() != 0) _throw_Data_Error("Cannot convert Table with types: " + checker.describe());
        std::vector<std::string> names;
        std::vector<hcx::ConstantSP> cols;
        for (int i = 0; i < columns; ++i) {
            const std::string& name = table->getColumnName(i);
            names.push_back(name);
            hcx::ConstantSP column = table->getColumn(i);
            cols.push_back(checker.contains(name) ? _cross_Constant(column, checker.at(name)) : column);
        }
        return _create_Table(names, cols);
    }
    if (isInstance(obj, c.pd_DataFrame)) return _create_Table_With_DICT(obj, checker);
    if (!isInstance(obj, c.dict_type))
        _throw_Data_Error("Cannot convert " + typeText(obj) + " to Table as it is an unsupported python type.");
    py::dict dict = py::reinterpret_borrow<py::dict>(obj);
    // Typed keys are looked up by their bytes, which a types key of bytes that are not UTF-8 has
    // no str for.
    std::unordered_set<std::string> present;
    for (auto item : dict) {
        std::string name;
        if (keyText(item.first, name) && !present.insert(name).second) refuseRepeatedName(name);
    }
    for (const auto& entry : checker) {
        if (!present.count(entry.first)) refuseUnknownKey("unknown key", entry.first);
    }
    std::vector<std::string> names;
    std::vector<hcx::ConstantSP> cols;
    for (auto item : dict) {
        std::string name;
        if (!keyText(item.first, name)) _throw_Data_Error("The dict keys must be strings indicating columns names.");
        if (name.empty()) _throw_Data_Error("Cannot convert Table with empty column name.");
        VectorInfo info;
        info.kind = VectorInfo::TABLE_COLUMN;
        info.name = name;
        const Type type = checker.typeOf(name);
        cols.push_back(tableColumn(item.second, type, name, [&] {
            return Converter::toConstant_Vector(item.second, type, CK_ARRAYVECTOR, info);
        }));
        names.push_back(std::move(name));
    }
    return _create_Table(names, cols);
}

hcx::ConstantSP _create_Table_With_DICT(py::handle frame, const TableChecker& checker) {
    std::vector<std::string> names;
    for (py::handle label : frame.attr("columns")) {
        if (!PyUnicode_Check(label.ptr())) _throw_Data_Error("DataFrame column names must be strings.");
        names.push_back(nameText(label, "column name"));
    }
    std::unordered_set<std::string> present;
    for (const std::string& name : names) {
        if (name.empty()) _throw_Data_Error("Cannot convert Table with empty column name.");
        // A repeated name would look its column up as a frame of both.
        if (!present.insert(name).second)
            _throw_Data_Error("The DataFrame column name " + hcx::Util::namedByEnds(hcx::Util::nulShown(name)) + " is given twice.");
    }
    for (const auto& entry : checker) {
        if (!present.count(entry.first)) refuseUnknownKey("unknown key", entry.first);
    }
    std::vector<hcx::ConstantSP> cols;
    cols.reserve(names.size());
    for (const std::string& name : names) {
        py::object column = frame[py::str(name)];
        if (!_is_Array_Like(column))
            _throw_Data_Error("Table columns must be vectors (numpy.ndarray, pandas.Series, tuple, or list).");
        VectorInfo info;
        info.kind = VectorInfo::TABLE_COLUMN;
        info.name = name;
        const Type type = checker.typeOf(name);
        cols.push_back(tableColumn(column, type, name, [&] { return _create_Vector_With_PANDAS(column, type, CK_ARRAYVECTOR, info); }));
    }
    return _create_Table(names, cols);
}

hcx::ConstantSP Converter::toConstant_Dictionary(py::handle obj, const Type& keyType, const Type& valType, bool ordered) {
    const PyObjs& c = pyObjs();
    hcx::ConstantSP constant;
    if (_try_Get_Constant(obj, constant)) {
        _check_Data_Form(constant, hcx::DF_DICTIONARY);
        hcx::ConstantSP keys = constant->keys();
        hcx::ConstantSP values = constant->values();
        bool casted = false;
        if (keyType.first != UNKNOWN) keys = _cross_Constant(keys, keyType, casted);
        if (valType.first != UNKNOWN) values = _cross_Constant(values, valType, casted);
        if (!casted) return constant;
        return _create_Dictionary_With_KEYS_VALUES(keys, values, static_cast<hcx::Dictionary*>(constant.get())->isOrdered());
    }
    if (!isInstance(obj, c.dict_type))
        _throw_Data_Error("Cannot convert " + typeText(obj) + " to Dictionary as it is an unsupported python type.");
    return _create_Dictionary_With_DICT(obj, keyType, valType, ordered);
}

hcx::ConstantSP _create_Dictionary_With_DICT(py::handle dict, const Type& keyType, const Type& valType, bool ordered) {
    py::list keys(dict.attr("keys")());
    py::list values(dict.attr("values")());
    for (const auto& key : keys) {
        const std::string refusal = pybind_halcyra::nulKeyRefusal(key, keyType.first);
        if (!refusal.empty()) _throw_Data_Error(refusal);
    }
    if (keys.empty() && keyType.first == UNKNOWN) _throw_Data_Error("Empty Dictionary creation requires a specific type.");
    VectorInfo asKeys;
    asKeys.kind = VectorInfo::DICTIONARY_KEYS;
    hcx::ConstantSP keyVector = Converter::toConstant_Vector(keys, keyType, CK_DICTIONARY_KEY, asKeys);
    VectorInfo byKey;  // a refused value is named by its key
    byKey.kind = VectorInfo::DICTIONARY_VALUES;
    byKey.keys = keys.ptr();
    hcx::ConstantSP valueVector = Converter::toConstant_Vector(values, valType, CK_ANYVECTOR, byKey);
    hcx::ConstantSP dictionary = _create_Dictionary_With_KEYS_VALUES(keyVector, valueVector, ordered);
    _refuse_Null_Keys(dictionary, keyVector, keys);
    _refuse_Keys_Made_One(dictionary, keyVector, keys);
    return dictionary;
}

void _refuse_Keys_Made_One(const hcx::ConstantSP& dictionary, const hcx::ConstantSP& keyVector, const py::list& keys) {
    // Only where the dictionary holds fewer keys than given: the common case costs one comparison.
    if (!keyVector->isVector() || dictionary->size() >= keyVector->size()) return;
    if (static_cast<hcx::INDEX>(keys.size()) != keyVector->size()) return;
    const auto& made = static_cast<const hcx::Dictionary&>(*dictionary);
    const hcx::DATA_TYPE keyType = made.getKeyType() == hcx::DT_SYMBOL ? hcx::DT_STRING : made.getKeyType();
    hcx::DictionarySP seen(hcx::Util::createDictionary(keyType, nullptr, hcx::DT_INT, nullptr));
    for (hcx::INDEX i = 0; i < keyVector->size(); ++i) {
        if (keyVector->isNull(i)) continue;  // null keys are judged with their own text
        const hcx::ConstantSP key = keyVector->get(i);
        const hcx::ConstantSP earlier = seen->getMember(key);
        if (!earlier.isNull() && !earlier->isNull()) {
            const py::handle first = keys[static_cast<std::size_t>(earlier->getInt())];
            const py::handle again = keys[static_cast<std::size_t>(i)];
            _throw_Data_Error("The keys " + hcx::Util::nulShown(hcx::Util::namedByEnds(pyStr(py::repr(first)))) + " and " +
                              hcx::Util::nulShown(hcx::Util::namedByEnds(pyStr(py::repr(again)))) +
                              " are both the dictionary's key " +
                              hcx::Util::nulShown(hcx::Util::namedByEnds(key->getString())) +
                              ": one of their values would be lost.");
        }
        seen->set(key, hcx::ConstantSP(new hcx::Int(static_cast<int>(i))));
    }
}

void _refuse_Null_Keys(const hcx::ConstantSP& dictionary, const hcx::ConstantSP& keyVector, py::handle keys) {
    if (!keyVector->isVector() || !static_cast<const hcx::Vector&>(*keyVector).hasNull()) return;
    py::object listed = py::reinterpret_borrow<py::object>(keys);
    // An engine vector of keys is judged by its values, as a list of them is.
    if (!PyList_Check(keys.ptr()) && !PyTuple_Check(keys.ptr()) && py::hasattr(keys, "to_list"))
        listed = keys.attr("to_list")();
    if (!PyList_Check(listed.ptr()) && !PyTuple_Check(listed.ptr())) return;
    const auto given = py::reinterpret_borrow<py::sequence>(listed);
    if (static_cast<hcx::INDEX>(given.size()) != keyVector->size()) return;
    const auto& target = static_cast<const hcx::Dictionary&>(*dictionary);
    py::object firstNull;
    for (hcx::INDEX i = 0; i < keyVector->size(); ++i) {
        if (!keyVector->isNull(i)) continue;
        // A 0-dimensional array is the one value it holds, as the write of that key alone reads it.
        py::object key = _one_Value_Of(given[static_cast<std::size_t>(i)]);
        // A key the write refuses is refused here in its words.
        try {
            (void)target.keyOf(pybind_halcyra::toConstantFor(key, target.getKeyType()));
        } catch (const hcx::RuntimeException& e) {
            _throw_Data_Error(e.what());
        }
        // One the write reads as a value (a count it wraps within the day) is this vector's null all
        // the same: counted, so that two such keys are never made one.
        if (!firstNull) {
            firstNull = key;
            continue;
        }
        // Each named by the value it is read as: a 0-dimensional array by its one value, not its repr.
        _throw_Data_Error("The keys " + hcx::Util::nulShown(hcx::Util::namedByEnds(pyStr(py::repr(firstNull)))) +
                          " and " + hcx::Util::nulShown(hcx::Util::namedByEnds(pyStr(py::repr(key)))) +
                          " are both the dictionary's null key: one of their values would be lost.");
    }
}

hcx::ConstantSP _create_Set_With_SET(py::handle set, const Type& type) {
    const Py_ssize_t n = PySet_Size(set.ptr());
    if (n < 0) throw py::error_already_set();
    // A text element holding a NUL is refused as a text key is (bytes given STRING or SYMBOL too).
    for (const auto& element : py::reinterpret_borrow<py::iterable>(set)) {
        const std::string refusal = pybind_halcyra::nulKeyRefusal(element, type.first);
        if (!refusal.empty()) _throw_Data_Error(refusal);
    }
    VectorInfo elements;
    elements.kind = VectorInfo::SET_ELEMENTS;
    hcx::ConstantSP vector = _create_And_Indicate_As_Vector<py::iterable>(py::reinterpret_borrow<py::iterable>(set), type,
                                                                          static_cast<uint64_t>(n), CK_SET, elements);
    hcx::ConstantSP result = _create_Set(typeOfConstant(vector), vector->size());
    auto* s = static_cast<hcx::Set*>(result.get());
    // The set takes the vector's elements in one append.
    if (vector->size() > 0 && !s->append(vector))
        _throw_Data_Error("Cannot create a Set with data type " + getHelperTypeString(vector->getType()) + ".");
    // Distinct missing values (None, NaN, pandas.NA) are one null in the set: never two of them, as
    // a dictionary's keys, so that no element is lost without a word.
    if (result->size() < vector->size() && static_cast<const hcx::Vector&>(*vector).hasNull()) {
        hcx::INDEX i = 0;
        py::object firstNull;
        for (const auto& element : py::reinterpret_borrow<py::iterable>(set)) {
            if (!vector->isNull(i++)) continue;
            if (!firstNull) {
                firstNull = py::reinterpret_borrow<py::object>(element);
                continue;
            }
            _throw_Data_Error("The elements " + hcx::Util::nulShown(hcx::Util::namedByEnds(pyStr(py::repr(firstNull)))) +
                              " and " + hcx::Util::nulShown(hcx::Util::namedByEnds(pyStr(py::repr(element)))) +
                              " are both the set's null: one of them would be lost.");
        }
    }
    return result;
}

}  // namespace converter
