// Typed row reads from a table bound to an hcx::Schema: each read takes the next field of the
// current row through that field's block iterator. After the row's fields the caller moves on with
// nextRow. Reads past the row's last field give zero and touch nothing.
#pragma once

#include <iostream>
#include <string>

#include "hcx/Decimal128.h"
#include "hcx/Exceptions.h"
#include "hcx/HalcyraString.h"
#include "hcx/Schema.h"
#include "hcx/VectorIterator.h"

namespace hcx {

namespace schema_detail {

// The iterator of the next field, advanced past; null at the end of the row.
template <class E>
VectorIterator<E>* nextIterator(Schema& schema) {
    auto& iterators = schema.getIterators();
    if (iterators.empty()) std::cerr << "Table is not set" << std::endl;
    if (schema.currentIterator >= iterators.size()) return nullptr;
    HCXIterator* base = iterators[schema.currentIterator++].get();
    auto* iterator = dynamic_cast<VectorIterator<E>*>(base);
    // A read of another width than the field's is a fault of the calling engine, not of the data.
    if (iterator == nullptr) {
        throw RuntimeException("[PLUGIN::BACKTEST] Internal error: schema " + schema.getName() + " read field " +
                               std::to_string(schema.currentIterator - 1) + " as another type.");
    }
    if (iterator->cur == nullptr || static_cast<std::int64_t>(iterator->pos) >= iterator->total) return nullptr;
    return iterator;
}

template <class E, class T>
Schema& readField(Schema& schema, T& target) {
    VectorIterator<E>* iterator = nextIterator<E>(schema);
    if (iterator == nullptr) {
        target = T{};
        return schema;
    }
    if constexpr (std::is_same_v<E, HalcyraString*>) target = iterator->value()->str();
    else target = T(iterator->value());
    iterator->step();
    return schema;
}

}  // namespace schema_detail

inline Schema& operator>>(Schema& schema, int& target) { return schema_detail::readField<int>(schema, target); }
inline Schema& operator>>(Schema& schema, long long& target) { return schema_detail::readField<long long>(schema, target); }
inline Schema& operator>>(Schema& schema, double& target) { return schema_detail::readField<double>(schema, target); }
inline Schema& operator>>(Schema& schema, decimal128& target) { return schema_detail::readField<__int128>(schema, target); }
inline Schema& operator>>(Schema& schema, std::string& target) {
    return schema_detail::readField<HalcyraString*>(schema, target);
}

// Moves to the next row: the next read takes the row's first field.
inline void nextRow(Schema& schema) {
    ++schema.currentRow;
    schema.currentIterator = 0;
}

}  // namespace hcx
