// The account frame's quotation intake: the batch bound to the asset's quotation source, each
// timestamp group parsed across the source's 1024-row chunks, then handed to the strategy by the
// base's snapshot and bar steps, or to the engine's strategy caller when it has one
// (CallerQuotations.cpp). What a row becomes (the strategy's message, the simulator record) is the
// asset's, through parseQuotationRows.
#include <set>
#include <string>

#include "Callers/UserPolicy.h"
#include "backtest/engine/AccountFrame.h"
#include "backtest/MessagePrefix.h"
#include "backtest/engine/Indicators.h"
#include "hcx/Exceptions.h"
#include "hcx/simulator/LimitGrid.h"

namespace hcx {
namespace BacktestPlugin {

void AccountFrame::appendQuotationMsg(Heap* heap, const TableSP& table) {
    QuotationSource* source = quotationSource();
    if (source == nullptr) throwNotImplemented("appendQuotationMsg");
    checkIndicatorTablesOver(heap, table);
    initAgainToSubIndicator(heap, table);
    if (profile.quotation.isTick()) {
        appendTickQuotation(heap, table);
        return;
    }
    // Rows before the backtest window move the source on by its own chunk end.
    appendQuotationMsgHelper(heap, table, source->chunkEnd);
}

void AccountFrame::appendTickQuotation(Heap*, const TableSP&) { throwNotImplemented("appendQuotationMsg"); }

void AccountFrame::setDataSource(Heap* heap, const TableSP& table) {
    QuotationSource* source = quotationSource();
    if (source == nullptr) throwNotImplemented("setDataSource");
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
        checkComputedIndicatorTables();
    }
    beforeChunkRead(true);
    source->setDataSource(config, snapshotMode, table, quotationBuffer);
    const int rows = source->chunkEnd - source->chunkStart;
    if (rows > 0) {
        BacktestPlugin::readChunk(source->boundColumns[0], source->chunkStart, rows, chunkSymbols_);
        afterChunkRead(rows);
    }
    if (config.jit) bindCompiledMessages();
    if (userPolicy) userPolicy->prepareTable(heap, table, profile.quotation.isBar());
}

void AccountFrame::cacheDataFromSource() {
    QuotationSource* source = quotationSource();
    if (source == nullptr) throwNotImplemented("cacheDataFromSource");
    beforeChunkRead(false);
    source->cacheDataFromSource(config, snapshotMode);
    const int rows = source->chunkEnd - source->chunkStart;
    if (rows <= 0) return;
    BacktestPlugin::readChunk(source->boundColumns[0], source->chunkStart, rows, chunkSymbols_);
    afterChunkRead(rows);
}

void AccountFrame::clearDataSource() {
    QuotationSource* source = quotationSource();
    if (source == nullptr) throwNotImplemented("clearDataSource");
    source->clear();
}

bool AccountFrame::updateQuotationHelper(Heap* heap, int cursor, int end, bool parseOnly) {
    const QuotationSource& source = *quotationSource();
    int from = cursor;
    while (end >= source.chunkEnd) {
        if (end == source.chunkEnd && end == source.rowCount) {
            parseQuotation(heap, from - source.chunkStart, end - source.chunkStart);
            quotesReachedTime(heap);
            return parseOnly;
        }
        parseQuotation(heap, from - source.chunkStart, source.chunkEnd - source.chunkStart);
        from = source.chunkEnd;
        cacheDataFromSource();
    }
    parseQuotation(heap, from - source.chunkStart, end - source.chunkStart);
    quotesReachedTime(heap);
    return parseOnly;
}

void AccountFrame::parseQuotation(Heap*, int, int) { throwNotImplemented("parseQuotation"); }

void AccountFrame::updatePriceTradeInfo(const std::string& symbol, const GeneralQuotationCache& cache, int row,
                                        double limitGridScale) {
    namespace LimitGrid = MatchingEnginePlugin::LimitGrid;
    auto limit = [&](double price, bool upLimit) {
        return isQuotedPrice(price) ? LimitGrid::placeOnGrid(price, limitGridScale, upLimit, false).price : 0.0;
    };
    upLimitPrices[symbol] = limit(cache.upLimitPrice[row], true);
    downLimitPrices[symbol] = limit(cache.downLimitPrice[row], false);
    if (profile.quotation.isBar()) {
        highPrices[symbol] = cache.high[row];
        lowPrices[symbol] = cache.low[row];
    }
}

void AccountFrame::monitorAlgorithmOrder(Heap* heap, const std::string& symbol, long long time, double price) {
    if (algoOrderHandler.algoOrders.empty()) return;
    monitorAlgorithmOrderHelper(heap, symbol, time, price);
    const std::vector<long long> cancels = algoMonitorQueue;
    std::set<long long>& atTrigger = algoOrderHandler.restCancelsAtTrigger;
    std::set<long long>& cancelled = algoOrderHandler.cancelledAlgoIds;
    for (long long id : cancels) {
        // The rest of a mother its trigger reached is cancelled; the mother stays monitored for
        // what it filled, so a closing order the day's end drops arms it again.
        const bool keepsMonitoring = atTrigger.count(id) != 0 && cancelled.count(id) == 0;
        cancelOrder(heap, id);
        if (keepsMonitoring) cancelled.erase(id);
    }
    atTrigger.clear();
}

void AccountFrame::updateSnapshotQuotation(Heap* heap, int& cursor, int end, long long time, bool closeBar,
                                            bool parseOnly) {
    const QuotationSource& source = *quotationSource();
    prepareUpdateQuotation(cursor, end, source.chunkStart, source.chunkEnd);
    const bool parsedOnly = updateQuotationHelper(heap, cursor, end, parseOnly);
    if (userPolicy) {
        snapshotGroupToCaller(heap, cursor, end, time, closeBar, parseOnly);
        return;
    }
    if (parsedOnly) return;
    bool snapshotTailUsed = false;
    bool barTailUsed = false;
    if (snapshotMode.callbackForSnapshot == 2) {
        QuotationGroup bars = handleSnapshotBarHelper(barTailUsed);
        handleOnBarOnFrequency(heap, bars.barMessage);
    } else {
        QuotationGroup group = handleSnapshotHelper(cursor, end, closeBar, snapshotTailUsed, barTailUsed);
        handleSnapshot(heap, group.message, closeBar, group.barMessage, time);
    }
    clearQuotationTail(snapshotTailUsed, barTailUsed);
    cursor = end;
}

void AccountFrame::updateBarQuotation(Heap* heap, const TableSP& table, int& cursor, int end, bool parseOnly) {
    const QuotationSource& source = *quotationSource();
    prepareUpdateQuotation(cursor, end, source.chunkStart, source.chunkEnd);
    // The group's fills reach onOrder and onTrade before onBar: an order sent from them comes after
    // the group too, and is never matched against it.
    const long long seen = dayBarTime;
    noteBarsShown();
    const bool parsedOnly = updateQuotationHelper(heap, cursor, end, parseOnly);
    // A group held back for the next table reaches onBar only then.
    if (parseOnly) dayBarTime = seen;
    if (userPolicy) {
        barGroupToCaller(heap, cursor, end, parseOnly);
        return;
    }
    if (parsedOnly) return;
    bool snapshotTailUsed = false;
    QuotationGroup group = handleBarHelper(table, snapshotTailUsed);
    handleOnBar(heap, group.barMessage, lastBarTime);
    clearQuotationTail(snapshotTailUsed, false);
    cursor = end;
}

void AccountFrame::handleOnBar(Heap* heap, const TableSP& message, long long barTime) {
    // The loop fills this set to know when a minute is complete, also for a minute without bars.
    if (profile.quotation.isMinuteBar() && !universe.empty()) barSymbols.clear();
    if (message.isNull() || message->size() == 0) return;
    noteBarsShown();
    if (config.jit) {
        handleOnBarJIT(heap, message);
    } else {
        handleOnBarNonJIT(heap, message, barTime);
    }
    // A margin account samples its margin ratio after every bar.
    computeMaxMarginRatio();
}

void AccountFrame::handleOnBarOnFrequency(Heap* heap, const TableSP& bars) {
    if (bars.isNull() || bars->rows() == 0) return;
    if (config.jit) {
        handleOnBarOnFrequencyJIT(heap, bars);
    } else {
        handleOnBarOnFrequencyNonJIT(heap, bars);
    }
}

void AccountFrame::handleOnBarJIT(Heap*, const TableSP&) { throwNotImplemented("handleOnBarJIT"); }

void AccountFrame::handleOnBarOnFrequencyJIT(Heap*, const TableSP&) {
    throwNotImplemented("handleOnBarOnFrequencyJIT");
}

}  // namespace BacktestPlugin
}  // namespace hcx
