// The multi-asset engine's per-asset quotation form: one table per account, merged by timestamp.
// Each step takes the smallest pending timestamp over the assets, of one time the earliest trade
// date first (then stock, then futures), so that every row is handed on in its own trade date,
// lets every asset hand on the group that ended, calls the strategy once, and opens a new trading
// day when the step's date changes. Steps dated outside the backtest window open no day. At an
// "END" row the group before it is handed on by itself, then the run settles.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Engine/QuotationLoopSupport.h"
#include "backtest/MessagePrefix.h"
#include "backtest/MultiBacktestEngine.h"
#include "backtest/QuotationChecks.h"
#include "backtest/RealTimeOutputReading.h"
#include "backtest/engine/AccountBenchmark.h"
#include "backtest/engine/Indicators.h"
#include "backtest/TableUtil.h"
#include "hcx/Exceptions.h"
#include "hcx/SubTable.h"
#include "hcx/TemporalText.h"
#include "hcx/HalcyraString.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

[[noreturn]] void fail(const std::string& message) { throw RuntimeException(PREFIX + message); }

constexpr long long NO_TIMESTAMP = std::numeric_limits<long long>::max();
using calendar::MILLIS_PER_DAY;
constexpr int CHUNK = 1024;

void readSourceSymbols(AssetQuotation& data) {
    const QuotationSource& source = *data.source;
    const int rows = source.chunkEnd - source.chunkStart;
    if (rows > 0) BacktestPlugin::readChunk(source.boundColumns[0], source.chunkStart, rows, data.sourceSymbols);
}

// Runs a check of one account's table; its refusal names the table by the key it was given under.
template <class Check>
void namingTable(const AssetQuotation& data, Check check) {
    try {
        check();
    } catch (const RuntimeException& error) {
        throw RuntimeException(error.getMessage() + " In the table given as \"" + data.key + "\".");
    }
}

// An account given under both its names ("stock" and "stocks") would run only one of its tables.
void refuseAccountGivenTwice(const ConstantSP& keys) {
    std::string named[3];
    for (INDEX k = 0; k < keys->size(); ++k) {
        const std::string key = keys->getString(k);
        const int slot = multiAssetAccountSlot(key);
        if (slot < 0) continue;
        if (!named[slot].empty()) {
            fail(std::string("the multiAsset engine's ") + MULTI_ASSET_ACCOUNTS[slot] + " account is given twice, as " +
                 std::min(key, named[slot]) + " and " + std::max(key, named[slot]) + ".");
        }
        named[slot] = key;
    }
}

}  // namespace

void MultiBacktestEngine::parseMsgDict(Heap* heap, const DictionarySP& tables) {
    for (auto& [code, data] : assetQuotations) {
        data.table = nullptr;
        data.hasTable = false;
        data.chunkStart = data.chunkSize = data.rowCount = data.handledRow = data.cursor = 0;
        data.untriggeredRow = -1;
    }
    if (tables->getKeyType() != DT_STRING) fail("The key type of msg should be string.");
    ConstantSP keys = tables->keys();
    refuseAccountGivenTwice(keys);
    TableSP last;
    TableSP indicators;
    for (INDEX k = 0; k < keys->size(); ++k) {
        const std::string key = keys->getString(k);
        ConstantSP value = tables->getMember(key);
        if (value.isNull() || !value->isTable())
            fail(valueNotATable(key));
        if (key == "indicator") {
            indicators = asType<Table>(value);
            continue;
        }
        const Strategy code = parseAccountName(key, false);
        auto found = assetQuotations.find(code);
        if (found == assetQuotations.end()) fail("Doesn't support asset type " + key + ".");
        AssetQuotation& data = found->second;
        data.table = asType<Table>(value);
        data.key = key;
        data.hasTable = true;
        namingTable(data, [&] { data.buffer.checkQuotationValid(data.table, false, true); });
        initQuotationTail(data.pending, getEmptyQuotationSchema(data.table));
        last = data.table;
    }
    if (last.isNull()) fail("Failed to get quotation table from stock, option or futures.");
    resubscribeWithFirstTable(heap, last);
    setIndicatorSource(indicators);
}

