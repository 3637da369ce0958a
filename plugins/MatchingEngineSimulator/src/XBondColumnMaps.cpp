// The bond engines' column maps: the library's column checks over the bond roles, with the
// price-quote or yield-quote keys chosen by the configuration.
#include "hcx/Exceptions.h"
#include "mes/SimulatorPlugin.h"

namespace hcx {
namespace MatchingEnginePlugin {

namespace {

// Finds where each bond role sits in the user's two dummy tables and writes the positions into the
// quote and order indexes. Creation arguments 3 to 6 are taken as quote table, quote map, order
// table and order map, and each is checked for its form before it is read. Plain and list columns
// go through setIndexAndCheckColumnType, the party columns through
// setIndexAndCheckColumnTupleType. The configuration and the exchange decide which keys are looked
// up, so both must be filled in before the call.
const char* const CREATE = "createMatchEngine";

TableSP tableAt(std::vector<ConstantSP>& args, size_t i, const char* what) {
    // The size is tested first, then null, then the form, so a short argument list is refused
    // before args[i] is touched.
    if (args.size() <= i || !args[i] || !args[i]->isTable())
        throw IllegalArgumentException(CREATE, std::string(what) + " must be a table object.");
    return TableSP(static_cast<Table*>(args[i].get()));
}

ObjectPtr<Dictionary> mapAt(std::vector<ConstantSP>& args, size_t i, const char* what) {
    if (args.size() <= i || !args[i] || args[i]->getForm() != DF_DICTIONARY)
        throw IllegalArgumentException(CREATE, std::string(what) + " must be a dictionary.");
    auto* map = static_cast<Dictionary*>(args[i].get());
    // Keys are role names and values are column names, so both sides must be strings. An empty
    // dictionary passes here.
    if (map->getKeyType() != DT_STRING || map->getType() != DT_STRING)
        throw IllegalArgumentException(CREATE, std::string(what) + " must be a dictionary with string key and string value.");
    return ObjectPtr<Dictionary>(map);
}

// The dummy table's own column names: a message given as a list of columns takes them, so that a
// refusal names the user's column, as it does for a table.
void appendColumnNames(const TableSP& table, std::vector<std::string>& names) {
    // Names are added behind whatever the vector already holds; nothing is cleared.
    for (INDEX i = 0; i < table->columns(); ++i) names.push_back(table->getColumnName(i));
}

}  // namespace

// Quotes are settled before orders, so a bad quote column is reported first. A throw part way
// leaves the indexes partly filled.
void MatchingEngineSimulatorPlugin::getXBondSnapshotTableIndex(std::vector<std::string>& quoteColumnNames,
                                                               std::vector<std::string>& userOrderColumnNames,
                                                               XBondSnapshotQuoteTableExtraIndex& q,
                                                               XBondUserOrderTableIndex& u, std::vector<ConstantSP>& args,
                                                               Config& config, EngineArgument& argument) {
    TableSP quotes = tableAt(args, 3, "dummyQuoteTable");
    appendColumnNames(quotes, quoteColumnNames);
    ObjectPtr<Dictionary> quoteMap = mapAt(args, 4, "quotationColMap");
    // One flag switches quotes and orders together. Either key lands in the same field: q.bidPrice
    // is the position of bidMDEntryPx when the flag is set and of bidYield when it is not, so the
    // index alone doesn't tell which.
    const bool price = config.bondPriceQuote;
    int extra = 0;
    // The lists are matched by position, so a new role needs an entry at the same place in each.
    // The true flags mark the roles that hold a list per row.
    setIndexAndCheckColumnType(
        {&q.symbol, &q.symbolSource, &q.timestamp, &q.bidPrice, &q.bidSize, &q.bidSettlType, &q.askPrice, &q.askSize,
         &q.askSettlType, &q.tradePrice, &q.tradeQty, &q.settlType},
        {DT_STRING, DT_STRING, DT_TIMESTAMP, DT_DOUBLE, DT_LONG, DT_INT, DT_DOUBLE, DT_LONG, DT_INT, DT_DOUBLE, DT_LONG, DT_INT},
        {"symbol", "symbolSource", "timestamp", price ? "bidMDEntryPx" : "bidYield", "bidMDEntrySize", "bidSettlType",
         price ? "askMDEntryPx" : "askYield", "askMDEntrySize", "askSettlType", price ? "tradePrice" : "yield", "tradeQty",
         "settlType"},
        {false, false, false, true, true, true, true, true, true, true, true, true}, extra, quotes, quoteMap,
        "XBond snapshot");
    // With bondPriceQuote off, the key "yield" has already filled q.tradePrice, so q.yield then
    // gets the same column. With outputYield off, q.yield keeps the value it came with.
    if (config.outputYield)
        setIndexAndCheckColumnType({&q.yield}, {DT_DOUBLE}, {"yield"}, {true}, extra, quotes, quoteMap, "XBond snapshot");
    if (argument.exchange == "CFFEX")
        setIndexAndCheckColumnTupleType({&q.bidParty, &q.askParty}, {"bidParty", "askParty"}, quotes, quoteMap,
                                        "XBond snapshot");
    TableSP orders = tableAt(args, 5, "dummyUserOrderTable");
    ObjectPtr<Dictionary> orderMap = mapAt(args, 6, "userOrderColMap");
    appendColumnNames(orders, userOrderColumnNames);
    // No list flags are given, as an order row holds a single value per role, unlike the quote
    // levels above.
    setIndexAndCheckColumnType(
        {&u.symbol, &u.timestamp, &u.orderType, &u.direction, &u.orderId, &u.settlType, &u.bidPrice, &u.bidQty,
         &u.askPrice, &u.askQty, &u.channel},
        {DT_STRING, DT_TIMESTAMP, DT_INT, DT_INT, DT_LONG, DT_INT, DT_DOUBLE, DT_LONG, DT_DOUBLE, DT_LONG, DT_STRING},
        {"symbol", "timestamp", "orderType", "direction", "orderId", "settlType", price ? "bidPrice" : "bidYield", "bidQty",
         price ? "askPrice" : "askYield", "askQty", "channel"},
        {}, extra, orders, orderMap, "XBond user order");
}

void MatchingEngineSimulatorPlugin::setIndexAndCheckColumnTupleType(const std::vector<int*>& indexes,
                                                                    const std::vector<std::string>& keys,
                                                                    const TableSP& dummyTable,
                                                                    const ObjectPtr<Dictionary>& columnMap,
                                                                    const std::string& tableName) {
    // The loop runs over keys and writes through indexes at the same place, so unequal sizes would
    // pair wrongly or run past the end.
    if (indexes.size() != keys.size()) throw RuntimeException(tableName + " tableIndex and columnName must have the same size");
    for (size_t i = 0; i < keys.size(); ++i) {
        int position = getColumnIndexFromDummyTable(dummyTable, columnMap, keys[i], tableName);
        *indexes[i] = position;
        ConstantSP column = dummyTable->getColumn(position);
        // A columnar tuple: an ANY column, one list of values per row.
        if (column->getForm() != DF_VECTOR || column->getType() != DT_ANY)
            throw RuntimeException(keys[i] + " in " + tableName + " must be a table column");
    }
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
