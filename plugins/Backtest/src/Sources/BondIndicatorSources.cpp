// The bond source (XSHGBond quotes, CFETS snapshots and bars) and the indicator-row source.
#include "backtest/QuotationSources.h"

#include "Sources/SourceUtil.h"

namespace hcx {
namespace BacktestPlugin {
namespace {

// The values of an array column (whole), and the row ends of the chunk's rows when asked.
VectorSP arrayValues(const ConstantSP& column, const char* name) { return arrayColumn(column, name).getValueVector(); }

// Row ends are running totals over the whole value vector, not lengths. Rows holding 2, 0 and 3
// values have the ends 2, 2 and 5, so the third row covers values 2 to 4 and an empty row repeats
// the end before it.
void readRowEnds(const ConstantSP& column, const char* name, int start, int n, ChunkArray<int>& target) {
    readChunk(arrayColumn(column, name).getIndexVector(), start, n, target);
}

}  // namespace

int BondQuotationSource::setDataSource(const BacktestConfig& config, SnapshotMode& snapshotMode,
                                       const TableSP& table, QuotationBuffer& quotationBuffer) {
    setQuotationCols(table, quotationBuffer, false, true);
    // Zeroed before the first chunk is cached, because caching copies these ends into the prev
    // fields. Without this, row 0 of a new table would start at the offset where the former table
    // stopped.
    bondCache.bidEnd = bondCache.prevBidEnd = 0;
    bondCache.askEnd = bondCache.prevAskEnd = 0;
    bondCache.tradeEnd = bondCache.prevTradeEnd = 0;
    return cacheDataFromSource(config, snapshotMode);
}

// The chunk size is taken once and shared by whichever layout is read. XSHG selects the flat quote
// layout; every other bond type goes to the CFETS reader, which chooses again by dataType.
int BondQuotationSource::cacheDataFromSource(const BacktestConfig& config, SnapshotMode& snapshotMode) {
    const int n = nextChunkSize();
    return config.bondType == XSHG ? cacheCffexDataFromSource(n) : cacheCfetsDataFromSource(config, n);
}

int BondQuotationSource::cacheCfetsDataFromSource(const BacktestConfig& config, int n) {
    BondQuotationCache& c = bondCache;
    // Data types other than 1 and 2 use a flat layout of eight scalar columns. This branch returns
    // before the array ends are touched, so they keep their values from setDataSource.
    if (config.dataType != 1 && config.dataType != 2) {
        readChunk(column(0), chunkEnd, n, c.symbol);
        readChunk(column(1), chunkEnd, n, c.symbolName);
        readChunk(column(2), chunkEnd, n, c.tradeDate);
        readChunk(column(3), chunkEnd, n, c.tradeClean);
        readChunk(column(4), chunkEnd, n, c.tradeDirty);
        readChunk(column(5), chunkEnd, n, c.tradeAccruedInterest);
        readChunk(column(6), chunkEnd, n, c.yield);
        readChunk(column(7), chunkEnd, n, c.barTradeVolume);
        return finishChunk(8, n);
    }
    // The first row of a chunk has no predecessor in the cached ends, so its start is kept here.
    // If the last chunk stopped at bid value 40, prevBidEnd becomes 40 and row 0 now begins there.
    // This has to happen before the new ends are stored below.
    c.prevBidEnd = c.bidEnd;
    c.prevAskEnd = c.askEnd;
    c.prevTradeEnd = c.tradeEnd;
    readChunk(column(0), chunkEnd, n, c.symbol);
    readChunk(column(1), chunkEnd, n, c.symbolSource);
    readChunk(column(2), chunkEnd, n, c.timestamp);
    // The value vectors are taken whole while only the row ends are cut to the chunk, since the
    // ends are offsets into the full column. Copying just a slice of the values would require
    // shifting every end. Columns 6 and 10 belong to the layout but are not read here.
    c.bidSettlTypeValues = arrayValues(column(3), "bidSettlType");
    c.bidQtyValues = arrayValues(column(4), "bidQty");
    c.bidPriceValues = arrayValues(column(5), "bidPrice");
    c.askSettlTypeValues = arrayValues(column(7), "askSettlType");
    c.askQtyValues = arrayValues(column(8), "askQty");
    c.askPriceValues = arrayValues(column(9), "askPrice");
    c.tradePriceValues = arrayValues(column(11), "tradePrice");
    c.tradeQtyValues = arrayValues(column(12), "tradeQty");
    c.settlTypeValues = arrayValues(column(13), "settlType");
    c.yieldValues = arrayValues(column(14), "yield");
    readRowEnds(column(3), "bidSettlType", chunkEnd, n, c.bidSettlTypeEnds);
    readRowEnds(column(4), "bidQty", chunkEnd, n, c.bidQtyEnds);
    readRowEnds(column(5), "bidPrice", chunkEnd, n, c.bidPriceEnds);
    readRowEnds(column(7), "askSettlType", chunkEnd, n, c.askSettlTypeEnds);
    readRowEnds(column(8), "askQty", chunkEnd, n, c.askQtyEnds);
    readRowEnds(column(9), "askPrice", chunkEnd, n, c.askPriceEnds);
    // Of the four trade arrays only tradePrice has its row ends cached; none are kept for
    // tradeQty, settlType or yield.
    readRowEnds(column(11), "tradePrice", chunkEnd, n, c.tradePriceEnds);
    // An empty chunk has no last row, and n - 1 would index before the array. The ends then stay
    // as they were, equal to the prev values copied above.
    if (n > 0) {
        c.tradeEnd = c.tradePriceEnds[n - 1];
        c.bidEnd = c.bidPriceEnds[n - 1];
        c.askEnd = c.askPriceEnds[n - 1];
    }
    return finishChunk(15, n);
}

// All 27 columns are scalar, so no row ends are involved. The column numbers follow the table's
// positions, and the count given to finishChunk has to change together with them.
int BondQuotationSource::cacheCffexDataFromSource(int n) {
    BondQuotationCache& c = bondCache;
    readChunk(column(0), chunkEnd, n, c.symbol);
    readChunk(column(1), chunkEnd, n, c.timestamp);
    readChunk(column(2), chunkEnd, n, c.msgType);
    readChunk(column(3), chunkEnd, n, c.symbolName);
    readChunk(column(4), chunkEnd, n, c.bidId);
    readChunk(column(5), chunkEnd, n, c.bidTime);
    readChunk(column(6), chunkEnd, n, c.bidParty);
    readChunk(column(7), chunkEnd, n, c.bidClean);
    readChunk(column(8), chunkEnd, n, c.bidQty);
    readChunk(column(9), chunkEnd, n, c.bidDirty);
    readChunk(column(10), chunkEnd, n, c.bidYield);
    readChunk(column(11), chunkEnd, n, c.askId);
    readChunk(column(12), chunkEnd, n, c.askTime);
    readChunk(column(13), chunkEnd, n, c.askParty);
    readChunk(column(14), chunkEnd, n, c.askClean);
    readChunk(column(15), chunkEnd, n, c.askQty);
    readChunk(column(16), chunkEnd, n, c.askDirty);
    readChunk(column(17), chunkEnd, n, c.askYield);
    readChunk(column(18), chunkEnd, n, c.accruedInterest);
    readChunk(column(19), chunkEnd, n, c.tradeTime);
    readChunk(column(20), chunkEnd, n, c.tradeClean);
    readChunk(column(21), chunkEnd, n, c.tradeAccruedInterest);
    readChunk(column(22), chunkEnd, n, c.tradeDirty);
    readChunk(column(23), chunkEnd, n, c.yield);
    readChunk(column(24), chunkEnd, n, c.tradeVolume);
    readChunk(column(25), chunkEnd, n, c.tradeValue);
    readChunk(column(26), chunkEnd, n, c.tradeType);
    return finishChunk(27, n);
}

int IndicatorQuotationSource::setDataSource(const TableSP& table, QuotationBuffer& quotationBuffer) {
    setQuotationCols(table, quotationBuffer, false, true);
    const int start = cacheIndicatorFromSource();
    // Set only after the first chunk is cached, so an exception on the way does not newly mark the
    // source as bound.
    isBound = true;
    return start;
}

// Only symbol and timestamp have fixed places; the indicator columns start at position 2, which is
// the number passed to finishChunk.
int IndicatorQuotationSource::cacheIndicatorFromSource() {
    const int n = nextChunkSize();
    readChunk(column(0), chunkEnd, n, symbol);
    readChunk(column(1), chunkEnd, n, timestamp);
    return finishChunk(2, n);
}

}  // namespace BacktestPlugin
}  // namespace hcx
