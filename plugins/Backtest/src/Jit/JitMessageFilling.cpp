// Filling the next JIT message of a set from one row of a quotation source's current chunk, per
// asset and message kind: numbers straight into the attribute payloads, texts into the attribute's
// own STRING scalar, array rows as the row's vector, then the user's extra columns.
#include <string>

#include "backtest/JitMsgInstances.h"
#include "backtest/QuotationSources.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// Takes the attribute's index in the message, not the position among the extra columns. As it
// never returns, callers use it as a plain guard with no return after it.
[[noreturn]] void invalidExtendColumn(int attribute) {
    throw RuntimeException("[PLUGIN::BACKTEST] Invalid type extend column " + std::to_string(attribute) + ".");
}

// Here i counts the extra columns from 0, whatever attribute they end up in.
const ExtendColumnInfo& extendColumn(const ExtendQuotationBuf& buf, int i) {
    auto found = buf.columnInfo.find(i);
    // The standard map look-up's own text.
    if (found == buf.columnInfo.end()) throw std::out_of_range("_Map_base::at");
    return found->second;
}

// Hands back a reference, so no chunk is copied per message. An index outside 0 to size - 1 is
// refused under the attribute's number.
template <class T>
const ChunkArray<T>& listEntry(const std::vector<ChunkArray<T>>& list, int index, int attribute) {
    if (index < 0 || static_cast<size_t>(index) >= list.size()) invalidExtendColumn(attribute);
    return list[static_cast<size_t>(index)];
}

}  // namespace

// Writes the user's extra columns behind the fixed attributes. With firstAttribute 9, extra column
// 0 goes to attribute 9 and column 1 to attribute 10; a count of zero writes nothing. The two rows
// address different data: cacheRow is the position within the current chunk, tableRow the position
// within a whole bound column.
void JITMsgInstances::setExtendColumns(const ExtendQuotationBuf& buf, int firstAttribute, int cacheRow, int tableRow) {
    for (int i = 0; i < extendColumnCount; ++i) {
        const int k = firstAttribute + i;
        if (k < 0 || static_cast<size_t>(k) >= attributeTypes.size()) invalidExtendColumn(k);
        const int type = attributeTypes[static_cast<size_t>(k)];
        // Looked up once the attribute's type is known to be one an extended column takes.
        auto checkedInfo = [&]() -> const ExtendColumnInfo& {
            const ExtendColumnInfo& info = extendColumn(buf, i);
            // The store's own type must agree, or its lists would be read at a wrong index.
            if (info.type != type) invalidExtendColumn(k);
            return info;
        };
        // The tag selects the chunk list of the matching type at compile time, and the value is
        // read at cacheRow. The second handler accepts only DOUBLE_ARRAY_TYPE and reads the array
        // at tableRow, because it comes from a vector and not from a chunk.
        ExtendQuotationBuf::visitColumnType(
            type, [&](auto tag) { setValue(k, listEntry(buf.chunks<tag()>(), checkedInfo().index, k)[cacheRow]); },
            [&] {
                if (type != DOUBLE_ARRAY_TYPE) invalidExtendColumn(k);
                const int index = checkedInfo().index;
                if (index < 0 || static_cast<size_t>(index) >= buf.arrayVectors.size()) invalidExtendColumn(k);
                setArrayRow(k, buf.arrayVectors[static_cast<size_t>(index)], tableRow);
            });
    }
}

// ---- snapshots ----

