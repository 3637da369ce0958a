// hcx::Dictionary: key -> value, keeping insertion order whatever the ordered flag says. The data
// type of a dictionary is its value type; getKeyType() gives the key type.
//
// Values: an ANY dictionary stores the very object it is given, and getMember returns that object,
// so writes into it are seen by every holder. A typed dictionary stores its own copy converted to
// the value type (BOOL true into DOUBLE is 1.0). A missing key gives the nothing VOID
// Expression::void_.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hcx/Constant.h"

namespace hcx {

class KeyTable;

class Dictionary : public Constant {
public:
    // Throws RuntimeException for a key type that cannot be a key or a value type that cannot be
    // stored; Util::createDictionary answers null instead.
    Dictionary(DATA_TYPE keyType, const SymbolBaseSP& keySymbolBase, DATA_TYPE valueType,
               const SymbolBaseSP& valueSymbolBase, bool ordered, int keyScale = 0, int valueScale = 0);
    ~Dictionary() override;

    DATA_TYPE getKeyType() const;
    DATA_CATEGORY getKeyCategory() const;
    int getKeyExtraParam() const { return keyScale_; }
    int getExtraParamForType() const override { return valueScale_; }
    bool isOrdered() const { return ordered_; }

    using Constant::set;
    using Constant::get;
    using Constant::getMember;
    // A scalar key replaces or adds one entry; a vector of keys with a vector of values (or one
    // value for all) sets every pair in order. Throws RuntimeException for a key or value that
    // does not fit the dictionary's types.
    bool set(const ConstantSP& key, const ConstantSP& value) override;
    bool set(const std::string& key, const ConstantSP& value);
    ConstantSP getMember(const ConstantSP& key) const override;
    ConstantSP getMember(const std::string& key) const override;
    ConstantSP get(const ConstantSP& key) const override { return getMember(key); }
    bool contains(const ConstantSP& key) const;
    // The key as a write stores it: moved to the key type where that loses nothing (a midnight
    // TIMESTAMP for DATE keys); throws the write's RuntimeException for a scalar key of a type the
    // keys take no value of, a temporal across the date/time-of-day line, or a value they cannot
    // hold exactly. Reads from Python take it so.
    ConstantSP keyOf(const ConstantSP& given) const;
    // The values of a vector of keys, in key order, a null where a key is missing.
    ConstantSP getMembers(const ConstantSP& keys) const;
    bool contain(const ConstantSP& target, const ConstantSP& result) const override;
    ConstantSP keys() const override;
    // The values as a new vector of the value type (an ANY vector holding the stored objects).
    ConstantSP values() const override;
    void clear();

    INDEX size() const override;
    bool sizeable() const override { return true; }
    DATA_TYPE getRawType() const override { return DT_DICTIONARY; }
    ConstantSP getInstance() const override;
    // A copy: the same keys; typed values copied, ANY values shared.
    ConstantSP getValue() const override;
    std::string getString() const override;
    std::string getScript() const override { return getString(); }

private:
    // The object to store for `value`; `fresh` says the caller made it and holds no other reference.
    ConstantSP convertValue(const ConstantSP& value, bool fresh = false) const;
    // A temporal key of another unit or kind than the keys', which a lookup takes as a write does.
    bool temporalOfOtherType(const Constant& key) const;
    // A temporal key given BOOL keys, which holds no truth value.
    bool temporalAmongBools(const Constant& key) const;
    // A number read among keys of another number type (a float or decimal among integers, a
    // decimal among floats), which finds the key it equals (equalKeyOf).
    bool numberOfOtherKind(const Constant& key) const;
    // The key a number of another kind equals, as `==` judges it; null when no key can (2.5 among
    // integers, a value past LONG).
    ConstantSP equalKeyOf(const ConstantSP& key) const;

    std::unique_ptr<KeyTable> keys_;
    std::vector<ConstantSP> values_;
    SymbolBaseSP valueSymbolBase_;
    bool ordered_;
    int keyScale_;
    int valueScale_;
};

typedef ObjectPtr<Dictionary> DictionarySP;

}  // namespace hcx
