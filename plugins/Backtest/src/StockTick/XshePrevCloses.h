// The previous closes of a trading day: installed in the Shenzhen tick engine so that the handlers
// it creates afterwards take them (Shanghai handlers need none), and read for one symbol.
#pragma once

#include <string>

#include "hcx/Dictionary.h"
#include "hcx/Types.h"

namespace hcx {
class Heap;
namespace BacktestPlugin {

// The day whose closes a batch installs at its start: the current trade date, or the start date
// before the first trading day (0 or null). A later batch thus keeps the day it is in.
inline int prevCloseDateAtBatchStart(int tradeDate, int startDate) {
    return tradeDate == 0 || tradeDate == NULL_INT ? startDate : tradeDate;
}

// Installs the entry of `date` of `prevClosePrice` (trade-date text -> symbol -> close) in the
// Shenzhen engine. Nothing when no previous closes are configured; a day without an entry raises
// "[PLUGIN::BACKTEST] Can't get previous price of day <date>.".
void setXSHEPrevPrice(Heap* heap, const ConstantSP& xsheEngine, const DictionarySP& prevClosePrice, int date);

// The previous close given for `symbol` on `date`; 0 when none is given.
double givenPrevClose(const DictionarySP& prevClosePrice, int date, const std::string& symbol);

}  // namespace BacktestPlugin
}  // namespace hcx
