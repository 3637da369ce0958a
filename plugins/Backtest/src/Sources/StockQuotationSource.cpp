/*
 * Reads the stock feed's tables chunk by chunk into the caches, with a fixed slot layout for
 * snapshots, ticks and bars. setDataSource binds a new table and loads its first chunk;
 * cacheDataFromSource then loads the next one, choosing the layout by config.dataType. Every
 * layout ends in finishChunk, given the first slot after its own columns, where the extended
 * columns begin.
 */
#include "backtest/QuotationSources.h"

#include "Sources/SourceUtil.h"

namespace hcx {
namespace BacktestPlugin {
namespace {

// Slots 8 to 11 hold the level arrays, which go through the row cursors; cacheSnapshot therefore
// passes from slot 7 to slot 12.
constexpr int FIRST_LEVEL_COLUMN = 8;
constexpr int BAR_FIELD_COUNT = 5;

}  // namespace

int StockQuotationSource::setDataSource(const BacktestConfig& config, SnapshotMode& snapshotMode,
                                        const TableSP& table, QuotationBuffer& quotationBuffer) {
    setQuotationCols(table, quotationBuffer, false, true);
    setArrayVectorIdx(config.dataType, FIRST_LEVEL_COLUMN);
    // Trade offsets count from the start of a table, so a new table must begin again at 0 before
    // its first chunk is cached.
    chunkTradeEnd = 0;
    return cacheDataFromSource(config, snapshotMode);
}

int StockQuotationSource::cacheDataFromSource(const BacktestConfig& config, SnapshotMode& snapshotMode) {
    const int n = nextChunkSize();
    switch (config.dataType) {
        case 3:
        case 4: return cacheBar(n);
        case 5:
        case 6: return cacheTick(config, n);
        default: return cacheSnapshot(config, snapshotMode, n);
    }
}

int StockQuotationSource::cacheSnapshot(const BacktestConfig& config, const SnapshotMode& snapshotMode, int n) {
    readChunk(column(2), chunkEnd, n, cache.timestamp);
    readChunk(column(3), chunkEnd, n, cache.lastPrice);
    readChunk(column(4), chunkEnd, n, cache.upLimitPrice);
    readChunk(column(5), chunkEnd, n, cache.downLimitPrice);
    readChunk(column(6), chunkEnd, n, cache.totalBidQty);
    readChunk(column(7), chunkEnd, n, cache.totalOfferQty);
    int first = 12;
    if (config.dataType == 2) {
        const FastArrayVector& prices = arrayColumn(column(12), "tradePrice");
        const FastArrayVector& qtys = arrayColumn(column(13), "tradeQty");
        // The previous chunk's last offset is where this chunk's trades begin. If the first chunk
        // has offsets 2, 2, 5, its base is 0 and its end 5, and its second row has no trades; the
        // next chunk starts from base 5.
        chunkTradeBase = chunkTradeEnd;
        tradePriceValues = prices.getValueVector();
        tradeQtyValues = qtys.getValueVector();
        if (tradePriceBuf.capacity() < static_cast<size_t>(Util::BUF_SIZE)) tradePriceBuf.reserve(Util::BUF_SIZE);
        if (tradeQtyBuf.capacity() < static_cast<size_t>(Util::BUF_SIZE)) tradeQtyBuf.reserve(Util::BUF_SIZE);
        readChunk(prices.getIndexVector(), chunkEnd, n, cache.tradeOffsets);
        // An empty chunk has no last offset to read, so the end stays where it was.
        if (n > 0) chunkTradeEnd = cache.tradeOffsets[n - 1];
        first = 14;
    }
    if (snapshotMode.callbackForSnapshot != 0) {
        cacheBarFields(first, n);
        // The bar fields sit between the fixed and the extended columns. Extended columns thus
        // start at slot 12 or 17, and at 14 or 19 when the two trade columns are present.
        first += BAR_FIELD_COUNT;
    }
    return finishChunk(first, n);
}

int StockQuotationSource::cacheTick(const BacktestConfig& config, int n) {
    readChunk(column(1), chunkEnd, n, tickSymbolSource);
    readChunk(column(2), chunkEnd, n, cache.timestamp);
    readChunk(column(3), chunkEnd, n, sourceType);
    readChunk(column(4), chunkEnd, n, orderType);
    readChunk(column(5), chunkEnd, n, price);
    readChunk(column(6), chunkEnd, n, qty);
    readChunk(column(7), chunkEnd, n, buyNo);
    readChunk(column(8), chunkEnd, n, sellNo);
    readChunk(column(9), chunkEnd, n, direction);
    readChunk(column(10), chunkEnd, n, channelNo);
    readChunk(column(11), chunkEnd, n, seqNum);
    // Type 5 ends here, with extended columns from slot 12. Type 6 goes on with prices and totals
    // in slots 12 to 16, passes over 17 to 20, and has its extended columns from 21.
    if (config.dataType != 6) return finishChunk(12, n);
    readChunk(column(12), chunkEnd, n, cache.lastPrice);
    readChunk(column(13), chunkEnd, n, cache.upLimitPrice);
    readChunk(column(14), chunkEnd, n, cache.downLimitPrice);
    readChunk(column(15), chunkEnd, n, cache.totalBidQty);
    readChunk(column(16), chunkEnd, n, cache.totalOfferQty);
    return finishChunk(21, n);
}

// Here the order is open, low, high, close, unlike cacheBarFields, which takes close second. The
// timestamp is in slot 1, not slot 2 as in the other two layouts.
int StockQuotationSource::cacheBar(int n) {
    readChunk(column(1), chunkEnd, n, cache.timestamp);
    readChunk(column(2), chunkEnd, n, cache.open);
    readChunk(column(3), chunkEnd, n, cache.low);
    readChunk(column(4), chunkEnd, n, cache.high);
    readChunk(column(5), chunkEnd, n, cache.close);
    readChunk(column(6), chunkEnd, n, cache.volume);
    readChunk(column(7), chunkEnd, n, cache.upLimitPrice);
    readChunk(column(8), chunkEnd, n, cache.downLimitPrice);
    return finishChunk(9, n);
}

}  // namespace BacktestPlugin
}  // namespace hcx
