// Snapshot messages: one cached snapshot row into the message at the builder's current slot.
#include "MessageDicts/AccountAssetType.h"
#include "backtest/MsgDict.h"
#include "backtest/QuotationSources.h"

namespace hcx {
namespace BacktestPlugin {

// Fills the columns both stock layouts share, up to key 11, and leaves count alone so that the
// caller can add its own columns to the same slot. Two indexes are in play: position addresses the
// cache arrays, while row goes with the bound source columns that setByName reads.
void SnapshotMsgDict::appendStockSnapshotHelper(const QuotationSource& source, std::string_view symbol, int row,
                                                int position) {
    const GeneralQuotationCache& c = source.cache;
    setSymbol(symbol);
    setByName(1, source.boundColumns[1], row);
    value(2)->setLong(c.timestamp[position]);
    value(3)->setDouble(c.lastPrice[position]);
    value(4)->setDouble(c.upLimitPrice[position]);
    value(5)->setDouble(c.downLimitPrice[position]);
    value(6)->setLong(c.totalBidQty[position]);
    value(7)->setLong(c.totalOfferQty[position]);
    for (int key = 8; key <= 11; ++key) setByName(key, source.boundColumns[key], row);
}

// The inner call runs first: setBarFields writes from firstKey, and the key it returns is where
// the extend columns begin. firstKey must therefore be the first key the caller has not filled.
void SnapshotMsgDict::appendStockExtraHelper(const QuotationSource& source, int position, int firstKey, int row) {
    setExtendColumns(source.extendBuf, setBarFields(source, position, firstKey), position, row);
}

// Shared keys end at 11, so the bar fields start at 12.
void SnapshotMsgDict::appendStockMarginSnapshot1(const QuotationSource& source, std::string_view symbol, int row,
                                                 int position) {
    appendStockSnapshotHelper(source, symbol, row, position);
    appendStockExtraHelper(source, position, 12, row);
    // Advance last, because the setters above write to the slot that count still denotes.
    ++count;
}

// Two more bound columns take keys 12 and 13, which moves the start of the bar fields from 12 to
// 14.
void SnapshotMsgDict::appendStockMarginSnapshot2(const QuotationSource& source, std::string_view symbol, int row,
                                                 int position) {
    appendStockSnapshotHelper(source, symbol, row, position);
    setByName(12, source.boundColumns[12], row);
    setByName(13, source.boundColumns[13], row);
    appendStockExtraHelper(source, position, 14, row);
    ++count;
}

// Common part of the future, option and multi-asset layouts, up to key 14; count is left to the
// caller. The trading day at key 3 pushes the later columns one key up from the stock layout, so
// the last price sits at 4 instead of 3.
void SnapshotMsgDict::fillFutureSnapshot(const QuotationSource& source, std::string_view symbol, int row,
                                         int position) {
    const GeneralQuotationCache& c = source.cache;
    setSymbol(symbol);
    setString(1, c.symbolSource[position]);
    value(2)->setLong(c.timestamp[position]);
    value(3)->setInt(c.tradingDay[position]);
    value(4)->setDouble(c.lastPrice[position]);
    value(5)->setDouble(c.upLimitPrice[position]);
    value(6)->setDouble(c.downLimitPrice[position]);
    value(7)->setLong(c.totalBidQty[position]);
    value(8)->setLong(c.totalOfferQty[position]);
    for (int key = 9; key <= 12; ++key) setByName(key, source.boundColumns[key], row);
    value(13)->setDouble(c.high[position]);
    value(14)->setDouble(c.low[position]);
}

void SnapshotMsgDict::appendFutureSnapshot(const QuotationSource& source, std::string_view symbol, int row,
                                           int position) {
    fillFutureSnapshot(source, symbol, row, position);
    setExtendColumns(source.extendBuf, setBarFields(source, position, 15), position, row);
    ++count;
}

// The underlying price takes key 15, where a future's bar fields would start, so here they start
// at 16.
void SnapshotMsgDict::appendOptionSnapshot(const QuotationSource& source, std::string_view symbol, int row,
                                           int position) {
    fillFutureSnapshot(source, symbol, row, position);
    value(15)->setDouble(source.cache.underlyingPrice[position]);
    setExtendColumns(source.extendBuf, setBarFields(source, position, 16), position, row);
    ++count;
}

// Takes the asset type from the cache row, so one batch can mix types. No bar fields are written,
// and the extend columns follow directly at 16.
void SnapshotMsgDict::appendMultiSnapshot(const MultiQuotationSource& source, std::string_view symbol, int row,
                                          int position) {
    fillFutureSnapshot(source, symbol, row, position);
    const int assetType = source.cache.assetType[position];
    value(15)->setInt(assetType);
    // Uses count before it is advanced, so the entry matches the slot of the message being filled.
    assetTypes[count] = assetType;
    setExtendColumns(source.extendBuf, 16, position, row);
    ++count;
}

// Here the asset type comes from the strategy and selects the layout, unlike the overload that
// reads it per row.
void SnapshotMsgDict::appendMultiSnapshot(const QuotationSource& source, Strategy strategy, std::string_view symbol,
                                          int row, int position) {
    const int assetType = accountAssetType(strategy);
    // Has to precede the dispatch: the append methods advance count, and a later write would land
    // in the next slot. The type goes into the last column, whichever layout follows.
    value(columnCount - 1)->setInt(assetType);
    switch (assetType) {
        case 0: appendStockMarginSnapshot1(source, symbol, row, position); return;
        case 1: appendFutureSnapshot(source, symbol, row, position); return;
        // Any type other than 0 or 1 gets the option layout.
        default: appendOptionSnapshot(source, symbol, row, position); return;
    }
}

// Reads bondCache instead of the general cache. Keys 3 to 14 are twelve bound columns copied by
// row, so the extend columns begin at 15.
void SnapshotMsgDict::appendCfetsBondSnapshot(const BondQuotationSource& source, std::string_view symbol, int row,
                                              int position) {
    const BondQuotationCache& c = source.bondCache;
    setSymbol(symbol);
    setString(1, c.symbolSource[position]);
    value(2)->setLong(c.timestamp[position]);
    for (int key = 3; key <= 14; ++key) setByName(key, source.boundColumns[key], row);
    setExtendColumns(source.extendBuf, 15, position, row);
    ++count;
}

}  // namespace BacktestPlugin
}  // namespace hcx
