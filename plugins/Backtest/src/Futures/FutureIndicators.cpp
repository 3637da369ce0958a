// The futures engine's JIT classes and its indicator subscriptions.
#include <string>
#include <vector>

#include "backtest/FutureBacktestEngine.h"
#include "backtest/BacktestConstants.h"
#include "backtest/JitClasses.h"
#include "backtest/JitContext.h"
#include "backtest/QuotationBuffer.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// Instances made up front per JIT subscription, so that callbacks fill existing objects.
constexpr int INDICATOR_INSTANCES = 512;

}  // namespace

// Called by the constructor when config.jit is set, once the contract reference is loaded. The
// context comes first, then a class each for positions and portfolios; their field lists come from
// the same name and type tables, so a field needs an entry in both.
void FutureBacktestEngine::prepareFutureJITMode() {
    prepareJITMode("futureContext");
    jitField.positionClass =
        createJITClass("FuturePosition", fieldsOf(generalPositionNames, generalPositionTypes), true).first;
    jitField.portfolioClass =
        createJITClass("MarginlPortfolios", fieldsOf(futuresPortfolioNames, futuresPortfolioTypes), true).first;
    openOrderClass();
    queueOpenOrderClass();
}

// Gives each column of the indicator layout a field of the same name and type in a JIT class, then
// adds instances of that class to the pool. The flag picks class and pool together, so the two
// must be switched as a pair.
void FutureBacktestEngine::addIndicatorInstances(const TableSP& layout, bool snapshotBars) {
    std::vector<std::string> names;
    std::vector<DATA_TYPE> types;
    for (int c = 0; c < layout->columns(); ++c) {
        names.push_back(layout->getColumnName(c));
        types.push_back(layout->getColumnType(c));
    }
    // A reference, so the assignment below stores the class in jitField itself, where the JIT
    // callbacks pick it up.
    HalcyraClassSP& cls = snapshotBars ? jitField.snapshotBarIndicatorClass : jitField.indicatorClass;
    cls = initJITClass("FutureOnBarIndicator", names, types, false, "BacktestClass");
    std::vector<JITInstanceSP>& pool = snapshotBars ? jitField.snapshotBarIndicatorInstances : jitField.indicatorInstances;
    pool.reserve(pool.size() + INDICATOR_INSTANCES);
    for (int i = 0; i < INDICATOR_INSTANCES; ++i) pool.emplace_back(new Velocore::JITHalcyraInstance(cls));
}

void FutureBacktestEngine::subscribeIndicatorImpl(Heap* heap, const ConstantSP& quotationTable) {
    std::vector<SubIndicatorArg>& pending = indicatorInfo.subIndicatorArgs;
    // Taken from the front one by one, so that a failure leaves only the entries not yet taken.
    while (!pending.empty()) {
        // A copy, because the erase below would leave a reference to the front entry dangling;
        // kind then refers into this copy.
        const SubIndicatorArg arg = pending.front();
        pending.erase(pending.begin());
        const std::string& kind = arg.marketDataType;
        DictionarySP metrics = asType<Dictionary>(arg.metrics);
        TableSP output = prepareIndicatorOutput(heap, metrics);
        // Done before the choice between batch and stream computation, so either path finds its
        // instances; "snapshot" and "kline" share one pool.
        if (config.jit) addIndicatorInstances(output, kind == "snapshot_kline");
        // Batch computation takes only "snapshot" and "kline", and declines "snapshot" on bar
        // data; "snapshot_kline" therefore goes on to the stream path below even with the option
        // on.
        if (config.enableIndicatorOptimize &&
            subscribeIndicatorByComputation(kind, metrics, config.dataType, indicatorInfo.retentionWindow,
                                            indicatorInfo.record(IndicatorKind::snapshot).computation,
                                            indicatorInfo.record(IndicatorKind::kline).computation, config.jit,
                                            status)) {
            const int index = indicatorKindIndex(kind);
            if (index >= 0) indicatorInfo.records[index].outputTable = indicatorColumns(heap, kind, metrics, nullptr);
            continue;
        }
        // Checked before the mapping below, which would send any other kind to the kline record.
        checkValidSubscribeIndicator(kind);
        const IndicatorKind record = kind == "snapshot"         ? IndicatorKind::snapshot
                                     : kind == "snapshot_kline" ? IndicatorKind::snapshotKline
                                                                : IndicatorKind::kline;
        const std::string name = engineName + "_reactiveState_" + indicatorKindName(static_cast<int>(record));
        // Needed on the stream path alone: a subscription taken by batch computation has already
        // moved on without a quotation table.
        if (quotationTable.isNull() || !quotationTable->isTable()) {
            throw RuntimeException("[PLUGIN::BACKTEST] Internal error: indicators subscribed without a quotation table.");
        }
        TableSP input = getEmptyQuotationSchema(asType<Table>(quotationTable));
        subscribeIndicatorHelper(heap, name, indicatorInfo.record(record), input, output, metrics, -1);
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
