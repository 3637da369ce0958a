// The concrete quotation sources, one per asset family: which schema column goes into which chunk
// array for each data type, and what else a chunk read records (trade offsets, bond book offsets,
// the indicator cursor).
#pragma once

#include <vector>

#include "backtest/QuotationSource.h"
#include "hcx/Vector.h"

namespace hcx {
namespace BacktestPlugin {

// Stock and credit-account quotations: snapshots (data types 1, 2), bars (3, 4), ticks (5, 6).
class StockQuotationSource : public QuotationSource {
public:
    int setDataSource(const BacktestConfig& config, SnapshotMode& snapshotMode, const TableSP& table,
                      QuotationBuffer& quotationBuffer) override;
    int cacheDataFromSource(const BacktestConfig& config, SnapshotMode& snapshotMode) override;

    // The interval trades of chunk row `position` (data type 2) are the tradePrice and tradeQty
    // values from tradeBegin to tradeEnd.
    int tradeBegin(int position) const { return position == 0 ? chunkTradeBase : cache.tradeOffsets[position - 1]; }
    int tradeEnd(int position) const { return cache.tradeOffsets[position]; }

    // Tick arrays (data types 5, 6).
    ChunkArray<int> tickSymbolSource;
    ChunkArray<int> sourceType;
    ChunkArray<int> orderType;
    ChunkArray<double> price;
    ChunkArray<long long> qty;
    ChunkArray<long long> buyNo;
    ChunkArray<long long> sellNo;
    ChunkArray<int> direction;
    ChunkArray<int> channelNo;
    ChunkArray<long long> seqNum;
    // Interval trades (data type 2).
    VectorSP tradePriceValues;
    VectorSP tradeQtyValues;
    std::vector<double> tradePriceBuf;
    std::vector<long long> tradeQtyBuf;
    int chunkTradeBase = 0;
    int chunkTradeEnd = 0;

private:
    int cacheTick(const BacktestConfig& config, int n);
    int cacheSnapshot(const BacktestConfig& config, const SnapshotMode& snapshotMode, int n);
    int cacheBar(int n);
};

// Futures snapshots (data type 1) and bars (3, 4).
class FutureQuotationSource : public QuotationSource {
public:
    int setDataSource(const BacktestConfig& config, SnapshotMode& snapshotMode, const TableSP& table,
                      QuotationBuffer& quotationBuffer) override;
    int cacheDataFromSource(const BacktestConfig& config, SnapshotMode& snapshotMode) override;

protected:
    // Positions 0..14 of the futures snapshot layout, shared with the option and multi sources.
    void cacheFutureSnapshotColumns(int n);
    // Positions 0..8 of the futures bar layout.
    void cacheFutureBarHead(int n);

private:
    int cacheSnapshot(const SnapshotMode& snapshotMode, int n);
    int cacheBar(int n);
};

// Options; the configuration's jit flag chooses the schema that carries settlement prices.
class OptionQuotationSource : public FutureQuotationSource {
public:
    int setDataSource(const BacktestConfig& config, SnapshotMode& snapshotMode, const TableSP& table,
                      QuotationBuffer& quotationBuffer) override;
    int cacheDataFromSource(const BacktestConfig& config, SnapshotMode& snapshotMode) override;

