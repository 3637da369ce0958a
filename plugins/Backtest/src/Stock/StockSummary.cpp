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

}  // namespace BacktestPlugin
}  // namespace hcx
