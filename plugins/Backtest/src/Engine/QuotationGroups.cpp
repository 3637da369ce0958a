// Building a finished snapshot or bar group and handing it to the strategy: the group's row
// selection under the universe, the held-back rows of the previous table, the bars closed in the
// snapshot bar modes, and the onSnapshot and onBar calls with the due timers before them.
#include <algorithm>
#include <string>
#include <vector>

#include "Callers/StrategyCalls.h"
#include "Callers/UserPolicy.h"
#include "backtest/QuotationBuffer.h"
#include "backtest/TableUtil.h"
#include "backtest/engine/BacktestEngine.h"
#include "hcx/Exceptions.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"
#include "backtest/MessagePrefix.h"

namespace hcx {
namespace BacktestPlugin {

namespace {


void resetView(SubTableSP& view, const TableSP& table, const ConstantSP& rows) {
    if (view.isNull() || view->getSource().get() != table.get()) {
        view = new SubTable(table, rows);
    } else {
        view->reset(rows);
    }
}

void resetView(SubTableSP& view, const TableSP& table, INDEX start, INDEX count) {
    if (view.isNull() || view->getSource().get() != table.get()) {
        view = new SubTable(table, start, count);
    } else {
        view->reset(start, count);
    }
}

}  // namespace

// Interpreted callbacks; the placeholder of a callback the user did not give is not called.
void BacktestEngine::callCallback(Heap* heap, const FunctionDefSP& callback, std::vector<ConstantSP>& args) {
    callStrategy(heap, callback, args);
    raiseOwedStop();
}

void BacktestEngine::prepareUpdateQuotation(int start, int end, int cacheStart, int cacheEnd) {
    if (start < cacheStart || start >= cacheEnd || end < cacheStart) {
        throw RuntimeException(PREFIX +
                               "Invalid cache quotation data, may due to the inserted quotation was not sorted by "
                               "timestamp.");
    }
    selectedRows->clear();
}

bool BacktestEngine::parseHelper(const ConstantSP& symbolColumn, int offset, int row, std::string& symbol) {
    symbol = symbolColumn->getString(row);
    if (!universe.empty() && universe.count(symbol) == 0) return true;
    const int absolute = offset + row;
    selectedRows->appendInt(&absolute, 1);
    return false;
}

void BacktestEngine::collectBarRows(const VectorSP& into) {
    // Each bar is its symbol's last snapshot (one stamped at the bar end belongs to it), which its
    // indicators read too; in table order, whatever order the map keeps its symbols in.
    std::vector<int> rows;
    rows.reserve(snapshotMode.barMap.size());
    for (const auto& entry : snapshotMode.barMap) rows.push_back(static_cast<int>(entry.second));
    std::sort(rows.begin(), rows.end());
    into->clear();
    into->appendInt(rows.data(), static_cast<int>(rows.size()));
    snapshotMode.barMap.clear();
}

QuotationGroup BacktestEngine::handleSnapshotBarHelper(bool& barTailUsed) {
    collectBarRows(barMsgRows);
    resetView(barMsgView, currentTable, barMsgRows);
    QuotationGroup group{nullptr, barMsgView};
    if (quotationTail.barTail->rows() > 0) {
        appendTable(quotationTail.scratch, quotationTail.barTail);
        appendTable(quotationTail.scratch, barMsgView);
        ConstantSP latest;
        TableSP previousRows;
        filterTableWithIndicator(quotationTail.scratch, latest, /*saveIndex=*/true, previousRows);
        // The latest row of each symbol, in table order as the bars of one table come (the filter
        // gives them by symbol).
        std::vector<int> order(static_cast<std::size_t>(latest->size()));
        const int* found = latest->getIntConst(0, static_cast<int>(order.size()), order.data());
        if (found != order.data()) std::copy(found, found + order.size(), order.begin());
        std::sort(order.begin(), order.end());
        VectorSP rows = Util::createVector(DT_INT, 0, static_cast<INDEX>(order.size()));
        rows->appendInt(order.data(), static_cast<int>(order.size()));
        // A bar begun in an earlier table may have no rows in this one: its carried row stands for it.
        group.barMessage = new SubTable(quotationTail.scratch, rows);
        barTailUsed = true;
    }
    return group;
}

QuotationGroup BacktestEngine::handleSnapshotHelper(int& start, int end, bool closeBar, bool& snapshotTailUsed,
                                                    bool& barTailUsed) {
    IndicatorComputation& indicators = indicatorInfo.record(IndicatorKind::snapshot).computation;
    if (!universe.empty()) {
        resetView(messageView, currentTable, selectedRows);
        resetIndicatorComputeTb(indicators, selectedRows);
    } else {
        resetView(messageView, currentTable, start, end - start);
        resetIndicatorComputeTb(indicators, start, end - start);
    }
    QuotationGroup group{messageView, nullptr};
    if (quotationTail.snapshotTail->rows() > 0) {
        appendTable(quotationTail.snapshotTail, messageView);
        group.message = quotationTail.snapshotTail;
        snapshotTailUsed = true;
    }
    if (snapshotMode.callbackForSnapshot == 1 && closeBar) {
        QuotationGroup bars = handleSnapshotBarHelper(barTailUsed);
        group.barMessage = bars.barMessage;
    }
    return group;
}

void BacktestEngine::handleSnapshot(Heap* heap, const TableSP& message, bool closeBar, const TableSP& barMessage,
                                    long long time) {
    callbackArgs[0] = context;
    callbackArgs[1] = message;
    callbackArgs[2] = voidIndicator;
    if (!message.isNull() && message->rows() > 0) {
        TableSP indicators = indicatorRowsOf(IndicatorKind::snapshot, message);
        const bool withIndicators = !indicators.isNull();
        if (withIndicators && config.msgAsTable) callbackArgs[2] = indicators;
        handleOnTime(heap, indicators, message, time, false);
        if (config.jit) {
            callOnSnapshotJIT(heap, indicators);
        } else if (config.msgAsTable) {
            callCallback(heap, functions.onSnapshot, callbackArgs);
        } else if (config.fromCreateBacktester && !config.msgAsPiecesOnSnapshot) {
            for (int i = 0; i < msgDict.count; ++i) {
                callbackArgs[1] = msgDict.msgDicts[i];
                if (withIndicators) callbackArgs[2] = indicators->get(i);
                callCallback(heap, functions.onSnapshot, callbackArgs);
            }
            msgDict.count = 0;
        } else {
            callbackArgs[1] = msgDict.getWrapperDict(true);
            if (withIndicators) callbackArgs[2] = parseTableMsgToDict(indicators);
            callCallback(heap, functions.onSnapshot, callbackArgs);
        }
        if (withIndicators) clearOutPutTable(indicatorInfo.record(IndicatorKind::snapshot));
    }
    if (snapshotMode.callbackForSnapshot != 1 || !closeBar) return;
    if (barMessage.isNull()) throw RuntimeException(PREFIX + "Can not get data for onBar.");
    TableSP barIndicators = snapshotKlineRows(barMessage);
    if (config.jit) {
        callOnBarInSnapshotModeJIT(heap, barMessage, barIndicators);
    } else {
        setCallbackArgs(barMessage, barIndicators, !barIndicators.isNull());
        callCallback(heap, functions.onBar, callbackArgs);
    }
    if (!barIndicators.isNull()) clearOutPutTable(indicatorInfo.record(IndicatorKind::snapshotKline));
}

TableSP BacktestEngine::snapshotKlineRows(const TableSP& bars) {
    IndicatorEngine& record = indicatorInfo.record(IndicatorKind::snapshotKline);
    if (record.streamEngine.isNull() || record.streamEngine->isNothing()) return nullptr;
    appendTable(asType<Table>(record.streamEngine), bars);
    appendRealtimeTable(realTimeOutputTables.snapshotKlineIndicators, record.outputTable);
    return record.outputTable;
}

void BacktestEngine::clearQuotationTail(bool clearSnapshotTail, bool clearBarTail) {
    if (clearSnapshotTail) quotationTail.snapshotTail->clear();
    if (clearBarTail) {
        quotationTail.barTail->clear();
        quotationTail.scratch->clear();
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
