// The columns an engine's indicator rows are written in: every metric a DOUBLE when computed row by
// row, each metric's own type when computed over each appended table at once; the real-time tables
// of the kinds computed at once are held to the columns each computation gives.
#include <string>
#include <utility>
#include <vector>

#include "backtest/TableUtil.h"
#include "backtest/engine/BacktestEngine.h"
#include "hcx/ContainerFactory.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// The quotation columns the indicators read: the table being appended first, else the columns the
// first appended table had, else those the engine's data type declares.
TableSP quotationLayout(const TableSP& firstTable, const QuotationBuffer& buffer) {
    if (!firstTable.isNull()) return getEmptyQuotationSchema(firstTable);
    if (!buffer.appendedNames.empty()) return Util::createTable(buffer.appendedNames, buffer.appendedTypes, 0, 0);
    std::vector<int> types(buffer.types.begin(), buffer.types.end());
    return Util::createTable(buffer.names, types, 0, 0);
}

}  // namespace

bool BacktestEngine::computesIndicatorAtOnce(const std::string& kind) const {
    if (!config.enableIndicatorOptimize) return false;
    // The bars built from snapshots are computed bar by bar on every engine.
    if (callsThroughStrategyCaller()) return kind != "snapshot_kline";
    const QuotationForm& q = profile.quotation;
    return !q.isTick() && (kind == "kline" || (kind == "snapshot" && !q.isBar()));
}

TableSP BacktestEngine::indicatorColumns(Heap* heap, const std::string& kind, const ConstantSP& metrics,
                                         const IndicatorComputation* computation) const {
    if (computation != nullptr && computation->enabled && !computation->columns.isNull()) return computation->columns;
    // A copy: the time column joins the dictionary the caller keeps.
    DictionarySP copy = asType<Dictionary>(metrics->getValue());
    TableSP rowByRow = prepareIndicatorOutput(heap, copy);
    if (!computesIndicatorAtOnce(kind)) return rowByRow;
    return indicatorColumnsOver(heap, copy, quotationLayout(indicatorInfo.resubscribeTable, quotationBuffer));
}

void BacktestEngine::checkComputedIndicatorTables() const {
    const std::pair<TableSP RealTimeOutputTables::*, IndicatorKind> kinds[] = {
        {&RealTimeOutputTables::snapshotIndicators, IndicatorKind::snapshot},
        {&RealTimeOutputTables::klineIndicators, IndicatorKind::kline},
        {&RealTimeOutputTables::entrustIndicators, IndicatorKind::entrust},
        {&RealTimeOutputTables::tradeIndicators, IndicatorKind::trade}};
    for (const auto& [slot, kind] : kinds) {
        const TableSP& table = realTimeOutputTables.*slot;
        const IndicatorComputation& computation = indicatorInfo.record(kind).computation;
        if (table.isNull() || table->isNull() || !computation.enabled || computation.columns.isNull()) continue;
        checkRealtimeTableSchema(table, computation.columns, indicatorKindName(static_cast<int>(kind)), false);
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
