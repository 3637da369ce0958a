// Quotation sources: chunked reads of at most 1024 rows, and which column fills which chunk
// array for each asset and data type.
#include <gtest/gtest.h>

#include "QuotationTestTables.h"
#include "backtest/QuotationSources.h"

using namespace bttest;

namespace {

// A source bound to a table of its schema (cell values by column and row).
template <class Source>
struct Bound {
    // Kept beside the source because binding and each later read take the same config and mode.
    BacktestConfig config;
    SnapshotMode mode;
    QuotationBuffer buffer;
    Source source;
    // Holds a reference to the bound table for as long as the fixture lives.
    TableSP table;

    // Sets only the data type and the snapshot mode. A test that needs other options, such as jit
    // or bondType, sets them before bind().
    Bound(int dataType, int callbackForSnapshot = 0) {
        config.dataType = dataType;
        mode.callbackForSnapshot = callbackForSnapshot;
    }
    // The buffer must have its schema by now, because the table is built from the buffer's names
    // and types. The extra columns come after the schema's, as a user's own columns would. Binding
    // also loads the first chunk.
    void bind(int rows, const std::vector<std::pair<std::string, int>>& extra = {}) {
        table = schemaTable(buffer, rows, extra);
        source.setDataSource(config, mode, table, buffer);
    }
    // Loads the next chunk and returns the row reached, which is the row count at the end of the
    // table.
    int next() { return source.cacheDataFromSource(config, mode); }
};

TEST(SourceCache, ReadsChunksOf1024Rows) {
    Bound<StockQuotationSource> b(3);
    setStockQuotationBuffer(3, b.mode, b.buffer);
    b.bind(2500, {{"note", DT_INT}});
    StockQuotationSource& s = b.source;
    // Recorded before any call to next(), which shows that binding alone has read rows 0 to 1023.
    std::vector<std::pair<int, int>> chunks{{s.chunkStart, s.chunkEnd}};
    while (s.chunkEnd < s.rowCount) {
        b.next();
        chunks.emplace_back(s.chunkStart, s.chunkEnd);
    }
    // The last chunk is short: 2500 - 2048 = 452 rows.
    EXPECT_EQ(chunks, (std::vector<std::pair<int, int>>{{0, 1024}, {1024, 2048}, {2048, 2500}}));
    // Row 2049 is chunk position 1.
    EXPECT_EQ(s.cache.timestamp[2049 % 1024], cellNumber(1, 2049));
    EXPECT_EQ(s.cache.close[2049 - s.chunkStart], cellDouble(5, 2049));
    // Position 451 is the last row, 2048 + 451 = 2499. The extra column has index 9, after nine
    // schema columns, so the cell holds 902499.
    EXPECT_EQ(s.extendBuf.intPtrs[0][451], static_cast<int>(cellNumber(9, 2499)));
    // At the end: an empty read.
    EXPECT_EQ(b.next(), 2500);
    EXPECT_EQ(s.chunkStart, s.chunkEnd);
    // A new table starts again at row 0.
    b.bind(3, {{"note", DT_INT}});
    EXPECT_EQ(s.chunkStart, 0);
    EXPECT_EQ(s.chunkEnd, 3);
}

TEST(SourceCache, StockSnapshotWithTradesAndBarFields) {
    Bound<StockQuotationSource> b(2, 1);
    b.buffer.setStockSchema(b.config, b.mode);
    // 1500 rows make a full chunk and a second one of 476 rows, which the trade offsets below
    // need.
    b.bind(1500, {{"score", DT_DOUBLE}});
    StockQuotationSource& s = b.source;
    // In the first chunk the position equals the row number. Row 7 has 7 % 3 + 1 = 2 array values.
    const int p = 7;
    EXPECT_EQ(s.cache.timestamp[p], cellNumber(2, p));
    EXPECT_EQ(s.cache.lastPrice[p], cellDouble(3, p));
    EXPECT_EQ(s.cache.upLimitPrice[p], cellDouble(4, p));
    EXPECT_EQ(s.cache.downLimitPrice[p], cellDouble(5, p));
    EXPECT_EQ(s.cache.totalBidQty[p], cellNumber(6, p));
    EXPECT_EQ(s.cache.totalOfferQty[p], cellNumber(7, p));
    // open, close, low, high, volume follow the trades (14 .. 18), then the user's column.
    EXPECT_EQ(s.openCache[p], cellDouble(14, p));
    EXPECT_EQ(s.closeCache[p], cellDouble(15, p));
    EXPECT_EQ(s.lowCache[p], cellDouble(16, p));
    EXPECT_EQ(s.highCache[p], cellDouble(17, p));
    EXPECT_EQ(s.volumeCache[p], cellNumber(18, p));
    EXPECT_EQ(s.extendBuf.doublePtrs[0][p], cellDouble(19, p));

    // Trades of a row: from the previous row's end (or the chunk's base) to its own end.
    auto tradesOf = [&](int position) {
        std::vector<double> prices;
        // The offsets index the flat value vector directly, and tradeEnd is exclusive.
        for (int k = s.tradeBegin(position); k < s.tradeEnd(position); ++k) prices.push_back(s.tradePriceValues->getDouble(k));
        return prices;
    };
    EXPECT_EQ(s.chunkTradeBase, 0);
    // Column 12, row 7 holds 12 * 100000 + 7 * 10 + 0.5 = 1200070.5, then 1200071.5.
    EXPECT_EQ(tradesOf(p), (std::vector<double>{levelValue(12, p, 0) + 0.5, levelValue(12, p, 1) + 0.5}));
    // Copied before the next read, which moves chunkTradeEnd on. The first chunk holds 341 * 6 + 1
    // = 2047 trades.
    const int firstChunkEnd = s.chunkTradeEnd;
    b.next();
    EXPECT_EQ(s.chunkTradeBase, firstChunkEnd);
    // Position 0 has no previous row in its chunk, so its trades must begin at the base carried
    // over from the last chunk; starting at 0 would return the trades of row 0.
    EXPECT_EQ(s.tradeBegin(0), firstChunkEnd);
    EXPECT_EQ(tradesOf(0), (std::vector<double>{levelValue(12, 1024, 0) + 0.5, levelValue(12, 1024, 1) + 0.5}));
    EXPECT_GE(s.tradePriceBuf.capacity(), 1024u);
    // Quantities are whole numbers, so the 0.5 of the double columns is absent: 13 * 100000 +
    // 10240 = 1310240.
    EXPECT_EQ(s.tradeQtyValues->getLong(s.tradeBegin(0)), static_cast<long long>(levelValue(13, 1024, 0)));
}

TEST(SourceCache, StockTicks) {
    for (int dataType : {5, 6}) {
        Bound<StockQuotationSource> b(dataType);
        // Type 6 is tested with combined quotation on, so snapshot columns follow the tick
        // columns.
        b.config.combineQuotation = dataType == 6;
        b.buffer.setStockSchema(b.config, b.mode);
        b.bind(4, {{"note", DT_INT}});
        const StockQuotationSource& s = b.source;
        const int p = 3;
        // The symbol source is numeric in tick input and so has an array of its own: column 1, row
        // 3 gives 100003.
        EXPECT_EQ(s.tickSymbolSource[p], cellNumber(1, p));
        EXPECT_EQ(s.cache.timestamp[p], cellNumber(2, p));
        EXPECT_EQ(s.sourceType[p], cellNumber(3, p));
        EXPECT_EQ(s.orderType[p], cellNumber(4, p));
        EXPECT_EQ(s.price[p], cellDouble(5, p));
        EXPECT_EQ(s.qty[p], cellNumber(6, p));
        EXPECT_EQ(s.buyNo[p], cellNumber(7, p));
        EXPECT_EQ(s.sellNo[p], cellNumber(8, p));
        EXPECT_EQ(s.direction[p], cellNumber(9, p));
        EXPECT_EQ(s.channelNo[p], cellNumber(10, p));
        EXPECT_EQ(s.seqNum[p], cellNumber(11, p));
        // The user's column comes straight after the schema: at 12 for plain ticks, and at 21 when
        // nine snapshot columns stand in between.
        const int first = dataType == 5 ? 12 : 21;
        EXPECT_EQ(s.extendBuf.intPtrs[0][p], cellNumber(first, p)) << dataType;
        if (dataType == 6) {
            EXPECT_EQ(s.cache.lastPrice[p], cellDouble(12, p));
            EXPECT_EQ(s.cache.totalOfferQty[p], cellNumber(16, p));
            EXPECT_EQ(s.bidPriceIter.position, -1);  // no level cursors on tick data
        }
    }
}

TEST(SourceCache, FuturesSnapshotsAndBars) {
    // The second argument turns on the snapshot callback mode, which adds the bar fields checked
    // at columns 15 to 19.
    Bound<FutureQuotationSource> snap(1, 1);
    setFutureQuotationBuffer(1, snap.mode, snap.buffer);
    snap.bind(3, {{"tag", DT_STRING}});
    const GeneralQuotationCache& c = snap.source.cache;
    const int p = 2;
    EXPECT_EQ(c.symbol[p]->str(), cellText("symbol", p));
    EXPECT_EQ(c.symbolSource[p]->str(), cellText("symbolSource", p));
    EXPECT_EQ(c.timestamp[p], cellNumber(2, p));
    EXPECT_EQ(c.tradingDay[p], cellNumber(3, p));
    EXPECT_EQ(c.lastPrice[p], cellDouble(4, p));
    EXPECT_EQ(c.totalOfferQty[p], cellNumber(8, p));
    // Snapshots carry high before low, while the bars below carry low before high; a swap would
    // show, since the cell values differ by column.
    EXPECT_EQ(c.high[p], cellDouble(13, p));
    EXPECT_EQ(c.low[p], cellDouble(14, p));
    EXPECT_EQ(snap.source.openCache[p], cellDouble(15, p));
    EXPECT_EQ(snap.source.volumeCache[p], cellNumber(19, p));
    EXPECT_EQ(snap.source.extendBuf.stringPtrs[0][p]->str(), cellText("tag", p));
    snap.source.nextTo(1);
    // After nextTo(1) the level cursor points at the values of row 1: 11 * 100000 + 1 * 10 + 0.5 =
    // 1100010.5.
    EXPECT_EQ(snap.source.offerPriceIter.rowData()[0], levelValue(11, 1, 0) + 0.5);

    Bound<FutureQuotationSource> bar(3);
    setFutureQuotationBuffer(3, bar.mode, bar.buffer);
    bar.bind(3, {{"note", DT_INT}});
    const GeneralQuotationCache& b = bar.source.cache;
    EXPECT_EQ(b.timestamp[p], cellNumber(2, p));
    EXPECT_EQ(b.tradingDay[p], cellNumber(3, p));
    EXPECT_EQ(b.open[p], cellDouble(4, p));
    EXPECT_EQ(b.low[p], cellDouble(5, p));
    EXPECT_EQ(b.high[p], cellDouble(6, p));
    EXPECT_EQ(b.close[p], cellDouble(7, p));
    EXPECT_EQ(b.volume[p], cellNumber(8, p));
    EXPECT_EQ(b.upLimitPrice[p], cellDouble(9, p));
    EXPECT_EQ(b.downLimitPrice[p], cellDouble(10, p));
    // Columns 0 to 10 belong to the bar schema, so the user's first column is 11.
    EXPECT_EQ(bar.source.extendBuf.intPtrs[0][p], cellNumber(11, p));
}

TEST(SourceCache, OptionColumnsFollowTheJitSchema) {
    // Each case names the column expected to fill underlyingPrice and the index of the first user
    // column.
    struct Case {
        int dataType;
        bool jit;
        int underlying;
        int firstExtended;
    };
    // With jit on, underlyingPrice moves back and more columns follow it: from 15 to 19 for
    // snapshots and from 11 to 16 for bars. User columns then start at 25 and 22, the lengths of
    // the two jit schemas.
    for (const Case& c : {Case{1, false, 15, 16}, Case{1, true, 19, 25}, Case{3, false, 11, 12}, Case{3, true, 16, 22}}) {
        Bound<OptionQuotationSource> b(c.dataType);
        b.config.jit = c.jit;
        setOptionQuotationBuffer(c.dataType, c.jit, b.mode, b.buffer);
        b.bind(2, {{"note", DT_INT}});
        const OptionQuotationSource& s = b.source;
        const std::string label = std::to_string(c.dataType) + (c.jit ? " jit" : "");
        EXPECT_EQ(s.cache.underlyingPrice[1], cellDouble(c.underlying, 1)) << label;
        EXPECT_EQ(s.extendBuf.intPtrs[0][1], cellNumber(c.firstExtended, 1)) << label;
        if (!c.jit) continue;
        // Three neighbouring columns hold the previous close, the settlement and the previous
        // settlement: 16 to 18 for snapshots, 13 to 15 for bars. The underlying price follows
        // directly.
        const int settle = c.dataType == 1 ? 16 : 13;
        EXPECT_EQ(s.prevClosePrice[1], cellDouble(settle, 1)) << label;
        EXPECT_EQ(s.settlementPrice[1], cellDouble(settle + 1, 1)) << label;
        EXPECT_EQ(s.prevSettlementPrice[1], cellDouble(settle + 2, 1)) << label;
        if (c.dataType == 3) {
            EXPECT_EQ(s.amount[1], cellDouble(9, 1));
            EXPECT_EQ(s.cache.upLimitPrice[1], cellDouble(10, 1));
            EXPECT_EQ(s.cache.downLimitPrice[1], cellDouble(11, 1));
        }
    }
}

TEST(SourceCache, MultiAssetReadsUnderlyingPriceChunkByChunk) {
    for (int dataType : {1, 3}) {
        BacktestConfig config;
        config.dataType = dataType;
        QuotationBuffer buffer;
        if (dataType == 1) buffer.setSchema(multiSnapshotQuoteNames, multiSnapshotQuoteTypes, false);
        else buffer.setSchema(multiBarQuoteNames, multiBarQuoteTypes, false);
        // The asset type is the last schema column, so the extra underlyingPrice lands right after
        // it, at 16 or 12.
        const int assetColumn = dataType == 1 ? 15 : 11;
        TableSP table = schemaTable(buffer, 1100, {{"underlyingPrice", DT_DOUBLE}});
        MultiQuotationSource s;
        s.setMultiDataSource(config, table, true, buffer);
        EXPECT_EQ(s.cache.assetType[5], cellNumber(assetColumn, 5));
        EXPECT_EQ(s.cache.underlyingPrice[5], cellDouble(assetColumn + 1, 5));
        s.cacheMultiDataFromSource(config, true);
        EXPECT_EQ(s.chunkStart, 1024);
        // The second chunk starts at row 1024, so position 1 is row 1025. An array still pointing
        // at the first chunk would give the value of row 1.
        EXPECT_EQ(s.cache.underlyingPrice[1], cellDouble(assetColumn + 1, 1025));
        EXPECT_EQ(s.cache.timestamp[1], cellNumber(2, 1025));
    }
}

TEST(SourceCache, Bonds) {
    {
        Bound<BondQuotationSource> x(2);
        // The bond type is given twice, here for the source and below for the buffer's schema, and
        // the two must agree.
        x.config.bondType = XSHG;
        setBondQuotationBuffer(2, x.buffer, XSHG, true);
        x.bind(2);
        const BondQuotationCache& c = x.source.bondCache;
        EXPECT_EQ(c.symbol[1]->str(), cellText("symbol", 1));
        EXPECT_EQ(c.msgType[1], cellNumber(2, 1));
        EXPECT_EQ(c.bidParty[1]->str(), cellText("bidParty", 1));
        EXPECT_EQ(c.askQty[1], cellNumber(15, 1));
        EXPECT_EQ(c.tradeTime[1], cellNumber(19, 1));
        EXPECT_EQ(c.tradeVolume[1], cellNumber(24, 1));
        EXPECT_EQ(c.tradeType[1], cellNumber(26, 1));
    }
    {
        Bound<BondQuotationSource> snap(2);
        setBondQuotationBuffer(2, snap.buffer, CFETS, true);
        // 1030 rows leave six for the second chunk.
        snap.bind(1030, {{"note", DT_INT}});
        BondQuotationSource& s = snap.source;
        const BondQuotationCache& c = s.bondCache;
        EXPECT_EQ(c.symbolSource[4]->str(), cellText("symbolSource", 4));
        EXPECT_EQ(c.timestamp[4], cellNumber(2, 4));
        // The ends are cumulative, so row 4 begins where row 3 ends: 1 + 2 + 3 + 1 = 7. Its first
        // bid price is 500040.5.
        EXPECT_EQ(c.bidPriceValues->getDouble(c.bidPriceEnds[3]), levelValue(5, 4, 0) + 0.5);
        EXPECT_EQ(c.askSettlTypeValues->getInt(c.askSettlTypeEnds[3]), static_cast<int>(levelValue(7, 4, 0)));
        EXPECT_EQ(c.yieldValues->size(), c.tradePriceValues->size());
        EXPECT_EQ(c.prevTradeEnd, 0);
        // Taken by value, because c is a reference to the live cache and its ends are replaced by
        // the next read.
        const int firstTradeEnd = c.tradePriceEnds[1023];
        EXPECT_EQ(c.tradeEnd, firstTradeEnd);
        EXPECT_EQ(s.extendBuf.intPtrs[0][4], cellNumber(15, 4));
        snap.next();
        // The end of the last chunk becomes the start of this one; without it the first row would
        // have no lower bound.
        EXPECT_EQ(c.prevTradeEnd, firstTradeEnd);
        EXPECT_EQ(c.prevBidEnd, firstTradeEnd);  // every array column has the same row sizes here
        // Position 5 is the last of the six rows, 1029.
        EXPECT_EQ(c.tradeEnd, c.tradePriceEnds[5]);
    }
    {
        Bound<BondQuotationSource> bar(3);
        setBondQuotationBuffer(3, bar.buffer, CFETS, true);
        bar.bind(2);
        const BondQuotationCache& c = bar.source.bondCache;
        EXPECT_EQ(c.symbolName[1]->str(), cellText("symbolName", 1));
        EXPECT_EQ(c.tradeDate[1], cellNumber(2, 1));
        EXPECT_EQ(c.tradeClean[1], cellDouble(3, 1));
        EXPECT_EQ(c.yield[1], cellDouble(6, 1));
        // A bar's volume is a double with its own array, unlike the whole-number tradeVolume
        // checked above: column 7, row 1 is 700001.5.
        EXPECT_EQ(c.barTradeVolume[1], cellDouble(7, 1));
    }
}

TEST(SourceCache, IndicatorRows) {
    QuotationBuffer buffer;
    // The indicator schema has just two columns, so the user's indicators start at index 2.
    buffer.setSchema({"symbol", "timestamp"}, {DT_STRING, DT_TIMESTAMP}, false);
    IndicatorQuotationSource s;
    // The flag tells an unused source from a bound one; binding sets it and leaves the cursor at
    // row 0.
    EXPECT_FALSE(s.isBound);
    s.setDataSource(schemaTable(buffer, 3, {{"ma", DT_DOUBLE}}), buffer);
    EXPECT_TRUE(s.isBound);
    EXPECT_EQ(s.cursor, 0);
    EXPECT_EQ(s.symbol[2]->str(), cellText("symbol", 2));
    EXPECT_EQ(s.timestamp[2], cellNumber(1, 2));
    EXPECT_EQ(s.extendBuf.doublePtrs[0][2], cellDouble(2, 2));
}

}  // namespace
