// The bond engines' column maps: price or yield keys, the yield and party columns, and the
// refusals of maps and tables that do not conform.
#include <gtest/gtest.h>

#include "SimulatorTestSupport.h"

using namespace mestest;

namespace {

// Checks how the bond engine turns its dummy tables and column maps into column positions, and
// which arguments it refuses. bondQuotes and bondOrders build empty tables with a fixed column
// order, bondArgs places them in the engine's argument list, and resolve runs the plugin's lookup
// and returns the names and indexes it filled in. The expected indexes are positions in those two
// builders, so reordering their columns means changing the expectations too. The refusal cases
// compare texts, nearly all in full.
const DATA_TYPE DOUBLES = static_cast<DATA_TYPE>(DT_DOUBLE + ARRAY_TYPE_BASE);
const DATA_TYPE LONGS = static_cast<DATA_TYPE>(DT_LONG + ARRAY_TYPE_BASE);
const DATA_TYPE INTS = static_cast<DATA_TYPE>(DT_INT + ARRAY_TYPE_BASE);

// Twelve columns are common to both forms, numbered from 0: the bid price or yield is 3, the ask
// side starts at 6, and yield is 11. A price table adds tradePrice as 12, and the party columns
// come after whatever is there.
TableSP bondQuotes(bool priceQuote, bool withParties = false) {
    std::vector<std::string> names{"symbol", "symbolSource", "timestamp", priceQuote ? "bidMDEntryPx" : "bidYield",
                                   "bidMDEntrySize", "bidSettlType", priceQuote ? "askMDEntryPx" : "askYield",
                                   "askMDEntrySize", "askSettlType", "tradeQty", "settlType", "yield"};
    std::vector<DATA_TYPE> types{DT_SYMBOL, DT_STRING, DT_TIMESTAMP, DOUBLES, LONGS, INTS,
                                 DOUBLES,   LONGS,     INTS,         LONGS,   INTS,  DOUBLES};
    if (priceQuote) {
        names.push_back("tradePrice");
        types.push_back(DOUBLES);
    }
    std::vector<ConstantSP> columns;
    // The tables hold no rows, as the lookup concerns names and types; list columns need an array
    // vector, since a plain vector has a different type.
    for (DATA_TYPE type : types) columns.push_back(isArrayType(type) ? Util::createArrayVector(type, 0, 1, 0, 1, true, 0)
                                                                      : Util::createVector(type, 0, 1));
    if (withParties) {
        for (const char* party : {"bidParty", "askParty"}) {
            names.push_back(party);
            // An empty tuple column, the form the CFFEX lookup accepts for parties.
            columns.push_back(new AnyVector(0, 1));
        }
    }
    return Util::createTable(names, columns);
}

// Names and types pair up by position. Counting from 0, the bid price or yield is 6, the ask one
// 8, and channel is last at 10.
TableSP bondOrders(bool priceQuote) {
    return table({"symbol", "timestamp", "orderType", "direction", "orderId", "settlType",
                  priceQuote ? "bidPrice" : "bidYield", "bidQty", priceQuote ? "askPrice" : "askYield", "askQty", "channel"},
                 {DT_STRING, DT_TIMESTAMP, DT_INT, DT_INT, DT_LONG, DT_INT, DT_DOUBLE, DT_LONG, DT_DOUBLE, DT_LONG, DT_STRING});
}

struct Resolved {
    std::vector<std::string> quoteNames, orderNames;
    XBondSnapshotQuoteTableExtraIndex quote;
    XBondUserOrderTableIndex order;
};

// The exchange that counts for the party checks is the one set on the EngineArgument: bondArgs
// puts "XSHE" in the list even when a case passes "CFFEX" here. Config is taken by value, so
// nothing done to it during the lookup reaches the caller's copy.
Resolved resolve(std::vector<ConstantSP> args, Config config, const std::string& exchange = "XSHE") {
    Resolved r;
    EngineArgument argument;
    argument.exchange = exchange;
    MatchingEngineSimulatorPlugin::getInstance()->getXBondSnapshotTableIndex(r.quoteNames, r.orderNames, r.quote, r.order,
                                                                             args, config, argument);
    return r;
}

std::vector<ConstantSP> bondArgs(const TableSP& quotes, const ConstantSP& quoteMap, const ConstantSP& orders,
                                 const ConstantSP& orderMap) {
    return {str("b"), str("XSHE"), configDict({}), quotes, quoteMap, orders, orderMap};
}

}  // namespace

