// createMatchEngine: the checks of creation in their fixed order, the column maps by data type,
// the family's constructor, and registration.
#include <algorithm>
#include <string>
#include <unordered_map>

#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/Heap.h"
#include "hcx/Session.h"
#include "hcx/StreamEngineManager.h"
#include "hcx/Users.h"
#include "hcxplugin/Alternatives.h"
#include "hcxplugin/IgnoredConfigKeys.h"
#include "mes/ColumnRoles.h"
#include "mes/ConfigDomains.h"
#include "mes/ConfigOfNumbers.h"
#include "mes/MatchingEngineImp.h"
#include "mes/OutputTables.h"
#include "mes/SimulatorPlugin.h"

namespace hcx {
namespace MatchingEnginePlugin {

namespace {

const char* const CREATE = "createMatchEngine";

bool isStringScalar(const ConstantSP& value) {
    return value && value->isScalar() && (value->getType() == DT_STRING || value->getType() == DT_SYMBOL);
}

bool isPlaceholder(const ConstantSP& value) { return !value || value->isNothing(); }

// An engine created for another (a backtest's own simulator engine) says whose name it is: the
// caller never gave the name refused.
std::string takenNameRefusal(const std::string& name) {
    const std::string& owner = hcxplugin::InternalConfigScope::owner();
    if (owner.empty()) return "name " + name + " already exists";
    return owner + " needs the engine name " + name + " for its own simulator engine, and that name is taken";
}

// The column names of a dummy table argument (none when it is not a table): inserted tables are
// read by them.
std::vector<std::string> dummyTableNames(const std::vector<ConstantSP>& args, size_t i) {
    std::vector<std::string> names;
    if (args.size() <= i || !args[i] || !args[i]->isTable()) return names;
    const auto& table = static_cast<const Table&>(*args[i]);
    for (INDEX c = 0; c < table.columns(); ++c) names.push_back(table.getColumnName(static_cast<int>(c)));
    return names;
}

// The column types of a dummy table argument (none when it is not a table).
std::vector<DummyColumnType> dummyTableTypes(const std::vector<ConstantSP>& args, size_t i) {
    std::vector<DummyColumnType> types;
    if (args.size() <= i || !args[i] || !args[i]->isTable()) return types;
    const auto& table = static_cast<const Table&>(*args[i]);
    for (INDEX c = 0; c < table.columns(); ++c) {
        const ConstantSP column = table.getColumn(static_cast<int>(c));
        types.push_back({column->getType(), column->getExtraParamForType()});
    }
    return types;
}

TableSP schemaTable() {
    return Util::createTable({"id", "symbol", "type", "direction", "price", "volume"},
                             std::vector<DATA_TYPE>{DT_LONG, DT_STRING, DT_INT, DT_TIMESTAMP, DT_INT, DT_DOUBLE}, 0, 1);
}

std::string creatingUser(Heap* heap) {
    if (heap == nullptr || heap->getSession() == nullptr) return std::string();
    AuthenticatedUserSP user = heap->getSession()->getUser();
    return user ? user->getUserId() : std::string();
}

const EngineFamily* familyOf(int dataType) {
    const std::vector<EngineFamily>* tables[] = {&extraEngineFamilies(), &engineFamilies()};
    for (const std::vector<EngineFamily>* rows : tables) {
        auto row = std::find_if(rows->begin(), rows->end(), [dataType](const EngineFamily& f) { return f.dataType == dataType; });
        if (row != rows->end()) return &*row;
    }
    return nullptr;
}

void readXBondExtraConfig(const ConstantSP& config, ExtraType::XBondExtraConfig& bond) {
    const auto& dict = static_cast<const Dictionary&>(*config);
    const std::pair<const char*, bool*> keys[] = {{"immediateOrderConfirmation", &bond.immediateOrderConfirmation},
                                                  {"immediateCancel", &bond.immediateCancel},
                                                  {"tradeInLots", &bond.tradeInLots}};
    for (const auto& [key, field] : keys) {
        if (ConstantSP value = declaredConfigValue(dict, key)) *field = value->getDouble() != 0;
    }
}

// The position in the dummy user-order table of the column the user-order map gives `key` (the
// column of that name when the map does not), or -1; a role the map gives a column the table lacks
// is refused, as every role the engine looks up is.
int userOrderColumnOf(std::vector<ConstantSP>& args, const char* key, const std::string& tableName) {
    if (args.size() < 7 || !args[5] || !args[5]->isTable() || !args[6] || args[6]->getForm() != DF_DICTIONARY) return -1;
    const TableSP dummy(static_cast<Table*>(args[5].get()));
    const ObjectPtr<Dictionary> map(static_cast<Dictionary*>(args[6].get()));
    return SimulatorManager::optionalColumnIndex(dummy, map, key, tableName);
}

// The timeInForce and stopPrice columns of an engine that takes them without acting on them, whose
// values it says (-1 for one it acts on or does not take), unless the column also serves a role the
// engine reads: that column is read, and never said to be ignored.
void locateUnreadOrderRoles(std::vector<ConstantSP>& args, const Config& config, const std::string& exchange,
                            ExtraType::MESExtraConfig& extra) {
    const int dataType = config.dataType;
    const std::string tableName = dataType >= 13 ? "crypto user order table"
                                  : dataType == 6 ? "futures user order table"
                                                  : "user order table";
    const std::vector<ColumnActedOn> read = columnsActedOn(args, ColumnMap::USER_ORDERS, config, exchange);
    auto unread = [&](const char* key) {
        if (!saidOnlyOrderRole(dataType, key)) return -1;
        const int position = userOrderColumnOf(args, key, tableName);
        const bool serves = std::any_of(read.begin(), read.end(),
                                        [&](const ColumnActedOn& column) { return column.position == position; });
        return serves ? -1 : position;
    };
    extra.unreadTimeInForce = unread("timeInForce");
    extra.unreadStopPrice = unread("stopPrice");
    // One column given both roles is said once.
    if (extra.unreadStopPrice == extra.unreadTimeInForce) extra.unreadStopPrice = -1;
}

void checkMatchingMode(const EngineFamily& family, int mode) {
    const std::vector<int>& modes = family.matchingModes;
    if (modes.empty() || std::find(modes.begin(), modes.end(), mode) != modes.end()) return;
    const char* description = dataTypeDescription(family.dataType);
    throw IllegalArgumentException(CREATE, "matchingMode " + std::to_string(mode) + " is not supported for " +
                                               (description ? description : "this") + " engines (data type " +
                                               std::to_string(family.dataType) + "): use " + hcxplugin::alternatives(modes) + ".");
}

}  // namespace

ConstantSP MatchingEngineSimulatorPlugin::createMatchEngine(Heap* heap, std::vector<ConstantSP>& args) {
    LockGuard<Mutex> guard(&mutex_);
    if (args.size() < 8)
        throw IllegalArgumentException(CREATE, "createMatchEngine needs name, exchange, config, dummyQuoteTable, "
                                               "quotationColMap, dummyUserOrderTable, userOrderColMap and orderDetailsOutput.");
    EngineArgument arg;
    if (!isStringScalar(args[0])) throw IllegalArgumentException(CREATE, "name must be a scalar string");
    arg.name = args[0]->getString();
    if (!isStringScalar(args[1])) throw IllegalArgumentException(CREATE, "exchange must be a scalar string");
    arg.exchange = args[1]->getString();
    Config& config = arg.config;
    // Before the reading: a value outside its key's domain would be read as a default or a 0.
    std::unordered_map<std::string, GivenConfigValue> given;
    args[2] = configOfNumbers(args[2], given);
    checkConfigDomains(args[2], given);
    getConfigFromArgument(args[2], config);
    EngineCreation creation(arg, creatingUser(heap), getExtraConfig(arg, args[2]));
    logUnknownConfigKeys(args[2], config.dataType, arg.exchange);
    const int dataType = config.dataType;
    if (dataType >= 6 && dataType <= 8 && arg.exchange != "commodity" && arg.exchange != "equity" &&
        arg.exchange != "universal")
        throw IllegalArgumentException(CREATE, "exchange must be commodity, equity or universal for future data type");
    // A latency of -1 means none, which every data type supports.
    const bool latencySupported = dataType == 0 || dataType == 1 || dataType == 3 || dataType == 6 || dataType == 13;
    if (!latencySupported && config.latency != 0 && config.latency != UNLIMITED_LATENCY)
        throw IllegalArgumentException(CREATE, "latency only support tick, snapshot, x_bond, future snapshot, generic "
                                               "snapshot, crypto snapshot");
    const int configuredMode = config.matchingMode;
    convertConfig(config);
    creation.schemaTable = schemaTable();
    getOutputTables(arg, args, creation.extra);

    const EngineFamily* family = familyOf(dataType);
    if (family == nullptr) {
        const char* description = dataTypeDescription(dataType);
        if (description == nullptr) throw IllegalArgumentException(CREATE, "unsupported data type " + std::to_string(dataType));
        throw IllegalArgumentException(CREATE, std::string(description) + " engines (data type " + std::to_string(dataType) +
                                                   ") are not available in this build.");
    }
    checkMatchingMode(*family, configuredMode);
    // Before the maps are read: a misspelt role shows in the log before the refusal of the column
    // its role then falls back to.
    sayUnreadColumnRoles(args, config, arg.exchange);
    switch (dataType) {
        case 0: case 1: case 4: case 5: case 7: case 8:
            getQuoteTableIndex(dataType, arg.snapshotQuoteIndex, arg.tickQuoteIndex, arg.barQuoteIndex, args, config,
                               arg.quoteColumnNames, arg.quoteColumnPositions, arg.quoteColumnCategories);
            getUserOrderTableIndex(arg.userOrderIndex, arg.userOrderColumnNames, args, config,
                                   arg.userOrderColumnPositions, arg.userOrderColumnCategories);
            break;
        case 3:
            getXBondSnapshotTableIndex(arg.quoteColumnNames, arg.userOrderColumnNames, creation.xbondQuoteIndex,
                                       creation.xbondUserOrderIndex, args, config, arg);
            readXBondExtraConfig(args[2], creation.xbondConfig);
            break;
        case 6:
            getFutureSnapshotTableIndex(arg.quoteColumnNames, arg.userOrderColumnNames, arg.futuresSnapshotQuoteIndex,
                                        arg.futuresUserOrderIndex, args, config);
            break;
        case 13:
            // Mode 2 (6 here, after convertConfig) is one of the family's modes: the last price and
            // the levels, without the low/high steps of modes 1 and 3.
            creation.scale = 0;
            getCryptoSnapshotTableIndex(arg.quoteColumnNames, arg.userOrderColumnNames, creation.cryptoSnapshotIndex,
                                        creation.cryptoUserOrderIndex, args, config, creation.scale);
            break;
        case 14: case 15:
            creation.scale = 0;
            getCryptoMidLowTableIndex(arg.quoteColumnNames, arg.userOrderColumnNames, creation.cryptoBarIndex,
                                      creation.cryptoUserOrderIndex, args, config, creation.scale);
            break;
        default: break;
    }
    refuseSharedColumns(args, config, arg.exchange);
    locateUnreadOrderRoles(args, config, arg.exchange, creation.extra);
    arg.quoteTableNames = dummyTableNames(args, 3);
    arg.userOrderTableNames = dummyTableNames(args, 5);
    arg.quoteColumnTypes = dummyTableTypes(args, 3);
    arg.userOrderColumnTypes = dummyTableTypes(args, 5);
    MatchEngineSP engine(family->construct(creation));
    if (auto* imp = dynamic_cast<MatchingEngineImp*>(engine.get()))
        imp->setOwner(hcxplugin::InternalConfigScope::owner());
    engine->initEngineStat();
    // Shown before the engine is registered: a warning turned into an error leaves no engine and
    // its name free.
    hcxplugin::showKeptKeysNow();
    if (config.registerByName) {
        StreamEngineManager& streamEngines = StreamEngineManager::instance();
        if (streamEngines.find(arg.name)) throw IllegalArgumentException(CREATE, takenNameRefusal(arg.name));
        streamEngines.insert(AbstractStreamEngineSP(engine.get()));
        engine->setRegisteredByName(true);
    }
    registerEngine(engine);
    return ConstantSP(engine.get());
}

void MatchingEngineSimulatorPlugin::getOutputTables(EngineArgument& arg, std::vector<ConstantSP>& args,
                                                    const ExtraType::MESExtraConfig& extra) {
    Config& config = arg.config;
    if (args.size() < 8 || !args[7] || !args[7]->isTable())
        throw IllegalArgumentException(CREATE, "orderDetailsOutput must be a table object.");
    TableSP details(static_cast<Table*>(args[7].get()));
    checkTableStructure(details, typesOf(orderDetailColumns(config, arg.exchange, extra.outputSeqNum)), "orderDetailsOutput");
    arg.outputTables.orderDetailsOutput = details;
    if (args.size() < 9 || isPlaceholder(args[8])) {
        config.outputComposite = false;
    } else {
        if (!args[8]->isTable()) throw IllegalArgumentException(CREATE, "orderDetailsAndSnapshotOutput must be a table object.");
        TableSP composite(static_cast<Table*>(args[8].get()));
        checkTableStructure(composite, COMPOSITE_TYPES, "orderDetailsAndSnapshotOutput");
        arg.outputTables.orderDetailsAndSnapshotOutput = composite;
    }
    if (args.size() >= 10 && !isPlaceholder(args[9])) {
        if (!args[9]->isTable()) throw IllegalArgumentException(CREATE, "snapshotOutput must be a table object.");
        TableSP snapshots(static_cast<Table*>(args[9].get()));
        checkTableStructure(snapshots, SNAPSHOT_OUTPUT_TYPES, "snapshotOutput");
        arg.outputTables.snapshotOutput = snapshots;
    }
    if (config.outputOrderBook && simulatorKeyActsIn("outputOrderBook", config.dataType) &&
        !arg.outputTables.snapshotOutput)
        throw IllegalArgumentException(CREATE, "snapshotOutput is not set up. ");
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
