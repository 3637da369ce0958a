// Snapshot and bar quotes of the stock engine: the batch bound to the quotation source, each
// timestamp group parsed across the source's 1024-row chunks, the strategy's message filled, and
// every quote pushed straight into the simulator's per-symbol handler before the strategy sees it.
#include <string>

#include "backtest/BacktestLog.h"
#include "backtest/StockBacktestEngine.h"
#include "Stock/StockPriceRange.h"
#include "backtest/SymbolUtil.h"
#include "hcx/ArrayVector.h"
#include "hcx/Exceptions.h"
#include "mes/MatchingEngineImp.h"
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

void StockBacktestEngine::appendQuotationMsg(Heap* heap, const TableSP& table) {
    initAgainToSubIndicator(heap, table);
    if (profile.quotation.textStreams) {
        if (!config.combineQuotation) handleTickQuotationMsg(heap, table);
        else handleCombineQuotationMsg(heap, table);
        return;
    }
    if (profile.quotation.isTickRows()) {
        handleTickMsg(heap, table, source.chunkEnd, tickBucket);
        return;
    }
    // Rows before the backtest window move the source on by its own chunk end.
    appendQuotationMsgHelper(heap, table, source.chunkEnd);
}

void StockBacktestEngine::setDataSource(Heap* heap, const TableSP& table) {
    if (config.enableIndicatorOptimize) {
        IndicatorInfo& info = indicatorInfo;
        if (profile.quotation.isTickRows()) {
            batchComputeTickIndicator(heap, table, info.record(IndicatorKind::snapshot).computation,
                                      info.record(IndicatorKind::kline).computation,
                                      info.record(IndicatorKind::tick).computation,
                                      info.record(IndicatorKind::entrust).computation,
                                      info.record(IndicatorKind::trade).computation, true);
        } else {
            batchComputeIndicator(heap, table, info.record(IndicatorKind::snapshot).computation,
                                  info.record(IndicatorKind::kline).computation);
        }
    }
    chunkTradeQtyBase_ = 0;
    tradeQtyEnds_.data = nullptr;
    source.setDataSource(config, snapshotMode, table, quotationBuffer);
    cacheChunkExtras();
    if (!config.jit) return;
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

void StockBacktestEngine::cacheDataFromSource() {
    if (profile.quotation.intervalTrades && source.chunkEnd > source.chunkStart) {
        chunkTradeQtyBase_ = tradeQtyEnds_[source.chunkEnd - source.chunkStart - 1];
    }
    source.cacheDataFromSource(config, snapshotMode);
    cacheChunkExtras();
}

void StockBacktestEngine::cacheChunkExtras() {
    const int rows = source.chunkEnd - source.chunkStart;
    if (rows <= 0) return;
    BacktestPlugin::readChunk(source.boundColumns[0], source.chunkStart, rows, chunkSymbols_);
    if (profile.quotation.intervalTrades) {
        const auto* qtys = dynamic_cast<const FastArrayVector*>(source.boundColumns[TRADE_QTY_COLUMN].get());
        if (qtys == nullptr) throw RuntimeException(PREFIX + "The tradeQty column must be an array vector.");
        BacktestPlugin::readChunk(qtys->getIndexVector(), source.chunkStart, rows, tradeQtyEnds_);
    }
}

bool StockBacktestEngine::selectChunkRow(int row, std::string& symbol) {
    const HalcyraString* text = chunkSymbols_[row];
    symbol.assign(text->data(), text->size());
    if (!universe.empty() && universe.count(symbol) == 0) return false;
    const int batchRow = source.chunkStart + row;
    selectedRows->appendInt(&batchRow, 1);
    return true;
}

bool StockBacktestEngine::updateQuotationHelper(Heap* heap, int cursor, int end, bool parseOnly) {
    int from = cursor;
    while (end >= source.chunkEnd) {
        if (end == source.chunkEnd && end == source.rowCount) {
            parseQuotation(heap, from - source.chunkStart, end - source.chunkStart);
            return parseOnly;
        }
        parseQuotation(heap, from - source.chunkStart, source.chunkEnd - source.chunkStart);
        from = source.chunkEnd;
        cacheDataFromSource();
    }
    parseQuotation(heap, from - source.chunkStart, end - source.chunkStart);
    return parseOnly;
}

void StockBacktestEngine::parseQuotation(Heap* heap, int first, int end) {
    if (first >= end) return;
    if (profile.quotation.isSnapshot()) {
        parseSnapshotQuotationAndUpdateStatus(heap, first, end);
    } else if (profile.quotation.isTickRows()) {
        parseTickQuotationAndUpdateStatus(heap, first, end);
    } else {
        parseMinuteOrDayQuotationAndUpdateStatus(heap, first, end);
    }
}

void StockBacktestEngine::parseSnapshotQuotationAndUpdateStatus(Heap* heap, int first, int end) {
    const GeneralQuotationCache& cache = source.cache;
    const bool messages = snapshotMode.callbackForSnapshot != 2 && !config.msgAsTable && !config.jit;
    const bool jitMessages = snapshotMode.callbackForSnapshot != 2 && config.jit;
    std::string symbol;
    for (int r = first; r < end; ++r) {
        const int batchRow = source.chunkStart + r;
        if (!selectChunkRow(r, symbol)) continue;
        updateBarMap(snapshotMode, cache.timestamp[r], batchRow, symbol);
        if (messages) {
            msgDict.prepareSlot(quotationBuffer, snapshotMode.callbackForSnapshot != 0, false);
            if (!profile.quotation.intervalTrades) {
                msgDict.appendStockMarginSnapshot1(source, symbol, batchRow, r);
            } else {
                msgDict.appendStockMarginSnapshot2(source, symbol, batchRow, r);
            }
        } else if (jitMessages) {
            if (!profile.quotation.intervalTrades) {
                jitField.snapshotMsgs.appendStockMarginSnapshot1(source, symbol, batchRow, r);
            } else {
                jitField.snapshotMsgs.appendStockMarginSnapshot2(source, symbol, batchRow, r);
            }
        }
        if (!isMatchingMode3) fillSnapshotRecord(source, cache, r, batchRow, profile.quotation.intervalTrades);
        // A null last price is never a last price: the symbol keeps its previous one.
        if (isPrice(cache.lastPrice[r])) updateLastPrice(symbol, cache.lastPrice[r], true);
        if (isMatchingMode3) {
            updatePriceTradeInfo(symbol, cache, r);
        } else {
            pushSnapshot(symbol);
        }
        if (isPrice(cache.lastPrice[r])) monitorAlgorithmOrder(heap, symbol, cache.timestamp[r], cache.lastPrice[r]);
    }
}

void StockBacktestEngine::parseMinuteOrDayQuotationAndUpdateStatus(Heap* heap, int first, int end) {
    const GeneralQuotationCache& cache = source.cache;
    const bool messages = !config.msgAsTable && !config.jit;
    std::string symbol;
    for (int r = first; r < end; ++r) {
        const int batchRow = source.chunkStart + r;
        if (!selectChunkRow(r, symbol)) continue;
        if (messages) {
            barMsgDict.prepareSlot(quotationBuffer, false, false);
            barMsgDict.appendStockBar(source, symbol, batchRow, r);
        } else if (config.jit) {
            jitField.barMsgs.appendStockBar(source, symbol, batchRow, r);
        }
        lastBarTime = cache.timestamp[r];
        if (isPrice(cache.close[r])) updateLastPrice(symbol, cache.close[r], true);
        if (isMatchingMode3) {
            updatePriceTradeInfo(symbol, cache, r);
        } else {
            pushBar(symbol, barRecord(cache, r));
        }
        if (isPrice(cache.close[r])) monitorAlgorithmOrder(heap, symbol, cache.timestamp[r], cache.close[r]);
    }
}

void StockBacktestEngine::fillSnapshotRecord(QuotationSource& levels, const GeneralQuotationCache& cache, int row,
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
    record.upLimitPrice = scaled(cache.upLimitPrice[row]);
    record.downLimitPrice = scaled(cache.downLimitPrice[row]);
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

MidLowFreqHqInfo StockBacktestEngine::barRecord(const GeneralQuotationCache& cache, int row) const {
    MidLowFreqHqInfo bar;
    bar.tradeTime = cache.timestamp[row];
    bar.open = scaled(cache.open[row]);
    bar.low = scaled(cache.low[row]);
    bar.high = scaled(cache.high[row]);
    bar.close = scaled(cache.close[row]);
    bar.volume = orZero(cache.volume[row]);
    bar.upLimitPrice = scaled(cache.upLimitPrice[row]);
    bar.downLimitPrice = scaled(cache.downLimitPrice[row]);
    return bar;
}

void StockBacktestEngine::pushSnapshot(const std::string& symbol) {
    // Every symbol, ".XSHE" ones too, meets a handler of the Shanghai kind; in mutualTrigger mode
    // the other handlers are stepped to the quote's time in ascending symbol order.
    if (snapshotEngine_ == nullptr) throw RuntimeException(PREFIX + "The snapshot simulator engine is missing.");
    snapshotEngine_->insertRecord(symbol, snapshotRecord);
}

void StockBacktestEngine::pushBar(const std::string& symbol, const MidLowFreqHqInfo& bar) {
    if (barEngine_ == nullptr) throw RuntimeException(PREFIX + "The bar simulator engine is missing.");
    barEngine_->insertRecord(symbol, bar);
}

void StockBacktestEngine::updatePriceTradeInfo(const std::string& symbol, const GeneralQuotationCache& cache,
                                               int row) {
    auto limit = [](double price) { return isPrice(price) ? price : 0.0; };
    upLimitPrices[symbol] = limit(cache.upLimitPrice[row]);
    downLimitPrices[symbol] = limit(cache.downLimitPrice[row]);
    if (profile.quotation.isBar()) {
        highPrices[symbol] = cache.high[row];
        lowPrices[symbol] = cache.low[row];
    }
}

void StockBacktestEngine::insertMultiBarData(const GeneralQuotationCache& cache, const std::string& symbol, int row) {
    if (isPrice(cache.close[row])) updateLastPrice(symbol, cache.close[row], true);
    if (isMatchingMode3) {
        updatePriceTradeInfo(symbol, cache, row);
        return;
    }
    pushBar(symbol, barRecord(cache, row));
}

void StockBacktestEngine::insertMultiSnapData(QuotationSource& levels, const GeneralQuotationCache& cache,
                                              const std::string& symbol, int row, int batchRow) {
    if (isPrice(cache.lastPrice[row])) updateLastPrice(symbol, cache.lastPrice[row], true);
    if (isMatchingMode3) {
        updatePriceTradeInfo(symbol, cache, row);
        return;
    }
    fillSnapshotRecord(levels, cache, row, batchRow, false);
    pushSnapshot(symbol);
}

void StockBacktestEngine::updateSnapshotQuotation(Heap* heap, int& cursor, int end, long long time, bool closeBar,
                                                  bool parseOnly, long long barTime) {
    prepareUpdateQuotation(cursor, end, source.chunkStart, source.chunkEnd);
    if (updateQuotationHelper(heap, cursor, end, parseOnly)) return;
    bool snapshotTailUsed = false;
    bool barTailUsed = false;
    if (snapshotMode.callbackForSnapshot == 2) {
        QuotationGroup bars = handleSnapshotBarHelper(barTailUsed, barTime);
        handleOnBarOnFrequency(heap, bars.barMessage, bars.barIndicatorRows);
    } else {
        QuotationGroup group = handleSnapshotHelper(cursor, end, closeBar, snapshotTailUsed, barTailUsed, barTime);
        handleSnapshot(heap, group.message, closeBar, group.barMessage, group.barIndicatorRows, time);
    }
    clearQuotationTail(snapshotTailUsed, barTailUsed);
    cursor = end;
}

void StockBacktestEngine::updateBarQuotation(Heap* heap, const TableSP& table, int& cursor, int end, bool parseOnly) {
    prepareUpdateQuotation(cursor, end, source.chunkStart, source.chunkEnd);
    if (updateQuotationHelper(heap, cursor, end, parseOnly)) return;
    bool snapshotTailUsed = false;
    QuotationGroup group = handleBarHelper(table, snapshotTailUsed);
    handleOnBar(heap, group.barMessage, lastBarTime);
    clearQuotationTail(snapshotTailUsed, false);
    cursor = end;
}

}  // namespace BacktestPlugin
}  // namespace hcx
