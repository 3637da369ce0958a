// The options engine's strategy caller: its installation with the JIT classes and the snapshot
// field list, the real-time tables, the indicators it holds and the engine's tear-down.
#include <string>
#include <vector>

#include "Callers/UserPolicy.h"
#include "backtest/OptionBacktestEngine.h"
#include "Option/SnapshotFieldList.h"
#include "backtest/BacktestConstants.h"
#include "backtest/JitClasses.h"
#include "backtest/JitContext.h"
#include "backtest/MessagePrefix.h"
#include "backtest/TableUtil.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

TableSP emptyLike(const TableSP& table) { return asType<Table>(table->getInstance(0)); }

bool given(const TableSP& table) { return !table.isNull() && !table->isNull(); }

}  // namespace

void OptionBacktestEngine::createJITClasses() {
    positionClass = createJITClass("OptionPosition", fieldsOf(generalPositionNames, generalPositionTypes), true).first;
    portfolioClass =
        createJITClass("OptionTotalPortfolios", fieldsOf(optionPortfolioNames, optionPortfolioTypes), true).first;
    userOrderClass = initJITClass("UserOrder", optionEngineUserOrderNames, optionEngineUserOrderTypes, false,
                                  "BacktestClass");
}

void OptionBacktestEngine::initializeEngine(Heap* heap, const FunctionDefSP& initialize,
                                            const FunctionDefSP& beforeTrading, const FunctionDefSP& quoteCallback,
                                            const FunctionDefSP& onSnapshot, const FunctionDefSP& onOrder,
                                            const FunctionDefSP& onTrade, const FunctionDefSP& afterTrading,
                                            const FunctionDefSP& finalizeCallback, const FunctionDefSP& onTransaction,
                                            const DictionarySP& sharedContext) {
    BacktestEngine::initializeEngine(heap, initialize, beforeTrading, quoteCallback, onSnapshot, onOrder, onTrade,
                                     afterTrading, finalizeCallback, onTransaction, sharedContext);
    CallbackMap callbacks{
        {UserCallbackType::initialize, functions.initialize},     {UserCallbackType::finalize, functions.finalize},
        {UserCallbackType::beforeTrading, functions.beforeTrading}, {UserCallbackType::afterTrading, functions.afterTrading},
        {UserCallbackType::onBar, functions.onBar},               {UserCallbackType::onSnapshot, functions.onSnapshot},
        {UserCallbackType::onOrder, onOrder},                     {UserCallbackType::onTrade, onTrade}};
    if (config.jit) {
        auto policy = std::make_shared<UserPolicyJIT>(this);
        ConstantSP userContext = config.configDict.isNull() ? ConstantSP() : config.configDict->getMember("context");
        if (!userContext.isNull() && userContext->isNothing()) userContext = nullptr;
        policy->setCallbacks(callbacks, userContext);
        // The loops and the day steps write and call through the engine's JIT context and entries:
        // they are the caller's.
        commonContext.contextInstance = policy->contextInstance;
        commonContext.contextValue = policy->contextArg;
        initJITContextIndex(commonContext);
        jitCallbacks.jitInitialize = policy->jitInitialize;
        jitCallbacks.jitBeforeTrading = policy->jitBeforeTrading;
        jitCallbacks.jitAfterTrading = policy->jitAfterTrading;
        jitCallbacks.jitFinalize = policy->jitFinalize;
        userPolicy = policy;
        userPolicy->setTradeDate(config.startDate);
        createJITClasses();
    } else {
        auto policy = std::make_shared<UserPolicyInterpreter>(this);
        policy->msgAsTable = config.msgAsTable;
        policy->setCallbacks(callbacks, context);
        userPolicy = policy;
    }
    userPolicy->onTimeData = onTimeData;
    // The day roll registers each day's timers in the engine's copy.
    userPolicy->sharedTimers = &onTimeData;
    userPolicy->setBarTime(0);
    // No strategy caller reads the list back (neither overrides setFields); it is kept process-wide.
    applySnapshotBarFields(snapshotMode.callbackForSnapshot != 0);
    if (!config.isMultiAssetSubEngine) userPolicy->initialize(heap);
    inInitialize = false;
}

