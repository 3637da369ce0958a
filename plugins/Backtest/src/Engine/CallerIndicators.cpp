// The indicators of an engine with a strategy caller: the caller holds them, so the subscriptions
// made in initialize become the caller's indicators, their columns and real-time tables are the
// caller's, and the caller drops them when it is released.
#include <string>
#include <utility>
#include <vector>

#include "Callers/UserPolicy.h"
#include "backtest/MessagePrefix.h"
#include "backtest/RealTimeOutputReading.h"
#include "backtest/TableUtil.h"
#include "backtest/engine/AccountFrame.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

TableSP emptyLike(const TableSP& table) { return asType<Table>(table->getInstance(0)); }

bool given(const TableSP& table) { return !table.isNull() && !table->isNull(); }

}  // namespace

void AccountFrame::setCallerRealTimeOutputTables(Heap* heap, const RealTimeOutputTables& tables) {
    // The account's tables are checked as every account's; the indicator tables belong to the caller.
    checkRealTimeOutputTables(heap, accountTablesOf(tables));
    const std::vector<SubIndicatorArg>& subscriptions = indicatorInfo.subIndicatorArgs;
    if (subscriptions.empty()) {
        if (userPolicy) {
            userPolicy->setRealtimeIndicatorTable(heap, tables.snapshotIndicators, tables.klineIndicators,
                                                  tables.snapshotKlineIndicators);
        }
    } else {
        // Subscriptions not yet made into indicators: the tables are checked against their layouts.
        const std::pair<const TableSP*, std::pair<const char*, const char*>> kinds[] = {
            {&tables.snapshotIndicators, {"snapshot", "snapshot"}},
            {&tables.klineIndicators, {"kline", "ohlc"}},
            {&tables.snapshotKlineIndicators, {"snapshot_kline", "snapshot_ohlc"}}};
        for (const auto& [table, names] : kinds) {
            if (!given(*table)) continue;
            for (const SubIndicatorArg& arg : subscriptions) {
                if (arg.marketDataType != names.first) continue;
                checkSubscribedIndicatorTable(heap, *table, names.first, arg.metrics, names.second);
            }
        }
    }
    sayUnsubscribedIndicatorOutputs(tables);
    realTimeOutputTables = tables;
}

void AccountFrame::subscribeIndicatorImpl(Heap* heap, const ConstantSP& quotationTable) {
    if (!callsThroughStrategyCaller()) {
        BacktestEngine::subscribeIndicatorImpl(heap, quotationTable);
        return;
    }
    std::vector<SubIndicatorArg>& pending = indicatorInfo.subIndicatorArgs;
    while (!pending.empty()) {
        const SubIndicatorArg arg = pending.front();
        pending.erase(pending.begin());
        const std::string& kind = arg.marketDataType;
        TableSP realtime = kind == "snapshot"         ? realTimeOutputTables.snapshotIndicators
                           : kind == "kline"          ? realTimeOutputTables.klineIndicators
                           : kind == "snapshot_kline" ? realTimeOutputTables.snapshotKlineIndicators
                                                      : TableSP();
        checkValidSubscribeIndicator(kind);
        const bool table = !quotationTable.isNull() && quotationTable->isTable();
        TableSP input = table ? asType<Table>(quotationTable) : TableSP();
        createIndicator(heap, kind, arg.metrics, input, realtime);
    }
}

ConstantSP AccountFrame::genIndicatorColumns(Heap* heap, const std::string& quote) {
    if (!callsThroughStrategyCaller() || !indicatorInfo.subIndicatorArgs.empty()) {
        return BacktestEngine::genIndicatorColumns(heap, quote);
    }
    std::shared_ptr<Indicator> bar = userPolicy ? userPolicy->barIndicator : nullptr;
    std::shared_ptr<Indicator> snapshot = userPolicy ? userPolicy->snapshotIndicator : nullptr;
    auto columnsOf = [&](const std::shared_ptr<Indicator>& indicator) -> ConstantSP {
        if (!indicator->outputTable.isNull()) return emptyLike(indicator->outputTable);
        return emptyLike(indicatorColumns(heap, indicator->kind, indicator->computation.metrics, &indicator->computation));
    };
    // The bar slot holds either bar kind ("kline" or "snapshot_kline"): a quote names the indicator of its own kind.
    if (bar && bar->kind == quote) return columnsOf(bar);
    if (snapshot && snapshot->kind == quote) return columnsOf(snapshot);
    if (quote.empty()) {
        if (bar && snapshot) throw RuntimeException(PREFIX + "must specify quote when subscribe more than 1 indicator");
        if (bar) return columnsOf(bar);
        if (snapshot) return columnsOf(snapshot);
    }
    return Util::createTable({"symbol"}, std::vector<DATA_TYPE>{DT_SYMBOL}, 0, 1);
}

ConstantSP AccountFrame::Uninitialize(Heap* heap) {
    // The caller drops its indicators with this heap when it is released.
    if (userPolicy) userPolicy->heap = heap;
    return BacktestEngine::Uninitialize(heap);
}

}  // namespace BacktestPlugin
}  // namespace hcx
