// Several dictionary keys at once: read and cast as a write of one key takes each, and judged block-wise
// for keys the cast would lose (a null, or two keys made one); Python objects are made of the keys only
// to name the keys refused.
#include "wrappers/DictionaryKeys.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <string>

#include "converter/Factories.h"
#include "converter/KeyText.h"
#include "converter/PythonScalars.h"
#include "converter/Sequences.h"
#include "converter/SetsDictsTables.h"
#include "converter/TypeModelSupport.h"
#include "hcx/Calendar.h"
#include "hcx/Dictionary.h"
#include "hcx/Scalar.h"
#include "hcx/Set.h"
#include "hcx/TextUtil.h"
#include "hcx/TypeNames.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"
#include "wrappers/CorvaneConstant.h"
#include "wrappers/ItemValues.h"
#include "wrappers/TimeOfDayCounts.h"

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

// A null element of typed keys as the key it is: the engine's null of their type (Int(null)), judged
// as a write of that null alone is; None where they have no type (its text, '' for a null UUID, is
// no key that was given). `onlyNone`: only where the listed keys hold None or pandas' NA (a masked
// place, a nullable array's missing value), not a NaN.
void typedNullsAt(py::list& listed, const hcx::ConstantSP& typed, bool onlyNone) {
    for (hcx::INDEX i = 0; i < typed->size(); ++i) {
        const py::object item = listed[static_cast<std::size_t>(i)];
        const bool missing = item.is_none() || converter::isInstance(item, converter::pyObjs().pd_NA_type);
        if (!typed->isNull(i) || (onlyNone && !missing)) continue;
        const hcx::ConstantSP null = typed->get(i);
        listed[static_cast<std::size_t>(i)] = null->getType() == hcx::DT_VOID ? py::none() : CorvaneConstant::wrap(null);
    }
}

// Whether the keys are a pandas Series or Index of a nullable type (Int64, Float64, boolean, string):
// its NA is a missing value of that type, as a masked place of a typed array is.
bool pandasNullable(const py::object& given) {
    const auto& objs = converter::pyObjs();
    if (!converter::isInstance(given, objs.pd_Series) && !converter::isInstance(given, objs.pd_Index)) return false;
    const py::object dtype = py::getattr(given, "dtype", py::none());
    return !dtype.is_none() && converter::isInstance(dtype, objs.pd_ExtensionDtype);
}

// A masked array of a typed dtype, or a pandas nullable Series or Index, read as it is with no type
// given: its masked places (its NAs) the nulls of its type. An object array's masked place has no
// type, as None has none.
hcx::ConstantSP maskedAsRead(const py::object& given, std::size_t n) {
    const bool masked = py::hasattr(given, "mask") && converter::isInstance(given, converter::pyObjs().np_ndarray) &&
                        converter::dtypeKind(given) != "O";
    if (!masked && !pandasNullable(given)) return hcx::ConstantSP();
    try {
        hcx::ConstantSP read = converter::Converter::toConstant(given);
        if (read && read->isVector() && static_cast<std::size_t>(read->size()) == n) return read;
    } catch (...) {
        // keys no reading takes: their masked places stay None, refused as None is
    }
    return hcx::ConstantSP();
}

// The given keys as Python values in order, a null element of typed keys (an engine vector, a masked
// array) as that type's null; None where they are no sequence.
py::object keysAsList(const py::object& given) {
    if (PyList_Check(given.ptr()) || PyTuple_Check(given.ptr())) return given;
    hcx::ConstantSP engine;
    if (converter::_try_Get_Constant(given, engine) && engine && engine->isVector()) {
        py::list listed(given.attr("to_list")());
        if (static_cast<hcx::INDEX>(listed.size()) != engine->size()) return py::none();
        typedNullsAt(listed, engine, false);
        return std::move(listed);
    }
    if (py::hasattr(given, "tolist")) {
        py::object listed = given.attr("tolist")();
        if (!PyList_Check(listed.ptr())) return py::none();
        auto items = py::reinterpret_borrow<py::list>(listed);
        // A NaT of a datetime64 array is NaT, as given alone (the null key), not the None tolist makes
        // of it.
        if (converter::dtypeKind(given) == "M") {
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (!items[i].is_none()) continue;
                py::object item = given[py::int_(i)];
                if (converter::isInstance(item, converter::pyObjs().np_datetime64)) items[i] = item;
            }
        }
        if (const hcx::ConstantSP masked = maskedAsRead(given, items.size())) typedNullsAt(items, masked, true);
        return listed;
    }
    return py::none();
}

