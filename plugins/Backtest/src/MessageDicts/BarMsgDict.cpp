// Bar messages: one cached bar row, or the indicator rows of one timestamp, into the builder's slots.
#include "MessageDicts/AccountAssetType.h"
#include "backtest/MsgDict.h"
#include "backtest/QuotationSources.h"

namespace hcx {
namespace BacktestPlugin {

// Copies one cached quotation row into the message slot at index count, then advances count so
// that the next row takes the next slot. Fixed fields go to fixed keys starting with the symbol at
// 0, and the extended columns follow from the first free key. The position argument indexes the
// cached chunk, while row is the table's row, which array columns need. Only the indicator path
// grows the slots itself; the other appends need a free slot on entry.
void BarMsgDict::appendStockBar(const QuotationSource& source, std::string_view symbol, int row, int position) {
    const GeneralQuotationCache& c = source.cache;
    setSymbol(symbol);
    value(1)->setLong(c.timestamp[position]);
    value(2)->setDouble(c.open[position]);
    value(3)->setDouble(c.low[position]);
    value(4)->setDouble(c.high[position]);
    value(5)->setDouble(c.close[position]);
    value(6)->setLong(c.volume[position]);
    value(7)->setDouble(c.upLimitPrice[position]);
    value(8)->setDouble(c.downLimitPrice[position]);
    setExtendColumns(source.extendBuf, 9, position, row);
    // Advanced last: if an extended column throws, the half-written slot stays uncounted and
    // getWrapperDict leaves it out.
    ++count;
}

// Fills keys 0 to 10 for the futures, option and mixed bars. It leaves count alone because its
// callers still have keys to write in the same slot.
void BarMsgDict::fillFutureBar(const QuotationSource& source, std::string_view symbol, int position) {
    const GeneralQuotationCache& c = source.cache;
    setSymbol(symbol);
    setString(1, c.symbolSource[position]);
    value(2)->setLong(c.timestamp[position]);
    value(3)->setInt(c.tradingDay[position]);
    value(4)->setDouble(c.open[position]);
    value(5)->setDouble(c.low[position]);
    value(6)->setDouble(c.high[position]);
    value(7)->setDouble(c.close[position]);
    value(8)->setLong(c.volume[position]);
    value(9)->setDouble(c.upLimitPrice[position]);
    value(10)->setDouble(c.downLimitPrice[position]);
}

void BarMsgDict::appendFutureBar(const QuotationSource& source, std::string_view symbol, int row, int position) {
    fillFutureBar(source, symbol, position);
    setExtendColumns(source.extendBuf, 11, position, row);
    ++count;
}

void BarMsgDict::appendOptionBar(const QuotationSource& source, std::string_view symbol, int row, int position) {
    fillFutureBar(source, symbol, position);
    // Takes key 11, which pushes the extended columns to 12, one further than for futures.
    value(11)->setDouble(source.cache.underlyingPrice[position]);
    setExtendColumns(source.extendBuf, 12, position, row);
    ++count;
}

void BarMsgDict::appendMultiBar(const MultiQuotationSource& source, std::string_view symbol, int row, int position) {
    fillFutureBar(source, symbol, position);
    const int assetType = source.cache.assetType[position];
    value(11)->setInt(assetType);
    // Recorded under the slot's index, so it has to come before count moves on.
    assetTypes[count] = assetType;
    setExtendColumns(source.extendBuf, 12, position, row);
    ++count;
}

void BarMsgDict::appendMultiBar(const QuotationSource& source, Strategy strategy, std::string_view symbol, int row,
                                int position) {
    const int assetType = accountAssetType(strategy);
    // The asset type sits in the last key, after the extended columns: a stock bar with two of
    // them uses keys 9 and 10 and has its type at 11. It is written first because the append below
    // advances count to another slot.
    value(columnCount - 1)->setInt(assetType);
    switch (assetType) {
        case 0: appendStockBar(source, symbol, row, position); return;
        case 1: appendFutureBar(source, symbol, row, position); return;
        // Only option reaches this, as accountAssetType returns 0, 1 or 2 and raises an error for
        // other strategies.
        default: appendOptionBar(source, symbol, row, position); return;
    }
}

void BarMsgDict::appendCfetsBondBar(const BondQuotationSource& source, std::string_view symbol, int row,
                                    int position) {
    const BondQuotationCache& c = source.bondCache;
    setSymbol(symbol);
    setString(1, c.symbolName[position]);
    value(2)->setLong(c.tradeDate[position]);
    value(3)->setDouble(c.tradeClean[position]);
    value(4)->setDouble(c.tradeDirty[position]);
    value(5)->setDouble(c.tradeAccruedInterest[position]);
    value(6)->setDouble(c.yield[position]);
    value(7)->setDouble(c.barTradeVolume[position]);
    setExtendColumns(source.extendBuf, 8, position, row);
    ++count;
}

// Walks the source forward with a cursor that survives between calls, so both the rows and the
// requested timestamps must come in time order. For rows at 09:31, 09:32, 09:32 and 09:33, a call
// for 09:32 skips the first, appends two messages and stops at 09:33, which waits for a later
// call.
void BarMsgDict::appendIndicatorBar(IndicatorQuotationSource& source, long long timestamp) {
    if (!source.isBound) return;
    const ExtendQuotationBuf& buf = source.extendBuf;
    while (true) {
        if (source.chunkEnd == source.chunkStart) return;
        // The cursor counts within the chunk, so a chunk from 1024 to 2048 is used up at 1024. An
        // empty chunk after the reload means the rows have run out.
        if (source.cursor >= source.chunkEnd - source.chunkStart) {
            source.cacheIndicatorFromSource();
            source.cursor = 0;
            if (source.chunkEnd == source.chunkStart) return;
        }
        const int position = source.cursor;
        const long long rowTime = source.timestamp[position];
        if (rowTime < timestamp) {
            ++source.cursor;
            continue;
        }
        if (rowTime > timestamp) return;
        // Has to precede the writes, which go to the slot at count.
        if (count == capacity) expand();
        setSymbol(source.symbol[position] == nullptr ? std::string_view() : source.symbol[position]->view());
        value(1)->setLong(rowTime);
        for (int key = 2; key < columnCount; ++key) {
            // Keys 0 and 1 are the symbol and the time, so key 2 is extended column 0.
            const int id = key - 2;
            auto info = buf.columnInfo.find(id);
            const int type = columnTypes[key];
            // Chunks are kept in separate lists by type and index counts within one list, so a
            // differing type would read another column's data.
            if (info == buf.columnInfo.end() || info->second.type != type) {
                sourceError("Invalid type extend column " + std::to_string(key) + ".");
            }
            const size_t index = static_cast<size_t>(info->second.index);
            ExtendQuotationBuf::visitColumnType(
                type, [&](auto tag) { TypeTraits<tag()>::assign(*value(key), buf.chunks<tag()>().at(index)[position]); },
                [&] { sourceError("Invalid type extend column " + std::to_string(key) + "."); });
        }
        ++count;
        ++source.cursor;
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
