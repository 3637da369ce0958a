/*
 * Builds the table of tick rows a strategy receives. With nothing carried it returns the view and
 * leaves carriedUsed as it was.
 */
#include "StockTick/CarriedTickRows.h"

#include "backtest/TableUtil.h"
#include "backtest/engine/EngineRecords.h"
#include "hcx/SubTable.h"

namespace hcx {
namespace BacktestPlugin {

TableSP selectTickRows(const TableSP& table, const VectorSP& rows, const TableSP& carried, bool& carriedUsed) {
    TableSP view = new SubTable(table, asType<Vector>(rows->getValue()));
    if (carried.isNull() || carried->rows() == 0) return view;
    // Appends to a copy, so the carried buffer keeps its own rows.
    TableSP joined = asType<Table>(carried->getValue());
    appendTable(joined, view);
    carriedUsed = true;
    return joined;
}

}  // namespace BacktestPlugin
}  // namespace hcx
