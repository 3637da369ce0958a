// Symbol, account and order helpers shared by the engines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backtest/BacktestTypes.h"
#include "hcx/Table.h"

namespace hcx {
namespace BacktestPlugin {

bool isETFSymbol(const std::string& symbol);
// Shanghai or not; refuses symbols without a dot and unknown markets (Beijing too when strict).
bool isXSHGSymbol(const std::string& symbol, bool strict);
// Why a stock symbol can never trade (no exchange, or one that is none of XSHG, XSHE and XBJE),
// in isXSHGSymbol's words; null for a symbol that can.
const char* stockVenueRefusal(std::string_view symbol);
// Why a symbol given to a stock account (a position, the universe) names nothing its quotations can
// carry, with the text the quotation door refuses such a row with; "" for one they can. Such a
// position would be held at its last price all run and never sold; such a universe drops every quote.
std::string unquotableStockSymbolText(std::string_view symbol);
std::string getAccountString(const Strategy& strategy, bool allowOther, bool plural);
// A new accepted order with the next id of the engine's counter.
GeneralOrderInfo constructOrder(long long& nextOrderId, const std::string& symbol, long long time, int orderType,
                                long long qty, double price, int direction, const std::string& label,
                                const std::string& account);
// Snapshot schemas get the columns of the bar built from snapshots.
void addCallbackForFrequencyFields(int callbackForSnapshot, std::vector<std::string>& names, std::vector<DATA_TYPE>& types);
// Security reference columns read get the option-adjustment ones when the table has "exDate"
// (their types are the reference declaration's).
void checkAdjustSecuInfo(const ObjectPtr<Table>& securityTable, std::vector<std::string>& names);
// A symbol's bar, while bars are built from snapshots, is its latest snapshot row.
void updateBarMap(SnapshotMode& mode, long long rowIndex, const std::string& symbol);

}  // namespace BacktestPlugin
}  // namespace hcx