void MultiBacktestEngine::prepareSingleAssetMsg(AssetQuotation& data) {
    std::vector<ConstantSP> columns = splitTableCols(data.table);
    data.source->setDataSource(config, snapshotMode, data.table, data.buffer);
    readSourceSymbols(data);
    const QuotationForm& q = profile.quotation;
    QuotationColMap colMap = parseQuotationColMap(columns, data.strategy, data.buffer, true, q.isSnapshot(), q.isBar(),
                                                  false, config.bondType);
    data.symbolColumn = colMap.symbolColumn;
    data.timeColumn = colMap.timeColumn;
    data.tradingDayColumn = colMap.tradingDayColumn;
    data.rowCount = static_cast<int>(columns[0]->size());
    // Each asset's table passes the one intake alone; the calls' order is held by handleAssetQuotationDictMsg.
    QuotationOrderRules rules;
    rules.zeroTimeText = "The value of market data's timestamp can't be zero.";
    rules.dateBackText = tradeDateBackText();
    data.order.setRules(rules);
    // The merge settles a futures or option account by its trade dates: they never go back either.
    QuotationWindow window;
    window.tradeDates = data.tradingDayColumn;
    refuseRowsOfSettledDay(data.symbolColumn, data.timeColumn, window);
    data.order.check(data.symbolColumn, data.timeColumn, window);
    checkQuotationPrices(data.table, false, quotationPriceLimit(), data.symbolColumn);
    checkQuotationQuantities(data.table, data.symbolColumn);
    checkQuotationBookLengths(data.table, BookLengthWording::bySide, data.symbolColumn);
    refuseQuotesOutsideTheirAccount(data.symbolColumn, nullptr, data.strategy);
    // The stock table is held to the stock account's rules, as the unified table's stock rows are:
    // symbols that name their exchange, and at least one row in the hours its orders are taken.
    if (data.strategy != Strategy::stock) return;
    checkQuotationVenues(data.symbolColumn);
    if (q.dayBars || config.mutualTrigger) return;
    // The engine's window is of trade dates; the stock table's rows are held to its days by their times.
    QuotationWindow hours;
    hours.start = static_cast<long long>(config.startDate) * MILLIS_PER_DAY;
    hours.end = (static_cast<long long>(config.endDate) + 1) * MILLIS_PER_DAY - 1;
    checkQuotationHours(data.symbolColumn, data.timeColumn, hours);
}

bool MultiBacktestEngine::loadAssetChunk(AssetQuotation& data) {
    data.chunkStart += data.chunkSize;
    const int left = data.rowCount - data.chunkStart;
    data.chunkSize = std::max(0, std::min(left, CHUNK));
    data.cursor = 0;
    if (left <= 0) return false;
    const int n = data.chunkSize;
    HalcyraString** symbols = data.symbolColumn->getStringConst(data.chunkStart, n, data.symbols.data());
    if (symbols != data.symbols.data()) std::memcpy(data.symbols.data(), symbols, sizeof(HalcyraString*) * n);
    const long long* times = data.timeColumn->getLongConst(data.chunkStart, n, data.timestamps.data());
    if (times != data.timestamps.data()) std::memcpy(data.timestamps.data(), times, sizeof(long long) * n);
    if (!data.tradingDayColumn.isNull()) {
        const int* dates = data.tradingDayColumn->getIntConst(data.chunkStart, n, data.dates.data());
        if (dates != data.dates.data()) std::memcpy(data.dates.data(), dates, sizeof(int) * n);
    }
    return true;
}

std::pair<long long, int> MultiBacktestEngine::getCurrentTimestamp(AssetQuotation& data) {
    if (data.cursor >= data.chunkSize && !loadAssetChunk(data)) return {NO_TIMESTAMP, 0};
    const long long t = data.timestamps[static_cast<size_t>(data.cursor)];
    if (t == 0) fail("The value of market data's timestamp can't be zero.");
    // An END row comes after every row of its time, of any trade date.
    if (isEndSymbol(data.symbols[static_cast<size_t>(data.cursor)])) return {t, INT_MAX};
    const int date = data.tradingDayColumn.isNull() ? quotationDateOf(t)
                                                    : data.dates[static_cast<size_t>(data.cursor)];
    return {t, date};
}

