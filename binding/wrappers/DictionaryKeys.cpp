#include "wrappers/DictionaryKeys.h"

#include <exception>
#include <string>
#include <unordered_map>

#include "converter/Factories.h"
#include "converter/Sequences.h"
#include "converter/SetsDictsTables.h"
#include "converter/TypeModelSupport.h"
#include "hcx/Dictionary.h"
#include "hcx/Scalar.h"
#include "hcx/Set.h"
#include "hcx/TextUtil.h"
#include "hcx/TypeNames.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"
#include "wrappers/ItemValues.h"

namespace pybind_halcyra {

namespace {

// An empty dictionary of the key type, whose keyOf is the write's rule; none for a type not given.
hcx::ConstantSP scratchDictionary(const converter::Type& keyType) {
    if (keyType.first == converter::UNKNOWN || hcx::isDecimalType(keyType.first)) return hcx::ConstantSP();
    try {
        return converter::_create_Dictionary(converter::makeType(keyType.first),
                                             converter::Type(converter::INT, converter::NO_SCALE), false);
    } catch (...) {
        return hcx::ConstantSP();
    }
}

// How many distinct values a vector holds; -1 where a set can't hold them.
hcx::INDEX distinctCount(const hcx::ConstantSP& vector) {
    const int type = vector->getType();
    if (type == hcx::DT_ANY || type == hcx::DT_SYMBOL || hcx::isDecimalType(type)) return -1;
    try {
        hcx::ConstantSP set = converter::_create_Set(converter::makeType(type), static_cast<int>(vector->size()));
        if (!static_cast<hcx::Set&>(*set).append(vector)) return -1;
        return set->size();
    } catch (...) {
        return -1;
    }
}

}  // namespace

py::object keysAsList(const py::object& given) {
    if (PyList_Check(given.ptr()) || PyTuple_Check(given.ptr())) return given;
    hcx::ConstantSP engine;
    if (converter::_try_Get_Constant(given, engine) && engine && engine->isVector()) {
        py::list listed(given.attr("to_list")());
        if (static_cast<hcx::INDEX>(listed.size()) != engine->size()) return py::none();
        for (hcx::INDEX i = 0; i < engine->size(); ++i)
            if (engine->isNull(i)) listed[static_cast<std::size_t>(i)] = py::none();
        return std::move(listed);
    }
    if (py::hasattr(given, "tolist")) {
        py::object listed = given.attr("tolist")();
        if (!PyList_Check(listed.ptr())) return py::none();
        // A NaT of a datetime64 array is NaT, as given alone (the null key), not the None tolist makes
        // of it; a masked place stays None.
        const py::object dtype = py::getattr(given, "dtype", py::none());
        if (!dtype.is_none() && py::str(py::getattr(dtype, "kind", py::str(""))).cast<std::string>() == "M") {
            auto items = py::reinterpret_borrow<py::list>(listed);
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (!items[i].is_none()) continue;
                py::object item = given[py::int_(i)];
                if (converter::isInstance(item, converter::pyObjs().np_datetime64)) items[i] = item;
            }
        }
        return listed;
    }
    return py::none();
}

namespace {

std::string named(const py::object& listed, const hcx::ConstantSP& before, hcx::INDEX i) {
    if (!listed.is_none())
        return converter::nulEscaped(hcx::Util::namedByEnds(converter::pyStr(
            py::repr(converter::_one_Value_Of(py::reinterpret_borrow<py::sequence>(listed)[static_cast<std::size_t>(i)])))));
    return hcx::Util::namedByEnds(before->get(i)->getString());
}

}  // namespace

namespace {

// Keys of which one is read as the null: each null judged by the makers' typed reading of the keys
// (which also sees the least 32-bit count as a time of day's null), as the write judges them.
void refuseNullKeysAsWrite(const hcx::ConstantSP& dictionary, const hcx::ConstantSP& keys, const py::object& given) {
    if (!keys->isVector() || !static_cast<const hcx::Vector&>(*keys).hasNull()) return;
    const py::object listed = keysAsList(given);
    if (!PyList_Check(listed.ptr()) && !PyTuple_Check(listed.ptr())) return;
    const auto keyType = static_cast<const hcx::Dictionary&>(*dictionary).getKeyType();
    hcx::ConstantSP read;
    try {
        converter::VectorInfo plain;
        read = converter::Converter::toConstant_Vector(listed, converter::makeType(keyType),
                                                       converter::CK_DICTIONARY_KEY, plain);
    } catch (...) {
        return;  // keys the typed reading cannot read are judged by the write's reading alone
    }
    converter::_refuse_Null_Keys(dictionary, read, listed);
}

}  // namespace

