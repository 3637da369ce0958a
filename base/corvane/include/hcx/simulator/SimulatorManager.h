// hcx::MatchingEnginePlugin::SimulatorManager: the simulator's engine registry and the script
// operations that need no plugin code. Every manager object shares one process-wide registry
// (handle = the engine's address -> engine), so the plugin's singleton and the backtest's own
// manager objects see the same engines. Engine creation is the plugin's (createMatchEngine).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hcx/Dictionary.h"
#include "hcx/Mutex.h"
#include "hcx/simulator/MatchEngine.h"

namespace hcx {
class Heap;
namespace MatchingEnginePlugin {

typedef std::map<long long, MatchEngineSP> EngineRegistry;

class SimulatorManager {
public:
    SimulatorManager();
    virtual ~SimulatorManager();
    SimulatorManager(const SimulatorManager&) = delete;
    SimulatorManager& operator=(const SimulatorManager&) = delete;

    // The library's own manager; safe to use during static initialisation and at exit.
    static SimulatorManager* getInstance();

    // Refuses: "createMatchEngine method in SimulatorManager not supported."
    virtual ConstantSP createMatchEngine(Heap* heap, std::vector<ConstantSP>& args);

    // The shared registry. Change and read it through the members below: they take the
    // registry's own lock, so script operations may run while another thread creates or drops.
    SmartPointer<EngineRegistry> getRegistry() const { return registry_; }
    // The registered engine whose address the constant is, or null.
    MatchEngineSP findEngine(const ConstantSP& engine) const;
    // Adds (or replaces) the entry under the engine's address.
    void registerEngine(const MatchEngineSP& engine);
    // Erases the entry of that handle; an absent handle changes nothing. The registry's reference
    // is released after the registry lock.
    void unregisterEngine(long long handle);
    // The registered engines in creation order.
    std::vector<MatchEngineSP> listEngines() const;
    static long long handleOf(const Constant* engine) { return reinterpret_cast<long long>(engine); }
    Mutex& getMutex() { return mutex_; }

    // ---- script operations (args as the script passed them; no plugin lock) ----
    ConstantSP insertMsg(Heap* heap, std::vector<ConstantSP>& args);
    ConstantSP getOpenOrders(Heap* heap, std::vector<ConstantSP>& args);
    ConstantSP resetMatchEngine(Heap* heap, std::vector<ConstantSP>& args);
    ConstantSP getAllMatchEngine(Heap* heap, std::vector<ConstantSP>& args);
    ConstantSP getAllSymbol(Heap* heap, std::vector<ConstantSP>& args);
    ConstantSP setPrevClose(Heap* heap, std::vector<ConstantSP>& args);
    ConstantSP getSnapshotTable(Heap* heap, std::vector<ConstantSP>& args);
    ConstantSP extractInfo(Heap* heap, std::vector<ConstantSP>& args);

    // ---- configuration ----
    // Fills config from a STRING -> number dictionary over its defaults. Lenient about the shape
    // (a non-dictionary is skipped, unknown keys ignored, later checks report them); a value that
    // does not fit its field is refused. Latency -1 is stored as UNLIMITED_LATENCY.
    static void getConfigFromArgument(const ConstantSP& configDict, Config& config);
    // The keys getConfigFromArgument reads, one reader each: the plugin's tests hold them to the
    // plugin's declaration of its keys.
    static std::vector<std::string> configKeysRead();

