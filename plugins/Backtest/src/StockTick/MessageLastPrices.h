// Last prices carried by a message of the stock feed's text streams (dataType 0): a table of
// ticks or snapshots, or a dictionary of per-symbol message dictionaries.
#pragma once

#include <functional>
#include <string>

#include "hcx/Constant.h"

namespace hcx {
namespace BacktestPlugin {

using LastPriceSink = std::function<void(const std::string& symbol, double price)>;

// Calls store(symbol, price) for every message, in order. A table gives its symbols from column 0
// and its prices from column 3, or 10 (the simulator snapshot's lastPrice) with snapshotTable, or
// 5 with useClose (the last choice wins). A dictionary's values are message dictionaries read
// under "symbol" and "close" (useClose) or "lastPrice". A null price is never a last price: the
// symbol keeps the one it had. Raises the stream's texts for a message without a symbol or price
// and for any other form.
void forEachMessageLastPrice(const ConstantSP& message, bool snapshotTable, bool useClose, const LastPriceSink& store);

}  // namespace BacktestPlugin
}  // namespace hcx
