// The credit engine's real-time output tables: the user's tables checked against the credit
// layouts, and after each trade report the symbol's credit position rows (the account engine's
// "position" table has no rows here).
#include <string>
#include <unordered_set>
#include <vector>

#include "backtest/BacktestConstants.h"
#include "backtest/MarginTradingEngine.h"
#include "backtest/TableUtil.h"

namespace hcx {
namespace BacktestPlugin {

void MarginTradingEngine::setRealTimeOutputTable(Heap* heap, const RealTimeOutputTables& tables) {
    const struct {
        const TableSP& table;
        const char* key;
        const std::vector<DATA_TYPE>& types;
    } positions[] = {{tables.secuPosition, "secuPosition", marginSecuPositionTypes},
                     {tables.secuLendingPosition, "secuLendingPosition", secuLendingPositionTypes},
                     {tables.tradingPosition, "tradingPosition", marginBuyPositionTypes}};
    for (const auto& given : positions) {
        if (!given.table.isNull() && !given.table->isNull()) checkTableSchema(given.table, given.types, given.key);
    }
    // The account's own tables and the snapshot and bar indicator tables; the other slots are
    // stored unchecked.
    RealTimeOutputTables checked = tables;
    for (TableSP* unchecked : {&checked.position, &checked.snapshotKlineIndicators, &checked.entrustIndicators,
                               &checked.tradeIndicators, &checked.tickIndicators}) {
        *unchecked = TableSP();
    }
    checkRealTimeOutputTables(heap, checked);
    sayUnsubscribedIndicatorOutputs(tables);
    realTimeOutputTables = tables;
}

void MarginTradingEngine::appendRealtimePositionRow(const std::string& symbol) { appendPositionRealtimeTable(symbol); }

PosResData MarginTradingEngine::positionRowOf(const std::string&) const { throwNotImplemented("positionRowOf"); }

std::unordered_set<std::string> MarginTradingEngine::symbolsHeld() const { throwNotImplemented("symbolsHeld"); }

}  // namespace BacktestPlugin
}  // namespace hcx