    ChunkArray<double> amount;
    ChunkArray<double> prevClosePrice;
    ChunkArray<double> settlementPrice;
    ChunkArray<double> prevSettlementPrice;

private:
    int cacheSnapshot(const BacktestConfig& config, const SnapshotMode& snapshotMode, int n);
    int cacheBar(const BacktestConfig& config, int n);
};

// The multi-asset engine's unified table (futures layouts with assetType). Driven through its own
// operations: the virtual ones do nothing, as the base's.
class MultiQuotationSource : public FutureQuotationSource {
public:
    int setDataSource(const BacktestConfig& config, SnapshotMode& snapshotMode, const TableSP& table,
                      QuotationBuffer& quotationBuffer) override {
        return 0;
    }
    int cacheDataFromSource(const BacktestConfig& config, SnapshotMode& snapshotMode) override { return chunkStart; }
    int setMultiDataSource(const BacktestConfig& config, const TableSP& table, bool hasOptionAccount,
                           QuotationBuffer& quotationBuffer);
    int cacheMultiDataFromSource(const BacktestConfig& config, bool hasOptionAccount);

private:
    int cacheSnapshot(int n, bool hasOptionAccount);
    int cacheBar(int n, bool hasOptionAccount);
};

// The chunk arrays of the bond source: the XSHGBond quote layout, the CFETS snapshot (array
// columns) and the CFETS bar.
struct BondQuotationCache {
    // XSHGBond quotes, all 27 columns in order.
    StringChunk symbol;
    ChunkArray<long long> timestamp;
    ChunkArray<int> msgType;
    StringChunk symbolName;
    ChunkArray<int> bidId;
    ChunkArray<long long> bidTime;
    StringChunk bidParty;
    ChunkArray<double> bidClean;
    ChunkArray<long long> bidQty;
    ChunkArray<double> bidDirty;
    ChunkArray<double> bidYield;
    ChunkArray<int> askId;
    ChunkArray<long long> askTime;
    StringChunk askParty;
    ChunkArray<double> askClean;
    ChunkArray<long long> askQty;
    ChunkArray<double> askDirty;
    ChunkArray<double> askYield;
    ChunkArray<double> accruedInterest;
    ChunkArray<long long> tradeTime;
    ChunkArray<double> tradeClean;
    ChunkArray<double> tradeAccruedInterest;
    ChunkArray<double> tradeDirty;
    ChunkArray<double> yield;
    ChunkArray<int> tradeVolume;
    ChunkArray<double> tradeValue;
    ChunkArray<int> tradeType;
    // CFETS snapshot: symbol, timestamp as above; the array columns' values whole, and the row
    // ends of the chunk for seven of them.
    StringChunk symbolSource;
    VectorSP bidSettlTypeValues, bidQtyValues, bidPriceValues, askSettlTypeValues, askQtyValues, askPriceValues,
        tradePriceValues, tradeQtyValues, settlTypeValues, yieldValues;
    ChunkArray<int> bidSettlTypeEnds, bidQtyEnds, bidPriceEnds, askSettlTypeEnds, askQtyEnds, askPriceEnds,
        tradePriceEnds;
    // CFETS bar: symbol, symbolName, tradeClean, tradeDirty, tradeAccruedInterest, yield as above.
    ChunkArray<long long> tradeDate;
    ChunkArray<double> barTradeVolume;
    // Last row end of the current and of the previous chunk, per side.
    int bidEnd = 0, prevBidEnd = 0;
    int askEnd = 0, prevAskEnd = 0;
    int tradeEnd = 0, prevTradeEnd = 0;
};

// Bonds: strategyGroup "XSHGBond" reads the XSHGBond quotes, the CFETS groups snapshots (data types
// 1, 2) or bars.
class BondQuotationSource : public QuotationSource {
public:
    int setDataSource(const BacktestConfig& config, SnapshotMode& snapshotMode, const TableSP& table,
                      QuotationBuffer& quotationBuffer) override;
    int cacheDataFromSource(const BacktestConfig& config, SnapshotMode& snapshotMode) override;

    BondQuotationCache bondCache;

private:
    int cacheCfetsDataFromSource(const BacktestConfig& config, int n);
    int cacheCffexDataFromSource(int n);
};

// Precomputed indicator rows (symbol, timestamp, then the indicator columns as extended columns),
// sorted by timestamp and consumed by the indicator bar messages.
class IndicatorQuotationSource : public QuotationSource {
public:
    using QuotationSource::setDataSource;

    // The owning engine clears isBound before it binds a new table.
    int setDataSource(const TableSP& table, QuotationBuffer& quotationBuffer);
    int cacheIndicatorFromSource();

    int cursor = 0;  // next row to read within the chunk
    bool isBound = false;
    StringChunk symbol;
    ChunkArray<long long> timestamp;
};

}  // namespace BacktestPlugin
}  // namespace hcx
