// The account frame's strategy-call plumbing: the callbacks bound, or the strategy caller installed
// over them, when the strategy is set; the compiled callbacks looked up, the JIT context, the calls
// of compiled entries and the indicator instances they take.
#include <string>
#include <vector>

#include "Callers/StrategyCalls.h"
#include "Callers/UserPolicy.h"
#include "backtest/JitMsgInstances.h"
#include "backtest/engine/AccountFrame.h"
#include "backtest/BacktestConstants.h"
#include "backtest/JitClasses.h"
#include "backtest/JitContext.h"
#include "backtest/JitTables.h"
#include "backtest/OpenOrderRecord.h"
#include "backtest/PluginTypeUtils.h"
#include "hcx/Exceptions.h"
#include "hcx/SubTable.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// The source rows a bar message shows. It is a view of this table's bars, or, when bars begun in
// an earlier table close, of the carried rows followed by this table's: the rows of the view's own
// source either way.
VectorSP barSourceRows(const TableSP& bars) {
    // Tells a real view from a table holding its own rows. In the second case the source rows are
    // just 0 up to the row count, so 3 bars give 0, 1, 2.
    auto* view = dynamic_cast<SubTable*>(bars.get());
    if (view == nullptr) return Util::createIndexVector(0, bars->rows());
    // A view without an index vector covers one contiguous stretch of its source: a start of 40
    // with 3 rows gives 40, 41, 42. With an index vector the rows may have gaps, so that vector
    // itself is handed out.
    if (view->getIndices().isNull()) return Util::createIndexVector(view->getStart(), view->rows());
    return VectorSP(static_cast<Vector*>(view->getIndices().get()));
}

}  // namespace

// Two ways lead to initialize: through the installed strategy caller, or directly through the
// compiled or interpreted callback. A multi-asset sub-engine still binds its callbacks here, but
// its initialize is not run on either way.
void AccountFrame::initializeEngine(Heap* heap, const FunctionDefSP& initialize, const FunctionDefSP& beforeTrading,
                                     const FunctionDefSP& quoteCallback, const FunctionDefSP& onSnapshot,
                                     const FunctionDefSP& onOrder, const FunctionDefSP& onTrade,
                                     const FunctionDefSP& afterTrading, const FunctionDefSP& finalizeCallback,
                                     const FunctionDefSP& onTransaction, const DictionarySP& sharedContext) {
    // The base has to bind first, because the code below and installStrategyCaller read the
    // callbacks back from `functions`.
    BacktestEngine::initializeEngine(heap, initialize, beforeTrading, quoteCallback, onSnapshot, onOrder, onTrade,
                                     afterTrading, finalizeCallback, onTransaction, sharedContext);
    if (callsThroughStrategyCaller()) {
        installStrategyCaller(onOrder, onTrade);
        if (!config.isMultiAssetSubEngine) userPolicy->initialize(heap);
    } else if (!config.isMultiAssetSubEngine) {
        if (config.jit) {
            jitCallbacks.jitInitialize = getJITVersionFunction(functions.initialize, "initialize");
            jitCallbacks.jitBeforeTrading = getJITVersionFunction(functions.beforeTrading, "beforeTrading");
            // A placeholder stands for a callback the strategy did not give, so no compiled
            // version is looked up and the entry stays as it was. callJit returns at once on a
            // null entry. The same holds for onBar below.
            if (!isPlaceholderCallback(functions.onSnapshot)) {
                jitCallbacks.jitOnSnapshot = getJITVersionFunction(functions.onSnapshot, "onSnapshot");
            }
            jitCallbacks.jitAfterTrading = getJITVersionFunction(functions.afterTrading, "afterTrading");
            jitCallbacks.jitFinalize = getJITVersionFunction(functions.finalize, "finalize");
            if (!isPlaceholderCallback(functions.onBar)) {
                jitCallbacks.jitOnBar = getJITVersionFunction(functions.onBar, "onBar");
            }
            // The asset's own entries are looked up before initialize runs, so all compiled
            // callbacks are bound by the time strategy code first executes.
            bindCompiledCallbacks();
            callContextJit(heap, jitCallbacks.jitInitialize);
        } else {
            std::vector<ConstantSP> args{context};
            callCallback(heap, functions.initialize, args);
        }
    }
    // Reached once initialize has returned without throwing, and also when it was not run here, as
    // for a multi-asset sub-engine.
    inInitialize = false;
}

