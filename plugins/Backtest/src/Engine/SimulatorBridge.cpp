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
#include "mes/SimulatorPlugin.h"
#include "backtest/MessagePrefix.h"

namespace hcx {
namespace BacktestPlugin {

namespace {


bool isTickData(int dataType) { return dataType == 0 || dataType == 5 || dataType == 6; }

// The simulator's view of a backtest: its data type, matching mode and the book matching ratio
// used when the configuration leaves it unset.
struct SimulatorSetting {
    int dataType;
    int matchingMode;
    double defaultBookRatio;
    int outputOrderBook;
};

SimulatorSetting simulatorSetting(const BacktestConfig& config) {
    const int d = config.dataType;
    const int configured = config.matchingMode;
    switch (config.strategyGroup) {
        case Strategy::stock:
            if (d == 1) return {1, 1, 1.0, 0};
            if (d == 2) return {1, 2, 1.0, 0};
            if (d == 3) return {4, configured, 0.2, 0};
            if (d == 4) return {5, configured, 0.2, 0};
            return {0, 1, 1.0, isTickData(d) && !config.combineQuotation ? 1 : 0};
        case Strategy::securityCreditAccount:
            if (d == 3) return {4, configured, 0.2, 0};
            if (d == 4) return {5, configured, 0.2, 0};
            return {1, configured, 1.0, 0};
        case Strategy::futures:
        case Strategy::option:
            if (d == 1) return {6, 1, 1.0, 0};
            if (d == 3) return {7, configured, 0.2, 0};
            if (d == 4) return {8, configured, 0.2, 0};
            return {6, 1, 1.0, 0};
        case Strategy::bond:
            return {3, 2, 1.0, 0};
        default:
            return {0, configured, 1.0, 0};
    }
}

double normalised(double value) { return std::isfinite(value) ? value : NULL_DOUBLE; }

struct Layout {
    std::vector<std::string> names;
    std::vector<DATA_TYPE> types;
    void add(const std::vector<std::string>& moreNames, const std::vector<DATA_TYPE>& moreTypes) {
        names.insert(names.end(), moreNames.begin(), moreNames.end());
        types.insert(types.end(), moreTypes.begin(), moreTypes.end());
    }
};

// The simulator's quotation columns for the engine's group and data type. The shared lists name
// them by what they hold: the snapshot list with high and low prices is the one stock engines give,
// the one without them the futures engines'.
Layout quotationLayout(const BacktestConfig& config) {
    Layout layout;
    const int d = config.dataType;
    switch (config.strategyGroup) {
        case Strategy::stock:
        case Strategy::securityCreditAccount:
            if (d == 1 || d == 2) {
                layout.add(simFuturesSnapshotQuoteNames, simFuturesSnapshotQuoteTypes);
                // Matching on the interval's trades needs the trade columns.
                if (d == 2) layout.add({"tradePrice", "tradeQty"}, {DATA_TYPE(DT_DOUBLE + ARRAY_TYPE_BASE),
                                                                     DATA_TYPE(DT_LONG + ARRAY_TYPE_BASE)});
            } else if (isTickData(d)) {
                layout.add(simStockTickQuoteNames, simStockTickQuoteTypes);
            } else {
                layout.add(simStockBarQuoteNames, simStockBarQuoteTypes);
            }
            break;
        case Strategy::futures:
        case Strategy::option:
            if (d == 1) {
                layout.add(simStockSnapshotQuoteNames, simStockSnapshotQuoteTypes);
            } else if (d == 2) {
                layout.add(simStockSnapshotTradeQuoteNames, simStockSnapshotTradeQuoteTypes);
            } else if (d == 3 || d == 4) {
                layout.add(simFuturesBarQuoteNames, simFuturesBarQuoteTypes);
            } else {
                layout.add(simStockTickQuoteNames, simStockTickQuoteTypes);
            }
            break;
        case Strategy::bond:
            layout.add(simBondQuoteNames, simBondQuoteTypes);
            if (config.bondType != CFETS) layout.add({"bidParty", "askParty"}, {DT_ANY, DT_ANY});
            break;
        default:
            break;
    }
    return layout;
}

bool userOrderLayout(const BacktestConfig& config, Layout& layout) {
    switch (config.strategyGroup) {
        case Strategy::stock:
        case Strategy::securityCreditAccount:
            layout.add(simStockUserOrderNames, simStockUserOrderTypes);
            return true;
        case Strategy::futures:
        case Strategy::option:
            layout.add(simFuturesUserOrderNames, simFuturesUserOrderTypes);
            return true;
        case Strategy::bond:
            layout.add(simBondUserOrderNames, simBondUserOrderTypes);
            return true;
        default:
            return false;
    }
}

DictionarySP identityMap(const std::vector<std::string>& names) {
    DictionarySP map = Util::createDictionary(DT_STRING, nullptr, DT_STRING, nullptr);
    for (const std::string& name : names) map->set(name, new String(name));
    return map;
}

// Quote-party columns are ANY lists, which the bond engine reads as INT.
TableSP emptyTable(const Layout& layout) { return Util::createTable(layout.names, layout.types, 0, 1); }

}  // namespace

DictionarySP BacktestEngine::getMatchConfig(double orderBookMatchingRatio, double dataType, double matchingMode,
                                            double outputOrderBook) const {
    DictionarySP dict = Util::createDictionary(DT_STRING, nullptr, DT_DOUBLE, nullptr);
    auto number = [&](const char* key, double value) { dict->set(key, new Double(normalised(value))); };
    auto flag = [&](const char* key, bool value) { dict->set(key, new Bool(value ? 1 : 0)); };
    const bool bond = config.strategyGroup == Strategy::bond;
    number("matchingMode", matchingMode);
    number("latency", config.latency);
    number("orderBookMatchingRatio", orderBookMatchingRatio);
    number("dataType", dataType);
    number("outputOrderBook", outputOrderBook);
    number("depth", bond ? 6.0 : static_cast<double>(config.depth));
    number("outputInterval", static_cast<double>(config.frequency));
    flag("detectionInList", false);
    number("outputRejectDetails", config.outputOrderInfo ? 1.0 : 0.0);
    number("outputQueuePosition", config.outputQueuePosition);
    flag("outputSeqNum", config.outputSeqNum);
    flag("mutualTrigger", config.mutualTrigger);
    flag("immediateCancel", config.immediateCancel);
    if (config.matchingRatio > 0) number("matchingRatio", config.matchingRatio);
    if (bond && config.bondType == CFETS) flag("tradeInLots", config.tradeInLots);
    if (config.immediateOrderConfirmation) number("immediateOrderConfirmation", 1.0);
    return dict;
}

DictionarySP BacktestEngine::getQuotationColMap() const { return identityMap(quotationLayout(config).names); }

TableSP BacktestEngine::getDummyQuotationTable() const { return emptyTable(quotationLayout(config)); }

DictionarySP BacktestEngine::getUserOrderColMap() const {
    Layout layout;
    if (!userOrderLayout(config, layout)) {
        throw RuntimeException(PREFIX + "Invalid strategy group in getUserOrderColMap.");
    }
    return identityMap(layout.names);
}

TableSP BacktestEngine::getDummyUserOrderTable() const {
    Layout layout;
    if (!userOrderLayout(config, layout)) {
        throw RuntimeException(PREFIX + "Invalid strategy group in getDummyUserOrderTable.");
    }
    return emptyTable(layout);
}

ObjectPtr<BacktestTradeTable> BacktestEngine::createBacktestBasicTable(const TradeCallback& onTrade) {
    return createTradeTable(config, onTrade);
}

ConstantSP BacktestEngine::simulatorConfig() const {
    // An infinite ratio would pass "0 or above" and multiply the simulator's book quantities.
    if (std::isinf(config.orderBookMatchingRatio)) {
        throw RuntimeException(PREFIX + "Invalid config: orderBookMatchingRatio must be a finite number.");
    }
    const SimulatorSetting setting = simulatorSetting(config);
    const double configuredRatio = config.orderBookMatchingRatio;
    const double ratio = configuredRatio >= 0 ? configuredRatio : setting.defaultBookRatio;
    const int d = config.dataType;
    switch (config.strategyGroup) {
        case Strategy::bond:
            return getMatchConfig(1, 3, 2, 0);
        case Strategy::securityCreditAccount:
            return getMatchConfig(ratio, setting.dataType, config.matchingMode, 0);
        case Strategy::futures:
        case Strategy::option:
            if ((d == 3 || d == 4) && config.outputQueuePosition != 0) {
                throw RuntimeException(PREFIX +
                                       "Invalid config: not support the outputQueuePosition in minute or day frequency mode.");
            }
            if (d != 1 && d != 3 && d != 4) {
                throw RuntimeException(PREFIX + "Invalid data type for futures or option engine.");
            }
            return getMatchConfig(ratio, setting.dataType, setting.matchingMode, 0);
        case Strategy::stock:
            if ((setting.dataType == 4 || setting.dataType == 5) && config.outputQueuePosition != 0) {
                throw RuntimeException(
                    PREFIX + "Invalid config: not support the outputQueuePosition config in minute or day frequency mode.");
            }
            return getMatchConfig(ratio, setting.dataType, setting.matchingMode, setting.outputOrderBook);
        default:
            return new Void();
    }
}

ConstantSP BacktestEngine::createMatchEngineHelper(Heap* heap, const std::string& name, const std::string& exchange,
                                                   const TradeCallback& onTrade) {
    ConstantSP matchConfig = simulatorConfig();
    ObjectPtr<BacktestTradeTable> tradeTable = createBacktestBasicTable(onTrade);
    const int d = config.dataType;
    std::vector<ConstantSP> args{new String(name),         new String(exchange),      matchConfig,
                                 getDummyQuotationTable(), getQuotationColMap(),      getDummyUserOrderTable(),
                                 getUserOrderColMap(),     ConstantSP(tradeTable.get())};
    if (config.strategyGroup == Strategy::stock && isTickData(d) && !config.combineQuotation) {
        args.emplace_back(new Void());
        TableSP bookOutput = Util::createTable(MatchingEnginePlugin::SimulatorManager::SNAPSHOT_OUTPUT_NAMES,
                                               stockTickSnapshotJitMsgTypes, 0, 1);
        stockEngine.bookOutputs.push_back(bookOutput);
        args.emplace_back(bookOutput);
    }
    ConstantSP engine = simulatorPlugin().createMatchEngine(heap, args);
    if (engine.isNull()) throw RuntimeException(PREFIX + "Create match engine failed.");
    return engine;
}

}  // namespace BacktestPlugin
}  // namespace hcx
