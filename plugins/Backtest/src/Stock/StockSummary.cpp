// The stock engine's return summary (the base's statistics over the recorded days, the day in
// progress valued at current prices) and the user's real-time output tables, checked against the
// engine's own result layouts before any is kept.
#include <string>
#include <vector>

#include "backtest/BacktestConstants.h"
#include "backtest/StockBacktestEngine.h"
#include "backtest/TableUtil.h"

namespace hcx {
namespace BacktestPlugin {

ConstantSP StockBacktestEngine::getReturnSummary(Heap* heap) {
    ReturnSummary s;
    if (summary.dayOpen) {
        s.includeCurrentDay = true;
        s.currentNetValue = computeNetValue();
        s.currentBenchmarkNetValue = computeBenchmarkNV(-1.0);
    }
    calcReturnSummary(heap, s, false);
    std::unique_ptr<OTableStream> row = getReturnSummaryHelper(returnSummaryFields, s, false);
    *row << s.benchmarkReturn << s.turnoverRate << s.dailyWinningRate;
    return row->getTable();
}

void StockBacktestEngine::setRealTimeOutputTable(Heap* heap, const RealTimeOutputTables& tables) {
    auto given = [](const TableSP& table) { return !table.isNull() && !table->isNull(); };
    const bool subEngine = config.isMultiAssetSubEngine;
    if (given(tables.position)) {
        checkRealtimeTableSchema(tables.position, Util::createTable(generalPositionNames, generalPositionTypes, 0, 0),
                                 "position", false);
    }
    if (given(tables.dailyPosition)) {
        checkRealtimeTableSchema(tables.dailyPosition, positionResult.dailyTable, "dailyPosition", subEngine);
    }
    if (given(tables.totalPortfolios)) {
        checkRealtimeTableSchema(tables.totalPortfolios, Util::createTable(portfolios.colNames, portfolios.colTypes, 0, 0),
                                 "totalPortfolios", false);
    }
    if (!subEngine && given(tables.dailyTotalPortfolios)) {
        checkRealtimeTableSchema(tables.dailyTotalPortfolios, portfolios.dailyTable, "dailyTotalPortfolios", false);
    }
    if (given(tables.tradeDetails)) {
        checkRealtimeTableSchema(tables.tradeDetails, tradeDetails, "tradeDetails", subEngine);
    }
    const std::pair<const TableSP*, IndicatorKind> indicatorTables[] = {
        {&tables.snapshotIndicators, IndicatorKind::snapshot},
        {&tables.klineIndicators, IndicatorKind::kline},
        {&tables.snapshotKlineIndicators, IndicatorKind::snapshotKline},
        {&tables.entrustIndicators, IndicatorKind::entrust},
        {&tables.tradeIndicators, IndicatorKind::trade},
        {&tables.tickIndicators, IndicatorKind::tick}};
    for (const auto& [table, kind] : indicatorTables) {
        checkIndicatorRealtimeTable(heap, *table, indicatorInfo.record(kind), indicatorKindName(static_cast<int>(kind)));
    }
    realTimeOutputTables = tables;
}

}  // namespace BacktestPlugin
}  // namespace hcx
