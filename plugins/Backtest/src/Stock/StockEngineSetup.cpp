// The stock engine's construction: the base set-up, the quotation schema of the data type, the
// one-row user-order message, the trade details, the JIT context, and the simulator engines whose
// trade tables report every result row to onTrade; then the strategy's callbacks and initialize.
#include <string>

#include "DiscardedStockBacktestEngine/TextStreamState.h"
#include "backtest/BacktestConstants.h"
#include "backtest/BacktestLog.h"
#include "backtest/JitClasses.h"
#include "backtest/JitContext.h"
#include "backtest/StockBacktestEngine.h"
#include "StockPriceRange.h"
#include "hcx/Exceptions.h"
#include "mes/MatchingEngineImp.h"
#include "backtest/MessagePrefix.h"

namespace hcx {
namespace BacktestPlugin {

StockBacktestEngine::StockBacktestEngine(Heap* heap, const std::string& name, const BacktestConfig& givenConfig,
                                         const char* jitContextClass)
    : AccountEngine(heap, name, givenConfig) {
    quotedPriceLimit = MAX_STOCK_PRICE;
    initBacktest();
    // Data type 0 has no quotation table of its own: its messages go to the text handlers.
    if (profile.quotation.textStreams) {
        textStreams = std::make_unique<TextStreamState>(heap, config.combineQuotation);
    } else {
        quotationBuffer.setStockSchema(config, snapshotMode);
    }
    initOrderTable();
    setTradeDetailTable();
    if (config.jit) prepareJITMode(jitContextClass);
    createSimulatorEngines(heap);
}

SmartPointer<BacktestEngine> createStockBacktestEngine(Heap* heap, const std::string& name, BacktestConfig& config,
                                                      const ConstantSP&) {
    return SmartPointer<BacktestEngine>(new StockBacktestEngine(heap, name, config));
}

StockBacktestEngine::~StockBacktestEngine() {
    // Their trade tables call back into this engine: none may outlive it (normally the drop's
    // tear-down has stopped them already).
    stopSimulatorEngine(callbackHeap, stockEngine.quoteEngine);
    stopSimulatorEngine(callbackHeap, stockEngine.xsheEngine);
    stopSimulatorEngine(callbackHeap, stockEngine.xshgEngine);
}

void StockBacktestEngine::createSimulatorEngines(Heap* heap) {
    TradeCallback onTradeRow = [this](std::vector<ConstantSP>& row) { onTrade(row); };
    try {
        if (profile.quotation.isTick()) {
            stockEngine.xshgEngine = createMatchEngineHelper(heap, engineName + "_XSHG_backtest", "XSHG", onTradeRow);
            stockEngine.xsheEngine = createMatchEngineHelper(heap, engineName + "_XSHE_backtest", "XSHE", onTradeRow);
        } else {
            stockEngine.quoteEngine = createMatchEngineHelper(heap, engineName + "_backtest", "XSHG", onTradeRow);
            auto* entry = dynamic_cast<MatchingEnginePlugin::MatchingEngineImp*>(stockEngine.quoteEngine.get());
            (profile.quotation.isBar() ? barEngine_ : snapshotEngine_) = entry;
        }
    } catch (...) {
        // An engine made before the failure would stay registered with a callback into nothing.
        stopSimulatorEngine(heap, stockEngine.xshgEngine);
        stopSimulatorEngine(heap, stockEngine.xsheEngine);
        throw;
    }
}

void StockBacktestEngine::bindCompiledCallbacks() {
    if (!isPlaceholderCallback(functions.onTick)) {
        jitField.jitOnTick = getJITVersionFunction(functions.onTick, "onTick");
    }
}

double StockBacktestEngine::availableCash() const {
    const AccountInfo& a = *accountInfo;
    return a.cash - a.optionMargin + a.floatingProfit - a.futuresMargin;
}

StockPosition* StockBacktestEngine::findPosition(const std::string& symbol) {
    auto it = positions.find(symbol);
    return it == positions.end() ? nullptr : it->second.get();
}

StockPosition& StockBacktestEngine::positionOf(const std::string& symbol) {
    auto it = positions.find(symbol);
    if (it == positions.end()) it = positions.emplace(symbol, std::make_shared<StockPosition>(symbol)).first;
    return *it->second;
}

}  // namespace BacktestPlugin
}  // namespace hcx
