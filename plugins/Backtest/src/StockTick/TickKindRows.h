// The rows of a text stream's tick table by kind, for the entrust and trade indicators: views,
// never copies.
#pragma once

#include "hcx/Table.h"

namespace hcx {
namespace BacktestPlugin {

// The rows whose message-kind column (an INT column at `kindColumn`) is 0, and all the others, as
// views of `ticks` in row order.
void splitEntrustTradeRows(const TableSP& ticks, int kindColumn, TableSP& entrustRows, TableSP& tradeRows);

}  // namespace BacktestPlugin
}  // namespace hcx
