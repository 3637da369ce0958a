// What both text message streams of the stock feed share: the handlers' layouts, the tick
// delivery to onTick (with the tick, entrust and trade indicators), last prices from a message,
// the tick flush into the simulator, and the trading-day steps.
#include <algorithm>
#include <vector>

#include "DiscardedStockBacktestEngine/TextStreamState.h"
#include "StockTick/MessageLastPrices.h"
#include "StockTick/TickKindRows.h"
#include "StockTick/XshePrevCloses.h"
#include "backtest/StockFeedEngine.h"
#include "backtest/TableUtil.h"
#include "hcx/ArrayVector.h"
#include "hcx/Scalar.h"
#include "mes/MatchingEngineImp.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// Zero rows and zero capacity: the result serves only as a layout of column names and types,
// matched by position, so both lists need the same length and order.
TableSP emptyTable(const std::vector<std::string>& names, const std::vector<DATA_TYPE>& types) {
    return Util::createTable(names, types, 0, 0);
}

// The array type of a scalar type, so that one row can hold a whole vector, as bidPrice and bidQty
// do in the snapshot layout.
DATA_TYPE arrayOf(DATA_TYPE type) { return static_cast<DATA_TYPE>(type + ARRAY_TYPE_BASE); }

// Both tests are needed: the handle may be a null pointer or may hold the Nothing object, and
// isNothing can only be asked of a real object.
bool hasStreamEngine(const IndicatorEngine& record) {
    return !record.streamEngine.isNull() && !record.streamEngine->isNothing();
}

void appendToIndicator(const IndicatorEngine& record, const TableSP& rows) {
    appendTable(asType<Table>(record.streamEngine), rows);
}

// The interpreted context's scalar of `name`; JIT engines write their context instance instead.
ConstantSP contextSlot(const DictionarySP& context, const char* name) {
    // A null context gives a null slot, which goes on to setTradeDate and setTradeTime as it is.
    return context.isNull() ? ConstantSP() : context->getMember(name);
}

}  // namespace

// Column positions matter here: noteTextTrades reads symbol at 0 and sourceType at 3 by number, so
// a column inserted before them would make it read the wrong data without an error.
TableSP textTickLayout() {
    return emptyTable({"symbol", "symbolSource", "timestamp", "sourceType", "orderType", "price", "qty", "buyNo",
                       "sellNo", "direction", "channelNo", "seqNum"},
                      {DT_STRING, DT_STRING, DT_TIMESTAMP, DT_INT, DT_INT, DT_DOUBLE, DT_LONG, DT_LONG, DT_LONG, DT_INT,
                       DT_INT, DT_LONG});
}

TableSP textSnapshotLayout() {
    return emptyTable({"symbol", "symbolSource", "timestamp", "lastPrice", "upLimitPrice", "downLimitPrice",
                       "totalBidQty", "totalOfferQty", "bidPrice", "bidQty", "offerPrice", "offerQty", "signal",
                       "seqNum", "prevClosePrice"},
                      {DT_STRING, DT_STRING, DT_TIMESTAMP, DT_DOUBLE, DT_DOUBLE, DT_DOUBLE, DT_LONG, DT_LONG,
                       arrayOf(DT_DOUBLE), arrayOf(DT_LONG), arrayOf(DT_DOUBLE), arrayOf(DT_LONG), arrayOf(DT_DOUBLE),
                       DT_LONG, DT_DOUBLE});
}

// The combined stream feeds its indicators the exchange snapshot layout. The frequency stream
// feeds them simulator snapshots, so its layout is taken from a snapshot of no touched symbols and
// follows whatever columns the simulator gives.
TableSP textSnapshotIndicatorInput(Heap* heap, bool combined, const ConstantSP& xshgEngine) {
    if (combined) return textSnapshotLayout();
    TouchedSymbols none;
    return none.getSnapshot(heap, xshgEngine, true, 0);
}