void AccountFrame::installStrategyCaller(const FunctionDefSP& onOrder, const FunctionDefSP& onTrade) {
    // The quotation callbacks as the base settled them for the data type; onOrder and onTrade as
    // given.
    CallbackMap callbacks{
        {UserCallbackType::initialize, functions.initialize},     {UserCallbackType::finalize, functions.finalize},
        {UserCallbackType::beforeTrading, functions.beforeTrading}, {UserCallbackType::afterTrading, functions.afterTrading},
        {UserCallbackType::onBar, functions.onBar},               {UserCallbackType::onSnapshot, functions.onSnapshot},
        {UserCallbackType::onOrder, onOrder},                     {UserCallbackType::onTrade, onTrade}};
    // From this assignment on, getContextDict answers with the caller's context instead of the
    // engine's own.
    userPolicy = makeStrategyCaller(*this, callbacks);
    // The cast below is unchecked, so makeStrategyCaller must build a UserPolicyJIT whenever
    // config.jit is set.
    if (config.jit) {
        // The loops and the day steps write and call through the engine's JIT context and entries:
        // they are the caller's.
        auto& caller = static_cast<UserPolicyJIT&>(*userPolicy);
        commonContext.contextInstance = caller.contextInstance;
        commonContext.contextValue = caller.contextArg;
        // The attribute indexes are worked out again because the context instance was just
        // replaced; indexes taken from the earlier instance need not fit this one.
        initJITContextIndex(commonContext);
        jitCallbacks.jitInitialize = caller.jitInitialize;
        jitCallbacks.jitBeforeTrading = caller.jitBeforeTrading;
        jitCallbacks.jitAfterTrading = caller.jitAfterTrading;
        jitCallbacks.jitFinalize = caller.jitFinalize;
        // The caller's context needs the start date before initializeEngine runs its initialize,
        // which happens right after this method returns.
        userPolicy->setTradeDate(config.startDate);
    }
    // Hands over the timers known so far. The pointer set next refers to the engine's member
    // itself, so the engine must outlive any use the caller makes of it.
    userPolicy->onTimeData = onTimeData;
    // The day roll registers each day's timers in the engine's copy.
    userPolicy->sharedTimers = &onTimeData;
    userPolicy->setBarTime(0);
    // Called last, when the caller already has its context, timers and bar time.
    strategyCallerInstalled();
}

void AccountFrame::prepareJITMode(const char* contextClassName) {
    commonContext.contextInstance = convertDictToJITClassInstance(config.givenContext(), contextClassName);
    commonContext.contextValue = constantToVelocoreValue(ConstantSP(commonContext.contextInstance));
    // The null flag is carried over by hand from the instance to the value that compiled callbacks
    // receive as their context.
    if (commonContext.contextInstance->isNull()) commonContext.contextValue.setNull(true);
    // Must come before the setAttribute calls below, which address barTime and the engine id by
    // the indexes found here.
    initJITContextIndex(commonContext);
    Velocore::VelocoreValue zero;
    zero.type = Velocore::VT_TIMESTAMP;
    zero.value.longVal = 0;
    commonContext.contextInstance->setAttribute(commonContext.barTimeIndex, zero);
    Velocore::VelocoreValue id;
    id.type = Velocore::VT_LONG;
    id.value.longVal = engineId;
    commonContext.contextInstance->setAttribute(commonContext.engineIndex, id);
    // Before any quotation, a compiled initialize sees the start date as an interpreted one does.
    setTradeDate(config.startDate, ConstantSP());
}

ConstantSP AccountFrame::getContextDict() const {
    // Tested before config.jit because both can hold at once, and an installed caller then owns
    // the context.
    if (userPolicy) return userPolicy->getContext();
    if (config.jit) return ConstantSP(commonContext.contextInstance);
    return context;
}

Velocore::VelocoreValue AccountFrame::constantToVelocoreValue(const ConstantSP& value) {
    return Velocore::VelocoreValue::fromConstant(value);
}

void AccountFrame::callJit(Heap* heap, JitEntry entry, const ConstantSP& message, const ConstantSP& indicators) {
    if (entry == nullptr) return;
    // Without indicators the third argument is empty, not an empty dictionary.
    Velocore::VelocoreValue args[3] = {commonContext.contextValue, constantToVelocoreValue(message),
                                       constantToVelocoreValue(indicators)};
    callCompiled(heap, entry, args, 3);
}

void AccountFrame::callContextJit(Heap* heap, JitEntry entry) {
    // A local copy of the context value serves as the one-element argument array, so callCompiled
    // is not given the address of the shared member.
    Velocore::VelocoreValue argument = commonContext.contextValue;
    callCompiled(heap, entry, &argument, 1);
}

