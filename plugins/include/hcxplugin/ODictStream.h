// hcx::ODictStream: fills one dictionary, keyed by the fields' names, one typed value after
// another. The dictionary and the value list hold the same scalars, so the owner rewinds and
// refills the same dictionary object and earlier holders see the new values.
#pragma once

#include <string>
#include <vector>

#include "hcx/ContainerFactory.h"
#include "hcx/Decimal128.h"
#include "hcx/DecimalScalar.h"
#include "hcx/Dictionary.h"
#include "hcx/Exceptions.h"
#include "hcx/Field.h"
#include "hcx/ScalarFactory.h"
#include "hcx/StringScalar.h"

namespace hcx {

class ODictStream {
public:
    explicit ODictStream(const std::vector<Field>& fields) : fields_(fields) {
        dict_ = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr);
        for (const Field& field : fields_) {
            ConstantSP value = Util::createConstant(field.type, field.type == DT_DECIMAL128 ? decimal128::SCALE : 0);
            if (value.isNull()) {
                throw RuntimeException("[PLUGIN::BACKTEST] Internal error: no value of type " + std::to_string(field.type) +
                                       " for field " + field.name + ".");
            }
            values_.push_back(value);
            dict_->set(field.name, value);
        }
    }

    ODictStream& setValue(const std::string& v) {
        next().getAs<String>()->setString(v);
        return *this;
    }
    ODictStream& setValue(decimal128 v) {
        const __int128 raw = v.raw();
        next().getAs<Decimal<__int128>>()->setDecimal128(0, 1, decimal128::SCALE, &raw);
        return *this;
    }
    template <class T>
    ODictStream& operator<<(const T& v) { return setValue(v); }

    void rewind() { valueCursor_ = 0; }
    const ObjectPtr<Dictionary>& getDict() const { return dict_; }
    const std::vector<ConstantSP>& getValues() const { return values_; }

private:
    // Owners never write past the last field; doing so is our own fault, not the user's.
    const ConstantSP& next() {
        if (valueCursor_ >= values_.size()) {
            throw RuntimeException("[PLUGIN::BACKTEST] Internal error: dictionary write past its " +
                                   std::to_string(values_.size()) + " fields.");
        }
        return values_[valueCursor_++];
    }

    std::vector<Field> fields_;
    std::vector<ConstantSP> values_;
    std::size_t valueCursor_ = 0;
    ObjectPtr<Dictionary> dict_;
};

}  // namespace hcx
