// Pair, Set and Dictionary wrappers, and the item view of a dictionary with its iterator.
#include "converter/Converter.h"
#include "converter/Factories.h"
#include "converter/PyObjs.h"
#include "converter/SetsDictsTables.h"
#include "hcx/VectorFactory.h"
#include "wrappers/Containers.h"
#include "wrappers/DictionaryKeys.h"
#include "wrappers/Enumerations.h"
#include "wrappers/WrapperSupport.h"

namespace pybind_halcyra {

namespace {

// The type code alone is not enough here: the value's extra type parameter goes with it into a
// temporary CorvaneDataType, whose text is the name used in the reprs below.
std::string typeNameOf(const hcx::ConstantSP& value) {
    return CorvaneDataType(value->getType(), value->getExtraParamForType()).OperatorStr();
}

}  // namespace

// ---- Pair ----

py::object CorvanePair::getDataForm() const { return makeDataForm(hcx::DF_PAIR); }
py::object CorvanePair::getDataType() const { return makeDataTypeOf(getConstant()); }
std::string CorvanePair::OperatorStr() const { return getString(); }
std::string CorvanePair::OperatorRepr() const {
    const std::string typeName = typeNameOf(getConstant());
    return "Pair(" + getString() + ", type=" + typeName + ")";
}
py::object CorvanePair::OperatorIter() const { return CorvaneIterator::iterate(getConstant()); }
py::object CorvanePair::toList() const { return converter::Converter::toList_Vector(getConstant()); }

// ---- Set ----

py::object CorvaneSet::getDataForm() const { return makeDataForm(hcx::DF_SET); }
py::object CorvaneSet::getDataType() const { return makeDataTypeOf(getConstant()); }
std::string CorvaneSet::OperatorStr() const { return getString(); }
std::string CorvaneSet::OperatorRepr() const {
    const std::string typeName = typeNameOf(getConstant());
    return "Set(" + getString() + ", type=" + typeName + ")";
}
py::object CorvaneSet::toSet() const { return converter::Converter::toPython_Set(getConstant()); }
// A set is walked through the vector its keys() gives, whereas a pair is handed to the iterator as
// it is.
py::object CorvaneSet::OperatorIter() const { return CorvaneIterator::iterate(getConstant()->keys()); }


// ---- Dictionary ----

py::object CorvaneDictionary::getDataForm() const { return makeDataForm(hcx::DF_DICTIONARY); }
// Fixed to the dictionary type code, where Pair and Set derive theirs from the constant; the key
// and value types show up only in the repr.
py::object CorvaneDictionary::getDataType() const { return makeDataType(hcx::DT_DICTIONARY); }
std::string CorvaneDictionary::OperatorStr() const { return getString(); }
// The types are read from the values() and keys() vectors, since the dictionary's own type names
// neither. The content starts on its own line, and the key type is printed before the value type.
std::string CorvaneDictionary::OperatorRepr() const {
    const hcx::ConstantSP& dictionary = getConstant();
    const std::string valueType = typeNameOf(dictionary->values());
    const std::string keyType = typeNameOf(dictionary->keys());
    return "Dictionary(\n" + getString() + ", key_type=" + keyType + ", val_type=" + valueType + ")";
}
py::object CorvaneDictionary::toDict() const { return converter::Converter::toPython_Dictionary(getConstant()); }
// Yields keys alone, as iterating a Python dict does; items() gives the pairs.
py::object CorvaneDictionary::OperatorIter() const { return CorvaneIterator::iterate(getConstant()->keys()); }
py::object CorvaneDictionary::items() const { return py::cast(CorvaneDictionaryItems(getConstant())); }

// The dict check comes first, so another kind of object is refused before either type argument is
// converted.
py::object CorvaneDictionary::fromDict(const py::object& data, const py::object& keyType, const py::object& valType) {
    requireInstance(data, converter::pyObjs().dict_type, "need convert from python dict.");
    const converter::Type key = converter::Converter::toHelperType(keyType);
    const converter::Type value = converter::Converter::toHelperType(valType);
    // The engine dictionary keeps the insertion order of the Python dict.
    return CorvaneConstant::wrap(dictionaryOfDict(data, key, value, true));
}

// ---- item view ----

py::object CorvaneDictionaryItems::OperatorIter(const py::object& self) {
    // This reference points into the C++ object that `self` holds, so it is valid only while
    // `self` lives; the iterator is given both.
    const auto& items = self.cast<const CorvaneDictionaryItems&>();
    hcx::ConstantSP keys = items.dictionary()->keys();
    hcx::ConstantSP keyIterator = keys->getIterator(keys);
    return py::cast(CorvaneDictionaryItemsIterator(self, items, keyIterator));
}

// Each call takes one key and looks its value up in the dictionary, so {"a": 1} gives ["a", 1] and
// the next call stops.
py::object CorvaneDictionaryItemsIterator::OperatorNext() {
    hcx::ConstantSP key = keyIterator_->next();
    // This tests the pointer, not the value it points to: an empty pointer means the keys are used
    // up, while a key holding a null value would be asked with `->`.
    if (key.isNull()) throw py::stop_iteration();
    // An ANY vector lets key and value differ in type. It is created with size 2, so both set()
    // calls write to positions that already exist.
    hcx::ConstantSP item(hcx::Util::createVector(hcx::DT_ANY, 2, 2));
    item->set(0, key);
    item->set(1, items_.dictionary()->getMember(key));
    return CorvaneConstant::wrap(item);
}

}  // namespace pybind_halcyra
