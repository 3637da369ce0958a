#include "hcx/Dictionary.h"

#include <algorithm>


#include "hcx/ContainerText.h"
#include "KeyTable.h"
#include "hcx/ColumnCrossing.h"
#include "hcx/MomentsAsElements.h"
#include "hcx/NumbersAsEquals.h"
#include "hcx/Scalar.h"
#include "hcx/ValueFit.h"
#include "hcx/StringScalar.h"
#include "hcx/TypeNames.h"
#include "hcx/SymbolBase.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"

namespace hcx {

namespace {

// Value types a dictionary can hold: any scalar type a vector can hold, and ANY.
bool storableValueType(int type) {
    if (type == DT_ANY) return true;
    if (type <= DT_VOID || type >= ARRAY_TYPE_BASE) return false;
    int category = Util::getCategory(type);
    return category != SYSTEM && category != NOTHING && category != MIXED;
}

}  // namespace

Dictionary::Dictionary(DATA_TYPE keyType, const SymbolBaseSP& keySymbolBase, DATA_TYPE valueType,
                       const SymbolBaseSP& valueSymbolBase, bool ordered, int keyScale, int valueScale)
    : Constant(DF_DICTIONARY, valueType, Util::getCategory(valueType), false),
      keys_(new KeyTable(keyType, keySymbolBase)), valueSymbolBase_(valueSymbolBase), ordered_(ordered),
      keyScale_(keyScale), valueScale_(isDecimalType(valueType) ? valueScale : 0) {
    if (!storableValueType(valueType))
        throw RuntimeException("A dictionary can't hold values of type " + Util::getDataTypeString(valueType) + ".");
    if (valueType == DT_SYMBOL && !valueSymbolBase_) valueSymbolBase_ = SymbolBaseSP(new SymbolBase());
}

Dictionary::~Dictionary() = default;

DATA_TYPE Dictionary::getKeyType() const { return keys_->getType(); }
DATA_CATEGORY Dictionary::getKeyCategory() const { return Util::getCategory(keys_->getType()); }
INDEX Dictionary::size() const { return keys_->size(); }

ConstantSP Dictionary::convertValue(const ConstantSP& value, bool fresh) const {
    if (!value) throw RuntimeException("A dictionary value can't be empty.");
    if (getType() == DT_ANY) return value;
    if (!value->isScalar())
        throw RuntimeException("A value of a dictionary of " + Util::getDataTypeString(getType()) +
                               " values must be a scalar.");
    // A temporal of another unit goes on to the vector's crossing: the same moment, or refused there.
    if (!valueFitsType(getType(), value->getType()) && !temporalUnitsDiffer(getType(), value->getType()))
        throw RuntimeException("A value of type " + Util::getDataTypeString(value->getType()) +
                               " can't be stored in a dictionary of " + Util::getDataTypeString(getType()) + " values.");
    if (value->getType() == getType() && value->getExtraParamForType() == valueScale_ && getType() != DT_SYMBOL)
        return fresh ? value : value->getValue();
    // Convert through a one-element vector of the value type, which owns the conversion rules.
    VectorSP slot = getType() == DT_SYMBOL ? Util::createSymbolVector(valueSymbolBase_, 0, 1)
                                           : Util::createVector(getType(), 0, 1, true, valueScale_);
    if (!slot) throw RuntimeException("Can't hold values of type " + Util::getDataTypeString(getType()) + ".");
    // A value the values' type cannot hold exactly is refused, as a vector of that type refuses it.
    ConstantSP stored = value;
    std::string refusal;
    if (crossIntoVector(*slot, stored, refusal) == VectorCrossing::REFUSED) throw RuntimeException(refusal);
    bool ok = value->getType() == DT_VOID ? slot->resize(1) : slot->append(stored);
    if (!ok || slot->size() != 1)
        throw RuntimeException("Failed to convert " + value->getString() + " to " + Util::getDataTypeString(getType()) + ".");
    return slot->get(0);
}

namespace {

// A truth value is a key, not a count: BOOL and number keys take it, any other key type refuses it,
// one key or many, rather than hold the date one day in.
void refuseBoolKey(const Constant& key, DATA_TYPE keyType) {
    if (key.getType() != DT_BOOL) return;
    const DATA_CATEGORY category = Util::getCategory(keyType);
    if (category == LOGICAL || category == INTEGRAL || category == FLOATING || category == DENARY) return;
    const std::string refusal = "Cannot convert bool to " + Util::getDataTypeString(keyType) + ".";
    if (key.isScalar()) {
        if (!key.isNull()) throw RuntimeException(refusal);
        return;
    }
    const INDEX n = key.size();
    char nulls[Util::BUF_SIZE];
    for (INDEX start = 0; start < n; start += Util::BUF_SIZE) {
        const int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - start));
        key.isNull(start, len, nulls);
        for (int i = 0; i < len; ++i) {
            if (nulls[i]) continue;
            throw RuntimeException("The value " + key.get(start + i)->getString() + " (at index " +
                                   std::to_string(start + i) + "): " + refusal);
        }
    }
}

}  // namespace

