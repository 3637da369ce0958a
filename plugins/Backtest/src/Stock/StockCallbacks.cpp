// The stock engine's own steps of the strategy's quotation callbacks: onBar of minute and day
// groups, onBar over the bars built from snapshots, and the JIT forms of onBar and onSnapshot.
#include <string>

#include "backtest/StockBacktestEngine.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

const std::string PREFIX = "[PLUGIN::BACKTEST] ";

}  // namespace

void StockBacktestEngine::handleOnBar(Heap* heap, const TableSP& message, long long barTime) {
    // The loop fills this set to know when a minute is complete, also for a minute without bars.
    if (config.dataType == 3 && !universe.empty()) barSymbols.clear();
    if (message.isNull() || message->size() == 0) return;
    if (config.jit) {
        throw RuntimeException(PREFIX + "JIT onBar of the stock backtest is not available in this build.");
    }
    handleOnBarNonJIT(heap, message, barTime);
}

void StockBacktestEngine::handleOnBarOnFrequency(Heap* heap, const TableSP& bars, const TableSP& indicatorRows) {
    if (bars.isNull() || bars->rows() == 0) return;
    if (!indicatorRows.isNull() && bars->rows() != indicatorRows->rows()) {
        throw RuntimeException(PREFIX + "Compute indicator failed.");
    }
    if (config.jit) {
        throw RuntimeException(PREFIX + "JIT onBar of the stock backtest is not available in this build.");
    }
    handleOnBarOnFrequencyNonJIT(heap, bars, indicatorRows);
}

void StockBacktestEngine::callOnSnapshotJIT(Heap*, const TableSP&) {
    throw RuntimeException(PREFIX + "JIT onSnapshot of the stock backtest is not available in this build.");
}

void StockBacktestEngine::callOnBarInSnapshotModeJIT(Heap*, const TableSP&, const TableSP&) {
    throw RuntimeException(PREFIX + "JIT onBar of the stock backtest is not available in this build.");
}

}  // namespace BacktestPlugin
}  // namespace hcx