    // ---- column maps (creation arguments 3 to 6: dummy quote table, quote map, dummy user-order
    //      table, user-order map); a map entry names the user's column of a role, a role missing
    //      from the map is looked up under its own name; each reader looks up the roles its engine
    //      declares it reads as configured (hcx/simulator/ColumnRoleDeclaration.h) ----
    static void getQuoteTableIndex(int dataType, SnapshotQuoteTableIndex& snapshotIndex, TickQuoteTableIndex& tickIndex,
                                   MidLowFreqTableIndex& barIndex, std::vector<ConstantSP>& args, const Config& config,
                                   std::vector<std::string>& columnNames, std::vector<int>& positions,
                                   std::vector<DATA_CATEGORY>& categories);
    static void getUserOrderTableIndex(UserOrderTableIndex& index, std::vector<std::string>& columnNames,
                                       std::vector<ConstantSP>& args, const Config& config,
                                       std::vector<int>& positions, std::vector<DATA_CATEGORY>& categories);
    static void getFutureSnapshotTableIndex(std::vector<std::string>& quoteColumnNames,
                                            std::vector<std::string>& userOrderColumnNames,
                                            FuturesSnapshotQuoteTableIndex& quoteIndex,
                                            FuturesUserOrderTableIndex& userOrderIndex, std::vector<ConstantSP>& args,
                                            const Config& config);
    // Also set the DECIMAL128 scale of lastPrice (snapshots) or close (bars).
    static void getCryptoSnapshotTableIndex(std::vector<std::string>& quoteColumnNames,
                                            std::vector<std::string>& userOrderColumnNames,
                                            CryptoSnapshotQuoteTableIndex& quoteIndex,
                                            CryptoUserOrderTableIndex& userOrderIndex, std::vector<ConstantSP>& args,
                                            const Config& config, int& scale);
    static void getCryptoMidLowTableIndex(std::vector<std::string>& quoteColumnNames,
                                          std::vector<std::string>& userOrderColumnNames,
                                          CryptoMidLowFreqTableIndex& quoteIndex,
                                          CryptoUserOrderTableIndex& userOrderIndex, std::vector<ConstantSP>& args,
                                          const Config& config, int& scale);
    // For each key: its column's position into *indexes[i], checked against types[i] and, when
    // listFlags[i], required to be an array vector of that type. extra is set to 0.
    static void setIndexAndCheckColumnType(const std::vector<int*>& indexes, const std::vector<DATA_TYPE>& types,
                                           const std::vector<std::string>& keys, const std::vector<bool>& listFlags,
                                           int& extra, const TableSP& dummyTable, const ObjectPtr<Dictionary>& columnMap,
                                           const std::string& tableName);
    // The column the map gives `key` (the column of the key's own name when the map does not hold
    // it): "Can't find column <name> in <tableName>" when the table has none such, "Can't find
    // column for <key> in <tableName>: its column name is empty." for an empty (null) name.
    static int getColumnIndexFromDummyTable(const TableSP& dummyTable, const ObjectPtr<Dictionary>& columnMap,
                                            const std::string& key, const std::string& tableName);
    // An optional role's column: -1 when the map does not hold the role and the table has no column
    // of its name; a role the map holds is refused as getColumnIndexFromDummyTable refuses it.
    static int optionalColumnIndex(const TableSP& dummyTable, const ObjectPtr<Dictionary>& columnMap,
                                   const std::string& key, const std::string& tableName);

    // ---- checks ----
    // IllegalArgumentException("createMatchEngine", ...) naming the label when the column types
    // differ from the list (decimal scales are not compared).
    static void checkTableStructure(const TableSP& table, const std::vector<DATA_TYPE>& types, const std::string& label);

    // ---- result layouts ----
    static const std::vector<std::string> OPEN_ORDER_NAMES;
    static const std::vector<DATA_TYPE> OPEN_ORDER_TYPES;
    static const std::vector<std::string> OPEN_ORDER_NAMES_WITH_POSITION;
    static const std::vector<DATA_TYPE> OPEN_ORDER_TYPES_WITH_POSITION;
    static const std::vector<DATA_TYPE> CRYPTO_OPEN_ORDER_TYPES;
    static const std::vector<DATA_TYPE> CRYPTO_OPEN_ORDER_TYPES_WITH_POSITION;
    static const std::vector<std::string> SNAPSHOT_OUTPUT_NAMES;

protected:
    Mutex mutex_;
    SmartPointer<EngineRegistry> registry_;
};

// Each listed column (positions) must be of its category and, where arrayFlags says so (a missing
// flag means "not array"), an array vector. scale -1: no scale check. Runs on empty tables too.
void checkColumnsType(const TableSP& table, const std::vector<int>& positions,
                      const std::vector<DATA_CATEGORY>& categories, const std::vector<bool>& arrayFlags, int scale);

// Each decimal column (or array of decimals) of the listed positions (-1: absent) must be of `scale`;
// checked in the table's order, so that the refusal names the table's first such column.
void checkColumnScales(const TableSP& table, std::vector<int> positions, int scale);

// A BLOB column read as text (a symbol) refuses its first value that is not UTF-8 text, naming the
// column and the row.
void checkTextColumn(const ConstantSP& column, const std::string& name);

// Time columns are read as millisecond counts. A temporal column of another unit is converted: a
// dated one (DATE, DATETIME, NANOTIMESTAMP, ...) to TIMESTAMP, a time of day (MINUTE, SECOND,
// NANOTIME) to TIME; MONTH is refused naming the column. Other columns are returned as they are
// (the category checks report them).
ConstantSP millisecondTimeColumn(const ConstantSP& column, const std::string& name);
// `table` with its listed time columns converted as above: `table` itself when none needs it,
// else a new table sharing the other columns.
TableSP withMillisecondTimes(const TableSP& table, const std::vector<int>& positions);
// `table` with each column at `positions` (a negative position is a column not given) replaced by
// what `convert` (the column, its name) returns: `table` itself when every call returns its column,
// else a new table sharing the other columns.
TableSP withConvertedColumns(const TableSP& table, const std::vector<int>& positions,
                             const std::function<ConstantSP(const ConstantSP&, const std::string&)>& convert);

// Kept under the plain name the engines use.
inline void checkTableStructure(const TableSP& table, const std::vector<DATA_TYPE>& types, const std::string& label) {
    SimulatorManager::checkTableStructure(table, types, label);
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
