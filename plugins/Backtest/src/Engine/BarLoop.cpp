// The quotation loop over minute and day bars, the onBar calls (per bar group and per bar of the
// snapshot frequency mode) and the strategy's timers.
#include <algorithm>
#include <cstring>
#include <string>

#include "Callers/StrategyCalls.h"
#include "backtest/TableUtil.h"
#include "backtest/engine/BacktestEngine.h"
#include "Engine/QuotationLoopSupport.h"
#include "hcx/Exceptions.h"
#include "hcx/Void.h"
#include "backtest/MessagePrefix.h"

namespace hcx {
namespace BacktestPlugin {

namespace {


// Walks a table of bars, gathers neighbouring rows of one timestamp into a group and closes the
// group when the time or date changes, the universe is complete or the end marker arrives. Closing
// days and opening new ones happens between groups, so dates must not go backwards. For a group
// handed to the strategy, due timers run before onBar, and both draw on the same bar messages. The
// last quotation time and date outlive a table, which lets the next one continue where it stopped.
[[noreturn]] void fail(const std::string& message) { throw RuntimeException(PREFIX + message); }

}  // namespace

// The row passed to updateBarQuotation is an exclusive end. With timestamps 1, 1, 2 in rows 0 to
// 2, row 2 closes the group made of rows 0 and 1 before its own time is recorded.
void BacktestEngine::handleMinuteAndDayQuotationMsg(Heap* heap, const TableSP& table, int& cacheEnd) {
    QuotationBatch batch;
    prepareBatch(heap, table, batch);
    // With a universe a minute-bar group is complete once every universe symbol has its bar; only
    // universe symbols count, so a row outside it cannot split a timestamp's bars.
    const bool completeness = profile.quotation.isMinuteBar() && !universe.empty();
    // The buffers are indexed within the chunk by i, the table by row. If a chunk held 1000 rows,
    // i = 6 in the second chunk would be row 1006.
    for (int offset = 0; offset < batch.rowCount; offset += CHUNK_ROWS) {
        const int rows = std::min(batch.rowCount - offset, CHUNK_ROWS);
        readChunk(batch, offset, rows);
        for (int i = 0; i < rows; ++i) {
            const int row = offset + i;
            const long long t = buffers->timestamps[i];
            noteRowAhead(batch, i, false);
            // Closes a group that earlier rows completed, before the current row is looked at, so
            // that row stays out of it.
            if (completeness && barSymbols.size() >= universe.size()) {
                updateBarQuotation(heap, table, batch.start, row, false);
            }
            // Rows behind the end marker are not read, and the handling of leftover rows at the
            // bottom is bypassed.
            if (isEndSymbol(buffers->symbols[i])) {
                endOfData(heap, batch, row, false, true);
                return;
            }
            if (t == 0 && batch.zeroTimestampRefused) fail("Quotation timestamp can'te be zero.");
            int date;
            long long value;
            rowDateAndValue(batch, i, false, date, value);
            // A true result ends the work on this row: the date checks, the clock updates and the
            // symbol count below do not run for it.
            if (handleQuotationTime(row, value, batch, cacheEnd)) continue;
            if (batch.incremental) checkIncremental(t, date);
            if (date < lastQuotationDate) fail("The dates of quotation must be increasive.");
            if (date > lastQuotationDate) {
                // Zero means no date has been seen yet, so there is no earlier day to close; the
                // new date is still opened below.
                if (lastQuotationDate != 0) {
                    // The open group belongs to the old day and must be closed before that day is
                    // settled.
                    updateBarQuotation(heap, table, batch.start, row, false);
                    if (batch.everyCalendarDay) {
                        walkCreditTradeDays(heap, batch, date);
                    } else {
                        closeDayBefore(heap, t);
                        updateAllDates(date);
                    }
                }
                openTradeDate(heap, batch, date, t, 0, true);
            }
            // After a date change the group may already be closed, in which case this call finds
            // no rows left.
            if (lastQuotationTime != 0 && lastQuotationTime != t) {
                updateBarQuotation(heap, table, batch.start, row, false);
            }
            // Must follow the comparison above, or a change of time would never be noticed.
            lastQuotationTime = t;
            updateAccountLastMsgTime(t);
            lastQuotationDate = date;
            setTradeTime(t, batch.tradeTimeSlot);
            if (completeness) {
                const HalcyraString* symbol = buffers->symbols[i];
                std::string name(symbol->data(), symbol->size());
                // A set counts a repeated symbol once. With universe A and B, the rows A, A, C
                // leave the size at 1, and B then makes it 2.
                if (universe.count(name) > 0) barSymbols.insert(std::move(name));
                if (batch.completeBarGroupAtOnce && barSymbols.size() >= universe.size()) {
                    // The end is row + 1 because the current row completes the group and belongs
                    // to it. Without completeBarGroupAtOnce the group waits for a later row.
                    updateBarQuotation(heap, table, batch.start, row + 1, false);
                }
            }
        }
    }
    dayAheadInBatch_ = 0;
    // Rows after the last closed group are still open here, since the next table may continue
    // their timestamp.
    handleUntriggeredQuotation(heap, table, batch.start, batch.end, batch.rowCount, true, false);
}

// Selects the group's rows as a view of the table. If rows were kept from before, the view is
// appended to them and they become the message: 2 kept and 3 selected rows give 5. The flag is
// only ever set to true, so the caller must start it at false.
QuotationGroup BacktestEngine::handleBarHelper(const TableSP& table, bool& snapshotTailUsed) {
    SubTableSP view = new SubTable(table, selectedRows);
    resetIndicatorComputeTb(indicatorInfo.record(IndicatorKind::kline).computation, selectedRows);
    QuotationGroup group{nullptr, view};
    if (quotationTail.snapshotTail->rows() > 0) {
        appendTable(quotationTail.snapshotTail, view);
        group.barMessage = quotationTail.snapshotTail;
        snapshotTailUsed = true;
    }
    return group;
}

// Tables only when the strategy asked for them (createBacktester never does): the bars built from
// snapshots come in the form of every other quotation callback.
void BacktestEngine::setCallbackArgs(const ConstantSP& message, const ConstantSP& indicators, bool hasIndicators) {
    const bool asTable = config.msgAsTable;
    callbackArgs[0] = context;
    callbackArgs[1] = asTable ? message : parseTableMsgToDict(asType<Table>(message));
    // The flag is tested first, so indicators may be null when hasIndicators is false.
    callbackArgs[2] = !hasIndicators ? ConstantSP(new Void())
                      : asTable      ? indicators
                                     : parseTableMsgToDict(asType<Table>(indicators));
}

void BacktestEngine::handleOnBarNonJIT(Heap* heap, const TableSP& message, long long time) {
    callbackArgs[0] = context;
    callbackArgs[1] = message;
    callbackArgs[2] = voidIndicator;
    TableSP indicators = indicatorRowsOf(IndicatorKind::kline, message);
    // Timers build their own argument vectors, so callbackArgs is still intact for onBar
    // afterwards.
    handleOnTime(heap, indicators, message, time, true);
    // Passes true where the timers pass false, so it has to come after them: they need the bar
    // messages kept.
    if (!config.msgAsTable) callbackArgs[1] = barMsgDict.getWrapperDict(true);
    callbackArgs[2] = voidIndicator;
    if (!indicators.isNull()) {
        callbackArgs[2] = config.msgAsTable ? ConstantSP(indicators) : parseTableMsgToDict(indicators);
    }
    callCallback(heap, functions.onBar, callbackArgs);
    // Emptied only once onBar has returned, so the next group does not start with this group's
    // indicator rows.
    if (!indicators.isNull()) clearOutPutTable(indicatorInfo.record(IndicatorKind::kline));
}

// Differs from the per-group call in running no timers and in parsing the messages from the table
// instead of taking them from barMsgDict.
void BacktestEngine::handleOnBarOnFrequencyNonJIT(Heap* heap, const TableSP& barMessage) {
    TableSP indicators = snapshotKlineRows(barMessage);
    callbackArgs[0] = context;
    callbackArgs[1] = config.msgAsTable ? ConstantSP(barMessage) : parseTableMsgToDict(barMessage);
    callbackArgs[2] = voidIndicator;
    if (!indicators.isNull()) {
        callbackArgs[2] = config.msgAsTable ? ConstantSP(indicators) : parseTableMsgToDict(indicators);
    }
    callCallback(heap, functions.onBar, callbackArgs);
    if (!indicators.isNull()) clearOutPutTable(indicatorInfo.record(IndicatorKind::snapshotKline));
}

void BacktestEngine::handleOnTime(Heap* heap, const ConstantSP& indicators, const TableSP& message, long long time,
                                  bool isBar) {
    std::vector<FunctionDefSP> due;
    // The due timers are gathered into a local list before the first one runs, so a callback
    // cannot disturb this loop.
    if (!collectDueTimers(onTimeData, time, isBar, due)) return;
    for (const FunctionDefSP& timer : due) {
        // The day callback takes the bar form whatever the quotation.
        if (isBar || onTimeData.dayMode) {
            callOnTimeInBar(heap, indicators, message, timer);
        } else {
            callOnTimeInSnapshot(heap, indicators, message, timer);
        }
    }
}

void BacktestEngine::callOnTimeInBar(Heap* heap, const ConstantSP& indicators, const TableSP& message,
                                     const FunctionDefSP& callback) {
    const bool withIndicators = !indicators.isNull();
    std::vector<ConstantSP> args{context, nullptr, nullptr};
    if (config.msgAsTable) {
        // A strategy that takes its messages as tables gets them in the timer too.
        args[1] = message;
        args[2] = withIndicators ? indicators : ConstantSP(new Void());
    } else {
        // The bar messages stay for the onBar that follows.
        args[1] = barMsgDict.getWrapperDict(false);
        args[2] = withIndicators ? parseTableMsgToDict(asType<Table>(indicators)) : ConstantSP(new Void());
    }
    callCallback(heap, callback, args);
}

// The table form makes one call per timer, the dictionary form one call per message: 2 due timers
// and 3 messages give 6 calls, and no messages give none.
void BacktestEngine::callOnTimeInSnapshot(Heap* heap, const ConstantSP& indicators, const TableSP& message,
                                          const FunctionDefSP& callback) {
    const bool withIndicators = !indicators.isNull();
    if (config.msgAsTable) {
        std::vector<ConstantSP> args{context, message, withIndicators ? indicators : voidIndicator};
        callCallback(heap, callback, args);
        return;
    }
    for (int i = 0; i < msgDict.count; ++i) {
        ConstantSP indicatorRow = voidIndicator;
        // Pairs by position, so indicator row i must belong to message i.
        if (withIndicators) indicatorRow = static_cast<Table*>(indicators.get())->get(i);
        std::vector<ConstantSP> args{context, msgDict.msgDicts[i], indicatorRow};
        callCallback(heap, callback, args);
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