void AccountFrame::callSnapshotsJit(Heap* heap, SnapshotJITMsgInstances& messages, const TableSP& indicators,
                                     HalcyraClassSP& cls, std::vector<JITInstanceSP>& pool, const char* className) {
    // Called for its effect on `pool`; the dictionary it returns is not needed, since the loop
    // takes the instances one by one.
    if (!indicators.isNull()) indicatorInstances(indicators, cls, pool, className);
    for (long long i = 0; i < messages.msgCount; ++i) {
        ConstantSP message(messages.instances[static_cast<size_t>(i)]);
        ConstantSP indicator;
        // Message and indicator pair by position: the third snapshot (i = 2) takes pool[2]. The
        // indicator rows must therefore follow the order of the messages and be no fewer than
        // them.
        if (!indicators.isNull()) indicator = ConstantSP(pool[static_cast<size_t>(i)]);
        callJit(heap, jitCallbacks.jitOnSnapshot, message, indicator);
    }
    // Resetting the count empties the set while its instances stay available for the next group.
    // Without it the next group would show these snapshots again.
    messages.msgCount = 0;
}

void AccountFrame::callSnapshotBarsJit(Heap* heap, BarJITMsgInstances& messages, const TableSP& bars,
                                       const TableSP& indicators, HalcyraClassSP& cls,
                                       std::vector<JITInstanceSP>& pool, const char* className) {
    // The whole group goes to onBar in a single call, unlike snapshots, which are passed one at a
    // time. The source rows let the conversion find the bars in the table behind the view.
    ConstantSP message = messages.convertQuotationTable(bars, barSourceRows(bars));
    ConstantSP indicatorArg;
    if (!indicators.isNull()) {
        // Bars and indicators belong together row by row, so 5 bars with 4 indicator rows throw
        // here, before the strategy is called.
        if (indicators->rows() != bars->rows()) throw RuntimeException("outputTable and barIndex must be the same");
        indicatorArg = indicatorInstances(indicators, cls, pool, className);
    }
    callJit(heap, jitCallbacks.jitOnBar, message, indicatorArg);
}

void AccountFrame::callFrequencyBarsJit(Heap* heap, BarJITMsgInstances& messages, const TableSP& bars,
                                        HalcyraClassSP& cls, std::vector<JITInstanceSP>& pool,
                                        const char* className) {
    TableSP indicators = snapshotKlineRows(bars);
    callSnapshotBarsJit(heap, messages, bars, indicators, cls, pool, className);
    // Cleared after the call, so the strategy sees this group's rows and the next group starts
    // from an empty record. If the callback throws, the rows remain.
    if (!indicators.isNull()) clearOutPutTable(indicatorInfo.record(IndicatorKind::snapshotKline));
}

DictionarySP AccountFrame::indicatorInstances(const TableSP& rows, HalcyraClassSP& cls,
                                               std::vector<JITInstanceSP>& pool, const char* className) {
    // The class is built from the first table passed and then reused, so later tables given with
    // the same `cls` must keep that column layout.
    if (cls.isNull()) {
        TableSP layout = rows;
        prepareIndicatorJIT(cls, className, layout, pool);
    }
    return convertEngineTableToDictOfClass(rows, pool, cls);
}

const HalcyraClassSP& AccountFrame::openOrderClass() {
    if (openOrderDefaultClass.isNull()) {
        // Names and types are filled in step from openOrderFields, so position i in both describes
        // the same column, and a field added to that list reaches the class by itself.
        std::vector<std::string> names;
        std::vector<DATA_TYPE> types;
        for (const Field& field : openOrderFields) {
            names.push_back(field.name);
            types.push_back(static_cast<DATA_TYPE>(field.type));
        }
        openOrderDefaultClass = initJITClass("openOrderDefault", names, types, false, "BacktestClass");
    }
    return openOrderDefaultClass;
}

const HalcyraClassSP& AccountFrame::queueOpenOrderClass() {
    if (openOrderQueueClass.isNull()) {
        // The queue position setting is read at the first call and fixes the layout; a later
        // change of outputQueuePosition does not alter the class already made.
        auto [names, types] = prepraeMatchingOpenOrders(config.outputQueuePosition != 0);
        openOrderQueueClass = initJITClass("openOrderOPQ", names, types, false, "BacktestClass");
    }
    return openOrderQueueClass;
}

}  // namespace BacktestPlugin
}  // namespace hcx
