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

// The keys as a write of them reads them, cast by `dictionary`'s keyOf; none where refused.
hcx::ConstantSP castAsWrite(const hcx::ConstantSP& dictionary, const hcx::ConstantSP& before) {
    if (!dictionary || !before || !before->isVector()) return hcx::ConstantSP();
    const auto& d = static_cast<const hcx::Dictionary&>(*dictionary);
    // Text and binary keys keep what they are given: the typed reading owns those.
    const int category = hcx::Util::getCategory(d.getKeyType());
    if (category == hcx::LITERAL || category == hcx::BINARY) return hcx::ConstantSP();
    // BOOL keys take numbers by the typed reading; dates and times the keys refuse, as the write does.
    if (d.getKeyType() == hcx::DT_BOOL && before->getCategory() != hcx::LOGICAL &&
        before->getCategory() != hcx::TEMPORAL)
        return hcx::ConstantSP();
    hcx::ConstantSP cast = d.keyOf(before);
    return cast->isVector() ? cast : hcx::ConstantSP();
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
        if (PyList_Check(listed.ptr())) return listed;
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

hcx::ConstantSP makerKeys(const py::object& keys, const converter::Type& keyType, converter::VectorInfo& info) {
    const hcx::ConstantSP dictionary = scratchDictionary(keyType);
    const auto asWrite = [&]() -> hcx::ConstantSP {
        if (!dictionary) return hcx::ConstantSP();
        hcx::ConstantSP before;
        try {
            before = toConstantFor(keys, keyType.first);
        } catch (...) {
            return hcx::ConstantSP();
        }
        return castAsWrite(dictionary, before);
    };
    // Times of another unit are cast as the write casts them: the same moment, or refused, never cut
    // to the key's unit (two dates in one month would be one MONTH key). Given BOOL keys they are
    // refused in the write's words, never taken by their counts.
    if (dictionary && (hcx::Util::getCategory(keyType.first) == hcx::TEMPORAL || keyType.first == converter::BOOL)) {
        hcx::ConstantSP before;
        try {
            before = toConstantFor(keys, keyType.first);
        } catch (...) {
        }
        if (before && before->isVector() && before->getCategory() == hcx::TEMPORAL &&
            before->getType() != static_cast<int>(keyType.first)) {
            try {
                if (hcx::ConstantSP cast = castAsWrite(dictionary, before)) return cast;
            } catch (const hcx::RuntimeException& e) {
                converter::_throw_Data_Error(e.what());
            }
        }
    }
    try {
        return converter::Converter::toConstant_Vector(keys, keyType, converter::CK_ANYVECTOR, info);
    } catch (...) {
        // Keys the write of them takes (dates given INT keys, truth values given numbers) are taken.
        const std::exception_ptr refusal = std::current_exception();
        hcx::ConstantSP cast;
        try {
            cast = asWrite();
        } catch (...) {
        }
        if (!cast) std::rethrow_exception(refusal);
        return cast;
    }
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
    // Only a cast merges keys: keys of the key type are stored as given, a repeated one twice.
    if (!before || !before->isVector() || before->size() != n || before->getType() == keyType ||
        before->getType() == hcx::DT_ANY)
        return;
    const hcx::ConstantSP scratch = scratchDictionary(converter::makeType(keyType));
    if (!scratch) return;
    // Each key stored with its place, as the write stores it; read back, a place other than its own
    // names the key it was merged with.
    auto& stored = static_cast<hcx::Dictionary&>(*scratch);
    stored.set(cast, hcx::Util::createIndexVector(0, n));
    if (stored.size() == n) return;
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
