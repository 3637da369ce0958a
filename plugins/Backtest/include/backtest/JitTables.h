// Quotation and indicator rows as pooled JIT instances: the pools only grow and their instances are
// overwritten by each conversion, so a steady run allocates no instances.
#pragma once

#include <string>
#include <vector>

#include "backtest/JitClasses.h"
#include "hcx/Dictionary.h"
#include "hcx/Table.h"

namespace hcx {
namespace BacktestPlugin {

// Fills bySymbol with symbol (column 0) -> the instance of its row, pool entry r holding row r; a
// later row of the same symbol replaces the earlier entry. Every column is read in blocks of 1024
// rows and assigned to the attribute of the same position: a number column into a DOUBLE or FLOAT
// attribute read as that type (decimal fractions and nulls kept), any other by its own type. The
// pool grows to the row count.
void fillInstancesOfClass(const TableSP& table, std::vector<JITInstanceSP>& pool, const HalcyraClassSP& cls,
                          Dictionary& bySymbol);
// The same into a new dictionary.
DictionarySP convertEngineTableToDictOfClass(TableSP table, std::vector<JITInstanceSP>& pool, HalcyraClassSP& cls);

// cls becomes a class with one attribute per column of indicatorTable (null defaults; number columns
// as DOUBLE attributes, as the indicator output layout declares them), and pool
// gets 1024 more instances of it.
void prepareIndicatorJIT(HalcyraClassSP& cls, const std::string& className, TableSP& indicatorTable,
                         std::vector<JITInstanceSP>& pool);

}  // namespace BacktestPlugin
}  // namespace hcx
