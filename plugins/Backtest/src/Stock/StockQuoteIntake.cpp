// The stock feed's quotation rows: the strategy's message of a snapshot or bar row, the simulator
// record built from it and pushed straight into the simulator's per-symbol handler before the
// strategy sees it, the interval trades' row ends of each chunk, and the tick intake's entry.
#include <string>

#include "backtest/BacktestLog.h"
#include "backtest/StockFeedEngine.h"
#include "Engine/QuotationRows.h"
#include "StockPriceRange.h"
#include "backtest/SymbolUtil.h"
#include "hcx/ArrayVector.h"
#include "hcx/Exceptions.h"
#include "mes/MatchingEngineImp.h"
#include "mes/TradingRules.h"
#include "backtest/MessagePrefix.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

using MatchingEnginePlugin::MidLowFreqHqInfo;
using MatchingEnginePlugin::MESUtil::toScaledPrice;

constexpr int LEVELS = MatchingEnginePlugin::ExtraType::SNAPSHOT_LEVELS;
constexpr int TRADE_QTY_COLUMN = 13;

// Stock prices reach the simulator in thousandths; a null price is "no price" (0).
long long scaled(double price) { return toScaledPrice(price, 1000); }

// The steps per unit of the symbol's grid: 0.01 for an A-share, else 0.001.
double limitGridScale(const std::string& symbol) {
    namespace Rules = MatchingEnginePlugin::TradingRules;
    // Every symbol meets an engine of Shanghai's kind; a suffix names its own exchange.
    return Rules::stockGridScale(Rules::stockPriceGrid(symbol, "XSHG"));
}

// A quote row's limits on the symbol's grid, inward, in thousandths, as the simulator places the
// limits of its own quote rows; null is no limit (0). The grid is read once for the row.
struct QuoteLimits {
    long long up = 0, down = 0;
};
QuoteLimits quoteLimits(double up, double down, const std::string& symbol) {
    using MatchingEnginePlugin::TradingRules::quoteLimitUnits;
    const double grid = limitGridScale(symbol);
    return {quoteLimitUnits(up, grid, 1000, true, false), quoteLimitUnits(down, grid, 1000, false, false)};
}

// A level price of the smallest normal double stands for an empty level (price 0).
long long levelPrice(double price) { return price == 2.2250738585072014e-308 ? 0 : scaled(price); }

// One side's levels: a null price ends the side, levels past the record's fifty are dropped
// (counted in `dropped`), a null quantity is 0.
int copySide(const MatchingEnginePlugin::MESUtil::HCXArrayVectorIter<double>& prices,
             const MatchingEnginePlugin::MESUtil::HCXArrayVectorIter<long long>& qtys, long long* outPrices,
             long long* outQtys, int& dropped) {
    const int levels =
        MatchingEnginePlugin::MESUtil::copyLevels(prices, qtys, LEVELS, levelPrice, outPrices, outQtys, dropped);
    for (int i = 0; i < levels; ++i) {
        if (outQtys[i] == NULL_LONG) outQtys[i] = 0;
    }
    return levels;
}

long long orZero(long long value) { return value == NULL_LONG ? 0 : value; }

}  // namespace

void StockFeedEngine::appendTickQuotation(Heap* heap, const TableSP& table) {
    if (profile.quotation.textStreams) {
        if (!config.combineQuotation) handleTickQuotationMsg(heap, table);
        else handleCombineQuotationMsg(heap, table);
        return;
    }
    handleTickMsg(heap, table, source.chunkEnd, tickBucket);
}

void StockFeedEngine::parseQuotation(Heap* heap, int first, int end) { parseQuotationRows(*this, heap, first, end); }

void StockFeedEngine::bindCompiledMessages() {
    if (profile.quotation.isSnapshot()) {
        jitField.snapshotMsgs.init(quotationBuffer, snapshotMode.callbackForSnapshot != 0, "JITSnapshotMsg");
        // Bars built from the snapshots reach onBar as instances of the snapshot rows.
        if (snapshotMode.callbackForSnapshot != 0) jitField.barMsgs.init(quotationBuffer, "JITBarMsg");
    } else if (profile.quotation.isTickRows()) {
        jitField.tickMsgs[0].init(quotationBuffer, "JITEntrustMsg");
        jitField.tickMsgs[1].init(quotationBuffer, "JITTradeMsg");
        jitField.tickMsgs[2].init(quotationBuffer, "JITTickSnapshotMsg");
    } else {
        jitField.barMsgs.init(quotationBuffer, "JITBarMsg");
    }
}