std::string named(const py::object& listed, const hcx::ConstantSP& before, hcx::INDEX i) {
    if (!listed.is_none())
        return hcx::Util::nulShown(hcx::Util::namedByEnds(converter::pyStr(
            py::repr(converter::_one_Value_Of(py::reinterpret_borrow<py::sequence>(listed)[static_cast<std::size_t>(i)])))));
    return hcx::Util::namedByEnds(before->get(i)->getString());
}

// Keys of which one is read as the null, refused as the write refuses them: each null judged by the
// makers' typed reading of the keys (which also sees the least 32-bit count as a time of day's null),
// and two nulls of the cast keys as one null key. Only keys whose cast holds a null pay for a Python
// list of them.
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
        // keys the typed reading cannot read are judged by the write's reading alone
    }
    if (read) converter::_refuse_Null_Keys(dictionary, read, listed);
    if (static_cast<hcx::INDEX>(py::len(listed)) == keys->size()) converter::_refuse_Null_Keys(dictionary, keys, listed);
}

// Object keys of a text-free NumPy dtype hold no NUL; any other form is looked at key by key.
bool mayHoldText(const py::object& keys) {
    const std::string kind = converter::dtypeKind(keys);
    return kind.empty() || kind == "O" || kind == "U" || kind == "S";
}

// The keys of a new dictionary of key type `keyType`, read as a write of them reads them, whatever their
// form (a list, an array, an engine vector): the same keys taken, the same refused in the same words.
// The typed column reading would take more (numbers as text, text as numbers, durations as times);
// it reads only keys of no given type, with `check`. `read` is their reading before the cast.
// Keys read from text: texts (alone or beside other keys) given UUID, IPADDR, INT128 or temporal keys.
bool readFromText(const hcx::ConstantSP& keys, int keyType) {
    if (keyType != hcx::DT_UUID && keyType != hcx::DT_IPADDR && keyType != hcx::DT_INT128 &&
        hcx::Util::getCategory(static_cast<hcx::DATA_TYPE>(keyType)) != hcx::TEMPORAL)
        return false;
    const int given = keys->getType();
    if (given == hcx::DT_STRING || given == hcx::DT_SYMBOL) return true;
    if (given != hcx::DT_ANY) return false;
    for (hcx::INDEX i = 0; i < keys->size(); ++i) {
        const int type = keys->get(i)->getType();
        if (type == hcx::DT_STRING || type == hcx::DT_SYMBOL) return true;
    }
    return false;
}

// A refusal of the cast of a Python dict's keys, the key named as one: the cast names it by its index
// among the keys ("(at index 1)"), or, cast alone, by nothing; a dict's keys have no index a user can
// find. A refusal that says "The key" already names it so, and loses the index only.
std::string namedAsKey(const std::string& refusal, const hcx::ConstantSP& keys) {
    static const std::string atIndex = " (at index ";
    const bool saysKey = refusal.rfind("The key ", 0) == 0;
    const std::size_t at = refusal.find(atIndex);
    if (at != std::string::npos) {
        std::size_t end = at + atIndex.size();
        while (end < refusal.size() && std::isdigit(static_cast<unsigned char>(refusal[end]))) ++end;
        if (end > at + atIndex.size() && end < refusal.size() && refusal[end] == ')')
            return refusal.substr(0, at) + (saysKey ? "" : " (a key)") + refusal.substr(end + 1);
    }
    if (saysKey || refusal.rfind("The value ", 0) != 0 || !keys || !keys->isVector()) return refusal;
    for (hcx::INDEX i = 0; i < keys->size(); ++i) {
        const std::string named = "The value " + keys->get(i)->getString();
        if (refusal.size() > named.size() && refusal.compare(0, named.size(), named) == 0 && refusal[named.size()] == ' ')
            return named + " (a key)" + refusal.substr(named.size());
    }
    return refusal;
}

