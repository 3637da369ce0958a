// The quotation loop over snapshot data: one appended table walked in 1024-row chunks, grouped by
// trade date and timestamp (or bar), the days settled and opened, finished groups handed to the
// asset engine, the last group carried to the next table, and the backtest window and "END".
#include <algorithm>
#include <cstring>
#include <string>

#include "Callers/UserPolicy.h"
#include "backtest/QuotationChecks.h"
#include "backtest/TableUtil.h"
#include "backtest/engine/BacktestEngine.h"
#include "Engine/QuotationLoopSupport.h"
#include "hcx/Exceptions.h"
#include "hcx/TemporalText.h"
#include "hcx/VectorFactory.h"
#include "hcx/Calendar.h"
#include "backtest/MessagePrefix.h"

namespace hcx {
namespace BacktestPlugin {

namespace {


[[noreturn]] void fail(const std::string& message) { throw RuntimeException(PREFIX + message); }

// The end of the bar a snapshot at `t` belongs to: each bar covers (end - frequency, end], so one
// stamped on a boundary closes the bar ending there.
long long barEndOf(long long t, long long frequency) {
    const long long into = t % frequency;
    return into == 0 ? t : t - into + frequency;
}

// The end of a day's first bar: the next end on the grid after the bar the day change closed, so
// a snapshot inside that bar's span or on its end (a midnight one after a day whose bar ended there)
// starts a bar of its own day, and no two bars share an end. A bar of half a day or more holding a
// day's close reaches over the next night session, pushing it into the bar after; so under such
// bars every day's first bar ends first after its trade date's midnight, the first day's too (whose
// previous day the data do not show) and a Monday's whose night is on the Friday evening. A one-day
// bar is so its whole trade day.
long long firstBarEndOf(long long t, int tradeDate, const SnapshotMode& mode) {
    const long long end = barEndOf(t, mode.frequency);
    const long long afterClosed = end > mode.dayClosedBarEnd ? end : mode.dayClosedBarEnd + mode.frequency;
    if (mode.frequency < calendar::MILLIS_PER_DAY / 2) return afterClosed;
    const long long midnight = static_cast<long long>(tradeDate) * calendar::MILLIS_PER_DAY;
    return std::max(afterClosed, barEndOf(midnight + 1, mode.frequency));
}

// The day change closes the open bar: the next day's bars end after it.
void closeDayBar(SnapshotMode& mode) {
    if (mode.nextBarTime != 0) mode.dayClosedBarEnd = mode.nextBarTime;
    mode.nextBarTime = 0;
}

}  // namespace

void BacktestEngine::appendQuotationMsgHelper(Heap* heap, const TableSP& table, int& cacheEnd) {
    RunningGuard running(*this);
    callbackHeap = heap;
    if (profile.quotation.isSnapshot()) {
        if (snapshotMode.callbackForSnapshot == 2) {
            handleSnapshotQuotationFrequencyMsg(heap, table, cacheEnd);
        } else {
            handleSnapshotQuotationMsg(heap, table, cacheEnd);
        }
    } else {
        handleMinuteAndDayQuotationMsg(heap, table, cacheEnd);
    }
}

// The base's quotation columns are found by name (an engine whose columns go by position maps them
// itself).
void BacktestEngine::checkQuotationLayout(const TableSP& table) {
    quotationBuffer.checkQuotationValid(table, false, /*byName=*/true);
}

QuotationColMap BacktestEngine::mapQuotationColumns(const TableSP&, const std::vector<ConstantSP>& columns) {
    const QuotationForm& q = profile.quotation;
    return parseQuotationColMap(columns, profile.group, quotationBuffer, /*byName=*/true, q.isSnapshot(),
                                q.isBar(), q.isTick(), config.bondType);
}

void BacktestEngine::prepareBatch(Heap* heap, const TableSP& table, QuotationBatch& batch) {
    batch.table = table;
    batch.columns = splitTableCols(table);
    checkQuotationLayout(table);
    initQuotationTail(quotationTail, getEmptyQuotationSchema(table));
    currentTable = table;
    setDataSource(heap, table);
    batch.finalizeArgs = {context};
    batch.tradeDateSlot = context->getMember("tradeDate");
    batch.tradeTimeSlot = context->getMember("tradeTime");
    batch.barTimeSlot = context->getMember("barTime");
    batch.colMap = mapQuotationColumns(table, batch.columns);
    checkQuotationTable(table, batch.colMap);
    batch.rowCount = static_cast<int>(table->rows());
    batch.everyCalendarDay = opensEveryCalendarTradeDay();
    batch.zeroTimestampRefused = refusesZeroTimestamps();
    batch.incremental = requiresIncrementalQuotations();
    batch.outsideRowsStayInGroup = keepsOutOfWindowRowsInGroup();
    batch.groupPerSnapshotRow = handsOnEachSnapshotRow();
    batch.completeBarGroupAtOnce = completesBarGroupAtOnce();
    batch.start = 0;
    batch.end = -1;
}

void BacktestEngine::readChunk(const QuotationBatch& batch, int offset, int rows) {
    BacktestBuffers& b = chunkBuffers();
    HalcyraString** symbols = batch.colMap.symbolColumn->getStringConst(offset, rows, b.symbols);
    if (symbols != b.symbols) std::memcpy(b.symbols, symbols, sizeof(HalcyraString*) * rows);
    const long long* times = batch.colMap.timeColumn->getLongConst(offset, rows, b.timestamps);
    if (times != b.timestamps) std::memcpy(b.timestamps, times, sizeof(long long) * rows);
    if (!batch.colMap.tradingDayColumn.isNull()) {
        const int* dates = batch.colMap.tradingDayColumn->getIntConst(offset, rows, b.tradeDates);
        if (dates != b.tradeDates) std::memcpy(b.tradeDates, dates, sizeof(int) * rows);
    }
}

void BacktestEngine::rowDateAndValue(const QuotationBatch& batch, int i, bool frequencyLoop, int& date,
                                     long long& value) const {
    const bool useTradeDate = frequencyLoop ? profile.tradeDateInFrequencyLoop : profile.tradeDateInLoops;
    if (useTradeDate && !batch.colMap.tradingDayColumn.isNull()) {
        date = buffers->tradeDates[i];
        value = date;
    } else {
        value = buffers->timestamps[i];
        date = quotationDateOf(value);
    }
}

void BacktestEngine::noteRowAhead(const QuotationBatch& batch, int i, bool frequencyLoop) {
    if (isEndSymbol(buffers->symbols[i])) {
        dayAheadInBatch_ = 0;
        return;
    }
    long long value;
    rowDateAndValue(batch, i, frequencyLoop, dayAheadInBatch_, value);
}

bool BacktestEngine::handleQuotationTime(int row, long long value, QuotationBatch& batch, int cacheEnd) {
    if (value < windowStartTime) {
        // Inside an open group the row stays among its rows when the asset's parse leaves it out.
        if (batch.outsideRowsStayInGroup && batch.start < row) return true;
        batch.start = row + 1;
        if (cacheEnd == row + 1) cacheDataFromSource();
        return true;
    }
    if (value > windowEndTime) {
        if (batch.end == -1) batch.end = row;
        return true;
    }
    // A row inside the window again after rows past it: the group goes on over them.
    if (batch.outsideRowsStayInGroup) batch.end = -1;
    return false;
}

void BacktestEngine::checkFirstCreditDate(int date) {
    if (currentTradeDate != 0) return;
    if (tradeDays.isNull() || tradeDayCursor >= tradeDays->size()) fail("The num of trade days can't be zero");
    firstTradeDate = tradeDays->getInt(tradeDayCursor++);
    if (date != firstTradeDate) {
        fail("The date of first quotation should be the same with first trade date, can't be empty.");
    }
}

void BacktestEngine::walkCreditTradeDays(Heap* heap, QuotationBatch& batch, int date) {
    const INDEX days = tradeDays.isNull() ? 0 : tradeDays->size();
    while (tradeDayCursor < days) {
        const int day = tradeDays->getInt(tradeDayCursor++);
        handleAfterTrade(heap, false);
        updateAllDates(day);
        for (int gap = day - currentTradeDate - 1; gap > 0; --gap) updateInterestAndFee();
        if (day == date) return;
        // A calendar day without quotations is still opened and closed, at its own time (its
        // midnight, as a day bar's): nothing of it is stamped inside the day settled before it.
        currentTradeDate = day;
        setTradeDate(day, batch.tradeDateSlot);
        setTradeTime(static_cast<long long>(day) * calendar::MILLIS_PER_DAY, batch.tradeTimeSlot);
        beforeTrade(heap, day, 0);
        updateAllDatesSecurityReferenceData(day);
    }
    fail("Invalid trade date: " + text::formatDate(date) + ".");
}

void BacktestEngine::openTradeDate(Heap* heap, QuotationBatch& batch, int date, long long time,
                                   long long beforeTradeTime, bool isBar) {
    if (batch.everyCalendarDay) checkFirstCreditDate(date);
    const int previousDate = currentTradeDate;
    currentTradeDate = date;
    openingDayTime = time;
    updateAccountDate(date);
    initBottomPositionHelper(heap);
    if (!config.stockDividend.isNull()) handleStockDiviend(previousDate);
    setTradeDate(date, batch.tradeDateSlot);
    setTradeTime(time, batch.tradeTimeSlot);
    beforeTrade(heap, date, beforeTradeTime);
    const bool refresh = isBar ? profile.referenceOnEveryBarDay
                               : securityReferencePending || refreshesReferenceEverySnapshotDay();
    if (refresh) {
        updateAllDatesSecurityReferenceData(date);
        securityReferencePending = false;
    }
}

void BacktestEngine::endOfData(Heap* heap, QuotationBatch& batch, int row, bool closeBar, bool isBar) {
    if (!endRowHandsOnOnly_) endMarkerRead();
    if (batch.end == -1) batch.end = row;
    if (isBar) {
        updateBarQuotation(heap, batch.table, batch.start, batch.end, false);
    } else {
        // The bar the end of the data closes carries its own end, as one a later snapshot or a new
        // day closes does.
        const int mode = snapshotMode.callbackForSnapshot;
        const bool barOpen = !snapshotMode.barMap.empty() || quotationTail.barTail->rows() > 0 || batch.start < batch.end;
        if ((mode == 1 && closeBar) || (mode == 2 && barOpen)) setBarTime(snapshotMode.nextBarTime, batch.barTimeSlot);
        updateSnapshotQuotation(heap, batch.start, batch.end, 0, closeBar, false);
    }
    if (endRowHandsOnOnly_) return;
    finishRun(heap, batch.finalizeArgs);
}

void BacktestEngine::finishRun(Heap* heap, std::vector<ConstantSP>& finalizeArgs) {
    settleAtEnd(heap);
    finalize(heap, finalizeArgs);
}

void BacktestEngine::checkIncremental(long long time, int date) const {
    if (time < lastQuotationTime || date < lastQuotationDate) fail("The timestamp of quotation must be incremental.");
}

void BacktestEngine::handleSnapshotQuotationMsg(Heap* heap, const TableSP& table, int& cacheEnd) {
    QuotationBatch batch;
    prepareBatch(heap, table, batch);
    const bool barMode = snapshotMode.callbackForSnapshot == 1;
    const long long frequency = snapshotMode.frequency;
    for (int offset = 0; offset < batch.rowCount; offset += CHUNK_ROWS) {
        const int rows = std::min(batch.rowCount - offset, CHUNK_ROWS);
        readChunk(batch, offset, rows);
        for (int i = 0; i < rows; ++i) {
            const int row = offset + i;
            const long long t = buffers->timestamps[i];
            noteRowAhead(batch, i, false);
            if (isEndSymbol(buffers->symbols[i])) {
                // An open bar (also one begun in an earlier table) is closed with the last group; with
                // none open there is nothing to report. The pending group's rows join the open bar when
                // they are parsed.
                const int last = batch.end == -1 ? row : batch.end;
                const bool barOpen = !snapshotMode.barMap.empty() || quotationTail.barTail->rows() > 0;
                endOfData(heap, batch, row, !barMode || barOpen || batch.start < last, false);
                return;
            }
            if (t == 0 && batch.zeroTimestampRefused) fail("Quotation timestamp can'te be zero.");
            int date;
            long long value;
            rowDateAndValue(batch, i, false, date, value);
            if (handleQuotationTime(row, value, batch, cacheEnd)) continue;
            if (batch.incremental) checkIncremental(t, date);
            if (date != lastQuotationDate) {
                if (lastQuotationDate != 0) {
                    // The day's open bar is reported before the day is settled; the new day opens a new bar.
                    const bool closeOpenBar = barMode && (!snapshotMode.barMap.empty() ||
                                                          quotationTail.barTail->rows() > 0 || batch.start < row);
                    if (closeOpenBar) setBarTime(snapshotMode.nextBarTime, batch.barTimeSlot);
                    updateSnapshotQuotation(heap, batch.start, row, t, closeOpenBar, false);
                    closeDayBar(snapshotMode);
                    if (batch.everyCalendarDay) {
                        walkCreditTradeDays(heap, batch, date);
                    } else {
                        closeDayBefore(heap, t);
                        updateAllDates(date);
                    }
                }
                openTradeDate(heap, batch, date, t, t, false);
            }
            bool closeBar = false;
            if (barMode) {
                if (snapshotMode.nextBarTime == 0) snapshotMode.nextBarTime = firstBarEndOf(t, date, snapshotMode);
                if (t > snapshotMode.nextBarTime) {
                    setBarTime(snapshotMode.nextBarTime, batch.barTimeSlot);
                    closeBar = true;
                    snapshotMode.nextBarTime = barEndOf(t, frequency);
                }
            }
            // Groups of one row are handed on as they are read.
            if (lastQuotationTime != 0 && lastQuotationTime != t && !batch.groupPerSnapshotRow) {
                updateSnapshotQuotation(heap, batch.start, row, t, closeBar, false);
            }
            if (profile.minuteMarginChecks) computeMaxMarginRatioOnFrequency(t);
            updateAccountLastMsgTime(t);
            lastQuotationTime = t;
            lastQuotationDate = date;
            setTradeTime(t, batch.tradeTimeSlot);
            if (batch.groupPerSnapshotRow) updateSnapshotQuotation(heap, batch.start, row + 1, t, false, false);
        }
    }
    dayAheadInBatch_ = 0;
    handleUntriggeredQuotation(heap, table, batch.start, batch.end, batch.rowCount, false, false);
}

void BacktestEngine::handleSnapshotQuotationFrequencyMsg(Heap* heap, const TableSP& table, int& cacheEnd) {
    QuotationBatch batch;
    prepareBatch(heap, table, batch);
    const long long frequency = snapshotMode.frequency;
    const bool marginEveryMinute = checksMarginEveryMinuteOfBarModes();
    for (int offset = 0; offset < batch.rowCount; offset += CHUNK_ROWS) {
        const int rows = std::min(batch.rowCount - offset, CHUNK_ROWS);
        readChunk(batch, offset, rows);
        for (int i = 0; i < rows; ++i) {
            const int row = offset + i;
            const long long t = buffers->timestamps[i];
            noteRowAhead(batch, i, true);
            if (isEndSymbol(buffers->symbols[i])) {
                endOfData(heap, batch, row, false, false);
                return;
            }
            if (t == 0) fail("Quotation timestamp can'te be zero.");
            int date;
            long long value;
            rowDateAndValue(batch, i, true, date, value);
            if (handleQuotationTime(row, value, batch, cacheEnd)) continue;
            if (date != lastQuotationDate) {
                if (lastQuotationDate != 0) {
                    // The day's open bar reaches the simulator and the strategy before the daily reset.
                    if (!snapshotMode.barMap.empty() || quotationTail.barTail->rows() > 0 || batch.start < row) {
                        setBarTime(snapshotMode.nextBarTime, batch.barTimeSlot);
                        updateSnapshotQuotation(heap, batch.start, row, t, false, false);
                    }
                    closeDayBar(snapshotMode);
                    closeDayBefore(heap, t);
                    updateAllDates(date);
                }
                const int previousDate = currentTradeDate;
                currentTradeDate = date;
                initBottomPositionHelper(heap);
                if (!config.stockDividend.isNull()) handleStockDiviend(previousDate);
                setTradeDate(date, batch.tradeDateSlot);
                setTradeTime(t, batch.tradeTimeSlot);
                beforeTrade(heap, date, t);
                if (securityReferencePending || refreshesReferenceEverySnapshotDay()) {
                    updateAllDatesSecurityReferenceData(date);
                    securityReferencePending = false;
                }
            }
            if (snapshotMode.nextBarTime == 0) snapshotMode.nextBarTime = firstBarEndOf(t, date, snapshotMode);
            if (t > snapshotMode.nextBarTime) {
                setBarTime(snapshotMode.nextBarTime, batch.barTimeSlot);
                snapshotMode.nextBarTime = barEndOf(t, frequency);
                updateSnapshotQuotation(heap, batch.start, row, t, false, false);
            }
            if (marginEveryMinute) computeMaxMarginRatioOnFrequency(t);
            lastQuotationDate = date;
            lastQuotationTime = t;
            noteQuoteTime(t);
            setTradeTime(t, batch.tradeTimeSlot);
        }
    }
    dayAheadInBatch_ = 0;
    handleUntriggeredQuotation(heap, table, batch.start, batch.end, batch.rowCount, false, false);
}

void BacktestEngine::handleUntriggeredQuotation(Heap* heap, const TableSP& table, int start, int end, int rowCount,
                                                bool isBar, bool isTick) {
    const int last = end != -1 ? end : rowCount;
    if (start != last) {
        int from = start;
        if (isTick) {
            updateTickQuotation(heap, false, table, from, last, 0, true);
            // The computed indicator rows of the held-back ticks go with them to the next table.
            appendAllComputationLastTb();
        } else if (isBar) {
            updateBarQuotation(heap, table, from, last, true);
        } else {
            updateSnapshotQuotation(heap, from, last, 0, false, true);
        }
    }
    recordLastAppendMsg(table, start, last);
    clearDataSource();
}

void BacktestEngine::recordLastAppendMsg(const TableSP& table, int start, int end) {
    if (end > start) {
        tickIndex.clear();
        selectedRows->clear();
        ConstantSP symbols = table->getColumn(0);
        auto inUniverse = [&](int row) { return universe.empty() || universe.count(symbols->getString(row)) > 0; };
        if (!profile.quotation.isTick()) {
            for (int row = start; row < end; ++row) {
                if (inUniverse(row)) selectedRows->appendInt(&row, 1);
            }
            if (snapshotMode.callbackForSnapshot != 2 || rereadsHeldBackSnapshotsInFrequencyBars()) {
                appendTable(quotationTail.snapshotTail, new SubTable(table, selectedRows));
            } else if (selectedRows->size() > 0) {
                // Nothing reads these rows again: kept, they would pile up over the run.
                quotationTail.snapshotTail->clear();
                const INDEX last = selectedRows->getInt(selectedRows->size() - 1);
                appendTable(quotationTail.snapshotTail, new SubTable(table, last, 1));
            }
            // The batch-computed rows of the held-back group go with it.
            for (IndicatorKind kind : {IndicatorKind::snapshot, IndicatorKind::kline}) {
                IndicatorComputation& computation = indicatorInfo.record(kind).computation;
                if (!computation.enabled) continue;
                resetIndicatorComputeTb(computation, selectedRows);
                appendTable(computation.carriedRows, computation.view);
            }
        } else {
            ConstantSP kinds = table->getColumn(quotationBuffer.sourceTypeIndex);
            for (int row = start; row < end; ++row) {
                if (!inUniverse(row)) continue;
                const int kind = kinds->getInt(row);
                tickIndex.rowsByKind[kind == 0 ? 0 : kind == 1 ? 1 : 2]->appendInt(&row, 1);
            }
            const int kept = profile.quotation.tickSnapshots ? 3 : 2;
            for (int k = 0; k < kept; ++k) {
                if (tickIndex.tickTails[k].isNull()) continue;
                appendTable(tickIndex.tickTails[k], new SubTable(table, tickIndex.rowsByKind[k]));
            }
        }
    }
    if (!snapshotMode.barMap.empty()) {
        VectorSP barRows = Util::createVector(DT_INT, 0, static_cast<INDEX>(snapshotMode.barMap.size()));
        collectBarRows(barRows);
        appendTable(quotationTail.barTail, new SubTable(table, barRows));
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
