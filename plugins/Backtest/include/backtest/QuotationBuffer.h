// The quotation columns an engine accepts, fixed when it is built, and the checks every appended
// quotation table passes before the engine reads it.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "backtest/BacktestConfig.h"
#include "backtest/BacktestTypes.h"
#include "hcx/Table.h"

namespace hcx {
namespace BacktestPlugin {

// The symbol, time and trading-day columns of an appended table; the last may be empty.
struct QuotationColMap {
    ConstantSP symbolColumn;
    ConstantSP timeColumn;
    ConstantSP tradingDayColumn;
};

struct QuotationBuffer {
    int sourceTypeIndex = -1;
    std::vector<std::string> names;
    std::vector<DATA_TYPE> types;  // SYMBOL stored as STRING
    std::vector<std::string> extraNames;
    std::vector<DATA_TYPE> extraTypes;
    std::unordered_map<std::string, int> columnPositions;
    std::vector<std::string> appendedNames;
    std::vector<int> appendedTypes;
    int count = 0;
    // The CFETS bond quote schema, which may also arrive in the older column order.
    bool oldBondLayout = false;

    void setSchema(const std::vector<std::string>& columnNames, const std::vector<DATA_TYPE>& columnTypes,
                   bool oldLayout);
    // The stock and credit-account engines' schema (tick data type 0 goes elsewhere).
    void setStockSchema(const BacktestConfig& config, const SnapshotMode& mode);
    // Throws at the first column that does not fit; by name, columns beyond the schema and any order
    // are allowed; by position, the count must match (or be at least `count` with allowExtra).
    void checkQuotationValid(const TableSP& table, bool allowExtra, bool byName);
};

// Raises "[PLUGIN::BACKTEST] Invalid data type of column <name>, should be <type>." when a column
// found by name does not have the type the engine reads (a SYMBOL column fits STRING).
void checkQuotationColumnType(const std::string& name, DATA_TYPE actual, DATA_TYPE expected);

void setStockQuotationBuffer(int dataType, const SnapshotMode& mode, QuotationBuffer& buffer);
void setFutureQuotationBuffer(int dataType, const SnapshotMode& mode, QuotationBuffer& buffer);
void setOptionQuotationBuffer(int dataType, bool jit, const SnapshotMode& mode, QuotationBuffer& buffer);
void setBondQuotationBuffer(int dataType, QuotationBuffer& buffer, BOND_TYPE bondType, bool fromCreateBacktester);
void setMultiQuotationBuffer(Strategy group, int dataType, bool jit, const SnapshotMode& mode, QuotationBuffer& buffer);

// Finds the symbol, time and trading-day columns of the table just checked against `buffer`.
QuotationColMap parseQuotationColMap(const std::vector<ConstantSP>& columns, Strategy group, QuotationBuffer& buffer,
                                     bool byName, bool isSnapshot, bool isBar, bool isTick, BOND_TYPE bondType);

// An empty table with the names and types of `table`.
TableSP getEmptyQuotationSchema(const TableSP& table);

}  // namespace BacktestPlugin
}  // namespace hcx
