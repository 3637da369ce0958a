// The stock feed's construction: the base set-up, the quotation schema of the data type, the
// one-row user-order message, the trade details, the JIT context, and the simulator engines whose
// trade tables report every result row to onTrade; the compiled onTick once the callbacks are bound.
#include <string>

#include "DiscardedStockBacktestEngine/TextStreamState.h"
#include "StockPriceRange.h"
#include "backtest/StockFeedEngine.h"
#include "mes/MatchingEngineImp.h"

namespace hcx {
namespace BacktestPlugin {

StockFeedEngine::StockFeedEngine(Heap* heap, const std::string& name, const BacktestConfig& givenConfig,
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

StockFeedEngine::~StockFeedEngine() {
    // Their trade tables call back into this engine: none may outlive it (normally the drop's
    // tear-down has stopped them already).
    stopSimulatorEngine(callbackHeap, stockEngine.quoteEngine);
    stopSimulatorEngine(callbackHeap, stockEngine.xsheEngine);
    stopSimulatorEngine(callbackHeap, stockEngine.xshgEngine);
}

void StockFeedEngine::createSimulatorEngines(Heap* heap) {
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

void StockFeedEngine::bindCompiledCallbacks() {
    if (!isPlaceholderCallback(functions.onTick)) {
        jitField.jitOnTick = getJITVersionFunction(functions.onTick, "onTick");
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
