// A quotation source: binds one appended market-data table to an engine (schema columns in schema
// order, then the user's extended columns), checks that later appends keep the first layout, and
// reads the table in chunks of at most 1024 rows into typed chunk arrays that the quotation loops
// and message builders read by chunk position (table row - chunkStart, which equals row % 1024).
#pragma once

#include <string>
#include <vector>

#include "backtest/BacktestConfig.h"
#include "backtest/BacktestTypes.h"
#include "backtest/ExtendQuotationBuf.h"
#include "backtest/QuotationBuffer.h"
#include "mes/MESUtil.h"
#include "mes/QuoteChecks.h"

namespace hcx {
namespace BacktestPlugin {

// The chunk arrays the stock, futures, option and multi-asset sources share; which schema column
// fills which member depends on the asset and data type.
struct GeneralQuotationCache {
    StringChunk symbol;
    StringChunk symbolSource;
    ChunkArray<long long> timestamp;  // timestamp, or tradeTime of bars (ms)
    ChunkArray<int> tradingDay;
    ChunkArray<double> open;
    ChunkArray<double> low;   // bar low, or snapshot lowPrice
    ChunkArray<double> high;  // bar high, or snapshot highPrice
    ChunkArray<double> close;
    ChunkArray<long long> volume;
    ChunkArray<double> upLimitPrice;
    ChunkArray<double> downLimitPrice;
    ChunkArray<int> assetType;
    ChunkArray<double> lastPrice;
    ChunkArray<long long> totalBidQty;
    ChunkArray<long long> totalOfferQty;
    ChunkArray<double> underlyingPrice;
    ChunkArray<int> tradeOffsets;  // row ends in the tradePrice array vector (stock data type 2)
};

class QuotationSource {
public:
    // Levels a block of order-book rows may carry per row on average: the intake refuses a row
    // beyond it before any row is read.
    static constexpr int LEVEL_LIMIT = MatchingEnginePlugin::kMaxQuoteLevels;

    QuotationSource();
    virtual ~QuotationSource();
    QuotationSource(const QuotationSource&) = delete;
    QuotationSource& operator=(const QuotationSource&) = delete;

    // Binds `table` and reads its first chunk; the result is that chunk's chunkStart (0). The base
    // binds nothing.
    virtual int setDataSource(const BacktestConfig& config, SnapshotMode& snapshotMode, const TableSP& table,
                              QuotationBuffer& quotationBuffer) {
        return 0;
    }
    // Reads the next chunk (empty at the end of the table) and returns its chunkStart.
    virtual int cacheDataFromSource(const BacktestConfig& config, SnapshotMode& snapshotMode) { return chunkStart; }

    // Binds the table's columns through the buffer's column map (the table was validated against
    // the schema before). All checks run before anything changes: a refused table leaves the
    // source and the buffer as they were.
    void setQuotationCols(const TableSP& table, QuotationBuffer& quotationBuffer, bool needUnderlyingPrice,
                          bool useColumnMap);
    // Snapshot data (data types 1, 2) only: attaches the level cursors to the four order-book
    // columns from `firstColumn` (bidPrice, bidQty, offerPrice, offerQty).
    void setArrayVectorIdx(int dataType, int firstColumn);
    // Moves the four level cursors forward to table row `row`.
    void nextTo(int row);
    // Releases the bound columns, keeping their count.
    void clear();

    int rowCount = 0;
    int chunkStart = 0;
    int chunkEnd = 0;
    MatchingEnginePlugin::MESUtil::HCXArrayVectorIter<double> bidPriceIter{LEVEL_LIMIT, "bid price"};
    MatchingEnginePlugin::MESUtil::HCXArrayVectorIter<double> offerPriceIter{LEVEL_LIMIT, "offer price"};
    MatchingEnginePlugin::MESUtil::HCXArrayVectorIter<long long> bidQtyIter{LEVEL_LIMIT, "bid qty"};
    MatchingEnginePlugin::MESUtil::HCXArrayVectorIter<long long> offerQtyIter{LEVEL_LIMIT, "offer qty"};
    std::vector<ConstantSP> boundColumns;
    ExtendQuotationBuf extendBuf;
    // The bar fields a snapshot schema carries when callbackForSnapshot is on.
    ChunkArray<double> openCache;
    ChunkArray<double> lowCache;
    ChunkArray<double> highCache;
    ChunkArray<double> closeCache;
    ChunkArray<long long> volumeCache;
    GeneralQuotationCache cache;

protected:
    // Rows of the next chunk: min(rows left, 1024).
    int nextChunkSize() const;
    // The bound column at `position`; a layout that does not fit the bound table is refused.
    const ConstantSP& column(int position) const;
    // open, close, low, high, volume from `first` on.
    void cacheBarFields(int first, int length);
    // Reads the extended columns (from `first`) and moves to the chunk just read.
    int finishChunk(int first, int length);
};

}  // namespace BacktestPlugin
}  // namespace hcx
