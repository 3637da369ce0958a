// Writers shared by the result builders: cells appended to column vectors, the refill of a
// multi-symbol table, and the one dictionary form of results.
#pragma once

#include <string>
#include <vector>

#include "backtest/TableUtil.h"
#include "hcx/Constant.h"
#include "hcx/Dictionary.h"
#include "hcx/Vector.h"

namespace hcx {
namespace BacktestPlugin {

inline Vector* asVector(const ConstantSP& column) { return static_cast<Vector*>(column.get()); }
inline void appendCell(const ConstantSP& column, int value) { asVector(column)->appendInt(&value, 1); }
inline void appendCell(const ConstantSP& column, long long value) { asVector(column)->appendLong(&value, 1); }
inline void appendCell(const ConstantSP& column, double value) { asVector(column)->appendDouble(&value, 1); }
inline void appendCell(const ConstantSP& column, const std::string& value) { asVector(column)->appendString(&value, 1); }

// A multi-symbol result: the builder's own table, holding just the given columns' rows.
inline TableSP refillTable(const TableSP& table, const std::vector<ConstantSP>& columns) {
    table->clear();
    appendTableCols(table, columns);
    return table;
}

// Results take no other dictionary or table form than these.
DictionarySP newResultDictionary();

}  // namespace BacktestPlugin
}  // namespace hcx