void SnapshotJITMsgInstances::appendStockSnapshotHelper(const StockQuotationSource& source, std::string_view symbol,
                                                        int tableRow, int cacheRow) {
    // Fills attributes 0 to 11 only. Preparing the memory and counting the message are left to the
    // caller, which continues at attribute 12.
    const GeneralQuotationCache& c = source.cache;
    setText(0, symbol);
    // Read from the bound column and therefore at tableRow, whereas the future and bond snapshots
    // take this text from their chunk cache at cacheRow.
    setText(1, source.boundColumns[1]->getString(tableRow));
    setLong(2, c.timestamp[cacheRow]);
    setDouble(3, c.lastPrice[cacheRow]);
    setDouble(4, c.upLimitPrice[cacheRow]);
    setDouble(5, c.downLimitPrice[cacheRow]);
    setLong(6, c.totalBidQty[cacheRow]);
    setLong(7, c.totalOfferQty[cacheRow]);
    // For the array columns the attribute number is also the bound column number, so shifting one
    // layout means shifting the other.
    for (int k = 8; k <= 11; ++k) setArrayRow(k, source.boundColumns[static_cast<size_t>(k)], tableRow);
}

void SnapshotJITMsgInstances::appendStockExtraHelper(const QuotationSource& source, int cacheRow, int firstAttribute,
                                                     int tableRow) {
    // The five frequency fields push the extra columns back: with firstAttribute 12, open goes to
    // 12, close to 13, low to 14, high to 15, volume to 16, and the extra columns start at 17.
    // Without them the extra columns start at 12.
    if (hasFrequencyFields) {
        setDouble(firstAttribute, source.openCache[cacheRow]);
        setDouble(firstAttribute + 1, source.closeCache[cacheRow]);
        setDouble(firstAttribute + 2, source.lowCache[cacheRow]);
        setDouble(firstAttribute + 3, source.highCache[cacheRow]);
        setLong(firstAttribute + 4, source.volumeCache[cacheRow]);
        firstAttribute += 5;
    }
    setExtendColumns(source.extendBuf, firstAttribute, cacheRow, tableRow);
}

void SnapshotJITMsgInstances::appendStockMarginSnapshot1(const StockQuotationSource& source, std::string_view symbol,
                                                         int tableRow, int cacheRow) {
    // Memory is prepared before the first write and the count is raised after the last one. If an
    // extra column is refused with an exception, msgCount still excludes the half-written message.
    ensureMemory();
    appendStockSnapshotHelper(source, symbol, tableRow, cacheRow);
    appendStockExtraHelper(source, cacheRow, 12, tableRow);
    ++msgCount;
}

void SnapshotJITMsgInstances::appendStockMarginSnapshot2(const StockQuotationSource& source, std::string_view symbol,
                                                         int tableRow, int cacheRow) {
    ensureMemory();
    appendStockSnapshotHelper(source, symbol, tableRow, cacheRow);
    // This layout has two more array columns than appendStockMarginSnapshot1, which moves the
    // frequency fields and extra columns from 12 to 14.
    setArrayRow(12, source.boundColumns[12], tableRow);
    setArrayRow(13, source.boundColumns[13], tableRow);
    appendStockExtraHelper(source, cacheRow, 14, tableRow);
    ++msgCount;
}

void SnapshotJITMsgInstances::appendFutureSnapshot(const QuotationSource& source, std::string_view symbol, int tableRow,
                                                   int cacheRow) {
    ensureMemory();
    const GeneralQuotationCache& c = source.cache;
    setText(0, symbol);
    setText(1, c.symbolSource[cacheRow]);
    setLong(2, c.timestamp[cacheRow]);
    // The trading day has no counterpart in the stock layout, so from here on each shared field
    // sits one attribute later, the last price at 4 instead of 3.
    setInt(3, c.tradingDay[cacheRow]);
    setDouble(4, c.lastPrice[cacheRow]);
    setDouble(5, c.upLimitPrice[cacheRow]);
    setDouble(6, c.downLimitPrice[cacheRow]);
    setLong(7, c.totalBidQty[cacheRow]);
    setLong(8, c.totalOfferQty[cacheRow]);
    for (int k = 9; k <= 12; ++k) setArrayRow(k, source.boundColumns[static_cast<size_t>(k)], tableRow);
    // High comes before low here. With frequency fields the message also carries a second pair
    // from lowCache and highCache, at 17 and 18 and in the opposite order.
    setDouble(13, c.high[cacheRow]);
    setDouble(14, c.low[cacheRow]);
    appendStockExtraHelper(source, cacheRow, 15, tableRow);
    ++msgCount;
}