TextStreamState::TextStreamState(Heap* heap, bool combined) {
    xshgTicks.setSchema(heap, textTickLayout(), 0, 3, 4);
    xsheTicks.setSchema(heap, textTickLayout(), 0, 3, 4);
    // Only the combined stream collects exchange snapshots; with a frequency the snapshots come
    // from the simulator's books.
    if (combined) snapshots.setSchema(heap, textSnapshotLayout(), 0, 3, 4);
}

// Builds one exchange's message for onTick. The dictionary forms are read from the handler itself,
// so its rows must still be there when this runs; flushTextTicks clears them afterwards.
void StockFeedEngine::handleTick(Heap* heap, bool xshg, const TableSP& ticks) {
    if (isPlaceholderCallback(functions.onTick)) return;
    QuotationHandler& handler = textStreams->ticks(xshg);
    IndicatorEngine& tick = indicatorInfo.record(IndicatorKind::tick);
    IndicatorEngine& entrust = indicatorInfo.record(IndicatorKind::entrust);
    IndicatorEngine& trade = indicatorInfo.record(IndicatorKind::trade);
    ConstantSP message;
    if (config.msgAsTable) {
        if (hasStreamEngine(tick)) {
            appendToIndicator(tick, ticks);
            message = handler.getTickTableWithIndicator(tick.outputTable);
            // Cleared only once the message has been built from the output; rows left behind would
            // mix with those of the next flush.
            clearOutPutTable(tick);
        } else {
            message = ticks;
        }
    } else if (hasStreamEngine(tick)) {
        // A tick indicator takes precedence: the entrust and trade indicators are looked at only
        // without one, and only when messages are dictionaries.
        appendToIndicator(tick, ticks);
        message = handler.getTickDictWithIndicator(tick.outputTable);
        clearOutPutTable(tick);
    } else if (hasStreamEngine(entrust) || hasStreamEngine(trade)) {
        // Both exchanges' tables share one layout: the Shanghai handler names the kind column.
        inputEntrustTradeReactiveState(ticks, textStreams->xshgTicks.getKindColumn());
        // An empty handle stands for the indicator that is not configured, so either one can be
        // used without the other.
        message = handler.getEntrustTradeDictWithIndicator(hasStreamEngine(entrust) ? entrust.outputTable : TableSP(),
                                                           hasStreamEngine(trade) ? trade.outputTable : TableSP());
        clearOutPutTable(entrust);
        clearOutPutTable(trade);
    } else {
        message = handler.getTickDict();
    }
    std::vector<ConstantSP> args{context, message, voidIndicator};
    callCallback(heap, functions.onTick, args);
}

// Splits the ticks by kind and feeds each part to its own indicator. A part without rows is not
// appended, so a flush of entrusts alone leaves the trade indicator untouched.
void StockFeedEngine::inputEntrustTradeReactiveState(const TableSP& ticks, int typeColumn) {
    TableSP entrustRows, tradeRows;
    splitEntrustTradeRows(ticks, typeColumn, entrustRows, tradeRows);
    const IndicatorEngine& entrust = indicatorInfo.record(IndicatorKind::entrust);
    const IndicatorEngine& trade = indicatorInfo.record(IndicatorKind::trade);
    if (hasStreamEngine(entrust) && entrustRows->rows() > 0) appendToIndicator(entrust, entrustRows);
    if (hasStreamEngine(trade) && tradeRows->rows() > 0) appendToIndicator(trade, tradeRows);
}

void StockFeedEngine::updateStockLastPrice(const ConstantSP& message, bool snapshotTable, bool useClose) {
    // The simulator's snapshot (snapshotTable) keeps a book's last trade from day to day; an
    // exchange snapshot shows 0 before the day's first trade.
    forEachMessageLastPrice(message, snapshotTable, useClose, [this, snapshotTable](const std::string& symbol, double price) {
        // The last argument is true for every exchange snapshot, but for a simulator snapshot only
        // if the symbol is in tradedToday_. A book still showing yesterday's 10.5 before today's
        // first trade thus passes 10.5 with false.
        takeQuotedLastPrice(symbol, price, !snapshotTable || tradedToday_.count(symbol) > 0);
    });
}