hcx::ConstantSP makerKeys(const py::object& keys, const converter::Type& keyType, converter::VectorInfo& info) {
    // Keys of a given type are read as a write of them reads them, whatever their form (a list, an
    // array, an engine vector): the same keys taken, the same refused in the same words. The typed
    // column reading would take more (numbers as text, text as numbers, durations as times).
    if (const hcx::ConstantSP dictionary = scratchDictionary(keyType)) {
        const hcx::ConstantSP before = toConstantFor(keys, keyType.first);
        if (before && before->isVector()) {
            hcx::ConstantSP cast;
            try {
                cast = static_cast<const hcx::Dictionary&>(*dictionary).keyOf(before);
            } catch (const hcx::RuntimeException& e) {
                // A null among them is judged as the write judges it, before the kind of the rest.
                refuseNullKeysAsWrite(dictionary, before, keys);
                converter::_throw_Data_Error(e.what());
            }
            if (cast->isVector()) {
                refuseNullKeysAsWrite(dictionary, cast, keys);
                return cast;
            }
        }
    }
    return converter::Converter::toConstant_Vector(keys, keyType, converter::CK_ANYVECTOR, info);
}

void refuseLostKeys(const hcx::ConstantSP& dictionary, hcx::ConstantSP before, const hcx::ConstantSP& cast,
                    const py::object& given) {
    if (!dictionary || !dictionary->isDictionary() || !cast || !cast->isVector()) return;
    const py::object listed = keysAsList(given);
    const hcx::INDEX n = cast->size();
    const bool sized = !listed.is_none() && static_cast<hcx::INDEX>(py::len(listed)) == n;
    if (sized && static_cast<const hcx::Vector&>(*cast).hasNull()) converter::_refuse_Null_Keys(dictionary, cast, listed);
    if (n < 2) return;
    const auto keyType = static_cast<const hcx::Dictionary&>(*dictionary).getKeyType();
    if (!before) {
        try {
            before = toConstantFor(given, keyType);
        } catch (...) {
            return;
        }
    }
    if (!before || !before->isVector() || before->size() != n || before->getType() == hcx::DT_ANY) return;
    const hcx::ConstantSP scratch = scratchDictionary(converter::makeType(keyType));
    if (!scratch) return;
    // Each key stored with its place, as the write stores it; read back, a place other than its own
    // names the key it was merged with.
    auto& stored = static_cast<hcx::Dictionary&>(*scratch);
    stored.set(cast, hcx::Util::createIndexVector(0, n));
    if (stored.size() == n) return;
    // Keys read as the key type already merge only where the reading moved them (a date given NANOTIME
    // keys is its time of day): judged by what they were; a key given twice is stored twice.
    if (before->getType() == keyType) {
        hcx::ConstantSP plain;
        try {
            plain = converter::Converter::toConstant(given);
        } catch (...) {
            return;
        }
        if (!plain || !plain->isVector() || plain->size() != n || plain->getType() == keyType ||
            plain->getType() == hcx::DT_ANY)
            return;
        before = plain;
    }
    const hcx::INDEX givenDistinct = distinctCount(before);
    if (givenDistinct >= 0 && givenDistinct <= stored.size()) return;
    const hcx::ConstantSP places = stored.getMembers(cast);
    for (hcx::INDEX i = 0; i < n; ++i) {
        const hcx::INDEX j = places->getInt(i);
        if (j == i || before->get(j)->getString() == before->get(i)->getString()) continue;
        const hcx::ConstantSP keys = stored.keys(), values = stored.values();
        py::object key = py::none();
        for (hcx::INDEX p = 0; p < keys->size(); ++p)
            if (values->getInt(p) == j) key = converter::Converter::toPython(keys->get(p));
        const py::object shownList = sized ? listed : py::object(py::none());
        converter::_throw_Data_Error("The keys " + named(shownList, before, i) + " and " + named(shownList, before, j) +
                                     " are both the dictionary's key " +
                                     converter::nulEscaped(hcx::Util::namedByEnds(converter::pyStr(py::repr(key)))) +
                                     ": one of their values would be lost.");
    }
}

hcx::ConstantSP makerDictionary(const hcx::ConstantSP& keys, const hcx::ConstantSP& values,
                                const converter::Type& keyType, bool ordered) {
    if (keyType.first == converter::UNKNOWN || keys->getType() == static_cast<int>(keyType.first))
        return converter::_create_Dictionary_With_KEYS_VALUES(keys, values, ordered);
    // Keys taken as a write takes them: stored by the dictionary of the key type, as the write stores them.
    converter::Type valueType = converter::typeOfConstant(values);
    if (valueType.first == converter::VOID) valueType = converter::Type(converter::ANY, converter::NO_SCALE);
    hcx::ConstantSP dictionary = converter::_create_Dictionary(converter::makeType(keyType.first), valueType, ordered);
    try {
        static_cast<hcx::Dictionary&>(*dictionary).set(keys, values);
    } catch (const hcx::RuntimeException& e) {
        converter::_throw_Data_Error(e.what());
    }
    return dictionary;
}

}  // namespace pybind_halcyra
