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
#include "hcx/Exceptions.h"
#include "Stock/StockBarEngine.h"
#include "Stock/StockSnapshotEngine.h"
#include "backtest/MessagePrefix.h"

namespace hcx {
namespace BacktestPlugin {

namespace {



}  // namespace

StockBacktestEngine::StockBacktestEngine(Heap* heap, const std::string& name, const BacktestConfig& givenConfig)
    : BacktestEngine(heap, name, givenConfig) {
    initBacktest();
    // Data type 0 has no quotation table of its own: its messages go to the text handlers.
    if (profile.quotation.textStreams) {
        textStreams = std::make_unique<TextStreamState>(heap, config.combineQuotation);
    } else {
        quotationBuffer.setStockSchema(config, snapshotMode);
    }
    initOrderTable();
    setTradeDetailTable();
    if (config.jit) {
        prepareJITMode();
        Velocore::VelocoreValue zero;
        zero.type = Velocore::VT_TIMESTAMP;
        zero.value.longVal = 0;
        commonContext.contextInstance->setAttribute(commonContext.barTimeIndex, zero);
        Velocore::VelocoreValue id;
        id.type = Velocore::VT_LONG;
        id.value.longVal = engineId;
        commonContext.contextInstance->setAttribute(commonContext.engineIndex, id);
    }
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
            snapshotEngine_ = dynamic_cast<MatchingEnginePlugin::StockSnapshotEngine*>(stockEngine.quoteEngine.get());
            barEngine_ = dynamic_cast<MatchingEnginePlugin::MidLowSnapshotEngine*>(stockEngine.quoteEngine.get());
        }
    } catch (...) {
        // An engine made before the failure would stay registered with a callback into nothing.
        stopSimulatorEngine(heap, stockEngine.xshgEngine);
        stopSimulatorEngine(heap, stockEngine.xsheEngine);
        throw;
    }
}

void StockBacktestEngine::prepareJITMode() {
    ConstantSP userContext = config.configDict.isNull() ? ConstantSP() : config.configDict->getMember("context");
    if (!userContext.isNull() && userContext->isNothing()) userContext = nullptr;
    commonContext.contextInstance = convertDictToJITClassInstance(userContext, "stockContext");
    commonContext.contextValue = constantToVelocoreValue(ConstantSP(commonContext.contextInstance));
    if (commonContext.contextInstance->isNull()) commonContext.contextValue.setNull(true);
    initJITContextIndex(commonContext);
}

void StockBacktestEngine::initializeEngine(Heap* heap, const FunctionDefSP& initialize,
                                           const FunctionDefSP& beforeTrading, const FunctionDefSP& quoteCallback,
                                           const FunctionDefSP& onSnapshot, const FunctionDefSP& onOrder,
                                           const FunctionDefSP& onTrade, const FunctionDefSP& afterTrading,
                                           const FunctionDefSP& finalizeCallback, const FunctionDefSP& onTransaction,
                                           const DictionarySP& sharedContext) {
    BacktestEngine::initializeEngine(heap, initialize, beforeTrading, quoteCallback, onSnapshot, onOrder, onTrade,
                                     afterTrading, finalizeCallback, onTransaction, sharedContext);
    if (!config.isMultiAssetSubEngine) {
        if (config.jit) {
            jitCallbacks.jitInitialize = getJITVersionFunction(functions.initialize, "initialize");
            jitCallbacks.jitBeforeTrading = getJITVersionFunction(functions.beforeTrading, "beforeTrading");
            if (!isPlaceholderCallback(functions.onSnapshot)) {
                jitCallbacks.jitOnSnapshot = getJITVersionFunction(functions.onSnapshot, "onSnapshot");
            }
            jitCallbacks.jitAfterTrading = getJITVersionFunction(functions.afterTrading, "afterTrading");
            jitCallbacks.jitFinalize = getJITVersionFunction(functions.finalize, "finalize");
            if (!isPlaceholderCallback(functions.onBar)) {
                jitCallbacks.jitOnBar = getJITVersionFunction(functions.onBar, "onBar");
            }
            if (!isPlaceholderCallback(functions.onTick)) {
                jitField.jitOnTick = getJITVersionFunction(functions.onTick, "onTick");
            }
            callContextJit(heap, jitCallbacks.jitInitialize);
        } else {
            std::vector<ConstantSP> args{context};
            callCallback(heap, functions.initialize, args);
        }
    }
    inInitialize = false;
}

ConstantSP StockBacktestEngine::getContextDict() const {
    if (config.jit) return ConstantSP(commonContext.contextInstance);
    return context;
}

Velocore::VelocoreValue StockBacktestEngine::constantToVelocoreValue(const ConstantSP& value) {
    return Velocore::VelocoreValue::fromConstant(value);
}

void StockBacktestEngine::clearDataSource() { source.clear(); }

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
