// Reading the configuration dictionary and resolving the user's column maps into positions.
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hcx/Exceptions.h"
#include "hcx/TypeNames.h"
#include "hcx/simulator/ColumnRoleDeclaration.h"
#include "hcx/simulator/SimulatorManager.h"

namespace hcx {
namespace MatchingEnginePlugin {

namespace {

// The function name that the argument errors below are reported under.
const char* const CREATE = "createMatchEngine";

[[noreturn]] void outOfRange(const std::string& key) {
    throw IllegalArgumentException(CREATE, "The value of config " + key + " is out of range.");
}

// A whole value held in a field of the given range; refused with its key when it does not fit.
long long integralValue(const std::string& key, double value, long long low, long long high) {
    // The range is tested before the cast because turning a double that does not fit into an
    // integer is undefined in C++. NaN and infinities fail the first test; 3.0 passes and becomes
    // 3, while 2.5 differs from its truncation and is refused.
    if (!std::isfinite(value) || value < static_cast<double>(low) || value > static_cast<double>(high) ||
        value != std::trunc(value))
        outOfRange(key);
    return static_cast<long long>(value);
}

// These two keys get a null check of their own in getConfigFromArgument, where a null under
// another key is passed over.
bool isRatioKey(const std::string& key) { return key == "orderBookMatchingRatio" || key == "matchingRatio"; }

double ratioValue(const std::string& key, double value) {
    // NaN is the one value turned away here; other doubles are stored as given, without a range
    // test at this step.
    if (std::isnan(value)) outOfRange(key);
    return value;
}

// One role of an input table: its key, where its position goes, whether it must exist and the
// category the decoders check it against.
struct Role {
    const char* key;
    // Points into the caller's index struct. It is written only if the role is read under the
    // configuration, so a skipped role leaves the field with whatever value it had before.
    int* destination;
    // When false, a role that is neither mapped nor present under its own name gets a negative
    // position instead of an error.
    bool required;
    // Not checked while the roles are resolved; resolveRoles hands it on to callers that pass a
    // list for it.
    DATA_CATEGORY category;
};

// Covers a call with too few arguments as well as a null or an object of another form, so the cast
// below is reached only by a table.
TableSP tableArgument(std::vector<ConstantSP>& args, size_t i, const std::string& what) {
    if (args.size() <= i || !args[i] || !args[i]->isTable())
        throw IllegalArgumentException(CREATE, what + " must be a table object.");
    return TableSP(static_cast<Table*>(args[i].get()));
}

ObjectPtr<Dictionary> mapArgument(std::vector<ConstantSP>& args, size_t i, const std::string& what) {
    if (args.size() <= i || !args[i] || args[i]->getForm() != DF_DICTIONARY)
        throw IllegalArgumentException(CREATE, what + " must be a dictionary.");
    auto* map = static_cast<Dictionary*>(args[i].get());
    // For a dictionary, getType is the type of the values, so the two tests together demand STRING
    // to STRING. A SYMBOL key or value type is refused too.
    if (map->getKeyType() != DT_STRING || map->getType() != DT_STRING)
        throw IllegalArgumentException(CREATE, what + " must be a dictionary with string key and string value.");
    return ObjectPtr<Dictionary>(map);
}

std::vector<std::string> columnNamesOf(const TableSP& table) {
    std::vector<std::string> names;
    // Takes the names of all the table's columns in table order, mapped or not, so a resolved
    // position can be used as an index into this list.
    for (INDEX i = 0; i < table->columns(); ++i) names.push_back(table->getColumnName(i));
    return names;
}

bool mapsRole(const ObjectPtr<Dictionary>& map, const std::string& key) {
    const ConstantSP name = map->getMember(key);
    // isNothing marks a key the map does not hold. A key held with a null value still counts as
    // mapped, which lets mappedName refuse it instead of falling back to the role's own name.
    return name && !name->isNothing();
}

// The column the map gives a role, or the role's own name when the map does not hold it. A role the
// map holds names a column: an empty name (None or "") is refused, never read as unmapped.
std::string mappedName(const ObjectPtr<Dictionary>& map, const std::string& key, const std::string& tableName) {
    if (!mapsRole(map, key)) return key;
    const ConstantSP name = map->getMember(key);
    if (name->isNull() || name->getString().empty())
        throw RuntimeException("Can't find column for " + key + " in " + tableName + ": its column name is empty.");
    return name->getString();
}

// The exchange argument, which some roles are read by ("" when it is no text; refused elsewhere).
std::string exchangeArgument(const std::vector<ConstantSP>& args) {
    // The exchange is argument 1. A value that is not a text scalar yields an empty string, and
    // then the roles declared for exchange CFFEX are not read.
    return args.size() > 1 && args[1] && args[1]->isScalar() && args[1]->getCategory() == LITERAL ? args[1]->getString()
                                                                                                 : std::string();
}

// Which map a reading resolves, under what configuration and exchange: a role is looked up only
// where the engine's declaration says it is read so configured.
struct MapReading {
    ColumnMap map;
    // Held by reference, so a MapReading must not outlive the configuration; the callers here
    // build it for the length of one call.
    const Config& config;
    std::string exchange;
};

// Resolves the roles in the order given: find the declaration, skip the role if the configuration
// does not read it, look up its column, store the position. With data type 1 the caller lists 20
// roles, of which matchingMode 1 resolves 14, mode 2 adds the two trade roles for 16, and mode 4
// adds the four orderBook roles for 18.
void resolveRoles(const std::vector<Role>& roles, const MapReading& reading, const TableSP& dummy,
                  const ObjectPtr<Dictionary>& map, const std::string& tableName, std::vector<int>* positions,
                  std::vector<DATA_CATEGORY>* categories) {
    for (const Role& role : roles) {
        const std::optional<DeclaredColumnRole> declared =
            declaredColumnRole(reading.map, reading.config.dataType, role.key);
        // A role added to one of the lists below needs a row in ColumnRoleDeclaration for the same
        // data type; without it the call stops here, even if the user's map and table are right.
        if (!declared)
            throw RuntimeException(std::string("The role ") + role.key + " of the " + tableName +
                                   " is not declared for data type " + std::to_string(reading.config.dataType) + ".");
        // Skipping comes before any lookup, so a column that is missing or wrongly mapped for an
        // unread role raises no error. Nothing is pushed for it either, which means an index into
        // positions is not an index into roles.
        if (!roleReadUnder(declared->readWhen, reading.config, reading.exchange)) continue;
        int position = role.required ? SimulatorManager::getColumnIndexFromDummyTable(dummy, map, role.key, tableName)
                                     : SimulatorManager::optionalColumnIndex(dummy, map, role.key, tableName);
        *role.destination = position;
        // An optional role that was not found pushes its negative position too, which keeps
        // positions and categories in step when both lists are given. Whoever reads the list must
        // test for it before using it as a column number.
        if (positions) positions->push_back(position);
        if (categories) categories->push_back(role.category);
    }
}

// The two dummy tables and their maps, held together so that the futures and crypto readers check
// them in one way.
struct InputTables {
    TableSP quote, userOrder;
    ObjectPtr<Dictionary> quoteMap, userOrderMap;
};

// Arguments 3 to 6, with the dummy tables' column names.
InputTables inputTables(std::vector<ConstantSP>& args, std::vector<std::string>& quoteColumnNames,
                        std::vector<std::string>& userOrderColumnNames) {
    // The arguments are checked in order, so the error names the first bad one. The column name
    // lists are replaced only once all four have passed.
    InputTables in;
    in.quote = tableArgument(args, 3, "dummyQuoteTable");
    in.quoteMap = mapArgument(args, 4, "quotationColMap");
    in.userOrder = tableArgument(args, 5, "dummyUserOrderTable");
    in.userOrderMap = mapArgument(args, 6, "userOrderColMap");
    quoteColumnNames = columnNamesOf(in.quote);
    userOrderColumnNames = columnNamesOf(in.userOrder);
    return in;
}

// The position must already have been resolved to a real column, because it is used here without a
// test. A DECIMAL128 column with 8 decimals gives 8.
int decimalScaleOf(const TableSP& table, int position, const std::string& what) {
    if (table->getColumnType(position) != DT_DECIMAL128)
        throw IllegalArgumentException(CREATE, what + " must be a DECIMAL128 column.");
    return table->getColumnExtraParam(position);
}

}  // namespace

namespace {

// One key of the configuration and how its value is stored; the only place a key is read.
struct ConfigKeyReader {
    const char* key;
    // A plain function pointer, which the lambdas below convert to because they capture nothing.
    // The key is passed along so that a refusal can name it.
    void (*store)(const std::string& key, double value, Config& config);
};

// Both bounds fit a double exactly, so the narrowing to int cannot lose anything once
// integralValue has passed the value.
int wholeInt(const std::string& key, double value) { return static_cast<int>(integralValue(key, value, INT_MIN, INT_MAX)); }

// Built once, on the first call, and shared by the reader and configKeysRead. A key added here is
// therefore both read and reported, with no second list to keep in step.
const std::vector<ConfigKeyReader>& configKeyReaders() {
    static const std::vector<ConfigKeyReader> readers{
        {"dataType", [](const std::string& k, double v, Config& c) { c.dataType = wholeInt(k, v); }},
        {"latency",
         [](const std::string& k, double v, Config& c) {
             // Checked with -1 as the lowest value, so -2 is refused while 0 is an ordinary
             // latency.
             const long long latency = integralValue(k, v, -1, INT_MAX);
             // -1 is the user's way to ask for no limit and is stored as UNLIMITED_LATENCY; other
             // values are kept as they are.
             c.latency = latency == -1 ? UNLIMITED_LATENCY : static_cast<int>(latency);
         }},
        {"orderBookMatchingRatio", [](const std::string& k, double v, Config& c) { c.orderBookMatchingRatio = ratioValue(k, v); }},
        {"matchingRatio", [](const std::string& k, double v, Config& c) { c.matchingRatio = ratioValue(k, v); }},
        {"depth",
         [](const std::string& k, double v, Config& c) { c.depth = static_cast<int>(integralValue(k, v, 0, MAX_CONFIG_DEPTH)); }},
        {"outputInterval",
         [](const std::string& k, double v, Config& c) {
             // Zero and negative intervals are refused. Halving the top keeps the cast in
             // integralValue within range: as a double the full maximum rounds up to 2^63, which
             // would pass the comparison and yet not fit, whereas its half rounds to 2^62, which
             // does.
             c.outputInterval = integralValue(k, v, 1, std::numeric_limits<long long>::max() / 2);
         }},
        {"outputOrderBook", [](const std::string&, double v, Config& c) { c.outputOrderBook = v != 0; }},
        {"outputComposite", [](const std::string&, double v, Config& c) { c.outputComposite = v != 0; }},
        {"outputTimeInfo", [](const std::string&, double v, Config& c) { c.outputTimeInfo = v != 0; }},
        {"matchingMode", [](const std::string& k, double v, Config& c) { c.matchingMode = wholeInt(k, v); }},
        {"registerByName", [](const std::string&, double v, Config& c) { c.registerByName = v != 0; }},
        {"outputAcknowledgement", [](const std::string&, double v, Config& c) { c.outputAcknowledgement = v != 0; }},
        {"outputQueuePosition", [](const std::string& k, double v, Config& c) { c.outputQueuePosition = wholeInt(k, v); }},
        {"outputRejectDetails", [](const std::string&, double v, Config& c) { c.outputRejectDetails = v != 0; }},
        {"outputYield", [](const std::string&, double v, Config& c) { c.outputYield = v != 0; }},
        {"outputOrderTradeFlag", [](const std::string&, double v, Config& c) { c.outputOrderTradeFlag = v != 0; }},
        {"outputUserOrderId", [](const std::string&, double v, Config& c) { c.outputUserOrderId = v != 0; }},
        {"bondPriceQuote", [](const std::string&, double v, Config& c) { c.bondPriceQuote = v != 0; }},
    };
    return readers;
}

}  // namespace

// Lists the keys in the order of configKeyReaders, straight from the table that does the reading.
std::vector<std::string> SimulatorManager::configKeysRead() {
    std::vector<std::string> keys;
    for (const ConfigKeyReader& reader : configKeyReaders()) keys.emplace_back(reader.key);
    return keys;
}

// Overwrites only the fields whose keys are present with a usable value, so config must come in
// holding its defaults. A key without a reader is passed over silently, and a value out of range
// throws, with the fields stored before it already changed.
void SimulatorManager::getConfigFromArgument(const ConstantSP& configDict, Config& config) {
    // A missing configuration, or one that is not a dictionary, is no error here: config stays as
    // it was.
    if (!configDict || configDict->getForm() != DF_DICTIONARY) return;
    auto* dict = static_cast<Dictionary*>(configDict.get());
    // With keys that are not text no name could match, so the dictionary is left unread.
    if (dict->getKeyCategory() != LITERAL) return;
    ConstantSP keys = dict->keys();
    for (INDEX i = 0; i < keys->size(); ++i) {
        const std::string key = keys->getString(i);
        ConstantSP value = dict->getMember(keys->get(i));
        // A ratio has no null meaning: a NaN (the engine's null double) is refused, not read as 1.
        if (isRatioKey(key) && value && value->isScalar() && value->isNull() && !value->isNothing()) outOfRange(key);
        // A null or a vector counts as not given, and the field keeps its default. The ratio test
        // must stand above this line, or a null ratio would be skipped here as well.
        if (!value || value->isNothing() || value->isNull() || !value->isScalar()) continue;
        DATA_CATEGORY category = value->getCategory();
        // Text and temporal values are passed over, not refused: a matchingMode given as a string
        // leaves the mode unchanged.
        if (category != LOGICAL && category != INTEGRAL && category != FLOATING && category != DENARY) continue;
        const std::vector<ConfigKeyReader>& readers = configKeyReaders();
        auto reader = std::find_if(readers.begin(), readers.end(), [&](const ConfigKeyReader& r) { return key == r.key; });
        // One double carries every accepted kind of value, which is why the flag readers compare
        // with 0. For matchingMode, 2 and 2.0 are stored alike and 2.5 is refused by
        // integralValue.
        if (reader != readers.end()) reader->store(key, value->getDouble(), config);
    }
}

// Finds the column of a role that must exist, through the user's map or, if unmapped, under the
// role's own name. The result is never negative, as a missing column throws.
int SimulatorManager::getColumnIndexFromDummyTable(const TableSP& dummyTable, const ObjectPtr<Dictionary>& columnMap,
                                                   const std::string& key, const std::string& tableName) {
    // Recorded before anything can throw, so a recorder sees the lookup even when the column turns
    // out to be missing.
    ColumnLookupRecorder::record(columnMap.get(), key);
    const std::string name = mappedName(columnMap, key, tableName);
    int position = dummyTable->getColumnIndex(name);
    // The message gives the column name that was searched for, which is the mapped one if there is
    // a mapping.
    if (position < 0) throw RuntimeException("Can't find column " + name + " in " + tableName);
    return position;
}

// Finds the column of a role that may be absent. Only an unmapped role can come back negative; one
// named in the map but missing from the table is an error.
int SimulatorManager::optionalColumnIndex(const TableSP& dummyTable, const ObjectPtr<Dictionary>& columnMap,
                                          const std::string& key, const std::string& tableName) {
    // Mapped, the role's column must be there, as a required role's is: else the role would go unread.
    if (mapsRole(columnMap, key)) return getColumnIndexFromDummyTable(dummyTable, columnMap, key, tableName);
    // The mapped path above records inside getColumnIndexFromDummyTable, so a lookup is recorded
    // once whichever way it goes.
    ColumnLookupRecorder::record(columnMap.get(), key);
    return dummyTable->getColumnIndex(key);
}

// Resolves a list of required columns and checks their exact types, where resolveRoles only passes
// a category on. The entries of indexes, types and keys belong together by position. Positions are
// written as the loop goes, so those before a failing column have already been stored when it
// throws.
void SimulatorManager::setIndexAndCheckColumnType(const std::vector<int*>& indexes, const std::vector<DATA_TYPE>& types,
                                                  const std::vector<std::string>& keys,
                                                  const std::vector<bool>& listFlags, int& extra,
                                                  const TableSP& dummyTable, const ObjectPtr<Dictionary>& columnMap,
                                                  const std::string& tableName) {
    // Set to zero before the checks, so the caller gets a defined value even if one of them
    // throws; nothing else here changes it.
    extra = 0;
    if (indexes.size() != keys.size() || types.size() != keys.size())
        throw RuntimeException(tableName + " tableIndex and columnName must have the same size");
    for (size_t i = 0; i < keys.size(); ++i) {
        int position = getColumnIndexFromDummyTable(dummyTable, columnMap, keys[i], tableName);
        *indexes[i] = position;
        // listFlags is not held to the size of keys: entries beyond its end count as plain
        // columns, so an empty list means there are no array columns.
        bool list = i < listFlags.size() && listFlags[i];
        // An array column's type is its element type plus ARRAY_TYPE_BASE. The SYMBOL for STRING
        // allowance below compares with plain DT_STRING, so it does not extend to array columns.
        DATA_TYPE expected = list ? static_cast<DATA_TYPE>(types[i] + ARRAY_TYPE_BASE) : types[i];
        DATA_TYPE actual = dummyTable->getColumnType(position);
        // A SYMBOL column serves where a STRING one is expected.
        bool textMatch = expected == DT_STRING && actual == DT_SYMBOL;
        if (actual != expected && !textMatch)
            throw RuntimeException("The column " + dummyTable->getColumnName(position) + " for " + keys[i] + " in " +
                                   tableName + " must be of type " + Util::getDataTypeString(expected) + ", but it is " +
                                   Util::getDataTypeString(actual) + ".");
    }
}

// Fills one of the three index structs, chosen by dataType, and leaves the other two alone. The
// choice follows the parameter while resolveRoles goes by config.dataType, so the two must agree;
// if tick roles meet a snapshot configuration, for example, sourceType is undeclared and the call
// throws.
void SimulatorManager::getQuoteTableIndex(int dataType, SnapshotQuoteTableIndex& s, TickQuoteTableIndex& t,
                                          MidLowFreqTableIndex& b, std::vector<ConstantSP>& args, const Config& config,
                                          std::vector<std::string>& columnNames, std::vector<int>& positions,
                                          std::vector<DATA_CATEGORY>& categories) {
    TableSP dummy = tableArgument(args, 3, "dummyQuoteTable");
    ObjectPtr<Dictionary> map = mapArgument(args, 4, "quotationColMap");
    columnNames = columnNamesOf(dummy);
    std::vector<Role> roles;
    std::string tableName;
    if (dataType == 0) {
        tableName = "tick quote table";
        // Only symbolSource may be missing. Quantities are expected as whole numbers and prices as
        // floating values, unlike the crypto tables, which take decimals for both.
        roles = {{"symbol", &t.symbol, true, LITERAL},       {"symbolSource", &t.symbolSource, false, LITERAL},
                 {"timestamp", &t.timestamp, true, TEMPORAL}, {"sourceType", &t.sourceType, true, INTEGRAL},
                 {"orderType", &t.orderType, true, INTEGRAL}, {"price", &t.price, true, FLOATING},
                 {"qty", &t.qty, true, INTEGRAL},             {"buyNo", &t.buyNo, true, INTEGRAL},
                 {"sellNo", &t.sellNo, true, INTEGRAL},       {"direction", &t.direction, true, INTEGRAL},
                 {"seqNum", &t.seqNum, true, INTEGRAL}};
    } else if (dataType == 1) {
        tableName = "snapshot quote table";
        // The trades (mode 2) and the second picture of the book (mode 4) are looked up under their
        // modes only, as declared: another mode leaves their columns alone.
        roles = {{"symbol", &s.symbol, true, LITERAL},
                 {"symbolSource", &s.symbolSource, false, LITERAL},
                 {"timestamp", &s.timestamp, true, TEMPORAL},
                 {"lastPrice", &s.lastPrice, true, FLOATING},
                 {"upLimitPrice", &s.upLimitPrice, true, FLOATING},
                 {"downLimitPrice", &s.downLimitPrice, true, FLOATING},
                 {"totalBidQty", &s.totalBidQty, true, INTEGRAL},
                 {"totalOfferQty", &s.totalOfferQty, true, INTEGRAL},
                 {"bidPrice", &s.bidPrice, true, FLOATING},
                 {"bidQty", &s.bidQty, true, INTEGRAL},
                 {"offerPrice", &s.offerPrice, true, FLOATING},
                 {"offerQty", &s.offerQty, true, INTEGRAL},
                 {"highPrice", &s.highPrice, false, FLOATING},
                 {"lowPrice", &s.lowPrice, false, FLOATING},
                 {"tradePrice", &s.tradePrice, true, FLOATING},
                 {"tradeQty", &s.tradeQty, true, INTEGRAL},
                 {"orderBookBidPrice", &s.orderBookBidPrice, true, FLOATING},
                 {"orderBookBidQty", &s.orderBookBidQty, true, INTEGRAL},
                 {"orderBookOfferPrice", &s.orderBookOfferPrice, true, FLOATING},
                 {"orderBookOfferQty", &s.orderBookOfferQty, true, INTEGRAL}};
    } else {
        // Taken for any data type but 0 and 1. One that has no declaration gets as far as its
        // first role and is then refused by resolveRoles.
        tableName = "bar quote table";
        roles = {{"symbol", &b.symbol, true, LITERAL},           {"tradeTime", &b.tradeTime, true, TEMPORAL},
                 {"open", &b.open, true, FLOATING},              {"low", &b.low, true, FLOATING},
                 {"high", &b.high, true, FLOATING},              {"close", &b.close, true, FLOATING},
                 {"volume", &b.volume, true, INTEGRAL},          {"amount", &b.amount, false, FLOATING},
                 {"upLimitPrice", &b.upLimitPrice, true, FLOATING}, {"downLimitPrice", &b.downLimitPrice, true, FLOATING}};
    }
    // Positions and categories are appended in the order of the roles above, not in column order,
    // and the lists are not cleared first. A caller that reads them by index should pass them in
    // empty.
    resolveRoles(roles, {ColumnMap::QUOTES, config, exchangeArgument(args)}, dummy, map, tableName, &positions, &categories);
}

// Resolves the seven roles of a user order, all required and declared for every setting of the
// stock data types. Their positions therefore come out in a fixed order: with lists that start
// empty, symbol is entry 0 and orderId entry 6.
void SimulatorManager::getUserOrderTableIndex(UserOrderTableIndex& u, std::vector<std::string>& columnNames,
                                              std::vector<ConstantSP>& args, const Config& config,
                                              std::vector<int>& positions, std::vector<DATA_CATEGORY>& categories) {
    TableSP dummy = tableArgument(args, 5, "dummyUserOrderTable");
    ObjectPtr<Dictionary> map = mapArgument(args, 6, "userOrderColMap");
    columnNames = columnNamesOf(dummy);
    std::vector<Role> roles{{"symbol", &u.symbol, true, LITERAL},        {"timestamp", &u.timestamp, true, TEMPORAL},
                            {"orderType", &u.orderType, true, INTEGRAL}, {"price", &u.price, true, FLOATING},
                            {"orderQty", &u.orderQty, true, INTEGRAL},   {"direction", &u.direction, true, INTEGRAL},
                            {"orderId", &u.orderId, true, INTEGRAL}};
    // The declaration also holds timeInForce and stopPrice for these data types, but since they
    // are not in the list above they are neither looked up nor added to positions.
    resolveRoles(roles, {ColumnMap::USER_ORDERS, config, exchangeArgument(args)}, dummy, map, "user order table",
                 &positions, &categories);
}

// Resolves the quote and order maps of the futures engine in one call. Results go only into q and
// u: no positions or categories are collected, so the categories in the lists below have no effect
// here.
void SimulatorManager::getFutureSnapshotTableIndex(std::vector<std::string>& quoteColumnNames,
                                                   std::vector<std::string>& userOrderColumnNames,
                                                   FuturesSnapshotQuoteTableIndex& q, FuturesUserOrderTableIndex& u,
                                                   std::vector<ConstantSP>& args, const Config& config) {
    // Both tables and both maps are checked before any role is resolved, so a bad order table is
    // reported ahead of a missing quote column.
    InputTables in = inputTables(args, quoteColumnNames, userOrderColumnNames);
    const std::string exchange = exchangeArgument(args);
    // For data type 6 the declaration reads all of these roles under every setting, so the fields
    // of q listed here are all written. highPrice and lowPrice are negative when they are unmapped
    // and the table has no column of that name.
    resolveRoles({{"symbol", &q.symbol, true, LITERAL},
                  {"timestamp", &q.timestamp, true, TEMPORAL},
                  {"lastPrice", &q.lastPrice, true, FLOATING},
                  {"upLimitPrice", &q.upLimitPrice, true, FLOATING},
                  {"downLimitPrice", &q.downLimitPrice, true, FLOATING},
                  {"totalBidQty", &q.totalBidQty, true, INTEGRAL},
                  {"totalOfferQty", &q.totalOfferQty, true, INTEGRAL},
                  {"bidPrice", &q.bidPrice, true, FLOATING},
                  {"bidQty", &q.bidQty, true, INTEGRAL},
                  {"offerPrice", &q.offerPrice, true, FLOATING},
                  {"offerQty", &q.offerQty, true, INTEGRAL},
                  {"highPrice", &q.highPrice, false, FLOATING},
                  {"lowPrice", &q.lowPrice, false, FLOATING}},
                 {ColumnMap::QUOTES, config, exchange}, in.quote, in.quoteMap, "futures snapshot quote table", nullptr,
                 nullptr);
    // The last three roles are optional, and a negative position tells that the table does not
    // carry them. Mapping one of them to a missing column is still an error.
    resolveRoles({{"symbol", &u.symbol, true, LITERAL},
                  {"timestamp", &u.timestamp, true, TEMPORAL},
                  {"orderType", &u.orderType, true, INTEGRAL},
                  {"price", &u.price, true, FLOATING},
                  {"orderQty", &u.orderQty, true, INTEGRAL},
                  {"direction", &u.direction, true, INTEGRAL},
                  {"orderId", &u.orderId, true, INTEGRAL},
                  {"symbolSource", &u.symbolSource, false, LITERAL},
                  {"stopPrice", &u.stopPrice, false, FLOATING},
                  {"timeInForce", &u.timeInForce, false, INTEGRAL}},
                 {ColumnMap::USER_ORDERS, config, exchange}, in.userOrder, in.userOrderMap, "futures user order table",
                 nullptr, nullptr);
}

namespace {

// Shared by the crypto snapshot and bar readers, so both take the same order columns. Price and
// quantity are DENARY here, where the futures orders have FLOATING and INTEGRAL. stopPrice is
// declared for these data types but not resolved here.
void resolveCryptoUserOrder(const InputTables& in, const MapReading& reading, CryptoUserOrderTableIndex& u) {
    resolveRoles({{"symbol", &u.symbol, true, LITERAL},
                  {"symbolSource", &u.symbolSource, false, LITERAL},
                  {"timestamp", &u.timestamp, true, TEMPORAL},
                  {"orderType", &u.orderType, true, INTEGRAL},
                  {"price", &u.price, true, DENARY},
                  {"orderQty", &u.orderQty, true, DENARY},
                  {"direction", &u.direction, true, INTEGRAL},
                  {"orderId", &u.orderId, true, INTEGRAL},
                  {"timeInForce", &u.timeInForce, false, INTEGRAL}},
                 reading, in.userOrder, in.userOrderMap, "crypto user order table", nullptr, nullptr);
}

}  // namespace

// Resolves the crypto snapshot quotes, then the orders, and last reads the decimal scale off a
// quote column whose position the first step has found. An error in the quote map is thus reported
// before one in the order map.
void SimulatorManager::getCryptoSnapshotTableIndex(std::vector<std::string>& quoteColumnNames,
                                                   std::vector<std::string>& userOrderColumnNames,
                                                   CryptoSnapshotQuoteTableIndex& q, CryptoUserOrderTableIndex& u,
                                                   std::vector<ConstantSP>& args, const Config& config, int& scale) {
    InputTables in = inputTables(args, quoteColumnNames, userOrderColumnNames);
    std::vector<Role> roles{{"symbol", &q.symbol, true, LITERAL},
                            {"symbolSource", &q.symbolSource, false, LITERAL},
                            {"timestamp", &q.timestamp, true, TEMPORAL},
                            {"lastPrice", &q.lastPrice, true, DENARY},
                            {"upLimitPrice", &q.upLimitPrice, true, DENARY},
                            {"downLimitPrice", &q.downLimitPrice, true, DENARY},
                            {"totalBidQty", &q.totalBidQty, true, DENARY},
                            {"totalOfferQty", &q.totalOfferQty, true, DENARY},
                            {"bidPrice", &q.bidPrice, true, DENARY},
                            {"bidQty", &q.bidQty, true, DENARY},
                            {"offerPrice", &q.offerPrice, true, DENARY},
                            {"offerQty", &q.offerQty, true, DENARY},
                            {"highPrice", &q.highPrice, false, DENARY},
                            {"lowPrice", &q.lowPrice, false, DENARY}};
    // The low and high are looked up under modes 1 and 3 only, as declared: mode 2 leaves their
    // columns alone.
    const std::string exchange = exchangeArgument(args);
    // For data type 13 a matchingMode of 6 counts as 2 in givenMatchingMode, so under either value
    // q.highPrice and q.lowPrice are not written and keep what the caller put there.
    resolveRoles(roles, {ColumnMap::QUOTES, config, exchange}, in.quote, in.quoteMap, "crypto snapshot quote table",
                 nullptr, nullptr);
    resolveCryptoUserOrder(in, {ColumnMap::USER_ORDERS, config, exchange}, u);
    // Must follow the quote roles, which set q.lastPrice. That role is required and read in every
    // mode, so its position is valid here. The scale is taken from this column alone.
    scale = decimalScaleOf(in.quote, q.lastPrice, "lastPrice of the crypto snapshot quote table");
}

// The bar counterpart of the snapshot reader, with the same order of steps. None of its quote
// roles depends on the matching mode, so the listed fields of q are written whenever the call
// succeeds.
void SimulatorManager::getCryptoMidLowTableIndex(std::vector<std::string>& quoteColumnNames,
                                                 std::vector<std::string>& userOrderColumnNames,
                                                 CryptoMidLowFreqTableIndex& q, CryptoUserOrderTableIndex& u,
                                                 std::vector<ConstantSP>& args, const Config& config, int& scale) {
    InputTables in = inputTables(args, quoteColumnNames, userOrderColumnNames);
    const std::string exchange = exchangeArgument(args);
    // Only symbolSource and amount may be absent and so come back negative; a missing column for
    // any other role stops the call.
    resolveRoles({{"symbol", &q.symbol, true, LITERAL},
                  {"symbolSource", &q.symbolSource, false, LITERAL},
                  {"tradeTime", &q.tradeTime, true, TEMPORAL},
                  {"open", &q.open, true, DENARY},
                  {"low", &q.low, true, DENARY},
                  {"high", &q.high, true, DENARY},
                  {"close", &q.close, true, DENARY},
                  {"volume", &q.volume, true, DENARY},
                  {"amount", &q.amount, false, DENARY},
                  {"upLimitPrice", &q.upLimitPrice, true, DENARY},
                  {"downLimitPrice", &q.downLimitPrice, true, DENARY}},
                 {ColumnMap::QUOTES, config, exchange}, in.quote, in.quoteMap, "crypto bar quote table", nullptr, nullptr);
    // The same exchange text is used for both maps, though no crypto role is declared to depend on
    // it.
    resolveCryptoUserOrder(in, {ColumnMap::USER_ORDERS, config, exchange}, u);
    // Bars have no lastPrice, so close supplies the scale. It is a required role, and its position
    // has been set by the quote roles above.
    scale = decimalScaleOf(in.quote, q.close, "close of the crypto bar quote table");
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