void OptionBacktestEngine::setRealTimeOutputTable(Heap* heap, const RealTimeOutputTables& tables) {
    // The account's tables as for every account engine; the indicator tables belong to the caller.
    RealTimeOutputTables accountTables = tables;
    accountTables.snapshotIndicators = nullptr;
    accountTables.klineIndicators = nullptr;
    accountTables.snapshotKlineIndicators = nullptr;
    accountTables.entrustIndicators = nullptr;
    accountTables.tradeIndicators = nullptr;
    accountTables.tickIndicators = nullptr;
    AccountEngine::setRealTimeOutputTable(heap, accountTables);
    const std::vector<SubIndicatorArg>& subscriptions = indicatorInfo.subIndicatorArgs;
    if (subscriptions.empty()) {
        if (userPolicy) {
            userPolicy->setRealtimeIndicatorTable(tables.snapshotIndicators, tables.klineIndicators,
                                                  tables.snapshotKlineIndicators);
        }
    } else {
        const std::pair<const TableSP*, std::pair<const char*, const char*>> kinds[] = {
            {&tables.snapshotIndicators, {"snapshot", "snapshot"}},
            {&tables.klineIndicators, {"kline", "ohlc"}},
            {&tables.snapshotKlineIndicators, {"snapshot_kline", "snapshot_ohlc"}}};
        for (const auto& [table, names] : kinds) {
            if (!given(*table)) continue;
            for (const SubIndicatorArg& arg : subscriptions) {
                if (arg.marketDataType != names.first) continue;
                checkRealtimeTableSchema(*table, prepareIndicatorOutput(heap, asType<Dictionary>(arg.metrics)),
                                         names.second, false);
            }
        }
    }
    realTimeOutputTables = tables;
}

void OptionBacktestEngine::subscribeIndicatorImpl(Heap* heap, const ConstantSP& quotationTable) {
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
        TableSP input = quotationTable.isNull() || !quotationTable->isTable() ? TableSP() : asType<Table>(quotationTable);
        createIndicator(heap, kind, arg.metrics, input, realtime);
    }
}

ConstantSP OptionBacktestEngine::genIndicatorColumns(Heap* heap, const std::string& quote) {
    if (!indicatorInfo.subIndicatorArgs.empty()) return genIndicatorColumnsFromSubArgs(heap, quote);
    std::shared_ptr<Indicator> bar = userPolicy ? userPolicy->barIndicator : nullptr;
    std::shared_ptr<Indicator> snapshot = userPolicy ? userPolicy->snapshotIndicator : nullptr;
    auto columnsOf = [&](const std::shared_ptr<Indicator>& indicator) -> ConstantSP {
        if (!indicator->outputTable.isNull()) return emptyLike(indicator->outputTable);
        return prepareIndicatorOutput(heap, indicator->computation.metrics);
    };
    if (quote == "kline" && bar) return columnsOf(bar);
    if (quote == "snapshot" && snapshot) return columnsOf(snapshot);
    if (quote.empty()) {
        if (bar && snapshot) throw RuntimeException(PREFIX + "must specify quote when subscribe more than 1 indicator");
        if (bar) return columnsOf(bar);
        if (snapshot) return columnsOf(snapshot);
    }
    return Util::createTable({"symbol"}, std::vector<DATA_TYPE>{DT_SYMBOL}, 0, 1);
}

ConstantSP OptionBacktestEngine::Uninitialize(Heap* heap) {
    if (userPolicy) userPolicy->heap = heap;
    return stopMatchEngine(heap);
}

}  // namespace BacktestPlugin
}  // namespace hcx
