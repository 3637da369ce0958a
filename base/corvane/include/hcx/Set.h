// hcx::Set: distinct keys of one type, kept in insertion order. Keys may be of any integral,
// temporal, floating, literal or 16-byte type; lookups accept keys of a compatible type (an INT key
// finds the equal LONG member).
#pragma once

#include <memory>

#include "hcx/Constant.h"

namespace hcx {

class KeyTable;

class Set : public Constant {
public:
    // Throws RuntimeException for a type that cannot be a key; Util::createSet answers null instead.
    Set(DATA_TYPE type, const SymbolBaseSP& symbolBase, INDEX capacity);
    ~Set() override;

    // Adds a scalar, or every element of a vector; false (nothing added) for keys of another kind.
    bool append(const ConstantSP& value);
    bool contains(const ConstantSP& key) const;
    // result gets true/false for a scalar target, or a BOOL vector for a vector target.
    bool contain(const ConstantSP& target, const ConstantSP& result) const override;
    // The members as a new vector, in insertion order.
    ConstantSP keys() const override;
    void clear();
    SymbolBaseSP getSymbolBase() const;

    INDEX size() const override;
    bool sizeable() const override { return true; }
    DATA_TYPE getRawType() const override;
    ConstantSP getInstance() const override;
    ConstantSP getValue() const override;
    std::string getString() const override;
    std::string getScript() const override;

private:
    std::unique_ptr<KeyTable> keys_;
};

typedef ObjectPtr<Set> SetSP;

}  // namespace hcx
