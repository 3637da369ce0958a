/*
 * Splits a text stream's tick table by message kind in one pass, collecting row numbers and
 * wrapping them as two views. Kinds 0, 1, 0, 2 give entrust rows 0 and 2, trade rows 1 and 3.
 */
#include "StockTick/TickKindRows.h"

#include <algorithm>

#include "hcx/Exceptions.h"
#include "hcx/SubTable.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {

void splitEntrustTradeRows(const TableSP& ticks, int kindColumn, TableSP& entrustRows, TableSP& tradeRows) {
    // The range test comes first, so the type is never asked of a column that does not exist.
    if (kindColumn < 0 || kindColumn >= ticks->columns() || ticks->getColumnType(kindColumn) != DT_INT)
        throw RuntimeException("[PLUGIN::BACKTEST] The message-kind column of the ticks must be INT.");
    constexpr int BLOCK = 1024;
    ConstantSP kinds = ticks->getColumn(kindColumn);
    VectorSP entrust(Util::createVector(DT_INT, 0)), trade(Util::createVector(DT_INT, 0));
    int buffer[BLOCK];
    const INDEX rows = ticks->size();
    for (INDEX start = 0; start < rows; start += BLOCK) {
        const int count = std::min<INDEX>(BLOCK, rows - start);
        // Read through the returned pointer, not `buffer`, which the column may leave unused when
        // it can point into its own storage.
        const int* values = kinds->getIntConst(start, count, buffer);
        for (int i = 0; i < count; ++i) {
            const INDEX row = start + i;
            (values[i] == 0 ? entrust : trade)->appendInt(&row, 1);
        }
    }
    entrustRows = TableSP(new SubTable(ticks, entrust));
    tradeRows = TableSP(new SubTable(ticks, trade));
}

}  // namespace BacktestPlugin
}  // namespace hcx