void StockFeedEngine::beforeChunkRead(bool newBatch) {
    if (newBatch) {
        chunkTradeQtyBase_ = 0;
        tradeQtyEnds_.data = nullptr;
    } else if (profile.quotation.intervalTrades && source.chunkEnd > source.chunkStart) {
        chunkTradeQtyBase_ = tradeQtyEnds_[source.chunkEnd - source.chunkStart - 1];
    }
}

void StockFeedEngine::afterChunkRead(int rows) {
    if (!profile.quotation.intervalTrades) return;
    const auto* qtys = dynamic_cast<const FastArrayVector*>(source.boundColumns[TRADE_QTY_COLUMN].get());
    if (qtys == nullptr) throw RuntimeException(PREFIX + "The tradeQty column must be an array vector.");
    BacktestPlugin::readChunk(qtys->getIndexVector(), source.chunkStart, rows, tradeQtyEnds_);
}

void StockFeedEngine::appendSnapshotMessage(const std::string& symbol, int batchRow, int row, bool jit) {
    if (jit) {
        if (!profile.quotation.intervalTrades) {
            jitField.snapshotMsgs.appendStockMarginSnapshot1(source, symbol, batchRow, row);
        } else {
            jitField.snapshotMsgs.appendStockMarginSnapshot2(source, symbol, batchRow, row);
        }
        return;
    }
    msgDict.prepareSlot(quotationBuffer, snapshotMode.callbackForSnapshot != 0, false);
    if (!profile.quotation.intervalTrades) {
        msgDict.appendStockMarginSnapshot1(source, symbol, batchRow, row);
    } else {
        msgDict.appendStockMarginSnapshot2(source, symbol, batchRow, row);
    }
}

void StockFeedEngine::appendBarMessage(const std::string& symbol, int batchRow, int row, bool jit) {
    if (jit) {
        jitField.barMsgs.appendStockBar(source, symbol, batchRow, row);
        return;
    }
    barMsgDict.prepareSlot(quotationBuffer, false, false);
    barMsgDict.appendStockBar(source, symbol, batchRow, row);
}

void StockFeedEngine::buildSnapshotRecord(int row, int batchRow) {
    fillSnapshotRecord(source, source.cache, row, batchRow, profile.quotation.intervalTrades);
}

void StockFeedEngine::pushSnapshotRecord(const std::string& symbol) { pushSnapshot(symbol); }

void StockFeedEngine::pushBarRecord(const std::string& symbol, int row) { pushBar(symbol, barRecord(source.cache, row, symbol)); }

void StockFeedEngine::fillSnapshotRecord(QuotationSource& levels, const GeneralQuotationCache& cache, int row,
                                             int batchRow, bool withTrades) {
    MatchingEnginePlugin::ExtraType::HqSnapshotInfo& record = snapshotRecord;
    record.timestamp = cache.timestamp[row];
    levels.nextTo(batchRow);
    if (levels.bidPriceIter.rowSize() != levels.bidQtyIter.rowSize()) {
        throw RuntimeException(PREFIX + "the size of bid price and bid qty must be equal");
    }
    if (levels.offerPriceIter.rowSize() != levels.offerQtyIter.rowSize()) {
        throw RuntimeException(PREFIX + "the size of offer price and offer qty must be equal");
    }
    int droppedBids = 0;
    int droppedOffers = 0;
    record.bidLevels = copySide(levels.bidPriceIter, levels.bidQtyIter, record.bidPrice, record.bidQty, droppedBids);
    record.offerLevels =
        copySide(levels.offerPriceIter, levels.offerQtyIter, record.offerPrice, record.offerQty, droppedOffers);
    if (droppedBids + droppedOffers > 0) {
        backtestLog<severity_type::info>("The stock backtest keeps ", std::to_string(LEVELS),
                                         " levels a side of a snapshot and drops ", std::to_string(droppedBids),
                                         " bid and ", std::to_string(droppedOffers), " offer levels.");
    }
    record.totalBidQty = cache.totalBidQty[row];
    record.totalOfferQty = cache.totalOfferQty[row];
    record.lastPrice = scaled(cache.lastPrice[row]);
    snapshotUpLimit_ = cache.upLimitPrice[row];
    snapshotDownLimit_ = cache.downLimitPrice[row];
    // The handler takes the previous row's trade lists: they are rebuilt for every row.
    std::vector<long long>& prices = record.tradeList.tradePrices;
    std::vector<long long>& qtys = record.tradeList.tradeQtys;
    prices.clear();
    qtys.clear();
    if (!withTrades) return;
    const int begin = source.tradeBegin(row);
    const int count = source.tradeEnd(row) - begin;
    const int qtyBegin = row == 0 ? chunkTradeQtyBase_ : tradeQtyEnds_[row - 1];
    if (tradeQtyEnds_[row] - qtyBegin != count) {
        throw RuntimeException(PREFIX + "the size of trade price and trade qty must be equal");
    }
    if (count == 0) return;
    if (tradePrices_.size() < static_cast<size_t>(count)) {
        tradePrices_.resize(count);
        tradeQtys_.resize(count);
    }
    const double* p = source.tradePriceValues->getDoubleConst(begin, count, tradePrices_.data());
    const long long* q = source.tradeQtyValues->getLongConst(qtyBegin, count, tradeQtys_.data());
    // A row whose first trade has no price has no trades; a later trade without a price is left
    // out, as the simulator's own snapshot intake does (at price 0 it would cross every resting buy).
    if (!isPrice(p[0])) return;
    prices.reserve(count);
    qtys.reserve(count);
    for (int i = 0; i < count; ++i) {
        if (!isPrice(p[i])) continue;
        prices.push_back(scaled(p[i]));
        qtys.push_back(orZero(q[i]));
    }
}