void SnapshotJITMsgInstances::appendCfetsBondSnapshot(const BondQuotationSource& source, std::string_view symbol,
                                                      int tableRow, int cacheRow) {
    ensureMemory();
    const BondQuotationCache& c = source.bondCache;
    setText(0, symbol);
    setText(1, c.symbolSource[cacheRow]);
    setLong(2, c.timestamp[cacheRow]);
    for (int k = 3; k <= 14; ++k) setArrayRow(k, source.boundColumns[static_cast<size_t>(k)], tableRow);
    // Calls setExtendColumns directly, so hasFrequencyFields has no effect on bond snapshots and
    // the extra columns start at 15.
    setExtendColumns(source.extendBuf, 15, cacheRow, tableRow);
    ++msgCount;
}

// Needs no tableRow: all values besides the symbol come from the chunk cache, with no array rows
// and no extra columns. The message ends at attribute 10.
void SnapshotJITMsgInstances::appendCffexBondTransaction(const BondQuotationSource& source, std::string_view symbol,
                                                         int cacheRow) {
    ensureMemory();
    const BondQuotationCache& c = source.bondCache;
    setText(0, symbol);
    setLong(1, c.timestamp[cacheRow]);
    setText(2, c.symbolName[cacheRow]);
    setLong(3, c.tradeTime[cacheRow]);
    setDouble(4, c.tradeClean[cacheRow]);
    setDouble(5, c.tradeAccruedInterest[cacheRow]);
    setDouble(6, c.tradeDirty[cacheRow]);
    setDouble(7, c.yield[cacheRow]);
    setInt(8, c.tradeVolume[cacheRow]);
    setDouble(9, c.tradeValue[cacheRow]);
    setInt(10, c.tradeType[cacheRow]);
    ++msgCount;
}

// ---- bars ----

void BarJITMsgInstances::setBarPrices(const GeneralQuotationCache& c, int cacheRow, int first) {
    // Fills seven consecutive attributes from first on. The order is open, low, high, close,
    // unlike the open, close, low, high of the snapshots' frequency fields.
    setDouble(first, c.open[cacheRow]);
    setDouble(first + 1, c.low[cacheRow]);
    setDouble(first + 2, c.high[cacheRow]);
    setDouble(first + 3, c.close[cacheRow]);
    setLong(first + 4, c.volume[cacheRow]);
    setDouble(first + 5, c.upLimitPrice[cacheRow]);
    setDouble(first + 6, c.downLimitPrice[cacheRow]);
}

void BarJITMsgInstances::appendStockBar(const QuotationSource& source, std::string_view symbol, int tableRow,
                                        int cacheRow) {
    ensureMemory();
    const GeneralQuotationCache& c = source.cache;
    setText(0, symbol);
    setLong(1, c.timestamp[cacheRow]);
    // The prices take attributes 2 to 8, hence the extra columns from 9.
    setBarPrices(c, cacheRow, 2);
    setExtendColumns(source.extendBuf, 9, cacheRow, tableRow);
    ++msgCount;
}

void BarJITMsgInstances::appendFutureBar(const QuotationSource& source, std::string_view symbol, int tableRow,
                                         int cacheRow) {
    ensureMemory();
    const GeneralQuotationCache& c = source.cache;
    setText(0, symbol);
    setText(1, c.symbolSource[cacheRow]);
    setLong(2, c.timestamp[cacheRow]);
    setInt(3, c.tradingDay[cacheRow]);
    // Symbol source and trading day move the prices to attributes 4 to 10 and the extra columns to
    // 11.
    setBarPrices(c, cacheRow, 4);
    setExtendColumns(source.extendBuf, 11, cacheRow, tableRow);
    ++msgCount;
}

