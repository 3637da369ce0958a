// The bond engine's compiled strategies: the "bondContext" context, the compiled messages of
// interbank snapshot and bar rows and of exchange trades, the exchange stream's "BondOnSnapshot"
// message, and the compiled onSnapshot and onBar.
#include "backtest/BondBacktestEngine.h"
#include "backtest/JitClasses.h"
#include "backtest/JitContext.h"
#include "backtest/PluginTypeUtils.h"
#include "backtest/engine/Indicators.h"
#include "hcx/Temporal.h"
#include "hcx/Scalar.h"
#include "hcx/VectorFactory.h"
#include "backtest/BacktestConstants.h"

namespace hcx {
namespace BacktestPlugin {

// Registers the classes that getPositionByJIT, totalPortfoliosByJIT and openOrdersByJIT later make
// instances of, so it has to run before any of them.
void BondBacktestEngine::prepareBondJITMode() {
    prepareJITMode("bondContext");
    auto classOf = [](const char* name, const std::vector<std::string>& names, const std::vector<DATA_TYPE>& types) {
        return createJITClass(name, convertSchemaField(names, types), false).first;
    };
    // Each class is built from the same name and type lists that later make and fill its
    // instances. Attribute k is therefore names[k], and a list's names and types must be changed
    // together.
    jitPositionClass = classOf("BondPosition", bondPositionNames, bondPositionTypes);
    jitPortfolioClass = classOf("BondTotalPortfolios", bondPortfolioNames, bondPortfolioTypes);
    jitOpenOrderClass = classOf("BondOpenOrder", bondOpenOrderNames, bondOpenOrderTypes);
    // Other bond types stop here, with the three result classes made but no snapshot class,
    // instance or message.
    if (config.bondType != XSHG) return;
    // A copy, because the loop below shifts the types from index 3 on; the first three keys stay
    // scalar.
    std::vector<DATA_TYPE> types = bondCffexSnapshotTypes;
    // The vectors of the message are array-typed attributes holding an empty vector each.
    for (size_t k = 3; k < types.size(); ++k) types[k] = static_cast<DATA_TYPE>(types[k] + ARRAY_TYPE_BASE);
    auto made = createJITClass("BondOnSnapshot", convertSchemaField(bondCffexSnapshotKeys, types), true);
    jitSnapshotClass = made.first;
    jitSnapshotInstance = made.second;
    std::vector<ConstantSP> values;
    for (int k = 0; k < static_cast<int>(bondCffexSnapshotKeys.size()); ++k) {
        // Slot 2 gets a Timestamp of its own, starting at 0; the other slots take what the
        // instance's attributes give. The list stays in key order, since prepare receives values
        // without names.
        values.push_back(k == 2 ? ConstantSP(new Timestamp(0)) : jitSnapshotInstance->getAttribute(k).toConstantSP(false));
    }
    cffexSnapshotMsg.prepare(values);
}

namespace {

// The values of the layout's names, in order, as the instance's attributes: from a dictionary or
// from the first row of a table.
void fillInstance(Velocore::JITHalcyraInstance& instance, const std::vector<std::string>& names,
                  const ConstantSP& values) {
    for (size_t k = 0; k < names.size(); ++k) {
        // Whatever is not a table is cast to a dictionary unchecked, so callers must pass one of
        // the two, and a table needs at least one row.
        ConstantSP value = values->isTable() ? static_cast<Table*>(values.get())->getColumn(names[k])->get(0)
                                             : static_cast<Dictionary*>(values.get())->getMember(names[k]);
        instance.set(ConstantSP(new Int(static_cast<int>(k))), value);
    }
}

}  // namespace

ConstantSP BondBacktestEngine::getPositionByJIT(Heap* heap, const std::string& symbol) {
    ConstantSP dictionary = getPosition(heap, symbol);
    // Only one symbol's dictionary is converted; the answer for an empty symbol covers all
    // positions and goes back as getPosition built it.
    if (symbol.empty() || !dictionary->isDictionary()) return dictionary;
    // Made on the first call and refilled by later ones. The returned pointer shares this
    // instance, so a result kept from an earlier call shows the values of the latest symbol asked
    // for.
    if (jitPositionInstance.isNull()) {
        jitPositionInstance = createJITInstance(jitPositionClass, convertSchemaField(bondPositionNames, bondPositionTypes));
    }
    fillInstance(*jitPositionInstance, bondPositionNames, dictionary);
    return ConstantSP(jitPositionInstance);
}

ConstantSP BondBacktestEngine::totalPortfoliosByJIT() {
    // Must come before the result is read, or the instance would be filled with the figures of an
    // earlier computation.
    computePortfoliosHelper(true, portfolios.asDict);
    ConstantSP dictionary = portfolios.getRealTimeResult();
    if (jitPortfolioInstance.isNull()) {
        jitPortfolioInstance =
            createJITInstance(jitPortfolioClass, convertSchemaField(bondPortfolioNames, bondPortfolioTypes));
    }
    fillInstance(*jitPortfolioInstance, bondPortfolioNames, dictionary);
    return ConstantSP(jitPortfolioInstance);
}

ConstantSP BondBacktestEngine::openOrdersByJIT(const ConstantSP& dictionaries) {
    const INDEX n = dictionaries->size();
    VectorSP result = Util::createVector(DT_ANY, 0, n);
    const std::vector<Field> fields = convertSchemaField(bondOpenOrderNames, bondOpenOrderTypes);
    for (INDEX i = 0; i < n; ++i) {
        // A new instance per order, unlike the reused position and portfolio ones: the orders sit
        // in one result together, and a shared instance would show the last order in every
        // element.
        JITInstanceSP order = createJITInstance(jitOpenOrderClass, fields);
        fillInstance(*order, bondOpenOrderNames, dictionaries->get(i));
        result->append(ConstantSP(order));
    }
    return result;
}

void BondBacktestEngine::bindCompiledCallbacks() {
    if (!isPlaceholderCallback(functions.onTransaction)) {
        jitOnTransaction = getJITVersionFunction(functions.onTransaction, "onTransaction");
    }
}

void BondBacktestEngine::bindCompiledMessages() {
    // One message is set up per run. XSHG matters only for snapshots: an XSHG run on bars still
    // takes the last branch.
    if (profile.quotation.isSnapshot() && config.bondType == XSHG) {
        jitTransactions.init(bondTransactionKeys, bondTransactionTypes, "JITTransactionMsg");
    } else if (profile.quotation.isSnapshot()) {
        jitSnapshots.init(quotationBuffer, false, "JITSnapshotMsg");
    } else {
        jitBars.init(quotationBuffer, "JITBarMsg");
    }
}

void BondBacktestEngine::callOnSnapshotJIT(Heap* heap, const TableSP& indicators) {
    callSnapshotsJit(heap, jitSnapshots, indicators, jitIndicatorClass, jitIndicatorInstances,
                     "BondOnSnapshotIndicator");
}

void BondBacktestEngine::handleOnBarJIT(Heap* heap, const TableSP& message) {
    ConstantSP bars = jitBars.getWrapperDict();
    // A null table means there are no bar indicators to pass; the callback then gets a null second
    // argument and nothing is cleared afterwards.
    TableSP rows = indicatorRowsOf(IndicatorKind::kline, message);
    ConstantSP indicators;
    if (!rows.isNull()) {
        indicators = indicatorInstances(rows, jitIndicatorClass, jitIndicatorInstances, "BondOnBarIndicator");
    }
    callJit(heap, jitCallbacks.jitOnBar, bars, indicators);
    // Cleared only after the callback has run, so that the next bar's indicator rows do not pile
    // up on these.
    if (!rows.isNull()) clearOutPutTable(indicatorInfo.record(IndicatorKind::kline));
    // Starts the next batch of bars from an empty count; without it, bars already handed to the
    // callback would still be counted.
    jitBars.msgCount = 0;
}

}  // namespace BacktestPlugin
}  // namespace hcx