hcx::ConstantSP makerKeys(const py::object& keys, const converter::Type& keyType, int check, hcx::ConstantSP& read,
                          const converter::VectorInfo& place) {
    if (const hcx::ConstantSP dictionary = scratchDictionary(keyType)) {
        const hcx::ConstantSP before = toConstantFor(keysAsRead(keys, keyType.first), keyType.first);
        // Texts given keys read from text (UUID, IPADDR, INT128, the temporal types) are read as a typed
        // column reads them, as this maker always has; the checks that follow still judge them.
        if (before && before->isVector() && before->size() > 0 && readFromText(before, keyType.first)) {
            read = before;
            return converter::Converter::toConstant_Vector(keys, keyType, check, place);
        }
        // No keys: nothing to cast, the typed reading makes the empty keys of the type.
        if (before && before->isVector() && before->size() > 0) {
            hcx::ConstantSP cast;
            try {
                cast = castKeys(dictionary, before);
            } catch (const hcx::RuntimeException& e) {
                // A null among them is judged as the write judges it, before the kind of the rest.
                refuseNullKeysAsWrite(dictionary, before, keys);
                const bool ofDict = place.kind == converter::VectorInfo::DICTIONARY_KEYS;
                converter::_throw_Data_Error(ofDict ? namedAsKey(e.what(), before) : std::string(e.what()));
            }
            if (cast->isVector()) {
                refuseNullKeysAsWrite(dictionary, cast, keys);
                read = before;
                return cast;
            }
        }
    }
    return converter::Converter::toConstant_Vector(keys, keyType, check, place);
}

// The new dictionary of `keys` (from makerKeys) and `values`: of the keys' own type as read, or,
// where they were taken as a write takes them, of `keyType`, stored as the write stores them.
hcx::ConstantSP makerDictionary(const hcx::ConstantSP& keys, const hcx::ConstantSP& values,
                                const converter::Type& keyType, bool ordered) {
    if (keyType.first == converter::UNKNOWN || keys->getType() == static_cast<int>(keyType.first))
        return converter::_create_Dictionary_With_KEYS_VALUES(keys, values, ordered);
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

}  // namespace

py::object keysAsRead(const py::object& keys, int keyType) {
    if ((keyType != hcx::DT_FLOAT && keyType != hcx::DT_DOUBLE) || PyList_Check(keys.ptr()) || PyTuple_Check(keys.ptr()))
        return keys;
    if (!converter::holdsPythonObjects(keys)) return keys;
    py::object listed = keys.attr("tolist")();
    if (!PyList_Check(listed.ptr())) return keys;
    for (const auto& item : py::reinterpret_borrow<py::list>(listed))
        if (converter::isInstance(item, converter::pyObjs().decimal_Decimal)) return listed;
    return keys;
}

hcx::ConstantSP castKeys(const hcx::ConstantSP& dictionary, const hcx::ConstantSP& keys) {
    const auto& target = static_cast<const hcx::Dictionary&>(*dictionary);
    const int type = target.getKeyType();
    refuseCountsPastTheDay(keys, type);
    if (!keys->isVector() || keys->getType() != hcx::DT_ANY || keys->size() == 0 || type == hcx::DT_ANY ||
        hcx::isDecimalType(type))
        return target.keyOf(keys);
    // Keys of several kinds (a count beside a date) are each taken as a write of it alone takes it; a
    // key that is itself several keys leaves the whole refused for its kind.
    const hcx::ConstantSP scratch = scratchDictionary(converter::makeType(type));
    if (!scratch) return target.keyOf(keys);
    const hcx::INDEX n = keys->size();
    hcx::ConstantSP cast(hcx::Util::createVector(static_cast<hcx::DATA_TYPE>(type), 0, n));
    auto& out = static_cast<hcx::Vector&>(*cast);
    bool nulls = false;
    for (hcx::INDEX i = 0; i < n; ++i) {
        const hcx::ConstantSP one = keys->get(i);
        if (!one->isScalar()) return target.keyOf(keys);
        if (one->getType() == hcx::DT_VOID) {
            // None beside other keys: the null key, judged with the rest by the null-key check.
            if (!out.resize(out.size() + 1)) return target.keyOf(keys);
            nulls = true;
            continue;
        }
        // Each as a one-element list of its own kind: the write's rule, the first refused in its words.
        hcx::ConstantSP alone(hcx::Util::createVector(static_cast<hcx::DATA_TYPE>(one->getType()), 0, 1, true,
                                                      one->getExtraParamForType()));
        if (!alone || !static_cast<hcx::Vector&>(*alone).append(one)) return target.keyOf(keys);
        // Stored as the write stores it (a count among DATE keys its day), read back as the key type.
        auto& stored = static_cast<hcx::Dictionary&>(*scratch);
        stored.clear();
        try {
            stored.set(alone, new hcx::Int(0));
        } catch (const hcx::RuntimeException&) {
            (void)target.keyOf(one);  // refused alone in its own words
            throw;
        }
        const hcx::ConstantSP taken = stored.keys();
        if (taken->size() != 1 || taken->getType() != type || !out.append(taken->get(0))) return target.keyOf(keys);
    }
    if (nulls) out.setContainsNull(true);
    return cast;
}