bool MultiBacktestEngine::parseSingleAssetQuotation(Heap* heap, AssetQuotation& data, long long t, int date) {
    data.rowsAtStep = false;
    while (true) {
        if (data.cursor >= data.chunkSize && !loadAssetChunk(data)) return false;
        const int row = data.chunkStart + data.cursor;
        const HalcyraString* text = data.symbols[static_cast<size_t>(data.cursor)];
        // An END row takes its place in the merge by its time: the other accounts' rows before
        // it, and those of its own time, are still handed on.
        if (data.timestamps[static_cast<size_t>(data.cursor)] != t) return false;
        // A row of this time but a later trade date waits for that date's step.
        if (!isEndSymbol(text)) {
            const int rowDate = data.tradingDayColumn.isNull() ? quotationDateOf(t)
                                                               : data.dates[static_cast<size_t>(data.cursor)];
            if (rowDate != date) return false;
        }
        if (isEndSymbol(text)) {
            // The rows before the END row are handed on by endMergedRun, after the groups that
            // ended at this step; the run ends once no row of this time is left.
            if (data.untriggeredRow == -1) data.untriggeredRow = row;
            return true;
        }
        if (!universe.empty() && universe.count(std::string(text->data(), text->size())) == 0) {
            ++data.cursor;
            continue;
        }
        if (date < config.startDate) {
            data.handledRow = row + 1;
            if (row + 1 == data.source->chunkEnd) {
                data.source->cacheDataFromSource(config, snapshotMode);
                readSourceSymbols(data);
            }
            ++data.cursor;
            continue;
        }
        if (date > config.endDate) {
            if (data.untriggeredRow == -1) data.untriggeredRow = row;
            ++data.cursor;
            continue;
        }
        data.lastTimestamp = t;
        data.lastDate = date;
        data.rowsAtStep = true;
        ++data.cursor;
    }
}

void MultiBacktestEngine::updateAssetQuotation(Heap* heap, AssetQuotation& data, int end, bool parseOnly) {
    QuotationSource& source = *data.source;
    if (data.handledRow < source.chunkStart || data.handledRow >= source.chunkEnd || source.chunkStart > end) {
        fail("Invalid cache quotation data, may due to the inserted quotation was not sorted by timestamp.");
    }
    data.selected->resize(0);
    int from = data.handledRow;
    bool walked = false;
    while (!walked && end >= source.chunkEnd) {
        if (end == source.chunkEnd && end == source.rowCount) {
            parseAssetQuotation(data, from - source.chunkStart, end - source.chunkStart);
            walked = true;
            break;
        }
        parseAssetQuotation(data, from - source.chunkStart, source.chunkEnd - source.chunkStart);
        from = source.chunkEnd;
        source.cacheDataFromSource(config, snapshotMode);
        readSourceSymbols(data);
    }
    if (!walked) parseAssetQuotation(data, from - source.chunkStart, end - source.chunkStart);
    if (parseOnly) return;
    const INDEX carried = data.pending.snapshotTail.isNull() ? 0 : data.pending.snapshotTail->rows();
    const bool snapshot = profile.quotation.isSnapshot();
    // The rows of this step, with the rows carried from the last call first; built only for an
    // account whose indicators read them.
    TableSP rows;
    if (!indicatorRecord(data.strategy, !snapshot).name.empty()) {
        VectorSP selected = data.selected;
        if (snapshot && universe.empty()) selected = Util::createIndexVector(data.handledRow, end - data.handledRow);
        rows = new SubTable(data.table, selected);
        if (carried > 0) {
            appendTable(data.pending.snapshotTail, rows);
            rows = data.pending.snapshotTail;
        }
    }
    if (snapshot) {
        const INDEX count = (universe.empty() ? end - data.handledRow : data.selected->size()) + carried;
        handleAssetSnapshot(heap, count, data, rows);
    } else if (!rows.isNull() && rows->rows() > 0) {
        assetIndicatorRows(data.strategy, true, rows, rows->rows());
    }
    if (carried > 0) data.pending.snapshotTail->clear();
    data.handledRow = end;
}