// A temporal looked up among temporal keys of another type is taken as a write takes it: the same
// moment in the keys' unit, or refused; its count in another unit is never a key. Among BOOL keys
// it is refused, as its write is, rather than found by its count.
bool Dictionary::temporalOfOtherType(const Constant& key) const {
    return temporalUnitsDiffer(getKeyType(), key.getType()) || temporalKindsDiffer(getKeyType(), key.getType()) ||
           temporalAmongBools(key);
}

bool Dictionary::temporalAmongBools(const Constant& key) const {
    return getKeyType() == DT_BOOL && key.getCategory() == TEMPORAL;
}

ConstantSP Dictionary::keyOf(const ConstantSP& given) const {
    if (!given) throw RuntimeException("A dictionary key can't be empty.");
    if (!given->isArrayVector()) refuseBoolKey(*given, getKeyType());
    ConstantSP key = keys_->storable(given);
    // A date against time-of-day keys, or a time of day against date keys, is no moment the keys
    // hold: refused as a vector of the key type refuses it, never kept as its count. No temporal is
    // true or false either.
    if ((key->isScalar() && !keys_->accepts(*key)) || temporalKindsDiffer(getKeyType(), key->getType()) ||
        temporalAmongBools(*key))
        throw RuntimeException("The key type of the dictionary is " + Util::getDataTypeString(getKeyType()) +
                               "; a key of type " + Util::getDataTypeString(key->getType()) + " can't be used.");
    return key;
}

bool Dictionary::set(const ConstantSP& given, const ConstantSP& value) {
    const ConstantSP key = keyOf(given);
    if (key->isScalar()) {
        ConstantSP stored = convertValue(value);
        INDEX pos = keys_->insert(*key);
        if (pos == static_cast<INDEX>(values_.size())) values_.push_back(stored);
        else values_[pos] = stored;
        return true;
    }
    INDEX n = key->size();
    if (!value) throw RuntimeException("A dictionary value can't be empty.");
    bool oneValue = value->isScalar();
    if (!oneValue && value->size() != n)
        throw RuntimeException("The number of keys (" + std::to_string(n) + ") differs from the number of values (" +
                               std::to_string(value->size()) + ").");
    // Convert every value first, so a refused value leaves the dictionary unchanged.
    std::vector<ConstantSP> stored(n);
    ConstantSP single = oneValue ? convertValue(value) : ConstantSP();
    // Elements read from a vector are new objects already; only a broadcast scalar is shared.
    for (INDEX i = 0; i < n; ++i) {
        if (!oneValue) stored[i] = convertValue(value->get(i), value->getType() != DT_ANY);
        else stored[i] = getType() == DT_ANY || i == 0 ? single : single->getValue();   // typed: one copy per key
    }
    std::vector<INDEX> positions;
    keys_->insertAll(*key, positions);
    values_.resize(keys_->size());
    for (INDEX i = 0; i < n; ++i) values_[positions[i]] = stored[i];
    return true;
}

bool Dictionary::set(const std::string& key, const ConstantSP& value) { return set(new String(key), value); }

ConstantSP Dictionary::getMember(const ConstantSP& given) const {
    if (!given) return Expression::void_;
    if (given->isVector() && !given->isArrayVector()) return getMembers(given);
    refuseBoolKey(*given, getKeyType());
    // A time of another unit is read as `in` looks it up: the same moment, and one the keys' unit
    // can't hold (10:00 among days) is simply not there, as `d[2.5]` among INT keys is not.
    if (temporalUnitsDiffer(getKeyType(), given->getType())) {
        std::vector<char> unheld;
        const ConstantSP moment = momentsAsElements(getKeyType(), given, unheld);
        if (unheld[0]) return Expression::void_;
        const INDEX pos = keys_->find(*moment);
        return pos < 0 ? Expression::void_ : values_[pos];
    }
    ConstantSP key = temporalOfOtherType(*given) ? keyOf(given) : given;
    if (numberOfOtherKind(*key)) {
        key = equalKeyOf(key);
        if (!key) return Expression::void_;
    }
    INDEX pos = keys_->find(*key);
    return pos < 0 ? Expression::void_ : values_[pos];
}

// A number read among keys of another number type finds the key it equals, as `in` and `==` judge
// it: 2.0 and decimal32(2, 1) find 2, decimal64(2.5, 3) finds the DOUBLE 2.5.
bool Dictionary::numberOfOtherKind(const Constant& key) const {
    return key.isScalar() && seekAsEquals(key.getCategory(), getKeyType());
}

ConstantSP Dictionary::equalKeyOf(const ConstantSP& key) const {
    std::vector<char> unheld;
    ConstantSP equal = numbersAsElements(key, getKeyCategory() == FLOATING, unheld);
    return unheld[0] ? ConstantSP() : equal;
}

