// The backtest types' stream operators: an order type from an argument stream, a contract type
// from a schema row, a return summary into a table row.
#pragma once

#include "backtest/BacktestTypes.h"
#include "hcxplugin/IArgStream.h"
#include "hcxplugin/OTableStream.h"
#include "hcxplugin/Schema.h"

namespace hcx {

// A read that takes no effect gives OrderType 0, not the target's earlier value.
IArgStream& operator>>(IArgStream& stream, BacktestPlugin::OrderType& target);
// Codes 0..3 are kept; any other becomes 4, with a line on stderr.
Schema& operator>>(Schema& schema, BacktestPlugin::ContractType& target);
// The fourteen statistics, into fourteen successive columns.
OTableStream& operator<<(OTableStream& stream, const BacktestPlugin::ReturnSummary& summary);

}  // namespace hcx