void MultiBacktestEngine::handOnEndedGroup(Heap* heap, AssetQuotation& data, long long t, int date) {
    // A group ends at a later time, or at a later trade date of its own time.
    if (data.lastTimestamp == 0 || data.lastTimestamp > t || (data.lastTimestamp == t && data.lastDate >= date)) return;
    handOnOpenGroup(heap, data, data.hasTable ? data.chunkStart + data.cursor : 0);
}

void MultiBacktestEngine::handOnOpenGroup(Heap* heap, AssetQuotation& data, int end) {
    const long long groupTime = data.lastTimestamp;
    const bool open = groupTime != 0;
    handedOnTime = std::max(handedOnTime, groupTime);
    data.lastTimestamp = 0;
    data.groupHeldBack = false;
    // This call's rows up to `end` go out with the group carried from the last call before them.
    if (data.hasTable && data.handledRow < end) {
        // The group's fills reach onOrder and onTrade as its rows reach the simulator: an order
        // sent from them comes after the group, and is never matched against it (as in the
        // unified form). onBar, after every group of the step, keeps that time.
        if (open) setAccountBarTimes({groupTime, groupTime, groupTime});
        updateAssetQuotation(heap, data, end, false);
        return;
    }
    // Only the group carried from the last call is left (this call has no row of its time before
    // `end`): it goes out by itself.
    if (open) handOnCarriedGroup(heap, data);
}

void MultiBacktestEngine::handOnCarriedGroup(Heap* heap, AssetQuotation& data) {
    const bool bar = profile.quotation.isBar();
    const TableSP& rows = data.pending.snapshotTail;
    const bool read = !indicatorRecord(data.strategy, bar).name.empty() && !rows.isNull() && rows->rows() > 0;
    if (bar) {
        if (read) assetIndicatorRows(data.strategy, true, rows, rows->rows());
    } else {
        handleAssetSnapshot(heap, data.snapshotMsgs.count, data, read ? rows : TableSP());
    }
    if (!rows.isNull()) rows->clear();
}

void MultiBacktestEngine::parseAssetQuotation(AssetQuotation& data, int first, int end) {
    QuotationSource& source = *data.source;
    const bool snapshot = profile.quotation.isSnapshot();
    std::string symbol;
    for (int r = first; r < end; ++r) {
        const int batchRow = source.chunkStart + r;
        const HalcyraString* text = data.sourceSymbols[r];
        symbol.assign(text->data(), text->size());
        if (!universe.empty() && universe.count(symbol) == 0) continue;
        data.selected->appendInt(&batchRow, 1);
        if (snapshot) {
            data.snapshotMsgs.prepareSlot(data.buffer, false, true);
            data.snapshotMsgs.appendMultiSnapshot(source, data.strategy, symbol, batchRow, r);
        } else {
            data.barMsgs.prepareSlot(data.buffer, false, true);
            data.barMsgs.appendMultiBar(source, data.strategy, symbol, batchRow, r);
        }
        feedRow(source, data.strategy, symbol, r, batchRow);
    }
}