void refuseNullKeysAsRead(const hcx::ConstantSP& dictionary, const hcx::ConstantSP& cast, const py::object& given) {
    if (!dictionary || !dictionary->isDictionary() || !cast || !cast->isVector() ||
        !static_cast<const hcx::Vector&>(*cast).hasNull())
        return;
    const py::object listed = keysAsList(given);
    if ((!PyList_Check(listed.ptr()) && !PyTuple_Check(listed.ptr())) || static_cast<hcx::INDEX>(py::len(listed)) != cast->size())
        return;
    const auto keys = py::reinterpret_borrow<py::sequence>(listed);
    const auto& target = static_cast<const hcx::Dictionary&>(*dictionary);
    for (hcx::INDEX i = 0; i < cast->size(); ++i) {
        if (!cast->isNull(i)) continue;
        // Refused in the words of the read of this key alone (None has no type).
        (void)target.keyOf(toConstantFor(converter::_one_Value_Of(keys[static_cast<std::size_t>(i)]), target.getKeyType()));
    }
}

void refuseLostKeys(const hcx::ConstantSP& dictionary, hcx::ConstantSP before, const hcx::ConstantSP& cast,
                    const py::object& given) {
    if (!dictionary || !dictionary->isDictionary() || !cast || !cast->isVector()) return;
    refuseNullKeysAsWrite(dictionary, cast, given);
    const hcx::INDEX n = cast->size();
    if (n < 2) return;
    const auto keyType = static_cast<const hcx::Dictionary&>(*dictionary).getKeyType();
    // The reading moves keys before the cast only where a list is read with the key type (nanoseconds,
    // Decimals as floats); otherwise keys already of the key type lose nothing.
    const bool sequence = PyList_Check(given.ptr()) || PyTuple_Check(given.ptr());
    const bool typedReading = sequence && (keyType == hcx::DT_NANOTIME || keyType == hcx::DT_NANOTIMESTAMP ||
                                           keyType == hcx::DT_FLOAT || keyType == hcx::DT_DOUBLE);
    if (before && before->getType() == keyType && !typedReading) return;
    if (!before) {
        try {
            before = toConstantFor(keysAsRead(given, keyType), keyType);
        } catch (...) {
            return;
        }
    }
    // Keys of several kinds (before is ANY) are judged key by key below: no set counts them.
    if (!before || !before->isVector() || before->size() != n) return;
    if (before->getType() == keyType) {
        if (!typedReading) return;
        // Judged by what they were: a date given NANOTIME keys is already its time of day.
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
    // One set of each, block-wise: the cast loses a key only where it holds fewer distinct keys than
    // were given (a key given twice is stored twice).
    const hcx::INDEX castDistinct = distinctCount(cast);
    if (castDistinct == n) return;
    const hcx::INDEX givenDistinct = distinctCount(before);
    if (castDistinct >= 0 && givenDistinct >= 0 && givenDistinct <= castDistinct) return;
    const hcx::ConstantSP scratch = scratchDictionary(converter::makeType(keyType));
    if (!scratch) return;
    // Each key stored with its place, as the write stores it; read back, a place other than its own
    // names the key it was merged with.
    auto& stored = static_cast<hcx::Dictionary&>(*scratch);
    stored.set(cast, hcx::Util::createIndexVector(0, n));
    if (stored.size() == n || (givenDistinct >= 0 && givenDistinct <= stored.size())) return;
    const py::object listed = keysAsList(given);
    const bool sized = !listed.is_none() && static_cast<hcx::INDEX>(py::len(listed)) == n;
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
                                     hcx::Util::nulShown(hcx::Util::namedByEnds(converter::pyStr(py::repr(key)))) +
                                     ": one of their values would be lost.");
    }
}

