// The crypto accounts' layouts: the trade rows their simulator engines report, the simulator's
// dummy input tables, and the rows of the accounts' result and real-time tables (every row carries
// the account's type, so the rows of three accounts can share a table).
#pragma once

#include <vector>

#include "backtest/CryptoOrders.h"
#include "backtest/BacktestConstants.h"
#include "hcx/Field.h"
#include "hcx/Schema.h"
#include "hcx/Table.h"

namespace hcx {
namespace BacktestPlugin {

// The largest price a DECIMAL128 of 8 places holds (a little below 2^127 / 1e8): a DOUBLE price given
// beyond it is refused by the price rule, naming column, row and value, not as a column of a wrong type.
constexpr double MAX_DECIMAL_PRICE = 1.7e30;

// Position, daily position and equity rows: gCryptocurrency*Fields of BacktestConstants.h.

// The eleven trade-row fields the simulator reports, `label` last.
extern const std::vector<Field> tradeDetailSchema;
// The five queue-position fields.
extern const std::vector<Field> tradeDetailExtraSchema;

extern const std::vector<Field> gCryptocurrencyTradeDetailFields;

// The simulator's dummy quotation table for a quotation type, and its user-order table.
std::vector<Field> cryptoQuotationFields(QuotationType quotationType);
extern const std::vector<Field> cryptoUserOrderFields;

// An empty table of a field list (DECIMAL128 at scale 8, array fields as array vectors).
TableSP emptyTableOf(const std::vector<Field>& fields, const std::string& name);

}  // namespace BacktestPlugin
}  // namespace hcx
