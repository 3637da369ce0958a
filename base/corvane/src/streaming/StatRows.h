// Builds the engine's statistics tables one row at a time: typed columns named up front, each row
// given as scalars in column order.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "hcx/ContainerFactory.h"
#include "hcx/Table.h"
#include "hcx/Exceptions.h"
#include "hcx/Vector.h"

namespace hcx {
namespace streaming {

class StatRows {
public:
    explicit StatRows(std::vector<std::pair<std::string, DATA_TYPE>> columns) {
        for (auto& column : columns) {
            names_.push_back(column.first);
            types_.push_back(column.second);
        }
        TableSP shape(Util::createTable(names_, types_, 0, 4));
        for (INDEX i = 0; i < shape->columns(); ++i) columns_.push_back(shape->getColumn(i));
    }

    void add(const std::vector<ConstantSP>& row) {
        if (row.size() != columns_.size()) throw RuntimeException("A statistics row has the wrong number of values.");
        for (size_t i = 0; i < row.size(); ++i)
            if (!static_cast<Vector&>(*columns_[i]).append(row[i])) throw RuntimeException("A statistics value is of the wrong type: " + names_[i]);
    }

    TableSP table() const { return TableSP(Util::createTable(names_, columns_)); }

private:
    std::vector<std::string> names_;
    std::vector<DATA_TYPE> types_;
    std::vector<ConstantSP> columns_;
};

}  // namespace streaming
}  // namespace hcx