MidLowFreqHqInfo StockFeedEngine::barRecord(const GeneralQuotationCache& cache, int row,
                                            const std::string& symbol) const {
    MidLowFreqHqInfo bar;
    bar.tradeTime = cache.timestamp[row];
    bar.open = scaled(cache.open[row]);
    bar.low = scaled(cache.low[row]);
    bar.high = scaled(cache.high[row]);
    bar.close = scaled(cache.close[row]);
    bar.volume = orZero(cache.volume[row]);
    const QuoteLimits limits = quoteLimits(cache.upLimitPrice[row], cache.downLimitPrice[row], symbol);
    bar.upLimitPrice = limits.up;
    bar.downLimitPrice = limits.down;
    return bar;
}

void StockFeedEngine::pushSnapshot(const std::string& symbol) {
    // Every symbol, ".XSHE" ones too, meets a handler of the Shanghai kind; in mutualTrigger mode
    // the other handlers are stepped to the quote's time in ascending symbol order.
    if (snapshotEngine_ == nullptr) throw RuntimeException(PREFIX + "The snapshot simulator engine is missing.");
    const QuoteLimits limits = quoteLimits(snapshotUpLimit_, snapshotDownLimit_, symbol);
    snapshotRecord.upLimitPrice = limits.up;
    snapshotRecord.downLimitPrice = limits.down;
    snapshotEngine_->insertRecord(symbol, snapshotRecord);
}

void StockFeedEngine::pushBar(const std::string& symbol, const MidLowFreqHqInfo& bar) {
    if (barEngine_ == nullptr) throw RuntimeException(PREFIX + "The bar simulator engine is missing.");
    barEngine_->insertRecord(symbol, bar);
}

void StockFeedEngine::updatePriceTradeInfo(const std::string& symbol, const GeneralQuotationCache& cache, int row) {
    AccountFrame::updatePriceTradeInfo(symbol, cache, row, limitGridScale(symbol));
}

void StockFeedEngine::insertMultiBarData(const GeneralQuotationCache& cache, const std::string& symbol, int row) {
    // A close of 0 is no price, as on the stock engine's own loops: the position keeps its last price.
    if (isPrice(cache.close[row]) && cache.close[row] > 0) updateLastPrice(symbol, cache.close[row], true);
    if (isMatchingMode3) {
        updatePriceTradeInfo(symbol, cache, row);
        return;
    }
    pushBar(symbol, barRecord(cache, row, symbol));
}

void StockFeedEngine::insertMultiSnapData(QuotationSource& levels, const GeneralQuotationCache& cache,
                                              const std::string& symbol, int row, int batchRow) {
    if (isPrice(cache.lastPrice[row]) && cache.lastPrice[row] > 0) updateLastPrice(symbol, cache.lastPrice[row], true);
    if (isMatchingMode3) {
        updatePriceTradeInfo(symbol, cache, row);
        return;
    }
    fillSnapshotRecord(levels, cache, row, batchRow, false);
    pushSnapshot(symbol);
}

}  // namespace BacktestPlugin
}  // namespace hcx
