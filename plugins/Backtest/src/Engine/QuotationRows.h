// The per-row steps of the quotation intake, shared by every asset engine and compiled into each
// one's parseQuotation, so that the asset's steps (its message and its simulator record) are
// direct calls, not a virtual call per row. An asset engine provides, as public members:
//   appendSnapshotMessage(symbol, batchRow, row, jit)  the strategy's message of a snapshot row
//   buildSnapshotRecord(row, batchRow)                 the simulator record of the row
//   pushSnapshotRecord(symbol)                         that record into the simulator
// and, where it takes bars or tick rows:
//   appendBarMessage(symbol, batchRow, row, jit), pushBarRecord(symbol, row), parseTickQuotationAndUpdateStatus(heap, first, end)
// and, where its rows carry the underlying's price, takeUnderlyingPrice(symbol, row).
#pragma once

#include <string>

#include "backtest/engine/AccountEngine.h"
#include "backtest/SymbolUtil.h"

namespace hcx {
namespace BacktestPlugin {

template <class Asset>
void parseSnapshotRows(Asset& asset, Heap* heap, int first, int end) {
    const QuotationSource& source = *asset.quotationSource();
    const GeneralQuotationCache& cache = source.cache;
    const BacktestConfig& config = asset.config;
    const bool delivered = asset.snapshotMode.callbackForSnapshot != 2;
    const bool messages = delivered && !config.msgAsTable && !config.jit;
    const bool jitMessages = delivered && config.jit;
    const bool direct = asset.isMatchingMode3;
    // Bars built from snapshots reach the simulator when they close (or their table ends), after the
    // loop has read on past their snapshots. While the simulator takes a snapshot the context shows
    // that snapshot's own time, so that an order sent from what it calls back (a fill's onOrder and
    // onTrade) is dated where the simulator stands and matched against the bar's later snapshots,
    // wherever the tables are cut; a cancellation sent from there takes effect at that time too.
    const bool frequencyBars = !delivered;
    struct MatchedTimeReset {
        long long& time;
        ~MatchedTimeReset() { time = 0; }
    } matchedTimeReset{asset.matchedSnapshotTime};
    const ConstantSP timeSlot = frequencyBars ? asset.tradeTimeSlot() : ConstantSP();
    bool timeShown = false;
    long long shownTime = 0;
    std::string symbol;
    for (int r = first; r < end; ++r) {
        const int batchRow = source.chunkStart + r;
        if (!asset.selectChunkRow(r, batchRow, symbol)) continue;
        if (frequencyBars && (!timeShown || cache.timestamp[r] != shownTime)) {
            timeShown = true;
            shownTime = cache.timestamp[r];
            asset.showTradeTime(shownTime, timeSlot);
            asset.matchedSnapshotTime = shownTime;
        }
        if constexpr (requires { asset.takeUnderlyingPrice(symbol, r); }) asset.takeUnderlyingPrice(symbol, r);
        updateBarMap(asset.snapshotMode, batchRow, symbol);
        if (messages || jitMessages) asset.appendSnapshotMessage(symbol, batchRow, r, jitMessages);
        if (!direct) asset.buildSnapshotRecord(r, batchRow);
        // A null last price is never a last price: the symbol keeps its previous one.
        if (asset.isQuotedPrice(cache.lastPrice[r])) asset.updateLastPrice(symbol, cache.lastPrice[r], true);
        if (direct) {
            asset.updatePriceTradeInfo(symbol, cache, r);
        } else {
            asset.pushSnapshotRecord(symbol);
        }
        if (asset.isQuotedPrice(cache.lastPrice[r])) asset.monitorAlgorithmOrder(heap, symbol, cache.timestamp[r], cache.lastPrice[r]);
    }
    // The loop's own time again: the last snapshot it has read.
    if (timeShown) asset.showTradeTime(asset.lastQuotationTime, timeSlot);
}

template <class Asset>
void parseBarRows(Asset& asset, Heap* heap, int first, int end) {
    const QuotationSource& source = *asset.quotationSource();
    const GeneralQuotationCache& cache = source.cache;
    const BacktestConfig& config = asset.config;
    const bool messages = !config.msgAsTable && !config.jit;
    const bool direct = asset.isMatchingMode3;
    std::string symbol;
    for (int r = first; r < end; ++r) {
        const int batchRow = source.chunkStart + r;
        if (!asset.selectChunkRow(r, batchRow, symbol)) continue;
        if constexpr (requires { asset.takeUnderlyingPrice(symbol, r); }) asset.takeUnderlyingPrice(symbol, r);
        if (messages || config.jit) asset.appendBarMessage(symbol, batchRow, r, config.jit);
        asset.lastBarTime = cache.timestamp[r];
        if (asset.isQuotedPrice(cache.close[r])) asset.updateLastPrice(symbol, cache.close[r], true);
        if (direct) {
            asset.updatePriceTradeInfo(symbol, cache, r);
        } else {
            asset.pushBarRecord(symbol, r);
        }
        if (asset.isQuotedPrice(cache.close[r])) asset.monitorAlgorithmOrder(heap, symbol, cache.timestamp[r], cache.close[r]);
    }
}

// Chunk rows first to end - 1 by the quotation kind; a kind the asset has no steps for answers
// the not-implemented error.
template <class Asset>
void parseQuotationRows(Asset& asset, Heap* heap, int first, int end) {
    if (first >= end) return;
    const QuotationForm& form = asset.profile.quotation;
    if (form.isSnapshot()) {
        parseSnapshotRows(asset, heap, first, end);
    } else if (form.isTickRows()) {
        if constexpr (requires { asset.parseTickQuotationAndUpdateStatus(heap, first, end); }) {
            asset.parseTickQuotationAndUpdateStatus(heap, first, end);
        } else {
            throwNotImplemented("parseQuotation");
        }
    } else {
        if constexpr (requires { asset.pushBarRecord(std::string(), first); }) {
            parseBarRows(asset, heap, first, end);
        } else {
            throwNotImplemented("parseQuotation");
        }
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