void BarJITMsgInstances::appendCfetsBondBar(const BondQuotationSource& source, std::string_view symbol, int tableRow,
                                            int cacheRow) {
    ensureMemory();
    const BondQuotationCache& c = source.bondCache;
    setText(0, symbol);
    setText(1, c.symbolName[cacheRow]);
    setLong(2, c.tradeDate[cacheRow]);
    setDouble(3, c.tradeClean[cacheRow]);
    // Dirty price precedes accrued interest here, while appendCffexBondTransaction writes them the
    // other way round.
    setDouble(4, c.tradeDirty[cacheRow]);
    setDouble(5, c.tradeAccruedInterest[cacheRow]);
    setDouble(6, c.yield[cacheRow]);
    setDouble(7, c.barTradeVolume[cacheRow]);
    setExtendColumns(source.extendBuf, 8, cacheRow, tableRow);
    ++msgCount;
}

// ---- stock ticks ----

void TickJITMsgInstances::appendStockTickHelper(const StockQuotationSource& source, std::string_view symbol,
                                                int cacheRow) {
    // Fills attributes 0 to 11 for both tick layouts, without preparing memory or counting. The
    // timestamp comes from the shared cache, the other values from the source's own tick arrays.
    setText(0, symbol);
    setInt(1, source.tickSymbolSource[cacheRow]);
    setLong(2, source.cache.timestamp[cacheRow]);
    setInt(3, source.sourceType[cacheRow]);
    setInt(4, source.orderType[cacheRow]);
    setDouble(5, source.price[cacheRow]);
    setLong(6, source.qty[cacheRow]);
    setLong(7, source.buyNo[cacheRow]);
    setLong(8, source.sellNo[cacheRow]);
    setInt(9, source.direction[cacheRow]);
    setInt(10, source.channelNo[cacheRow]);
    setLong(11, source.seqNum[cacheRow]);
}

void TickJITMsgInstances::appendStockTickSnapshot1(const StockQuotationSource& source, std::string_view symbol,
                                                   int tableRow, int cacheRow) {
    // Relies on appendStockTickSnapshot having called ensureMemory, but raises msgCount itself.
    appendStockTickHelper(source, symbol, cacheRow);
    setExtendColumns(source.extendBuf, 12, cacheRow, tableRow);
    ++msgCount;
}

void TickJITMsgInstances::appendStockTickSnapshot2(const StockQuotationSource& source, std::string_view symbol,
                                                   int tableRow, int cacheRow) {
    const GeneralQuotationCache& c = source.cache;
    appendStockTickHelper(source, symbol, cacheRow);
    // Adds the market state after the tick: prices and totals at 12 to 16, array rows at 17 to 20,
    // extra columns from 21.
    setDouble(12, c.lastPrice[cacheRow]);
    setDouble(13, c.upLimitPrice[cacheRow]);
    setDouble(14, c.downLimitPrice[cacheRow]);
    setLong(15, c.totalBidQty[cacheRow]);
    setLong(16, c.totalOfferQty[cacheRow]);
    for (int k = 17; k <= 20; ++k) setArrayRow(k, source.boundColumns[static_cast<size_t>(k)], tableRow);
    setExtendColumns(source.extendBuf, 21, cacheRow, tableRow);
    ++msgCount;
}

void TickJITMsgInstances::appendStockTickSnapshot(const StockQuotationSource& source, std::string_view symbol,
                                                  int tableRow, int cacheRow, int dataType) {
    ensureMemory();
    // Type 5 selects the tick alone; any other value gets the longer layout, so the attributes of
    // the message must match the dataType passed. Both branches count the message, so it must not
    // be counted again here.
    if (dataType == 5) {
        appendStockTickSnapshot1(source, symbol, tableRow, cacheRow);
    } else {
        appendStockTickSnapshot2(source, symbol, tableRow, cacheRow);
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