// Hands each trade record's symbol to noteTradeRecord together with the simulator. If the
// simulator is not a RecordEntry, nothing is noted.
void StockFeedEngine::noteTextTrades(const TableSP& ticks, const ConstantSP& simulator) {
    const auto* engine = dynamic_cast<const MatchingEnginePlugin::RecordEntry*>(simulator.get());
    if (engine == nullptr) return;
    // The layout's sourceType column (1 for a trade record).
    ConstantSP kinds = ticks->getColumn(3), symbols = ticks->getColumn(0);
    constexpr int block = 1024;
    int kindBuf[block];
    char* symbolBuf[block];
    const INDEX rows = ticks->rows();
    // Reads in blocks to keep the buffers on the stack: 2500 rows are read as 1024, 1024 and 452.
    for (INDEX start = 0; start < rows; start += block) {
        const int count = static_cast<int>(std::min<INDEX>(block, rows - start));
        const int* kind = kinds->getIntConst(start, count, kindBuf);
        char* const* symbol = symbols->getStringConst(start, count, symbolBuf);
        for (int i = 0; i < count; ++i)
            if (kind[i] == 1) noteTradeRecord(symbol[i], *engine);
    }
}

// Empties both tick handlers, Shanghai first, then Shenzhen. For each, the simulator takes the
// ticks before onTick is called; an exchange without ticks is skipped and gets no callback.
void StockFeedEngine::flushTextTicks(Heap* heap) {
    for (const bool xshg : {true, false}) {
        QuotationHandler& handler = textStreams->ticks(xshg);
        if (handler.size() == 0) continue;
        TableSP ticks = handler.getTable();
        // The simulator's books move before the strategy sees the ticks.
        if (!isPlaceholderCallback(functions.appendMsgFunc)) {
            std::vector<ConstantSP> args{xshg ? stockEngine.xshgEngine : stockEngine.xsheEngine, ticks,
                                         ConstantSP(new Int(1))};
            // Noted before the append, so noteTradeRecord sees the simulator as it stood before
            // these ticks.
            noteTextTrades(ticks, args[0]);
            // This scope and the owner scope below end with the block, before handleTick runs the
            // strategy's callback.
            TradeRecordsSettled settled{*this};
            // The engine is the backtest's own: the door refuses everyone else.
            MatchingEnginePlugin::OwnerFeedScope owner(args[0]);
            functions.appendMsgFunc->call(heap, args);
        }
        handleTick(heap, xshg, ticks);
        handler.clear();
    }
}

// Settlement comes first, while currentTradeDate is still the closing day; the dates move on only
// after it, and openTextDay then sets the new trade date.
void StockFeedEngine::closeTextDay(Heap* heap, int day) {
    handleAfterTrade(heap, false);
    updateAllDates(day);
}

void StockFeedEngine::openTextDay(Heap* heap, int day, long long time) {
    // Kept before the overwrite, since the dividend step below needs the date the run is coming
    // from.
    const int previousDate = currentTradeDate;
    currentTradeDate = day;
    setTradeDate(day, contextSlot(context, "tradeDate"));
    // Positions configured to be held from the start are there on the first day.
    initBottomPositionHelper(heap);
    openValuationDay();
    // The batch handlers also set previous closes, but only at the start of a batch; a batch that
    // runs over several days needs them again for each day.
    setXSHEPrevPrice(heap, stockEngine.xsheEngine, config.prevClosePrice, day);
    if (!config.stockDividend.isNull()) handleStockDiviend(previousDate);
    // The clock is set to the day's first message before beforeTrade runs, so that step does not
    // see the previous day's time.
    setTextStreamTime(time);
    beforeTrade(heap, day, time);
}

void StockFeedEngine::setTextStreamTime(long long time) {
    lastQuotationTime = time;
    noteQuoteTime(time);
    setTradeTime(time, contextSlot(context, "tradeTime"));
}

}  // namespace BacktestPlugin
}  // namespace hcx
