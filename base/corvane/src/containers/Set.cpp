/*
 * Keeps the distinct values of one type in a KeyTable and presents them as a set constant. Changes
 * and lookups go straight to the table, while copying and printing read the members back as a
 * vector through keys().
 */
#include "hcx/Set.h"

#include "KeyTable.h"
#include "hcx/ContainerText.h"
#include "hcx/TypeNames.h"
#include "hcx/VectorFactory.h"

namespace hcx {

Set::Set(DATA_TYPE type, const SymbolBaseSP& symbolBase, INDEX capacity)
    : Constant(DF_SET, type, Util::getCategory(type), false), keys_(new KeyTable(type, symbolBase)) {
    if (capacity > 0) keys_->reserve(capacity);
}

Set::~Set() = default;

bool Set::append(const ConstantSP& given) {
    // A null value, or one the table doesn't accept, is refused before anything is inserted.
    if (!given || !keys_->accepts(*given)) return false;
    const ConstantSP value = keys_->storable(given);
    if (value->isScalar()) {
        keys_->insert(*value);
    } else {
        // insertAll reports a position for its keys, which is not needed here.
        std::vector<INDEX> positions;
        keys_->insertAll(*value, positions);
    }
    // True means the value was acceptable, not that it was new: what the inserts found is not
    // looked at.
    return true;
}

bool Set::contains(const ConstantSP& key) const { return key && keys_->find(*key) >= 0; }

bool Set::contain(const ConstantSP& target, const ConstantSP& result) const {
    return keys_->containInto(target, result);
}

ConstantSP Set::keys() const { return keys_->toVector(); }
void Set::clear() { keys_->clear(); }
SymbolBaseSP Set::getSymbolBase() const { return keys_->getSymbolBase(); }
INDEX Set::size() const { return keys_->size(); }
// Symbol members are reported as DT_INT, the raw form of a symbol.
DATA_TYPE Set::getRawType() const { return getType() == DT_SYMBOL ? DT_INT : getType(); }

ConstantSP Set::getInstance() const { return new Set(getType(), keys_->getSymbolBase(), 0); }

ConstantSP Set::getValue() const {
    // The copy is made over the same symbol base and sized for the members before they are
    // appended in one go.
    Set* copy = new Set(getType(), keys_->getSymbolBase(), size());
    ConstantSP holder(copy);
    if (size() > 0) copy->append(keys());
    return holder;
}

std::string Set::getString() const {
    ConstantSP members = keys();
    std::string text = "set(";
    INDEX n = members->size();
    for (INDEX i = 0; i < n && i < DISPLAY_LIMIT; ++i) {
        if (i) text += ',';
        text += elementText(members->get(i), false);
    }
    if (n > DISPLAY_LIMIT) text += ",...";
    return text + ")";
}

std::string Set::getScript() const { return getString(); }

}  // namespace hcx