void MultiBacktestEngine::handleAssetSnapshot(Heap* heap, INDEX rows, AssetQuotation& data, const TableSP& messages) {
    if (rows == 0) return;
    const int count = data.snapshotMsgs.count;
    TableSP indicators = messages.isNull() ? TableSP() : assetIndicatorRows(data.strategy, false, messages, count);
    IndicatorEngine& record = indicatorRecord(data.strategy, false);
    if (config.msgAsPiecesOnSnapshot) {
        if (!indicators.isNull()) {
            parseTableMsgToDict(indicators, indicatorMessages);
            clearOutPutTable(record);
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        callbackArgs = {context, data.snapshotMsgs.msgDicts[static_cast<size_t>(i)],
                        indicators.isNull() ? voidIndicator : indicators->get(i)};
        callCallback(heap, functions.onSnapshot, callbackArgs);
    }
    if (!indicators.isNull()) clearOutPutTable(record);
    data.snapshotMsgs.count = 0;
}

void MultiBacktestEngine::handleAssetBar(Heap* heap) {
    for (auto& [code, data] : assetQuotations) {
        // A group still open (its time is the current step's) waits for the step that ends it.
        if (!data.groupHeldBack) data.barMsgs.setAssetWrapperDict(symbolMessages);
        IndicatorEngine& record = indicatorRecord(code, true);
        if (record.name.empty()) continue;
        parseTableMsgToDict(record.outputTable, indicatorMessages);
        clearOutPutTable(record);
    }
    if (symbolMessages->size() == 0) {
        indicatorMessages->clear();
        return;
    }
    // The precomputed rows of the groups' own time, not of the step that ended them.
    ConstantSP indicators =
        indicatorMessages->size() > 0 ? ConstantSP(indicatorMessages) : precomputedIndicators(handedOnTime);
    callOnBar(heap, symbolMessages, indicators);
    symbolMessages->clear();
    indicatorMessages->clear();
}

void MultiBacktestEngine::handleMsgAsPieceSnapshot(Heap* heap) {
    for (auto& [code, data] : assetQuotations) {
        if (!data.groupHeldBack) data.snapshotMsgs.setAssetWrapperDict(symbolMessages);
    }
    if (symbolMessages->size() == 0) {
        indicatorMessages->clear();
        return;
    }
    callbackArgs = {context, symbolMessages, indicatorMessages->size() > 0 ? ConstantSP(indicatorMessages) : voidIndicator};
    callCallback(heap, functions.onSnapshot, callbackArgs);
    symbolMessages->clear();
    indicatorMessages->clear();
}

void MultiBacktestEngine::handOnMergeStep(Heap* heap) {
    if (profile.quotation.isSnapshot()) {
        if (config.msgAsPiecesOnSnapshot) handleMsgAsPieceSnapshot(heap);
    } else {
        handleAssetBar(heap);
    }
    handedOnTime = 0;
}

void MultiBacktestEngine::endMergedRun(Heap* heap) {
    // Every asset's rows merged before the END row: up to it, to the first row after the end date,
    // or, for an asset that has not met either, up to its next step's rows. An asset with no such
    // row in this call (no table, or an END row of the carried group's time first) hands on the
    // group it carried from the last one.
    dayAheadInBatch_ = 0;
    for (auto& [code, data] : assetQuotations) {
        int end = 0;
        if (data.hasTable) end = data.untriggeredRow != -1 ? data.untriggeredRow : data.chunkStart + data.cursor;
        handOnOpenGroup(heap, data, end);
    }
    handOnMergeStep(heap);
    settleAtEnd(heap);
    std::vector<ConstantSP> args{context};
    finalize(heap, args);
}

void MultiBacktestEngine::handleUntriggeredAssetQuotation(Heap* heap, AssetQuotation& data) {
    if (data.untriggeredRow == -1) data.untriggeredRow = data.rowCount;
    if (data.handledRow < data.untriggeredRow) {
        // Its fills are reported now, its onBar comes with the next call: orders sent from them
        // come after the group; later ones, up to that onBar, from the bars shown before it.
        const std::array<long long, 3> seen = accountBarTimes();
        if (data.lastTimestamp != 0) setAccountBarTimes({data.lastTimestamp, data.lastTimestamp, data.lastTimestamp});
        updateAssetQuotation(heap, data, data.untriggeredRow, true);
        setAccountBarTimes(seen);
        data.groupHeldBack = data.lastTimestamp != 0;
        recordAssetLastAppendMsg(data, data.handledRow, data.untriggeredRow);
    }
    data.source->clear();
}

void MultiBacktestEngine::recordAssetLastAppendMsg(AssetQuotation& data, int first, int end) {
    if (end - first <= 0) return;
    VectorSP rows = Util::createIndexVector(0, 0);
    ConstantSP symbols = data.table->getColumn(0);
    for (int row = first; row < end; ++row) {
        if (universe.empty() || universe.count(symbols->getString(row)) > 0) rows->appendInt(&row, 1);
    }
    appendTable(data.pending.snapshotTail, new SubTable(data.table, rows));
}

void MultiBacktestEngine::handOnCarriedGroups(Heap* heap) {
    // The per-asset form keeps each asset's last group in its message builder; the held-back rows
    // wait in each asset's pending table, where its indicators read them.
    callbackHeap = heap;
    for (auto& [code, data] : assetQuotations) {
        handOnCarriedGroup(heap, data);
        handedOnTime = std::max(handedOnTime, data.lastTimestamp);
        data.lastTimestamp = 0;
        data.groupHeldBack = false;
    }
    handOnMergeStep(heap);
}

void MultiBacktestEngine::openMergeDate(Heap* heap, int date, long long t) {
    if (dateHandled) {
        handleAfterTrade(heap, false);
        updateAllDates(currentTradeDate);
    }
    const int previous = currentTradeDate;
    currentTradeDate = date;
    updateAccountDate(date);
    initBottomPositionHelper(heap);
    if (!config.stockDividend.isNull()) handleStockDiviend(previous);
    setTradeDate(date, tradeDateCell);
    setTradeTime(t, tradeTimeCell);
    beforeTrade(heap, date, t);
    if (securityReferencePending) {
        updateAllDatesSecurityReferenceData(date);
        securityReferencePending = false;
    }
}

void MultiBacktestEngine::noteStepAhead(long long t, int date) {
    // The step's rows are of `date` unless it holds only "END" rows.
    dayAheadInBatch_ = 0;
    for (auto& [code, data] : assetQuotations) {
        if (!data.hasTable || data.cursor >= data.chunkSize) continue;
        const auto at = static_cast<size_t>(data.cursor);
        if (data.timestamps[at] == t && !isEndSymbol(data.symbols[at])) dayAheadInBatch_ = date;
    }
}

namespace {

// The rows of `symbols` that name `symbol` with a price above 0 in `prices` (any, when null), read
// in blocks: a row whose price is empty or 0 gives the benchmark none.
std::vector<char> rowsPricing(const ConstantSP& symbols, const ConstantSP& prices, INDEX rows, std::string_view symbol) {
    std::vector<char> naming(static_cast<size_t>(rows));
    std::vector<HalcyraString*> buffer(Util::BUF_SIZE);
    std::vector<double> priceBuffer(Util::BUF_SIZE);
    for (INDEX start = 0; start < rows; start += Util::BUF_SIZE) {
        const int count = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, rows - start));
        HalcyraString* const* cells = symbols->getStringConst(start, count, buffer.data());
        const double* price = prices.isNull() ? nullptr : prices->getDoubleConst(start, count, priceBuffer.data());
        for (int i = 0; i < count; ++i) {
            naming[static_cast<size_t>(start + i)] =
                cells[i] != nullptr && std::string_view(cells[i]->data(), cells[i]->size()) == symbol &&
                (price == nullptr || (price[i] > 0 && std::isfinite(price[i])));
        }
    }
    return naming;
}

}  // namespace

