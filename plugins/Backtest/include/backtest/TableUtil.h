// Table and dictionary helpers of the engines: appending rows to result and real-time tables,
// checking users' tables, filling and copying dictionaries, and cutting quotation tables into
// columns, per-symbol row dictionaries or per-symbol row selections (views, never copies).
#pragma once

#include <string>
#include <vector>

#include "hcx/Dictionary.h"
#include "hcx/SubTable.h"
#include "hcx/Table.h"

namespace hcx {
namespace BacktestPlugin {

void appendTableCols(const TableSP& table, std::vector<ConstantSP> cols);
void appendTable(const TableSP& target, const TableSP& rows);
// A missing or null target drops the rows: the user may not have set that table.
void appendRealtimeTable(const TableSP& target, const TableSP& rows);
// With withAccount the account name goes in as the second column.
void appendRealtimeCols(const TableSP& target, std::vector<ConstantSP> cols, bool withAccount, std::string accountName);

void checkTableSchema(const TableSP& table, const std::vector<DATA_TYPE>& types, const std::string& name);
void checkRealtimeTableSchema(const TableSP& userTable, const TableSP& schemaTable, const std::string& name,
                              bool withAccount);
// An indicator table is held to its metrics' types, a decimal to its scale too.
void checkIndicatorTableSchema(const TableSP& userTable, const TableSP& schemaTable, const std::string& name);
// Its column names alone, for metrics whose types are known only once data computes them.
void checkIndicatorTableNames(const TableSP& userTable, const TableSP& schemaTable, const std::string& name);

void setDictionary(const DictionarySP& dict, const std::vector<ConstantSP>& keys, const std::vector<ConstantSP>& values);
void setDictionaryStr(const DictionarySP& dict, const std::vector<std::string>& keys, const std::vector<std::string>& values);
DictionarySP deppcopyDictionary(const DictionarySP& dict);
// Symbol (the "symbol" column, else column 0) -> that symbol's last row as a dictionary; a VOID
// for an empty pointer.
ConstantSP parseTableMsgToDict(const TableSP& table);
void parseTableMsgToDict(const TableSP& table, const DictionarySP& dict);

std::vector<ConstantSP> splitTableCols(const TableSP& table);
// The rows whose symbol equals `symbol`, ascending.
SubTableSP getSubTableFilterBySymbol(const TableSP& table, const ConstantSP& symbolColumn, const std::string& symbol);
// The rows whose INT column `column` holds `value`, ascending; none when the table lacks the column.
std::vector<int> rowsWhereIntColumnIs(const TableSP& table, const std::string& column, int value);
// Those rows as a view of the table.
SubTableSP rowsWhereIntColumnIsView(const TableSP& table, const std::string& column, int value);
// The last row of each symbol (column 0), by symbol.
SubTableSP filterTable(const TableSP& table, ConstantSP& indexVector, bool saveIndex);
// As filterTable; previousRows gets each symbol's row before its last (its only row when single).
SubTableSP filterTableWithIndicator(const TableSP& table, ConstantSP& indexVector, bool saveIndex, TableSP& previousRows);

}  // namespace BacktestPlugin
}  // namespace hcx