// Keys of a Python dict are distinct there: two that the key type reads as one key would lose a
// value, even where a list's key given twice is taken as the later one.
void refuseMergedKeysOfDict(const hcx::ConstantSP& dictionary, const hcx::ConstantSP& cast, const py::object& given) {
    if (!dictionary || !dictionary->isDictionary() || !cast || !cast->isVector()) return;
    const hcx::INDEX n = cast->size();
    if (n < 2 || dictionary->size() >= n) return;
    const auto keyType = static_cast<const hcx::Dictionary&>(*dictionary).getKeyType();
    const hcx::ConstantSP scratch = scratchDictionary(converter::makeType(keyType));
    if (!scratch) return;
    auto& stored = static_cast<hcx::Dictionary&>(*scratch);
    stored.set(cast, hcx::Util::createIndexVector(0, n));
    const hcx::ConstantSP places = stored.getMembers(cast);
    for (hcx::INDEX i = 0; i < n; ++i) {
        const hcx::INDEX j = places->getInt(i);
        if (j == i) continue;
        converter::_throw_Data_Error("The keys " + named(given, cast, i) + " and " + named(given, cast, j) +
                                     " are both the dictionary's key " +
                                     hcx::Util::nulShown(hcx::Util::namedByEnds(cast->get(i)->getString())) +
                                     ": one of their values would be lost.");
    }
}

hcx::ConstantSP dictionaryOf(const py::object& keys, const py::object& values, const converter::Type& keyType,
                             const converter::Type& valueType, bool ordered, int keyCheck, bool keysOfDict) {
    // A text key ends at a NUL: two keys would become one. Only keys that can hold text are looked at.
    if (mayHoldText(keys)) {
        py::object listed = keys;
        if (!PyList_Check(keys.ptr()) && !PyTuple_Check(keys.ptr()) && py::hasattr(keys, "tolist"))
            listed = keys.attr("tolist")();
        if (PyList_Check(listed.ptr()) || PyTuple_Check(listed.ptr())) {
            for (const auto& key : py::reinterpret_borrow<py::sequence>(listed)) {
                // A 0-dimensional array is its one value here too: its text is judged, not the array.
                const std::string refusal = nulKeyRefusal(converter::_one_Value_Of(key), keyType.first);
                if (!refusal.empty()) converter::_throw_Data_Error(refusal);
            }
        }
    }
    hcx::ConstantSP read;
    // A Python dict's entries have no index a user can find: a key is named as one, a value by its key.
    converter::VectorInfo keyPlace, valuePlace;
    if (keysOfDict) {
        keyPlace.kind = converter::VectorInfo::DICTIONARY_KEYS;
        valuePlace.kind = converter::VectorInfo::DICTIONARY_VALUES;
        valuePlace.keys = keys.ptr();
        // A zoned key is judged here, before the key type's reading names it by the dict's order.
        int position = 0;
        for (const auto& key : py::reinterpret_borrow<py::sequence>(keys)) converter::refuseZonedElement(key, position++, keyPlace);
    }
    const hcx::ConstantSP keyVector = makerKeys(keys, keyType, keyCheck, read, keyPlace);
    const hcx::ConstantSP valueVector =
        converter::Converter::toConstant_Vector(values, valueType, converter::CK_ANYVECTOR, valuePlace);
    const hcx::ConstantSP dictionary = makerDictionary(keyVector, valueVector, keyType, ordered);
    refuseLostKeys(dictionary, read, keyVector, keys);
    if (keysOfDict) refuseMergedKeysOfDict(dictionary, keyVector, keys);
    return dictionary;
}

hcx::ConstantSP dictionaryOfDict(const py::object& dict, const converter::Type& keyType,
                                 const converter::Type& valueType, bool ordered) {
    if (keyType.first == converter::UNKNOWN)
        return converter::_create_Dictionary_With_DICT(dict, keyType, valueType, ordered);
    return dictionaryOf(py::list(dict.attr("keys")()), py::list(dict.attr("values")()), keyType, valueType, ordered,
                        converter::CK_DICTIONARY_KEY, true);
}

}  // namespace pybind_halcyra
