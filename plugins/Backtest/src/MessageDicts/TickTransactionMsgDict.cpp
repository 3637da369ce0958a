// Stock tick messages (data types 5 and 6) and XSHGBond transaction messages.
#include "backtest/MsgDict.h"
#include "backtest/QuotationSources.h"

namespace hcx {
namespace BacktestPlugin {

// Fills the tick columns up to key 11 for both tick layouts without advancing count. Apart from
// the timestamp, which sits in the general cache, the figures come from arrays held by the source
// itself, with the same position index for all of them.
void TickMsgDict::appendStockTickHelper(const StockQuotationSource& source, std::string_view symbol, int position) {
    setSymbol(symbol);
    value(1)->setInt(source.tickSymbolSource[position]);
    value(2)->setLong(source.cache.timestamp[position]);
    value(3)->setInt(source.sourceType[position]);
    value(4)->setInt(source.orderType[position]);
    value(5)->setDouble(source.price[position]);
    value(6)->setLong(source.qty[position]);
    value(7)->setLong(source.buyNo[position]);
    value(8)->setLong(source.sellNo[position]);
    value(9)->setInt(source.direction[position]);
    value(10)->setInt(source.channelNo[position]);
    value(11)->setLong(source.seqNum[position]);
}

// Plain tick layout: the extend columns follow the shared keys at 12.
void TickMsgDict::appendStockTickSnapshot1(const StockQuotationSource& source, std::string_view symbol, int row,
                                           int position) {
    appendStockTickHelper(source, symbol, position);
    setExtendColumns(source.extendBuf, 12, position, row);
    ++count;
}

// Adds the market state to the tick: prices and total quantities from the cache at 12 to 16, then
// bound columns at 17 to 20. The extend columns move from 12 to 21 accordingly.
void TickMsgDict::appendStockTickSnapshot2(const StockQuotationSource& source, std::string_view symbol, int row,
                                           int position) {
    const GeneralQuotationCache& c = source.cache;
    appendStockTickHelper(source, symbol, position);
    value(12)->setDouble(c.lastPrice[position]);
    value(13)->setDouble(c.upLimitPrice[position]);
    value(14)->setDouble(c.downLimitPrice[position]);
    value(15)->setLong(c.totalBidQty[position]);
    value(16)->setLong(c.totalOfferQty[position]);
    // These four are looked up by row in the bound columns, not by position in the cache.
    for (int key = 17; key <= 20; ++key) setByName(key, source.boundColumns[key], row);
    setExtendColumns(source.extendBuf, 21, position, row);
    ++count;
}

// Needs no row argument, since each value comes from the bond cache at position and no bound or
// extend columns are copied. A new column here needs a matching key in the message schema.
void TransactionMsgDict::appendBond(const BondQuotationSource& source, std::string_view symbol, int position) {
    const BondQuotationCache& c = source.bondCache;
    setSymbol(symbol);
    value(1)->setLong(c.timestamp[position]);
    setString(2, c.symbolName[position]);
    value(3)->setLong(c.tradeTime[position]);
    value(4)->setDouble(c.tradeClean[position]);
    value(5)->setDouble(c.tradeAccruedInterest[position]);
    value(6)->setDouble(c.tradeDirty[position]);
    value(7)->setDouble(c.yield[position]);
    value(8)->setInt(c.tradeVolume[position]);
    value(9)->setDouble(c.tradeValue[position]);
    value(10)->setInt(c.tradeType[position]);
    ++count;
}

}  // namespace BacktestPlugin
}  // namespace hcx
