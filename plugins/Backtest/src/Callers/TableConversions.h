// Engine values and tables as JIT values and instances, for the JIT strategy caller.
#pragma once

#include <vector>

#include "backtest/JitClasses.h"
#include "hcx/Dictionary.h"
#include "hcx/Field.h"
#include "hcx/Schema.h"
#include "hcx/Table.h"
#include "hcx/VelocoreValue.h"

namespace hcx {
namespace BacktestPlugin {

// One engine value as a value cell: scalars of the JIT runtime's number kinds by value, anything
// else as a reference. A null value is marked null unless skipNullTest.
Velocore::VelocoreValue toJitValue(const ConstantSP& value, bool skipNullTest);
// One field per column, in column order; an array column gives its element type, form vector.
void getFieldsFromTable(const TableSP& table, std::vector<Field>& fields);
// Instances start .. start + n - 1 become the table rows listed in `rows` (n entries); the vector
// ends with exactly start + n instances, existing ones reused.
void getInstances(Schema& schema, std::vector<JITInstanceSP>& instances, int start, const VectorSP& rows);
// One new instance of cls per row, keyed by the row's first column; a later row of the same key
// replaces the earlier one.
DictionarySP convertEngineOutputTableToDictOfClass(const TableSP& table, const HalcyraClassSP& cls);

}  // namespace BacktestPlugin
}  // namespace hcx