void MultiBacktestEngine::checkMergedTradeDates() const {
    // The merge below refuses a step whose trade date is before the day it opened; found here,
    // before any row runs, the refusal names the row and its table, as the unified table's does.
    // Each table's own rows were checked alone: only the merged order is left. So is a first day
    // that would settle before the benchmark, never priced yet, had a row, as the unified table's
    // intake refuses it.
    struct Cursor {
        const AssetQuotation* data;
        std::vector<long long> times;
        std::vector<int> dates;
        std::vector<char> benchmarkRows;  // read while the benchmark has no price
        bool endRow = false;  // its last row is "END"
        size_t next = 0;
    };
    bool benchmarkUnpriced = summary.hasBenchmark && !(accountBenchmark && accountBenchmark->startPrice > 0);
    std::vector<Cursor> cursors;
    long long endTime = NO_TIMESTAMP;
    const AssetQuotation* endTable = nullptr;  // the table whose END row ends the run first
    for (const auto& [code, data] : assetQuotations) {
        if (!data.hasTable || data.rowCount == 0) continue;
        Cursor cursor{&data, std::vector<long long>(static_cast<size_t>(data.rowCount)), {}};
        data.timeColumn->getLong(0, data.rowCount, cursor.times.data());
        if (!data.tradingDayColumn.isNull()) {
            cursor.dates.resize(static_cast<size_t>(data.rowCount));
            data.tradingDayColumn->getInt(0, data.rowCount, cursor.dates.data());
        }
        // An END row is its table's last; the merge ends at its time.
        cursor.endRow = isEndSymbol(data.symbolColumn->getString(data.rowCount - 1));
        if (benchmarkUnpriced) cursor.benchmarkRows = rowsPricing(data.symbolColumn, benchmarkPriceColumn(data.table), data.rowCount,
                                                                  config.benchmark);
        if (cursor.endRow && cursor.times.back() < endTime) {
            endTime = cursor.times.back();
            endTable = &data;
        }
        cursors.push_back(std::move(cursor));
    }
    auto dateAt = [](const Cursor& c, size_t row) {
        return c.dates.empty() ? quotationDateOf(c.times[row]) : c.dates[row];
    };
    int open = currentTradeDate;
    const Cursor* openTable = nullptr;
    size_t openRow = 0;
    while (true) {
        Cursor* step = nullptr;
        long long t = NO_TIMESTAMP;
        int date = INT_MAX;
        for (Cursor& c : cursors) {
            if (c.next >= c.times.size()) continue;
            const long long candidate = c.times[c.next];
            // The END row takes no day: the rows of its time go first.
            const bool end = c.endRow && c.next + 1 == c.times.size();
            const int candidateDate = end ? INT_MAX : dateAt(c, c.next);
            if (candidate < t || (candidate == t && candidateDate < date)) {
                step = &c;
                t = candidate;
                date = candidateDate;
            }
        }
        if (step == nullptr) return;
        const size_t row = step->next++;
        const bool endRow = step->endRow && row + 1 == step->times.size();
        const bool inWindow = date >= config.startDate && date <= config.endDate;
        // The first day (the one an earlier call opened, else the first this walk opens) is settled
        // by a row of a later day or by the END row.
        auto refuseUnpricedFirstDay = [&] {
            const int firstDay = currentTradeDate != 0 ? currentTradeDate : (openTable != nullptr ? open : 0);
            if (!benchmarkUnpriced || firstDay == 0 || !(endRow || (inWindow && date != firstDay))) return;
            const std::string symbol = step->data->symbolColumn->getString(static_cast<INDEX>(row));
            throw RuntimeException(
                unquotedBenchmarkText(false, currentTradeDate != 0 ? "given (by an earlier table)" : "of the tables",
                                      static_cast<INDEX>(row), symbol) +
                " In the table given as \"" + step->data->key + "\".");
        };
        if (endRow) {
            refuseUnpricedFirstDay();
            continue;
        }
        // The run ends at the first END row: a later row of another table would never be handed
        // on, so it is refused as a row after the END row of one table is.
        if (t > endTime) {
            const INDEX endRow = endTable->rowCount - 1;
            fail("The END row must be the last row of the quotes, but row " + std::to_string(row) + " (" +
                 step->data->symbolColumn->getString(static_cast<INDEX>(row)) + ") at " + text::formatTimestamp(t) +
                 " follows it (row " + std::to_string(endRow) + " at " + text::formatTimestamp(endTime) +
                 " in the table given as \"" + endTable->key + "\"). In the table given as \"" + step->data->key + "\".");
        }
        if (open > date) {
            const std::string symbol = step->data->symbolColumn->getString(static_cast<INDEX>(row));
            std::string earlier = "a row given earlier";
            if (openTable != nullptr) {
                earlier = "row " + std::to_string(openRow) + " (" +
                          openTable->data->symbolColumn->getString(static_cast<INDEX>(openRow)) + ")";
            }
            std::string where;
            if (openTable != nullptr && openTable != step) where = " in the table given as \"" + openTable->data->key + "\"";
            fail(tradeDateBackText() + " Row " + std::to_string(row) + " (" + symbol + ") is of trade date " +
                 text::formatDate(date) + ", after " + earlier + " of trade date " + text::formatDate(open) + where +
                 ". In the table given as \"" + step->data->key + "\".");
        }
        refuseUnpricedFirstDay();
        // A row outside the backtest window opens no day.
        if (!inWindow) continue;
        if (step->benchmarkRows.size() > row && step->benchmarkRows[row]) benchmarkUnpriced = false;
        open = date;
        openTable = step;
        openRow = row;
    }
}

