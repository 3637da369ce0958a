// hcx::OTableStream: builds a new table for a field list by appending typed values column by
// column, one row after another. After the last column of a row the caller sets columnIndex to 0.
#pragma once

#include <string>
#include <vector>

#include "hcx/Decimal128.h"
#include "hcx/DecimalScalar.h"
#include "hcx/Exceptions.h"
#include "hcx/Schema.h"
#include "hcx/Table.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"
#include "hcx/ContainerFactory.h"

namespace hcx {

class OTableStream {
public:
    explicit OTableStream(const Schema& schema) : schema_(schema) {
        for (const Field& field : schema_.getFields()) {
            const int scale = field.type == DT_DECIMAL128 ? decimal128::SCALE : 0;
            Vector* column = field.form == DF_VECTOR
                                 ? Util::createArrayVector(static_cast<DATA_TYPE>(field.type + ARRAY_TYPE_BASE), 0, 0, 0, 0, true, scale)
                                 : Util::createVector(static_cast<DATA_TYPE>(field.type), 0, 0, true, scale);
            if (column == nullptr) {
                throw RuntimeException("[PLUGIN::BACKTEST] Internal error: no column of type " + std::to_string(field.type) +
                                       " for field " + field.name + ".");
            }
            columns.emplace_back(column);
        }
    }

    OTableStream& setValue(int v) { target()->appendInt(&v, 1); return *this; }
    OTableStream& setValue(long long v) { target()->appendLong(&v, 1); return *this; }
    OTableStream& setValue(double v) { target()->appendDouble(&v, 1); return *this; }
    OTableStream& setValue(const std::string& v) { target()->appendString(&v, 1); return *this; }
    OTableStream& setValue(const char* v) { return setValue(std::string(v)); }
    OTableStream& setValue(decimal128 v) {
        target()->append(ConstantSP(new Decimal<__int128>(decimal128::SCALE, v.raw())));
        return *this;
    }
    template <class T>
    OTableStream& operator<<(const T& v) { return setValue(v); }

    TableSP getTable() const {
        std::vector<ConstantSP> cols(columns.begin(), columns.end());
        return Util::createTable(schema_.getNames(), cols);
    }
    const Schema& getSchema() const { return schema_; }

    std::vector<VectorSP> columns;
    long long columnIndex = 0;

private:
    // The column of the next value; a row written wider than the field list is the caller's fault.
    Vector* target() {
        if (columnIndex < 0 || columnIndex >= static_cast<long long>(columns.size())) {
            throw RuntimeException("[PLUGIN::BACKTEST] Internal error: table " + schema_.getName() +
                                   " has no column " + std::to_string(columnIndex) + ".");
        }
        return columns[static_cast<std::size_t>(columnIndex++)].get();
    }

    Schema schema_;
};

}  // namespace hcx
