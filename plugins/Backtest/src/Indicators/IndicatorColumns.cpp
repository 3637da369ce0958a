// The columns an engine's indicator rows are written in: every metric a DOUBLE when computed row by
// row, each metric's own type when computed over each appended table at once; the real-time tables
// of the kinds computed at once are held to the columns each computation gives.
#include <string>
#include <utility>
#include <vector>

#include "backtest/TableUtil.h"
#include "backtest/engine/BacktestEngine.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"
#include "hcx/TypeNames.h"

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

// A column of times, or of arrays of them.
bool computesTime(int type) {
    return Util::getCategory(static_cast<DATA_TYPE>(isArrayType(type) ? type - ARRAY_TYPE_BASE : type)) == TEMPORAL;
}

// The real-time table of each kind a table can be computed for at once.
const std::pair<TableSP RealTimeOutputTables::*, IndicatorKind> AT_ONCE_KINDS[] = {
    {&RealTimeOutputTables::snapshotIndicators, IndicatorKind::snapshot},
    {&RealTimeOutputTables::klineIndicators, IndicatorKind::kline},
    {&RealTimeOutputTables::entrustIndicators, IndicatorKind::entrust},
    {&RealTimeOutputTables::tradeIndicators, IndicatorKind::trade}};

}  // namespace

TableSP BacktestEngine::indicatorQuotationLayout() const {
    return quotationLayout(indicatorInfo.resubscribeTable, quotationBuffer);
}

TableSP BacktestEngine::rowByRowIndicatorLayout(Heap* heap, const DictionarySP& metrics,
                                                const std::string& addedTime) const {
    const TableSP guessed = indicatorOutputLayout(metrics);
    std::vector<std::string> names;
    std::vector<DATA_TYPE> types;
    bool numbers = false;
    for (INDEX i = 0; i < guessed->columns(); ++i) {
        const std::string name = guessed->getColumnName(static_cast<int>(i));
        DATA_TYPE type = guessed->getColumnType(static_cast<int>(i));
        if (i > 0 && type == DT_TIMESTAMP && name != addedTime) {
            // A number named as a time column is written as every other metric is: a TIMESTAMP column
            // would refuse it at every append.
            DictionarySP one = new Dictionary(DT_STRING, SymbolBaseSP(), DT_ANY, SymbolBaseSP(), true);
            one->set(name, metrics->getMember(name));
            const TableSP computed = indicatorColumnsOverTrialRows(heap, one, indicatorQuotationLayout());
            if (!computed.isNull() && !computesTime(computed->getColumnType(1))) {
                type = DT_DOUBLE;
                numbers = true;
            }
        }
        names.push_back(name);
        types.push_back(type);
    }
    return numbers ? Util::createTable(names, types, 0, 0) : guessed;
}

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
    return indicatorColumnsOver(heap, copy, indicatorQuotationLayout());
}

void BacktestEngine::checkSubscribedIndicatorTable(Heap* heap, const TableSP& table, const std::string& kind,
                                                   const ConstantSP& metrics, const std::string& shownName) const {
    const TableSP columns = indicatorColumns(heap, kind, metrics, nullptr);
    if (computesIndicatorAtOnce(kind)) {
        DictionarySP copy = asType<Dictionary>(metrics->getValue());
        prepareIndicatorOutput(heap, copy);
        const TableSP layout = indicatorQuotationLayout();
        if (indicatorColumnsOverNoRows(heap, copy, layout).isNull()) {
            checkIndicatorTableNames(table, columns, shownName);
            return;
        }
    }
    checkIndicatorTableSchema(table, columns, shownName);
}

void BacktestEngine::checkComputedIndicatorTables() const {
    for (const auto& [slot, kind] : AT_ONCE_KINDS) {
        const TableSP& table = realTimeOutputTables.*slot;
        const IndicatorComputation& computation = indicatorInfo.record(kind).computation;
        if (table.isNull() || table->isNull() || !computation.enabled || computation.columns.isNull()) continue;
        checkIndicatorTableSchema(table, computation.columns, indicatorKindName(static_cast<int>(kind)));
    }
}

void BacktestEngine::checkIndicatorTablesOver(Heap* heap, const TableSP& firstTable) const {
    if (!indicatorInfo.beforeFirstQuotation) return;
    const TableSP layout = quotationLayout(firstTable, quotationBuffer);
    for (const auto& [slot, kind] : AT_ONCE_KINDS) {
        const TableSP& table = realTimeOutputTables.*slot;
        const std::string& name = indicatorKindName(static_cast<int>(kind));
        if (table.isNull() || table->isNull() || !computesIndicatorAtOnce(name)) continue;
        for (const SubIndicatorArg& arg : indicatorInfo.subIndicatorArgs) {
            if (arg.marketDataType != name) continue;
            DictionarySP metrics = asType<Dictionary>(arg.metrics->getValue());
            prepareIndicatorOutput(heap, metrics);
            // A metric still not computable so is held to the columns its first computation gives.
            const TableSP columns = indicatorColumnsOverNoRows(heap, metrics, layout);
            if (columns.isNull()) continue;
            try {
                checkIndicatorTableSchema(table, columns, name);
            } catch (const RuntimeException& e) {
                throw AppendRefusedBeforeItRan(e.what());
            }
        }
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
