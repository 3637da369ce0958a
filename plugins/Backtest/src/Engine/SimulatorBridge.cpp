// The simulator engines of a backtest engine: their configuration dictionary, the input layouts
// and identity column maps they are created with, and the trade table through which every fill
// comes back to the engine before the inserting call returns.
#include <cmath>
#include <string>
#include <vector>

#include "backtest/BacktestConstants.h"
#include "backtest/engine/BacktestEngine.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"
#include "hcxplugin/IgnoredConfigKeys.h"
#include "mes/SimulatorPlugin.h"
#include "backtest/MessagePrefix.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

double normalised(double value) { return std::isfinite(value) ? value : NULL_DOUBLE; }

DictionarySP identityMap(const std::vector<std::string>& names) {
    DictionarySP map = Util::createDictionary(DT_STRING, nullptr, DT_STRING, nullptr);
    for (const std::string& name : names) map->set(name, new String(name));
    return map;
}

// Quote-party columns are ANY lists, which the bond engine reads as INT.
TableSP emptyTable(const FieldLayout& layout) { return Util::createTable(layout.names, layout.types, 0, 1); }

}  // namespace

DictionarySP BacktestEngine::getMatchConfig(double orderBookMatchingRatio, double dataType, double matchingMode,
                                            double outputOrderBook) const {
    DictionarySP dict = Util::createDictionary(DT_STRING, nullptr, DT_DOUBLE, nullptr);
    auto number = [&](const char* key, double value) { dict->set(key, new Double(normalised(value))); };
    auto flag = [&](const char* key, bool value) { dict->set(key, new Bool(value ? 1 : 0)); };
    const SimulatorSetting& setting = profile.simulator;
    number("matchingMode", matchingMode);
    number("latency", config.latency);
    number("orderBookMatchingRatio", orderBookMatchingRatio);
    number("dataType", dataType);
    number("outputOrderBook", outputOrderBook);
    number("depth", static_cast<double>(setting.fixedDepth > 0 ? setting.fixedDepth : config.depth));
    number("outputInterval", static_cast<double>(config.frequency));
    flag("detectionInList", false);
    number("outputRejectDetails", config.outputOrderInfo ? 1.0 : 0.0);
    number("outputQueuePosition", config.outputQueuePosition);
    flag("outputSeqNum", config.outputSeqNum);
    flag("mutualTrigger", config.mutualTrigger);
    flag("immediateCancel", config.immediateCancel);
    // A ratio of 0 is a ratio (nothing fills on the last price alone), not "unset".
    if (config.matchingRatio >= 0) number("matchingRatio", config.matchingRatio);
    if (setting.tradeInLots) flag("tradeInLots", config.tradeInLots);
    if (config.immediateOrderConfirmation) number("immediateOrderConfirmation", 1.0);
    // The account engines of a multi-asset engine share its name: each is reached by its handle,
    // so that a second account does not collide with the first in the simulator's name registry.
    if (config.isMultiAssetSubEngine) flag("registerByName", false);
    return dict;
}

DictionarySP BacktestEngine::getQuotationColMap() const { return identityMap(profile.quotationLayout.names); }

TableSP BacktestEngine::getDummyQuotationTable() const { return emptyTable(profile.quotationLayout); }

DictionarySP BacktestEngine::getUserOrderColMap() const {
    if (!profile.hasUserOrderLayout) {
        throw RuntimeException(PREFIX + "Invalid strategy group in getUserOrderColMap.");
    }
    return identityMap(profile.userOrderLayout.names);
}

TableSP BacktestEngine::getDummyUserOrderTable() const {
    if (!profile.hasUserOrderLayout) {
        throw RuntimeException(PREFIX + "Invalid strategy group in getDummyUserOrderTable.");
    }
    return emptyTable(profile.userOrderLayout);
}

ObjectPtr<BacktestTradeTable> BacktestEngine::createBacktestBasicTable(const TradeCallback& onTrade) {
    return createTradeTable(config, onTrade);
}

ConstantSP BacktestEngine::simulatorConfig() const {
    // An infinite ratio would pass "0 or above" and multiply the simulator's book quantities.
    if (std::isinf(config.orderBookMatchingRatio)) {
        throw RuntimeException(PREFIX + "Invalid config: orderBookMatchingRatio must be a finite number.");
    }
    if (!profile.hasSimulator) return new Void();
    const SimulatorSetting& setting = profile.simulator;
    if (setting.barQueuePositionError != nullptr && config.outputQueuePosition != 0) {
        throw RuntimeException(PREFIX + setting.barQueuePositionError);
    }
    if (setting.dataTypeError != nullptr) throw RuntimeException(PREFIX + setting.dataTypeError);
    const double configuredRatio = config.orderBookMatchingRatio;
    double ratio = configuredRatio >= 0 ? configuredRatio : setting.defaultBookRatio;
    if (setting.fixedBookRatio >= 0) ratio = setting.fixedBookRatio;
    const int matchingMode = setting.matchingMode >= 0 ? setting.matchingMode : config.matchingMode;
    return getMatchConfig(ratio, setting.dataType, matchingMode, setting.outputOrderBook);
}

ConstantSP BacktestEngine::createMatchEngineHelper(Heap* heap, const std::string& name, const std::string& exchange,
                                                   const TradeCallback& onTrade) {
    ConstantSP matchConfig = simulatorConfig();
    ObjectPtr<BacktestTradeTable> tradeTable = createBacktestBasicTable(onTrade);
    std::vector<ConstantSP> args{new String(name),         new String(exchange),      matchConfig,
                                 getDummyQuotationTable(), getQuotationColMap(),      getDummyUserOrderTable(),
                                 getUserOrderColMap(),     ConstantSP(tradeTable.get())};
    if (profile.simulator.bookOutput) {
        args.emplace_back(new Void());
        TableSP bookOutput = Util::createTable(MatchingEnginePlugin::SimulatorManager::SNAPSHOT_OUTPUT_NAMES,
                                               stockTickSnapshotJitMsgTypes, 0, 1);
        stockEngine.bookOutputs.push_back(bookOutput);
        args.emplace_back(bookOutput);
    }
    // The keys are the backtest's own choice: none is the user's to be told about.
    hcxplugin::InternalConfigScope ownKeys("backtest engine " + engineName);
    ConstantSP engine = simulatorPlugin().createMatchEngine(heap, args);
    if (engine.isNull()) throw RuntimeException(PREFIX + "Create match engine failed.");
    return engine;
}

}  // namespace BacktestPlugin
}  // namespace hcx