void MultiBacktestEngine::handleAssetQuotationDictMsg(Heap* heap) {
    if (assetQuotations.empty()) {
        currentQuotationTime = NO_TIMESTAMP;
        return;
    }
    // No asset's table may go back before what an earlier call gave, of any asset.
    const QuotationOrder* latest = nullptr;
    for (auto& [code, data] : assetQuotations) {
        if (latest == nullptr || data.order.lastTime() > latest->lastTime()) latest = &data.order;
    }
    const long long given = latest->lastTime();
    const std::string givenSymbol = latest->lastSymbol();
    // Restored when the tables are refused after their order was taken in.
    std::vector<std::pair<AssetQuotation*, QuotationOrder>> orders;
    for (auto& [code, data] : assetQuotations) orders.emplace_back(&data, data.order);
    for (auto& [code, data] : assetQuotations) {
        if (!data.hasTable) continue;
        data.order.holdFrom(given, givenSymbol);
        auto& table = data;  // a structured binding can't be captured by every compiler we build with
        namingTable(table, [&] { prepareSingleAssetMsg(table); });
    }
    checkMergedTradeDates();
    // Once every table passed: a contract account's quotes of a symbol its reference has no row of.
    for (auto& [code, data] : assetQuotations) {
        BacktestEngine* account = data.strategy == Strategy::futures  ? static_cast<BacktestEngine*>(futuresAccount)
                                  : data.strategy == Strategy::option ? static_cast<BacktestEngine*>(optionAccount)
                                                                      : nullptr;
        if (data.hasTable && account != nullptr) {
            try {
                account->sayUnreferencedQuotes(data.symbolColumn, data.timeColumn, ConstantSP(), QuotationWindow());
            } catch (const AppendRefusedBeforeItRan&) {
                for (auto& [asset, order] : orders) asset->order = order;
                throw;
            }
        }
    }
    while (true) {
        long long t = NO_TIMESTAMP;
        int date = 0;
        for (auto& [code, data] : assetQuotations) {
            if (!data.hasTable) continue;
            const auto [candidate, candidateDate] = getCurrentTimestamp(data);
            if (candidate < t || (candidate == t && candidateDate < date)) {
                t = candidate;
                date = candidateDate;
            }
        }
        currentQuotationTime = t;
        if (t == NO_TIMESTAMP) break;
        noteStepAhead(t, date);
        // A stop asked by another thread ends the batch at the next step, in or out of the window.
        status.snapshotTimestamp = t;
        checkForceStop();
        bool ended = false;
        bool rowsAtStep = false;
        // Every account's group of an earlier time goes out before any row of this time, also
        // for an account without rows now or without a table in this call.
        for (auto& [code, data] : assetQuotations) handOnEndedGroup(heap, data, t, date);
        for (auto& [code, data] : assetQuotations) {
            if (!data.hasTable) continue;
            if (parseSingleAssetQuotation(heap, data, t, date)) ended = true;
            if (data.rowsAtStep) rowsAtStep = true;
        }
        // Rows of the END row's time but a later trade date come before it: their step goes first.
        if (ended) {
            for (auto& [code, data] : assetQuotations) {
                if (!data.hasTable) continue;
                const auto [next, nextDate] = getCurrentTimestamp(data);
                if (next == t && nextDate != INT_MAX) ended = false;
            }
        }
        if (ended) setEnd(false, "");
        handOnMergeStep(heap);
        // Rows of this step met before an END row are the last group: it gets the step's date
        // and time before it is handed on, as every group does.
        if (ended && !rowsAtStep) {
            endMergedRun(heap);
            break;
        }
        if (currentTradeDate > date) fail("The order of market trading date should be increasive.");
        // A step outside the backtest window opens, settles and counts no day.
        if (date < config.startDate || date > config.endDate) continue;
        if (date != lastHandledDate) openMergeDate(heap, date, t);
        dateHandled = true;
        lastHandledDate = currentTradeDate;
        for (const auto& [code, engine] : subEngines) {
            if (code != Strategy::stock) engine->computeMaxMarginRatioOnFrequency(t);
        }
        updateAccountLastMsgTime(t);
        setTradeTime(t, tradeTimeCell);
        if (ended) {
            endMergedRun(heap);
            break;
        }
    }
    dayAheadInBatch_ = 0;
    long long heldTime = 0;
    for (auto& [code, data] : assetQuotations) {
        if (data.hasTable) handleUntriggeredAssetQuotation(heap, data);
        if (data.groupHeldBack) heldTime = std::max(heldTime, data.lastTimestamp);
    }
    carryHeldBackIndicators(heldTime);
}

}  // namespace BacktestPlugin
}  // namespace hcx
