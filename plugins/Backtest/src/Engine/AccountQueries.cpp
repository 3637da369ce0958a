// The account frame's generic queries: the return summary in the profile's columns, the open orders (the engine's own, or the simulator's with
// their queue positions) and the user's real-time output tables, checked against the engine's own
// result layouts before any is kept.
#include <algorithm>
#include <string>
#include <vector>

#include "backtest/engine/AccountFrame.h"
#include "backtest/BacktestConstants.h"
#include "backtest/ConfigDomains.h"
#include "backtest/OpenOrderRecord.h"
#include "backtest/TableUtil.h"
#include "hcx/Exceptions.h"
#include "mes/SimulatorPlugin.h"

namespace hcx {
namespace BacktestPlugin {

ConstantSP AccountFrame::getReturnSummary(Heap* heap) { return returnSummary(heap, false); }

// A profile without summary columns is refused before any figure is worked out. The figures are
// then completed in a local summary, so the row can be built without writing them into the
// engine's running one. The order matters: calcReturnSummary has to finish before the row is
// streamed, because the helper and the tail both read from s.
ConstantSP AccountFrame::returnSummary(Heap* heap, bool withFees) {
    if (profile.returnSummaryColumns == nullptr) throwNotImplemented("getReturnSummary");
    ReturnSummary s = summaryWithOpenDay();
    calcReturnSummary(heap, s, withFees);
    std::unique_ptr<OTableStream> row = getReturnSummaryHelper(*profile.returnSummaryColumns, s, false);
    // Each tail entry is a pointer to a double member of s. Values enter the row by position, so
    // the tail's order must match the columns that follow the helper's figures.
    for (double ReturnSummary::*figure : profile.returnSummaryTail) *row << s.*figure;
    return row->getTable();
}

ConstantSP AccountFrame::getOpenOrders(Heap* heap, const std::string& symbol, const std::vector<long long>& orderIds,
                                        const std::string& label, bool withQueuePosition) {
    if (!withQueuePosition) {
        // An upper bound for the result, since the symbol, id and label filters can only drop
        // orders.
        const int capacity = static_cast<int>(openOrders.size());
        // JIT instances come first, and only if both conditions hold. Otherwise the way the
        // backtest was created decides between dictionaries and a table.
        if (config.jit && openOrdersAsJitInstances()) {
            return BacktestPlugin::getOpenOrdersByJIT(symbol, orderIds, label, capacity, openOrders,
                                                      openOrderClass(), openOrderFields);
        }
        if (config.fromCreateBacktester) return getOpenOrdersDict(symbol, orderIds, label, capacity);
        return getOpenOrdersTable(symbol, orderIds, label, capacity);
    }
    // Asking for queue positions needs a setting above zero: 1 goes on, while 0 raises here,
    // before a simulator is asked.
    if (config.outputQueuePosition <= 0) {
        throw RuntimeException("[PLUGIN::BACKTEST] Invalid config: need outputQueuePosition config great than 0.");
    }
    TableSP table;
    // The first simulator's table is kept even with no rows, because it supplies the column
    // layout. Later ones add only their rows, so this counts on at least one simulator.
    for (const ConstantSP& engine : simulatorEngines()) {
        std::vector<ConstantSP> args{engine};
        TableSP rows = asType<Table>(MatchingEnginePlugin::getOpenOrders(heap, args));
        if (table.isNull()) {
            table = rows;
        } else if (rows->rows() > 0) {
            // The rows are appended to a fresh value, not to the table a simulator returned.
            // Tables of 2, 0 and 3 rows give 5 rows with one such copy, as the empty one is
            // skipped.
            table = asType<Table>(table->getValue());
            appendTable(table, rows);
        }
    }
    // Taken before the ids are translated below, so the JIT builder receives the simulator's own
    // ids.
    if (config.jit && openOrdersAsJitInstances()) {
        return getOpenOrdersFromMatchingEngineByJIT(table, queueOpenOrderClass());
    }
    const INDEX rows = table->rows();
    // An empty answer returned here lacks the "label" column that the full path adds, unless the
    // engine asks for it on empty results too.
    if (rows == 0 && !labelsEmptyQueueOrders()) return table;
    VectorSP ids = Util::createVector(DT_LONG, rows, rows);
    VectorSP labels = Util::createVector(DT_STRING, rows, rows);
    // Both columns are found by position, so this relies on the simulator's table keeping the
    // match id first and the symbol third.
    ConstantSP matchIds = table->getColumn(0);
    ConstantSP symbols = table->getColumn(2);
    long long matchIdBuffer[CHUNK_ROWS];
    for (INDEX start = 0; start < rows; start += CHUNK_ROWS) {
        const int count = static_cast<int>(std::min<INDEX>(CHUNK_ROWS, rows - start));
        // The ids may come back in the buffer or straight from the column's memory, so the loop
        // must read through the returned pointer and never the buffer. With chunks of 1000, 2500
        // rows are read as 1000, 1000 and 500.
        const long long* read = matchIds->getLongConst(start, count, matchIdBuffer);
        for (int i = 0; i < count; ++i) {
            // Declared anew for each row, so nothing carries over from the row before if the
            // lookup leaves one unset.
            long long orderId = 0;
            std::string orderLabel;
            getBacktestIDAndLabel(read[i], orderId, orderLabel, symbols->getString(start + i));
            ids->setLong(start + i, orderId);
            labels->setString(start + i, orderLabel);
        }
    }
    std::vector<std::string> names;
    std::vector<ConstantSP> columns;
    // Only the first column is swapped, for the backtest's own ids, and it keeps its name. The
    // rest are reused as they are, with the labels added last.
    for (INDEX c = 0; c < table->columns(); ++c) {
        names.push_back(table->getColumnName(static_cast<int>(c)));
        columns.push_back(c == 0 ? ConstantSP(ids) : table->getColumn(static_cast<int>(c)));
    }
    names.emplace_back("label");
    columns.emplace_back(labels);
    return Util::createTable(names, columns);
}

// When calls go through the strategy's caller, the tables are handed over there and nothing is
// kept here. Otherwise the whole set is checked before it is stored: if one table is refused, the
// earlier set stays in force.
void AccountFrame::setRealTimeOutputTable(Heap* heap, const RealTimeOutputTables& tables) {
    if (callsThroughStrategyCaller()) {
        setCallerRealTimeOutputTables(heap, tables);
        return;
    }
    checkRealTimeOutputTables(heap, tables);
    sayUnsubscribedIndicatorOutputs(tables);
    realTimeOutputTables = tables;
}

void AccountFrame::checkRealTimeOutputTables(Heap* heap, const RealTimeOutputTables& tables) {
    // A slot counts as given only if it holds a table that is not itself null; slots left out skip
    // their layout check.
    auto given = [](const TableSP& table) { return !table.isNull() && !table->isNull(); };
    const bool subEngine = config.isMultiAssetSubEngine;
    // A multi-asset account's refusal names the account, as its indicator tables' do ("stock.kline").
    const std::string account = subEngine ? std::string(groupName(config.strategyGroup)) + "." : std::string();
    if (given(tables.position)) {
        // The zero-row table exists only to carry the expected names and types for the comparison.
        checkRealtimeTableSchema(tables.position,
                                 Util::createTable(profile.position.names, profile.position.types, 0, 0),
                                 account + "position", false);
    }
    if (given(tables.dailyPosition)) {
        checkRealtimeTableSchema(tables.dailyPosition, positionResult.dailyTable, account + "dailyPosition", subEngine);
    }
    if (given(tables.totalPortfolios)) {
        checkRealtimeTableSchema(tables.totalPortfolios, Util::createTable(portfolios.colNames, portfolios.colTypes, 0, 0),
                                 account + "totalPortfolios", false);
    }
    // Not checked for a multi-asset account, whose day end returns before the daily portfolios are
    // computed. That is why this name takes no account prefix, where position may read
    // "stock.position".
    if (!subEngine && given(tables.dailyTotalPortfolios)) {
        checkRealtimeTableSchema(tables.dailyTotalPortfolios, portfolios.dailyTable, "dailyTotalPortfolios", false);
    }
    if (given(tables.tradeDetails)) {
        checkRealtimeTableSchema(tables.tradeDetails, tradeDetails, account + "tradeDetails", subEngine);
    }
    // Each slot is paired with its kind, so one loop serves them all. A new indicator table needs
    // its pair here, or it would be stored unchecked.
    const std::pair<TableSP RealTimeOutputTables::*, IndicatorKind> indicatorTables[] = {
        {&RealTimeOutputTables::snapshotIndicators, IndicatorKind::snapshot},
        {&RealTimeOutputTables::klineIndicators, IndicatorKind::kline},
        {&RealTimeOutputTables::snapshotKlineIndicators, IndicatorKind::snapshotKline},
        {&RealTimeOutputTables::entrustIndicators, IndicatorKind::entrust},
        {&RealTimeOutputTables::tradeIndicators, IndicatorKind::trade},
        {&RealTimeOutputTables::tickIndicators, IndicatorKind::tick}};
    // A table kept from an earlier call is checked again.
    for (const auto& [slot, kind] : indicatorTables) {
        // No given() test comes first, so the check receives empty slots as well.
        checkIndicatorRealtimeTable(heap, tables.*slot, indicatorInfo.record(kind), indicatorKindName(static_cast<int>(kind)));
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
