// The futures, option and multi-asset sources: the futures layouts, and what the option and the
// unified multi-asset layouts add to them.
#include "backtest/QuotationSources.h"

#include "Sources/SourceUtil.h"

namespace hcx {
namespace BacktestPlugin {
namespace {

// Position of the first price level column in the snapshot layouts. It is handed to
// setArrayVectorIdx, and the scalar readers leave columns 9 to 12 alone.
constexpr int FIRST_LEVEL_COLUMN = 9;
constexpr int BAR_FIELD_COUNT = 5;

bool isBarData(int dataType) { return dataType == 3 || dataType == 4; }

}  // namespace

// The snapshot head shared by the futures, option and multi-asset layouts, which occupies columns
// 0 to 14. Columns 9 to 12 are skipped here, so high and low resume at 13 and 14; each caller adds
// its own columns from 15 on.
void FutureQuotationSource::cacheFutureSnapshotColumns(int n) {
    readChunk(column(0), chunkEnd, n, cache.symbol);
    readChunk(column(1), chunkEnd, n, cache.symbolSource);
    readChunk(column(2), chunkEnd, n, cache.timestamp);
    readChunk(column(3), chunkEnd, n, cache.tradingDay);
    readChunk(column(4), chunkEnd, n, cache.lastPrice);
    readChunk(column(5), chunkEnd, n, cache.upLimitPrice);
    readChunk(column(6), chunkEnd, n, cache.downLimitPrice);
    readChunk(column(7), chunkEnd, n, cache.totalBidQty);
    readChunk(column(8), chunkEnd, n, cache.totalOfferQty);
    readChunk(column(13), chunkEnd, n, cache.high);
    readChunk(column(14), chunkEnd, n, cache.low);
}

// The nine leading bar columns common to the three sources. Low comes before high here, the
// reverse of the snapshot head, so the two column lists cannot be swapped for one another. Limit
// prices are left to the callers because their positions differ.
void FutureQuotationSource::cacheFutureBarHead(int n) {
    readChunk(column(0), chunkEnd, n, cache.symbol);
    readChunk(column(1), chunkEnd, n, cache.symbolSource);
    readChunk(column(2), chunkEnd, n, cache.timestamp);
    readChunk(column(3), chunkEnd, n, cache.tradingDay);
    readChunk(column(4), chunkEnd, n, cache.open);
    readChunk(column(5), chunkEnd, n, cache.low);
    readChunk(column(6), chunkEnd, n, cache.high);
    readChunk(column(7), chunkEnd, n, cache.close);
    readChunk(column(8), chunkEnd, n, cache.volume);
}

int FutureQuotationSource::setDataSource(const BacktestConfig& config, SnapshotMode& snapshotMode,
                                         const TableSP& table, QuotationBuffer& quotationBuffer) {
    // The table has to be bound first, since the column reads that follow depend on it. The array
    // position is set once per table and not again by cacheDataFromSource.
    setQuotationCols(table, quotationBuffer, false, true);
    setArrayVectorIdx(config.dataType, FIRST_LEVEL_COLUMN);
    return cacheDataFromSource(config, snapshotMode);
}

int FutureQuotationSource::cacheDataFromSource(const BacktestConfig& config, SnapshotMode& snapshotMode) {
    const int n = nextChunkSize();
    return isBarData(config.dataType) ? cacheBar(n) : cacheSnapshot(snapshotMode, n);
}

int FutureQuotationSource::cacheSnapshot(const SnapshotMode& snapshotMode, int n) {
    cacheFutureSnapshotColumns(n);
    // Counts the columns taken by the fixed layout. With the snapshot callback on, five bar fields
    // sit at 15 to 19 and the count becomes 20, so that finishChunk does not take them for
    // additional columns.
    int first = 15;
    if (snapshotMode.callbackForSnapshot != 0) {
        cacheBarFields(first, n);
        first += BAR_FIELD_COUNT;
    }
    return finishChunk(first, n);
}

int FutureQuotationSource::cacheBar(int n) {
    cacheFutureBarHead(n);
    readChunk(column(9), chunkEnd, n, cache.upLimitPrice);
    readChunk(column(10), chunkEnd, n, cache.downLimitPrice);
    return finishChunk(11, n);
}

int OptionQuotationSource::setDataSource(const BacktestConfig& config, SnapshotMode& snapshotMode,
                                         const TableSP& table, QuotationBuffer& quotationBuffer) {
    setQuotationCols(table, quotationBuffer, false, true);
    setArrayVectorIdx(config.dataType, FIRST_LEVEL_COLUMN);
    return cacheDataFromSource(config, snapshotMode);
}

int OptionQuotationSource::cacheDataFromSource(const BacktestConfig& config, SnapshotMode& snapshotMode) {
    const int n = nextChunkSize();
    return isBarData(config.dataType) ? cacheBar(config, n) : cacheSnapshot(config, snapshotMode, n);
}

int OptionQuotationSource::cacheSnapshot(const BacktestConfig& config, const SnapshotMode& snapshotMode, int n) {
    cacheFutureSnapshotColumns(n);
    // The fixed width depends on two settings. Without jit it is 16, or 21 with bar fields; with
    // jit it is 25, or 30 with bar fields. The bar fields follow directly after the fixed part, so
    // first must be final before cacheBarFields is called.
    int first = 16;
    if (config.jit) {
        // signal (15) and the Greeks (20..24) are read by the messages, not cached.
        readChunk(column(16), chunkEnd, n, prevClosePrice);
        readChunk(column(17), chunkEnd, n, settlementPrice);
        readChunk(column(18), chunkEnd, n, prevSettlementPrice);
        readChunk(column(19), chunkEnd, n, cache.underlyingPrice);
        first = 25;
    } else {
        // Without jit the underlying price sits at 15 instead of 19, and the previous close and
        // settlement chunks are not refreshed.
        readChunk(column(15), chunkEnd, n, cache.underlyingPrice);
    }
    if (snapshotMode.callbackForSnapshot != 0) {
        cacheBarFields(first, n);
        first += BAR_FIELD_COUNT;
    }
    return finishChunk(first, n);
}

int OptionQuotationSource::cacheBar(const BacktestConfig& config, int n) {
    cacheFutureBarHead(n);
    // The two bar layouts part after column 8. The jit one inserts amount at 9, which moves both
    // limit prices up by one, and places the underlying price at 16 instead of 11. Reading one
    // layout with the other's positions would put amounts into the upper limit price.
    if (!config.jit) {
        readChunk(column(9), chunkEnd, n, cache.upLimitPrice);
        readChunk(column(10), chunkEnd, n, cache.downLimitPrice);
        readChunk(column(11), chunkEnd, n, cache.underlyingPrice);
        return finishChunk(12, n);
    }
    readChunk(column(9), chunkEnd, n, amount);
    readChunk(column(10), chunkEnd, n, cache.upLimitPrice);
    readChunk(column(11), chunkEnd, n, cache.downLimitPrice);
    readChunk(column(13), chunkEnd, n, prevClosePrice);
    readChunk(column(14), chunkEnd, n, settlementPrice);
    readChunk(column(15), chunkEnd, n, prevSettlementPrice);
    readChunk(column(16), chunkEnd, n, cache.underlyingPrice);
    // The jit layout spans 22 columns although column 12 and columns 17 to 21 are not cached here;
    // they still have to be counted.
    return finishChunk(22, n);
}

// Unlike the futures and option sources, which pass false, this one tells setQuotationCols whether
// an option account exists. The same flag has to go to the later caching calls, as it decides
// whether the underlying price is bound.
int MultiQuotationSource::setMultiDataSource(const BacktestConfig& config, const TableSP& table,
                                             bool hasOptionAccount, QuotationBuffer& quotationBuffer) {
    setQuotationCols(table, quotationBuffer, hasOptionAccount, true);
    setArrayVectorIdx(config.dataType, FIRST_LEVEL_COLUMN);
    return cacheMultiDataFromSource(config, hasOptionAccount);
}

int MultiQuotationSource::cacheMultiDataFromSource(const BacktestConfig& config, bool hasOptionAccount) {
    const int n = nextChunkSize();
    return isBarData(config.dataType) ? cacheBar(n, hasOptionAccount) : cacheSnapshot(n, hasOptionAccount);
}

int MultiQuotationSource::cacheSnapshot(int n, bool hasOptionAccount) {
    cacheFutureSnapshotColumns(n);
    readChunk(column(15), chunkEnd, n, cache.assetType);
    const int start = finishChunk(16, n);
    // The multi-asset layout has no fixed underlying price column, so the price comes from the
    // extended columns. Only the pointer is set: the data stays owned by extendBuf, and the
    // pointer is fetched anew for each chunk, after finishChunk. An option account without a
    // registered double underlyingPrice column ends in the missing column error.
    if (hasOptionAccount) cache.underlyingPrice.data = extendBuf.getUnderlyingPtr(extendBuf.underlyingPriceId);
    return start;
}

int MultiQuotationSource::cacheBar(int n, bool hasOptionAccount) {
    cacheFutureBarHead(n);
    readChunk(column(9), chunkEnd, n, cache.upLimitPrice);
    readChunk(column(10), chunkEnd, n, cache.downLimitPrice);
    // Column 11 holds the asset type here, while the option bar layout without jit has the
    // underlying price there.
    readChunk(column(11), chunkEnd, n, cache.assetType);
    const int start = finishChunk(12, n);
    // Without an option account the pointer is left as it was, so underlyingPrice is meaningful
    // only when the flag is set.
    if (hasOptionAccount) cache.underlyingPrice.data = extendBuf.getUnderlyingPtr(extendBuf.underlyingPriceId);
    return start;
}

}  // namespace BacktestPlugin
}  // namespace hcx