// Several keys read at once, as a write of several takes them: the keys converted or refused as a
// write's are, the values in key order, a null for a key that is not there.
ConstantSP Dictionary::getMembers(const ConstantSP& given) const {
    const ConstantSP key = keyOf(given);
    if (key->getType() != DT_VOID && !keys_->accepts(*key))
        throw RuntimeException("The key type of the dictionary is " + Util::getDataTypeString(getKeyType()) +
                               "; a key of type " + Util::getDataTypeString(key->getType()) + " can't be used.");
    const INDEX n = key->size();
    VectorSP out = getType() == DT_SYMBOL ? Util::createSymbolVector(valueSymbolBase_, 0, n)
                                          : Util::createVector(getType(), 0, n, true, valueScale_);
    if (!out) throw RuntimeException("Can't build values of type " + Util::getDataTypeString(getType()) + ".");
    INDEX pos[Util::BUF_SIZE];
    bool missing = false;
    for (INDEX start = 0; start < n; start += Util::BUF_SIZE) {
        const int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - start));
        keys_->findAll(*key, start, len, pos);
        for (int i = 0; i < len; ++i) {
            bool ok;
            if (getType() == DT_ANY) {
                ok = out->resize(start + i + 1);
                if (ok && pos[i] >= 0) ok = out->set(start + i, values_[pos[i]]);
            } else if (pos[i] < 0) {
                ok = out->resize(start + i + 1);
                missing = true;
            } else {
                ok = out->append(values_[pos[i]]);
            }
            if (!ok) throw RuntimeException("Can't build the values of the keys read.");
        }
    }
    if (missing) out->setContainsNull(true);
    return out;
}

ConstantSP Dictionary::getMember(const std::string& key) const {
    String text(key);
    INDEX pos = keys_->find(text);
    return pos < 0 ? Expression::void_ : values_[pos];
}

bool Dictionary::contains(const ConstantSP& key) const { return key && keys_->find(*key) >= 0; }

bool Dictionary::contain(const ConstantSP& target, const ConstantSP& result) const {
    if (target && !target->isArrayVector()) refuseBoolKey(*target, getKeyType());
    // Bytes looked for among texts are held to the keys' UTF-8 rule, as a write of them is.
    if (target && target->getType() == DT_BLOB && (getKeyType() == DT_STRING || getKeyType() == DT_SYMBOL))
        keys_->storable(target);
    if (target && !target->isArrayVector() && temporalOfOtherType(*target))
        return keys_->containInto(keyOf(target), result);
    if (target && numberOfOtherKind(*target)) {
        const ConstantSP whole = equalKeyOf(target);
        if (!whole) {
            result->setBool(false);
            return true;
        }
        return keys_->containInto(whole, result);
    }
    return keys_->containInto(target, result);
}

ConstantSP Dictionary::keys() const { return keys_->toVector(); }

ConstantSP Dictionary::values() const {
    INDEX n = size();
    VectorSP out = getType() == DT_SYMBOL ? Util::createSymbolVector(valueSymbolBase_, 0, n)
                                          : Util::createVector(getType(), 0, n, true, valueScale_);
    if (!out) throw RuntimeException("Can't build the values of type " + Util::getDataTypeString(getType()) + ".");
    if (getType() == DT_ANY) {
        out->resize(n);
        for (INDEX i = 0; i < n; ++i) out->set(i, values_[i]);
        return out;
    }
    for (INDEX i = 0; i < n; ++i)
        if (!out->append(values_[i])) throw RuntimeException("Can't build the values of the dictionary.");
    return out;
}

void Dictionary::clear() {
    keys_->clear();
    values_.clear();
}

ConstantSP Dictionary::getInstance() const {
    return new Dictionary(getKeyType(), keys_->getSymbolBase(), getType(), valueSymbolBase_, ordered_, keyScale_,
                          valueScale_);
}

ConstantSP Dictionary::getValue() const {
    Dictionary* copy = new Dictionary(getKeyType(), keys_->getSymbolBase(), getType(), valueSymbolBase_, ordered_,
                                      keyScale_, valueScale_);
    ConstantSP holder(copy);
    if (size() == 0) return holder;
    std::vector<INDEX> positions;
    copy->keys_->insertAll(*keys(), positions);
    copy->values_.resize(values_.size());
    for (size_t i = 0; i < values_.size(); ++i)
        copy->values_[i] = getType() == DT_ANY ? values_[i] : values_[i]->getValue();
    return holder;
}

std::string Dictionary::getString() const {
    ConstantSP keyVector = keys();
    std::string text;
    INDEX n = size();
    for (INDEX i = 0; i < n && i < DISPLAY_LIMIT; ++i) {
        text += elementText(keyVector->get(i), false);
        text += "->";
        text += elementText(values_[i], false);
        text += '\n';
    }
    if (n > DISPLAY_LIMIT) text += "...\n";
    return text;
}

}  // namespace hcx