TEST(XBondColumnMaps, PriceAndYieldKeys) {
    // Default settings read prices and also resolve the yield column, as the indexes below show.
    Config price;
    Resolved p = resolve(bondArgs(bondQuotes(true), stringMap({{"symbol", "symbol"}}), bondOrders(true), stringMap({{"symbol", "symbol"}})),
                         price);
    EXPECT_EQ(p.quote.bidPrice, 3);
    EXPECT_EQ(p.quote.tradePrice, 12);
    EXPECT_EQ(p.quote.yield, 11);  // the yield flag adds the yield column
    EXPECT_EQ(p.order.askPrice, 8);
    // The twelve common columns plus tradePrice.
    ASSERT_EQ(p.quoteNames.size(), 13u);
    // The dummy tables' own names: a message given as a list of columns is named by them.
    EXPECT_EQ(p.quoteNames.front(), "symbol");
    EXPECT_EQ(p.quoteNames.back(), "tradePrice");
    EXPECT_EQ(p.orderNames.back(), "channel");

    Config yield;
    // Both flags are cleared before the lookup, as they decide which key names are looked for and
    // whether yield gets its own index.
    yield.bondPriceQuote = false;
    yield.outputYield = false;
    Resolved y = resolve(bondArgs(bondQuotes(false), stringMap({{"symbol", "symbol"}}), bondOrders(false), stringMap({{"symbol", "symbol"}})),
                         yield);
    EXPECT_EQ(y.quote.bidPrice, 3);
    EXPECT_EQ(y.quote.tradePrice, 11);  // the yield column plays the trade role
    // With the yield output off this index stays at -1, even though the table has a yield column,
    // which is already used as tradePrice above.
    EXPECT_EQ(y.quote.yield, -1);
    EXPECT_EQ(y.order.bidPrice, 6);
}

TEST(XBondColumnMaps, Refusals) {
    Config config;
    // The keys are strings but the values are symbols, so this map fails on its value type alone.
    ConstantSP symbolMap = Util::createDictionary(DT_STRING, SymbolBaseSP(), DT_SYMBOL, SymbolBaseSP(), true);
    const std::string stringKeys = " must be a dictionary with string key and string value.";
    // Each case has one broken argument or one missing column, so the expected message can have
    // only one cause. An empty map leaves the columns under their default names; an entry such as
    // tradeQty to qty makes the lookup search for qty instead, and the error reports that new
    // name.
    struct Case {
        const char* name;
        std::vector<ConstantSP> args;
        std::string exchange;
        std::string message;
    } cases[] = {
        {"quote table", bondArgs(nullptr, stringMap(), bondOrders(true), stringMap()), "XSHE",
         "dummyQuoteTable must be a table object."},
        {"quote map of symbols", bondArgs(bondQuotes(true), symbolMap, bondOrders(true), stringMap()), "XSHE",
         "quotationColMap" + stringKeys},
        {"quote map not a dictionary", bondArgs(bondQuotes(true), str("x"), bondOrders(true), stringMap()), "XSHE",
         "quotationColMap must be a dictionary."},
        {"order table as a dictionary, after the quote side", bondArgs(bondQuotes(true), stringMap(), stringMap(), stringMap()),
         "XSHE", "dummyUserOrderTable must be a table object."},
        {"order map", bondArgs(bondQuotes(true), stringMap(), bondOrders(true), symbolMap), "XSHE", "userOrderColMap" + stringKeys},
        {"a CFFEX table without parties", bondArgs(bondQuotes(true), stringMap(), bondOrders(true), stringMap()), "CFFEX",
         "Can't find column bidParty in XBond snapshot"},
        {"a renamed column that is missing", bondArgs(bondQuotes(true), stringMap({{"tradeQty", "qty"}}), bondOrders(true), stringMap()),
         "XSHE", "Can't find column qty in XBond snapshot"},
    };
    // The lambda delays the lookup until errorOf can catch what it throws; the result is compared
    // whole, so a change of wording fails the case.
    for (const Case& c : cases) EXPECT_EQ(errorOf([&] { resolve(c.args, config, c.exchange); }), c.message) << c.name;

    // Party columns must be columnar tuples.
    EXPECT_EQ(errorOf([&] { resolve(bondArgs(bondQuotes(true, true), stringMap(), bondOrders(true), stringMap()), config, "CFFEX"); }),
              "no error");
    // The columns are copied into a new list so that a wrongly typed party column can be appended
    // under the right name.
    TableSP plainParties = bondQuotes(true);
    std::vector<std::string> names;
    std::vector<ConstantSP> columns;
    for (INDEX i = 0; i < plainParties->columns(); ++i) {
        names.push_back(plainParties->getColumnName(i));
        columns.push_back(plainParties->getColumn(i));
    }
    names.push_back("bidParty");
    // A plain string vector has the expected name but not the tuple form. askParty is left out
    // too, yet the message is about bidParty, so that column's form is checked before the absence
    // of askParty is reported.
    columns.push_back(Util::createVector(DT_STRING, 0, 1));
    EXPECT_EQ(errorOf([&] { resolve(bondArgs(Util::createTable(names, columns), stringMap(), bondOrders(true), stringMap()), config, "CFFEX"); }),
              "bidParty in XBond snapshot must be a table column");
    // A plain column where a list is expected.
    EXPECT_NE(errorOf([&] { resolve(bondArgs(bondQuotes(true), stringMap({{"bidMDEntryPx", "symbol"}}), bondOrders(true), stringMap()), config); })
                  .find("must be of type DOUBLE[]"),
              std::string::npos);
}
